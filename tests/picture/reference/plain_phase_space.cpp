/*
 * Computes a phase-space map of a register by direct loops over the amplitudes. Each row takes a
 * Gaussian-weighted stretch of the state, eight times as long as the row, Fourier transforms it in
 * a scratch register and keeps every eighth result. The transform is built gate by gate from the
 * helpers, ending in a bit reversal.
 */
#include "tests/picture/reference/plain_phase_space.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include "qreg/core/phase_table.hpp"

namespace qreg::reference {

namespace {

void plainHadamard(QuantumRegister& reg, int q) {
    const double s = 0.7071067811865476;
    const int above = reg.qubits - q - 1;
    for (int l = 0; l < (1 << q); ++l) {
        for (int h = 0; h < (1 << above); ++h) {
            // m runs over the indices with bit q clear; for q = 1 on 3 qubits these are 0, 4, 1,
            // 5, paired with 2, 6, 3, 7.
            const int m = l + h * (1 << (q + 1));
            const int n = m + (1 << q);
            const Complex a0 = reg.amp[m];
            const Complex a1 = reg.amp[n];
            reg.amp[m].re = (a0.re + a1.re) * s;
            reg.amp[m].im = (a0.im + a1.im) * s;
            reg.amp[n].re = (a0.re - a1.re) * s;
            reg.amp[n].im = (a0.im - a1.im) * s;
        }
    }
}

void plainControlledRotation(QuantumRegister& reg, int low, int high) {
    const Complex f = phaseTable[high - low];
    const int mask = (1 << low) | (1 << high);
    for (int i = 0; i < reg.size; ++i) {
        if ((i & mask) == mask) {
            const Complex a = reg.amp[i];
            reg.amp[i].re = a.re * f.re - a.im * f.im;
            reg.amp[i].im = a.re * f.im + a.im * f.re;
        }
    }
}

void plainBitReverse(QuantumRegister& reg) {
    for (int i = 0; i < reg.size; ++i) {
        int b = 0;
        int rest = i;
        for (int k = 0; k < reg.qubits; ++k) {
            b = 2 * b + (rest & 1);
            rest >>= 1;
        }
        // Swaps each pair once: on 3 qubits, 1 trades with 4 and 4 is then skipped.
        if (i < b) {
            const Complex t = reg.amp[i];
            reg.amp[i] = reg.amp[b];
            reg.amp[b] = t;
        }
    }
}

void plainFourier(QuantumRegister& reg) {
    for (int j = reg.qubits - 1; j >= 0; --j) {
        for (int i = reg.qubits - 1; i > j; --i)
            plainControlledRotation(reg, j, i);
        plainHadamard(reg, j);
    }
    // The gates leave the result in bit-reversed order.
    plainBitReverse(reg);
}

}  // namespace

void toPhaseSpacePlain(QuantumRegister& reg) {
    // Later rows still read amplitudes that earlier rows have overwritten in reg.
    const QuantumRegister s(reg);
    const std::int64_t n = reg.size;
    const std::int64_t rows = std::int64_t{1} << reg.rowQubits;
    const std::int64_t columns = n >> reg.rowQubits;
    const std::int64_t length = 8 * columns;

    // The squared window has variance c, that of a uniform spread over one row's width.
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
            // start can be negative, so the remainder is taken twice; a stretch longer than the
            // register wraps round it.
            const std::int64_t index = ((start + k) % n + n) % n;
            t.amp[k].re = w[k] * s.amp[index].re;
            t.amp[k].im = w[k] * s.amp[index].im;
        }
        plainFourier(t);
        for (std::int64_t j = 0; j < columns; ++j)
            reg.amp[r * columns + j] = t.amp[8 * j];
    }
    // Overlapping windows and dropped results do not preserve the norm.
    reg.normalize();
}

}  // namespace qreg::reference
