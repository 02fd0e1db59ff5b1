// PNG pictures of a register's probabilities, drawn by
// QuantumRegister::writePng with the FIG writer's palette and colour rule
// (qreg/picture/picture_settings.hpp): the same colour for the same
// probability, row 0 at the bottom, column 0 at the left, inside a one-pixel
// black frame. See docs/pictures.md for the sizes and the binning of large
// grids.
#pragma once

namespace qreg {

/// Width of the map (the picture inside its frame) that amp2png asks for
/// unless told otherwise.
constexpr int defaultPngWidth = 1024;
/// Longest side of a picture's map in pixels; a width outside
/// 1 .. maxPngSide is refused.
constexpr int maxPngSide = 32768;

/// True when this build of the library holds the PNG writer (it was built
/// with libpng, CMake option QREG_PNG). Without it writePng throws FileError.
bool pngPicturesBuilt();

}  // namespace qreg
