/*
 * Replaces each row of the register by a spectrum taken around it: a Gaussian window eight rows
 * wide, centred on the row, is applied to a copy of the state, transformed and thinned to one row,
 * and the whole is normalised at the end.
 */
#include "tests/reference/picture/plain_phase_space.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/reference/gates/plain_gates.hpp"

namespace qreg::reference {

void toPhaseSpace(QuantumRegister& reg) {
    // The windows reach beyond their own row, so they must read a copy that the writes to reg
    // leave unchanged.
    const QuantumRegister s(reg);
    const std::int64_t n = reg.size;
    const std::int64_t rows = std::int64_t{1} << reg.rowQubits;
    const std::int64_t columns = n >> reg.rowQubits;
    const std::int64_t length = 8 * columns;

    const double c = static_cast<double>(columns) * columns / 12;
    std::vector<double> w(static_cast<std::size_t>(length));
    for (std::int64_t k = 0; k < length; ++k) {
        const double d = static_cast<double>(k - length / 2);
        w[k] = std::exp(-(d * d) / (4 * c));
    }
    double sum = 0;
    for (std::int64_t k = 0; k < length; ++k)
        sum = sum + w[k] * w[k];
    const double factor = std::sqrt(static_cast<double>(length) / sum);
    for (std::int64_t k = 0; k < length; ++k)
        w[k] = w[k] * factor;

    QuantumRegister t(reg.qubits - reg.rowQubits + 3);
    for (std::int64_t r = 0; r < rows; ++r) {
        const std::int64_t start = n + r * columns + columns / 2 - length / 2;
        for (std::int64_t k = 0; k < length; ++k) {
            // With a single row of 4, start is 4 + 2 - 16 = -10; % gives -2, so n is added to
            // reach 2.
            const std::int64_t index = ((start + k) % n + n) % n;
            t.amp[k].re = w[k] * s.amp[index].re;
            t.amp[k].im = w[k] * s.amp[index].im;
        }
        fourier(t.amp, t.qubits, 0);
        for (std::int64_t j = 0; j < columns; ++j)
            reg.amp[r * columns + j] = t.amp[8 * j];
    }
    reg.normalize();
}

}  // namespace qreg::reference
