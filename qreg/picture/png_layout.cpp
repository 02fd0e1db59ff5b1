// The layout of a PNG picture and the colour numbers of its pixels; the
// libpng part of the writer is in png_writer.cpp.
#include "qreg/picture/internal/png_layout.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "qreg/core/error.hpp"
#include "qreg/picture/png_picture.hpp"

namespace qreg::detail {

namespace {

/// The smallest power of two b >= 2 with lines / b <= limit (lines > limit).
std::int64_t binFor(std::int64_t lines, std::int64_t limit) {
    std::int64_t bin = 2;
    while (lines / bin > limit)
        bin *= 2;
    return bin;
}

}  // namespace

PngLayout pngLayout(int qubits, int rowQubits, int width) {
    if (width < 1 || width > maxPngSide) {
        throw ArgumentError("PNG picture width " + std::to_string(width) + " pixels outside 1.." +
                            std::to_string(maxPngSide));
    }
    const std::int64_t rows = std::int64_t{1} << rowQubits;
    const std::int64_t columns = std::int64_t{1} << (qubits - rowQubits);
    const std::int64_t side = maxPngSide;
    // The scale from the width: whole pixels per cell, or square bins.
    std::int64_t pixels = 1;
    std::int64_t bin = 1;
    if (columns <= width) {
        pixels = width / columns;
    } else {
        bin = binFor(columns, width);
    }
    // The height follows; a grid too tall for that scale gets a coarser one.
    if (bin == 1 && rows * pixels > side) {
        if (rows <= side) {
            pixels = side / rows;
        } else {
            pixels = 1;
            bin = binFor(rows, side);
        }
    } else if (bin > 1 && rows / std::min(bin, rows) > side) {
        bin = binFor(rows, side);
    }
    PngLayout layout;
    layout.rows = static_cast<int>(rows);
    layout.columns = static_cast<int>(columns);
    layout.pixelsPerCell = static_cast<int>(pixels);
    layout.binColumns = static_cast<int>(std::min(bin, columns));
    layout.binRows = static_cast<int>(std::min(bin, rows));
    layout.mapWidth = static_cast<int>(columns * pixels / layout.binColumns);
    layout.mapHeight = static_cast<int>(rows * pixels / layout.binRows);
    return layout;
}

PngPixelRows::PngPixelRows(const Complex* amp, const PngLayout& layout, const ColourScale& colours)
    : amp_(amp),
      layout_(layout),
      colours_(colours),
      largest_(static_cast<std::size_t>(layout.mapWidth)),
      columnLargest_(layout.binColumns > 1 || layout.binRows > 1
                         ? static_cast<std::size_t>(layout.columns)
                         : 0),
      pixels_(static_cast<std::size_t>(layout.mapWidth)) {}

const std::vector<std::uint16_t>& PngPixelRows::row(int y) {
    const std::size_t columns = static_cast<std::size_t>(layout_.columns);
    const auto probability = [](Complex a) { return a.re * a.re + a.im * a.im; };
    if (layout_.binColumns == 1 && layout_.binRows == 1) {
        // Every cell a block of pixels: a grid row gives pixelsPerCell rows.
        const int gridRow = layout_.rows - 1 - y / layout_.pixelsPerCell;
        if (gridRow == gridRowOfPixels_) return pixels_;
        const Complex* cells = amp_ + static_cast<std::size_t>(gridRow) * columns;
        std::size_t x = 0;
        for (std::size_t j = 0; j < columns; ++j) {
            const auto colour =
                static_cast<std::uint16_t>(colours_.colourNumber(probability(cells[j])));
            for (int k = 0; k < layout_.pixelsPerCell; ++k)
                pixels_[x++] = colour;
        }
        gridRowOfPixels_ = gridRow;
        return pixels_;
    }
    // Binned: the largest probability of each bin (a NaN never replaces it;
    // 0 and NaN both have the first colour), then its colour.
    // First down the bin's rows, column by column (a loop the compiler
    // vectorises), then across each bin's columns.
    const std::size_t binColumns = static_cast<std::size_t>(layout_.binColumns);
    const int firstRow = layout_.rows - (y + 1) * layout_.binRows;
    double* down = columnLargest_.data();
    std::fill(columnLargest_.begin(), columnLargest_.end(), 0.0);
    for (int r = firstRow; r < firstRow + layout_.binRows; ++r) {
        const Complex* cells = amp_ + static_cast<std::size_t>(r) * columns;
        for (std::size_t j = 0; j < columns; ++j) {
            const double p = probability(cells[j]);
            down[j] = p > down[j] ? p : down[j];
        }
    }
    for (std::size_t x = 0; x < largest_.size(); ++x) {
        double m = down[x * binColumns];
        for (std::size_t k = 1; k < binColumns; ++k) {
            const double p = down[x * binColumns + k];
            m = p > m ? p : m;
        }
        largest_[x] = m;
    }
    for (std::size_t x = 0; x < largest_.size(); ++x)
        pixels_[x] = static_cast<std::uint16_t>(colours_.colourNumber(largest_[x]));
    return pixels_;
}

}  // namespace qreg::detail
