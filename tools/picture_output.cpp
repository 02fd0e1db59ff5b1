#include "tools/picture_output.hpp"

namespace qreg::tools {

void producePicture(QuantumRegister& reg, const std::string& figName) {
    // The map comes first, so that a register whose row transform would
    // exceed the qubit limit ends with the wrong-qubit message whatever the
    // size; writePicture refuses a size that cannot be drawn (not finite, or
    // beyond the FIG coordinate range) before it creates the file.
    reg.toPhaseSpace();
    reg.writePicture(figName, 0);
}

void producePng(QuantumRegister& reg, const std::string& pngName, int width) {
    reg.toPhaseSpace();
    reg.writePng(pngName, width);
}

}  // namespace qreg::tools
