// stateconv FILE [SIZE]: raw state file to text and text to raw; invoked under
// a name containing "amp2pic" or "amp2png", a FIG or PNG picture of the
// state's phase-space map (tools/stateconv/converter.hpp).
#include "tools/stateconv/converter.hpp"

int main(int argc, char** argv) {
    return qreg::tools::converterMain(argc, argv);
}
