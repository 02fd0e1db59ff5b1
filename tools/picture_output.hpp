// The picture outputs of amp2pic and amp2png: the state's phase-space map as a
// FIG or a PNG picture.
#pragma once

#include <string>

#include "qreg/core/quantum_register.hpp"

namespace qreg::tools {

/// Replaces the state by its normalised phase-space map and writes it to
/// figName as a FIG picture sized by the picture settings.
void producePicture(QuantumRegister& reg, const std::string& figName);

/// Replaces the state by its normalised phase-space map and writes it to
/// pngName as a PNG picture whose map is at most `width` pixels wide.
void producePng(QuantumRegister& reg, const std::string& pngName, int width);

}  // namespace qreg::tools
