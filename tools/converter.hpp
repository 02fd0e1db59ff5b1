// The converter's run, callable in-process (the fuzz target and the tests use
// it; stateconv's main only forwards to it).
#pragma once

namespace qreg::tools {

/// Runs one conversion for the command line argv[0] FILE [SIZE] and returns
/// the exit status (0, or 1 after an error). Fatal texts of the library end
/// the process through the fatal sink unless a throwing handler is installed.
int runConverter(int argc, const char* const* argv);

}  // namespace qreg::tools
