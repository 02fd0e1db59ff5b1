// Plot tables of a register's probabilities in its two-dimensional view.
//
// Index i lies in column i mod C and row i div C of the view with
// C = 2^(qubits - rowQubits) columns and R = 2^rowQubits rows. The plot
// coordinates are x = (2 pi / C) * column and y = (2 pi / R) * row, both in
// [0, 2 pi). Every writer goes through OutputFile, so a file that cannot be
// written raises FileError and a partial file is removed. The lines are
// printf's, formatted on several threads for a large register and written
// in index order (qreg/core/internal/parallel.hpp): the same bytes at every count.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "qreg/core/internal/parallel.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/io/output_file.hpp"

namespace qreg {

namespace {

/// 2*pi as the nearest double.
constexpr double twoPi = 6.283185307179586;

/// Shape and spacings of a register's two-dimensional view.
struct PlotGrid {
    std::uint64_t columns;
    double dx;  ///< spacing of the column coordinate x
    double dy;  ///< spacing of the row coordinate y

    double x(std::uint64_t i) const { return dx * static_cast<double>(i % columns); }
    double y(std::uint64_t i) const { return dy * static_cast<double>(i / columns); }
    bool startsRow(std::uint64_t i) const { return i % columns == 0; }
};

PlotGrid plotGrid(const QuantumRegister& reg) {
    const int rowQubits = viewRowQubits(reg);
    const std::uint64_t columns = std::uint64_t{1} << (reg.qubits - rowQubits);
    const std::uint64_t rows = std::uint64_t{1} << rowQubits;
    return PlotGrid{columns, twoPi / static_cast<double>(columns),
                    twoPi / static_cast<double>(rows)};
}

double probability(Complex a) {
    return a.re * a.re + a.im * a.im;
}

/// Longest line of the tables: three fields of at most 20 characters (none
/// of the values printed needs more) and their separators.
constexpr std::size_t maxLineLength = 72;

/// Appends what printf(format, ...) writes to text.
__attribute__((format(printf, 2, 3))) void appendFormatted(std::string& text, const char* format,
                                                           ...) {
    char line[maxLineLength + 1];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length < 0) return;
    if (static_cast<std::size_t>(length) <= maxLineLength) {
        text.append(line, static_cast<std::size_t>(length));
        return;
    }
    // Not reached for the tables' values; kept exact all the same.
    std::vector<char> longer(static_cast<std::size_t>(length) + 1);
    va_start(arguments, format);
    std::vsnprintf(longer.data(), longer.size(), format, arguments);
    va_end(arguments);
    text.append(longer.data(), static_cast<std::size_t>(length));
}

/// Writes the lines of indices 0 .. count-1 in index order, line(i, text)
/// appending those of index i to text: a block of 4096 indices at a time,
/// formatted on several threads into a buffer each (reserved beforehand, so
/// that no thread allocates) and written in block order.
template <typename Line>
void writeLines(OutputFile& out, std::uint64_t count, Line&& line) {
    constexpr std::uint64_t perBlock = 4096;
    const std::uint64_t blocks = (count + perBlock - 1) / perBlock;
    const int slots = detail::slotsFor(blocks, count);
    std::vector<std::string> texts(static_cast<std::size_t>(slots));
    for (std::string& text : texts)
        text.reserve(static_cast<std::size_t>(std::min(count, perBlock)) * (maxLineLength + 1));
    detail::produceInOrder(
        blocks, slots,
        [&](std::uint64_t block, int slot) {
            std::string& text = texts[static_cast<std::size_t>(slot)];
            text.clear();
            const std::uint64_t last = std::min(count, (block + 1) * perBlock);
            for (std::uint64_t i = block * perBlock; i < last; ++i)
                line(i, text);
        },
        [&](std::uint64_t, int slot) {
            const std::string& text = texts[static_cast<std::size_t>(slot)];
            out.write(text.data(), text.size());
            return true;
        });
}

}  // namespace

void QuantumRegister::writePhaseSpaceTable(const std::string& path) const {
    const PlotGrid grid = plotGrid(*this);
    OutputFile out(path, OutputFile::Mode::text);
    writeLines(out, static_cast<std::uint64_t>(size), [&](std::uint64_t i, std::string& text) {
        appendFormatted(text, "%20.10lf  %20.10lg  %20.10lg\n", grid.x(i), grid.y(i),
                        probability(amp[i]));
    });
    out.close();
}

void QuantumRegister::writePointsAbove(const std::string& path, double level) const {
    const PlotGrid grid = plotGrid(*this);
    OutputFile out(path, OutputFile::Mode::text);
    writeLines(out, static_cast<std::uint64_t>(size), [&](std::uint64_t i, std::string& text) {
        // Compared with the probability itself, unlike countAbove.
        if (probability(amp[i]) > level)
            appendFormatted(text, "%20.10lf  %20.10lf\n", grid.x(i), grid.y(i));
    });
    out.close();
}

void QuantumRegister::writeDensityGrid(const std::string& path) const {
    const PlotGrid grid = plotGrid(*this);
    OutputFile out(path, OutputFile::Mode::text);
    writeLines(out, static_cast<std::uint64_t>(size), [&](std::uint64_t i, std::string& text) {
        // A blank line before each row is the block separator of grid plotters.
        if (grid.startsRow(i)) text.push_back('\n');
        appendFormatted(text, "%20.10lg\n", probability(amp[i]));
    });
    out.close();
}

}  // namespace qreg
