// Plain, literal versions of the picture algorithms, kept as the reference
// that the optimised library code is compared against bit for bit.
#pragma once

#include <string>

#include "qreg/core/quantum_register.hpp"

namespace qreg::reference {

/// The FIG writer as one fprintf per record, with the picture settings of
/// qreg/picture/picture_settings.hpp and the same colour decisions (NaN
/// quotient: colour 32; past the palette: the last colour).
void writePicture(const QuantumRegister& reg, const std::string& path, int cellSize);

}  // namespace qreg::reference
