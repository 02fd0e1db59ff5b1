// The layout of a PNG picture and the colour numbers of its pixels; the
// libpng part of the writer is in png_writer.cpp.
#include "qreg/picture/internal/png_layout.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "qreg/core/error.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/picture/png_picture.hpp"

namespace qreg::detail {

namespace {

/// Bins of `bin` lines that `lines` lines fill, the last one perhaps in part.
std::int64_t binsOf(std::int64_t lines, std::int64_t bin) {
    return (lines + bin - 1) / bin;
}

/// The smallest power of two b >= 2 with binsOf(lines, b) <= limit (lines >
/// limit).
std::int64_t binFor(std::int64_t lines, std::int64_t limit) {
    std::int64_t bin = 2;
    while (binsOf(lines, bin) > limit)
        bin *= 2;
    return bin;
}

}  // namespace

PngLayout pngLayout(int qubits, int rowQubits, int width) {
    return pngLayoutOfCells(std::int64_t{1} << rowQubits, std::int64_t{1} << (qubits - rowQubits),
                            width);
}

PngLayout pngLayoutOfCells(std::int64_t rows, std::int64_t columns, int width) {
    if (width < 1 || width > maxPngSide) {
        throw ArgumentError("PNG picture width " + std::to_string(width) + " pixels outside 1.." +
                            std::to_string(maxPngSide));
    }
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
    } else if (bin > 1 && binsOf(rows, std::min(bin, rows)) > side) {
        bin = binFor(rows, side);
    }
    PngLayout layout;
    layout.rows = static_cast<int>(rows);
    layout.columns = static_cast<int>(columns);
    layout.pixelsPerCell = static_cast<int>(pixels);
    layout.binColumns = static_cast<int>(std::min(bin, columns));
    layout.binRows = static_cast<int>(std::min(bin, rows));
    layout.mapWidth = static_cast<int>(binsOf(columns * pixels, layout.binColumns));
    layout.mapHeight = static_cast<int>(binsOf(rows * pixels, layout.binRows));
    return layout;
}

namespace {

std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double valueOf(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

/// Largest table the buckets may fill; coarser buckets when it would be more.
constexpr std::int64_t maxBuckets = std::int64_t{1} << 18;

}  // namespace

ColourTable::ColourTable(const ColourScale& colours) : colours_(colours) {
    // The bit patterns of the non-negative doubles, 0 up to infinity, are
    // ordered as the doubles are.
    const std::uint64_t infinity = bitsOf(std::numeric_limits<double>::infinity());
    first_ = colours.colourNumber(0.0);
    last_ = colours.colourNumber(valueOf(infinity));
    std::vector<std::uint64_t> boundaries;
    for (int colour = first_ + 1; colour <= last_; ++colour) {
        std::uint64_t below = 0;
        std::uint64_t reaches = infinity;
        while (reaches - below > 1) {
            const std::uint64_t middle = below + (reaches - below) / 2;
            (colours.colourNumber(valueOf(middle)) >= colour ? reaches : below) = middle;
        }
        boundaries.push_back(reaches);
    }
    if (boundaries.empty()) return;  // one colour for every probability
    const std::uint64_t lowest = boundaries.front();
    const std::uint64_t highest = boundaries.back();
    while (static_cast<std::int64_t>((highest >> shift_) - (lowest >> shift_)) + 3 > maxBuckets)
        ++shift_;
    // One bucket of margin below the first boundary and above the last.
    lowBucket_ = static_cast<std::int64_t>(lowest >> shift_) - 1;
    highBucket_ = static_cast<std::int64_t>(highest >> shift_) + 1;
    buckets_.assign(static_cast<std::size_t>(highBucket_ - lowBucket_ + 1), 0);
    std::vector<bool> nearBoundary(buckets_.size(), false);
    for (std::uint64_t boundary : boundaries) {
        const std::int64_t bucket = static_cast<std::int64_t>(boundary >> shift_) - lowBucket_;
        for (std::int64_t b = bucket - 1; b <= bucket + 1; ++b)
            nearBoundary[static_cast<std::size_t>(b)] = true;
    }
    for (std::size_t b = 0; b < buckets_.size(); ++b) {
        if (nearBoundary[b]) continue;
        // Every probability of the bucket lies far from every boundary: the
        // number of boundaries at or below any one of them is its step.
        const std::uint64_t start =
            static_cast<std::uint64_t>(lowBucket_ + static_cast<std::int64_t>(b)) << shift_;
        const auto steps =
            std::upper_bound(boundaries.begin(), boundaries.end(), start) - boundaries.begin();
        buckets_[b] = static_cast<std::uint16_t>(first_ + steps);
    }
}

int ColourTable::colourNumber(double probability) const {
    // A NaN, a negative number (neither is a probability of an amplitude) and
    // the buckets next to a boundary are the scale's to decide.
    if (!(probability >= 0)) return colours_.colourNumber(probability);
    const std::int64_t bucket = static_cast<std::int64_t>(bitsOf(probability) >> shift_);
    if (buckets_.empty()) return first_;
    if (bucket < lowBucket_) return first_;
    if (bucket > highBucket_) return last_;
    const int colour = buckets_[static_cast<std::size_t>(bucket - lowBucket_)];
    return colour != 0 ? colour : colours_.colourNumber(probability);
}

PngPixelRows::PngPixelRows(const Complex* amp, const PngLayout& layout, const ColourScale& colours,
                           std::size_t rowStride)
    : amp_(amp),
      layout_(layout),
      rowStride_(rowStride != 0 ? rowStride : static_cast<std::size_t>(layout.columns)),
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
        const Complex* cells = amp_ + static_cast<std::size_t>(gridRow) * rowStride_;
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
    // vectorises), then across each bin's columns. The bins of the top row
    // and the right column of a window's grid may hold fewer cells.
    const std::size_t binColumns = static_cast<std::size_t>(layout_.binColumns);
    const int endRow = layout_.rows - y * layout_.binRows;
    const int firstRow = std::max(0, endRow - layout_.binRows);
    double* down = columnLargest_.data();
    std::fill(columnLargest_.begin(), columnLargest_.end(), 0.0);
    for (int r = firstRow; r < endRow; ++r) {
        const Complex* cells = amp_ + static_cast<std::size_t>(r) * rowStride_;
        for (std::size_t j = 0; j < columns; ++j) {
            const double p = probability(cells[j]);
            down[j] = p > down[j] ? p : down[j];
        }
    }
    for (std::size_t x = 0; x < largest_.size(); ++x) {
        const std::size_t first = x * binColumns;
        const std::size_t end = std::min(first + binColumns, columns);
        double m = down[first];
        for (std::size_t j = first + 1; j < end; ++j) {
            const double p = down[j];
            m = p > m ? p : m;
        }
        largest_[x] = m;
    }
    for (std::size_t x = 0; x < largest_.size(); ++x)
        pixels_[x] = static_cast<std::uint16_t>(colours_.colourNumber(largest_[x]));
    return pixels_;
}

}  // namespace qreg::detail

namespace qreg {

void requireGridWindow(const QuantumRegister& reg, const GridWindow& window) {
    const int rowBits = viewRowQubits(reg);
    const std::int64_t rows = std::int64_t{1} << rowBits;
    const std::int64_t columns = std::int64_t{1} << (reg.qubits - rowBits);
    const auto range = [](int first, int count) {
        return std::to_string(first) + " .. " +
               std::to_string(static_cast<std::int64_t>(first) + count - 1);
    };
    if (window.rows < 1 || window.columns < 1) {
        throw ArgumentError("grid window of " + std::to_string(window.rows) + " rows and " +
                            std::to_string(window.columns) + " columns holds no cell");
    }
    if (window.firstRow < 0 || window.firstColumn < 0 ||
        window.firstRow + static_cast<std::int64_t>(window.rows) > rows ||
        window.firstColumn + static_cast<std::int64_t>(window.columns) > columns) {
        throw ArgumentError("grid window rows " + range(window.firstRow, window.rows) +
                            ", columns " + range(window.firstColumn, window.columns) +
                            " reaches outside the grid of " + std::to_string(rows) + " rows and " +
                            std::to_string(columns) + " columns");
    }
}

}  // namespace qreg
