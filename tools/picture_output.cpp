#include "tools/picture_output.hpp"

#include "qreg/picture/internal/fig_format.hpp"
#include "qreg/picture/picture_settings.hpp"

namespace qreg::tools {

void producePicture(QuantumRegister& reg, const std::string& figName) {
    // A picture size that cannot be drawn (not finite, or beyond the FIG
    // coordinate range) is refused before the map is computed.
    detail::pictureGeometry(reg.qubits, reg.rowQubits, 0, pictureWidthCm, pictureHeightCm);
    reg.toPhaseSpace();
    reg.writePicture(figName, 0);
}

}  // namespace qreg::tools
