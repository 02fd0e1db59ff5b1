// The picture output of amp2pic: the state's phase-space map as a FIG picture.
#pragma once

#include <string>

#include "qreg/core/quantum_register.hpp"

namespace qreg::tools {

/// Replaces the state by its normalised phase-space map and writes it to
/// figName as a FIG picture sized by the picture settings.
void producePicture(QuantumRegister& reg, const std::string& figName);

}  // namespace qreg::tools
