// Plot tables of a register's probabilities in its two-dimensional view.
//
// Index i lies in column i mod C and row i div C of the view with
// C = 2^(qubits - rowQubits) columns and R = 2^rowQubits rows. The plot
// coordinates are x = (2 pi / C) * column and y = (2 pi / R) * row, both in
// [0, 2 pi). Every writer goes through OutputFile, so a file that cannot be
// written raises FileError and a partial file is removed.
#include <cstdint>

#include "qreg/core/output_file.hpp"
#include "qreg/core/quantum_register.hpp"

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

}  // namespace

void QuantumRegister::writePhaseSpaceTable(const std::string& path) const {
    const PlotGrid grid = plotGrid(*this);
    OutputFile out(path, OutputFile::Mode::text);
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(size); ++i) {
        out.printf("%20.10lf  %20.10lg  %20.10lg\n", grid.x(i), grid.y(i), probability(amp[i]));
    }
    out.close();
}

void QuantumRegister::writePointsAbove(const std::string& path, double level) const {
    const PlotGrid grid = plotGrid(*this);
    OutputFile out(path, OutputFile::Mode::text);
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(size); ++i) {
        // Compared with the probability itself, unlike countAbove.
        if (probability(amp[i]) > level) out.printf("%20.10lf  %20.10lf\n", grid.x(i), grid.y(i));
    }
    out.close();
}

void QuantumRegister::writeDensityGrid(const std::string& path) const {
    const PlotGrid grid = plotGrid(*this);
    OutputFile out(path, OutputFile::Mode::text);
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(size); ++i) {
        // A blank line before each row is the block separator of grid plotters.
        if (grid.startsRow(i)) out.puts("\n");
        out.printf("%20.10lg\n", probability(amp[i]));
    }
    out.close();
}

}  // namespace qreg
