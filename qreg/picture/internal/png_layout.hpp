// Building blocks of the PNG picture writer that do not need libpng: the
// picture's layout and the colour numbers of its pixels, so that the tests
// can check each rule on its own.
#pragma once

#include <cstddef>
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

/// The same rules for a grid of any rows x columns cells (a window of a
/// register's grid): bins at the grid's top and right edges may hold fewer
/// cells, and the map is as many pixels as the bins, rounded up.
PngLayout pngLayoutOfCells(std::int64_t rows, std::int64_t columns, int width);

/// A ColourScale's colour numbers, looked up rather than computed. The
/// boundaries of the palette steps (for each step the smallest probability
/// that reaches it) are found once by bisection over the doubles. The
/// positive doubles between the first and the last boundary are cut into
/// buckets by their leading bits (exponent and the top mantissa bits); a
/// bucket that holds a boundary, or lies next to one that does, is left to
/// the ColourScale itself, every other bucket holds the one colour number of
/// all its probabilities. So the number is always exactly the scale's, at the
/// cost of a table lookup.
class ColourTable {
  public:
    explicit ColourTable(const ColourScale& colours);
    int colourNumber(double probability) const;

  private:
    const ColourScale& colours_;
    int first_ = 0;                       ///< the colour number below the first boundary
    int last_ = 0;                        ///< the colour number above the last boundary
    int shift_ = 40;                      ///< bucket = bit pattern >> shift_
    std::int64_t lowBucket_ = 0;          ///< first bucket in the table
    std::int64_t highBucket_ = 0;         ///< last bucket in the table
    std::vector<std::uint16_t> buckets_;  ///< 0: ask the scale
};

/// The colour numbers of a picture's pixels, one row of the map at a time.
/// A pixel's colour is the FIG colour rule applied to the largest probability
/// of its cells, which is the largest of their FIG colour numbers: a lone
/// peak keeps its colour however far the grid is binned.
class PngPixelRows {
  public:
    /// Row r of the grid starts at amp + r * rowStride (rowStride 0:
    /// layout.columns, a whole grid); amp and colours must outlive this
    /// object.
    PngPixelRows(const Complex* amp, const PngLayout& layout, const ColourScale& colours,
                 std::size_t rowStride = 0);
    /// The mapWidth colour numbers of the map's pixel row y, y = 0 being the
    /// top row (the grid's last row).
    const std::vector<std::uint16_t>& row(int y);

  private:
    const Complex* amp_;
    PngLayout layout_;
    std::size_t rowStride_;
    ColourTable colours_;
    std::vector<double> largest_;        ///< of each bin of a row of pixels
    std::vector<double> columnLargest_;  ///< of each column of a bin's rows
    std::vector<std::uint16_t> pixels_;
    int gridRowOfPixels_ = -1;  ///< the grid row that pixels_ holds, unbinned
};

}  // namespace qreg::detail
