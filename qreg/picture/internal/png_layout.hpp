// Building blocks of the PNG picture writer that do not need libpng: the
// picture's layout and the colour numbers of its pixels, so that the tests
// can check each rule on its own.
#pragma once

#include <cstdint>
#include <vector>

#include "qreg/core/complex.hpp"
#include "qreg/picture/internal/fig_format.hpp"

namespace qreg::detail {

/// How a grid of rows x columns cells becomes a picture. Either every cell is
/// a square block of pixelsPerCell x pixelsPerCell pixels (binColumns =
/// binRows = 1), or every pixel shows a bin of binColumns x binRows cells
/// (pixelsPerCell = 1). A bin is a square of a power of two cells on a side,
/// cut to the grid where the grid is thinner than that.
struct PngLayout {
    int rows = 1;
    int columns = 1;
    int pixelsPerCell = 1;
    int binColumns = 1;
    int binRows = 1;
    int mapWidth = 1;   ///< pixels inside the frame
    int mapHeight = 1;  ///< pixels inside the frame
    int width() const { return mapWidth + 2; }
    int height() const { return mapHeight + 2; }
};

/// The layout of the grid of a register of `qubits` qubits viewed with
/// `rowQubits` row bits, for a map at most `width` pixels wide: the largest
/// whole number of pixels per cell that fits, or, when the grid has more
/// columns than `width`, the smallest square bins that fit. The height
/// follows the grid's aspect ratio; when it would exceed maxPngSide the
/// scale shrinks until it does not. Throws ArgumentError, naming the width,
/// when width lies outside 1 .. maxPngSide.
PngLayout pngLayout(int qubits, int rowQubits, int width);

/// The colour numbers of a picture's pixels, one row of the map at a time.
/// A pixel's colour is the FIG colour rule applied to the largest probability
/// of its cells, which is the largest of their FIG colour numbers: a lone
/// peak keeps its colour however far the grid is binned.
class PngPixelRows {
  public:
    /// amp holds layout.rows * layout.columns amplitudes; both must outlive
    /// this object.
    PngPixelRows(const Complex* amp, const PngLayout& layout, const ColourScale& colours);
    /// The mapWidth colour numbers of the map's pixel row y, y = 0 being the
    /// top row (the grid's last row).
    const std::vector<std::uint16_t>& row(int y);

  private:
    const Complex* amp_;
    PngLayout layout_;
    const ColourScale& colours_;
    std::vector<double> largest_;        ///< of each bin of a row of pixels
    std::vector<double> columnLargest_;  ///< of each column of a bin's rows
    std::vector<std::uint16_t> pixels_;
    int gridRowOfPixels_ = -1;  ///< the grid row that pixels_ holds, unbinned
};

}  // namespace qreg::detail
