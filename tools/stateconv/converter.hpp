// The converter's run, callable in-process (the fuzz target and the tests use
// it; stateconv's main only forwards to it).
#pragma once

namespace qreg::tools {

/// Runs one conversion for the command line argv[0] FILE [SIZE] and returns
/// the exit status (0, or 1 after an error). Fatal texts of the library end
/// the process through the fatal sink unless a throwing handler is installed.
/// Standard output that cannot be written is an error: "PROGRAM: write error
/// on standard output: REASON" on standard error, status 1; a failed
/// announcement stops the run before the output is created.
int runConverter(int argc, const char* const* argv);

/// The converter as a process (stateconv's main): SIGPIPE ignored, so that a
/// closed pipe is reported as a write error; the output cleanup on SIGINT,
/// SIGTERM, SIGHUP and SIGXFSZ (qreg/io/output_file.hpp); a fatal sink that
/// falls back to standard error, with the write error, when standard output
/// fails; then runConverter.
int converterMain(int argc, const char* const* argv);

}  // namespace qreg::tools
