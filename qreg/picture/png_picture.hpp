// PNG pictures of a register's probabilities, drawn by
// QuantumRegister::writePng with the FIG writer's palette and colour rule
// (qreg/picture/picture_settings.hpp): the same colour for the same
// probability, row 0 at the bottom, column 0 at the left, inside a one-pixel
// black frame. See docs/pictures.md for the sizes and the binning of large
// grids.
#pragma once

#include <string>

namespace qreg {

class QuantumRegister;

/// Width of the map (the picture inside its frame) that amp2png asks for
/// unless told otherwise.
constexpr int defaultPngWidth = 1024;
/// Longest side of a picture's map in pixels; a width outside
/// 1 .. maxPngSide is refused.
constexpr int maxPngSide = 32768;

/// True when this build of the library holds the PNG writer (it was built
/// with libpng, CMake option QREG_PNG). Without it writePng throws FileError.
bool pngPicturesBuilt();

/// A rectangle of cells of a register's two-dimensional view: rows
/// firstRow .. firstRow + rows - 1 and columns firstColumn .. firstColumn +
/// columns - 1 (row 0 at the bottom of a picture, column 0 at the left).
struct GridWindow {
    int firstRow = 0;
    int rows = 0;
    int firstColumn = 0;
    int columns = 0;
};

/// Throws ArgumentError, naming the window and the grid, unless `window`
/// holds at least one cell and lies inside reg's grid.
void requireGridWindow(const QuantumRegister& reg, const GridWindow& window);

/// reg.writePng(path, width) of the cells of `window` alone: the map, at most
/// `width` pixels wide, shows only those cells (binned, where there are more
/// columns than pixels, as writePng bins), each in the colour the whole
/// picture gives it (the palette scaled to the largest probability of the
/// whole grid). Refuses the window (requireGridWindow) and the width before
/// the file is created.
void writePngWindow(const QuantumRegister& reg, const std::string& path, int width,
                    const GridWindow& window);

}  // namespace qreg
