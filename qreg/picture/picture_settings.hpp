// Process-wide settings of the FIG picture writer, read afresh at every call
// of QuantumRegister::writePicture.
#pragma once

namespace qreg {

/// Number of palette steps; colour indices run over 0 .. paletteSize - 1.
extern int paletteSize;
/// Width of the grid in centimetres when the cell size is derived (below 1).
extern double pictureWidthCm;
/// Height of the grid in centimetres when the cell size is derived.
extern double pictureHeightCm;
/// Probabilities are compared through their contrastRoot-th root.
extern int contrastRoot;

}  // namespace qreg
