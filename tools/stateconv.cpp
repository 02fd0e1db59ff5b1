// stateconv FILE [SIZE]: raw state file to text and text to raw; invoked under
// a name containing "amp2pic", a FIG picture of the state's phase-space map.
#include "tools/converter.hpp"

int main(int argc, char** argv) {
    return qreg::tools::converterMain(argc, argv);
}
