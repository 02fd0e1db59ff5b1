// Slow, independent references for the gate tests: a k-qubit matrix lifted
// to the whole register (the Kronecker product with identities on the other
// qubits, applied as a dense 2^n x 2^n product) and the O(N^2) discrete
// Fourier transform of a qubit range.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "qreg/core/quantum_register.hpp"

namespace qreg::test {

using Dense = std::complex<double>;
using DenseMatrix = std::vector<std::vector<Dense>>;

inline std::vector<Dense> denseState(const QuantumRegister& reg) {
    std::vector<Dense> state(static_cast<std::size_t>(reg.size));
    for (int i = 0; i < reg.size; ++i)
        state[i] = Dense(reg.amp[i].re, reg.amp[i].im);
    return state;
}

/// The matrix product a b.
inline DenseMatrix product(const DenseMatrix& a, const DenseMatrix& b) {
    DenseMatrix c(a.size(), std::vector<Dense>(b[0].size(), 0.0));
    for (std::size_t r = 0; r < a.size(); ++r)
        for (std::size_t k = 0; k < b.size(); ++k)
            for (std::size_t col = 0; col < b[0].size(); ++col)
                c[r][col] += a[r][k] * b[k][col];
    return c;
}

/// Sub-index of `index` on the listed qubits: bit k of the result is bit
/// qubits[k] of the index.
inline std::uint64_t subIndex(std::uint64_t index, const std::vector<int>& qubits) {
    std::uint64_t sub = 0;
    for (std::size_t k = 0; k < qubits.size(); ++k)
        sub |= ((index >> qubits[k]) & 1) << k;
    return sub;
}

/// The matrix `gate` (2^k x 2^k over the listed distinct qubits) acting on a
/// state of n qubits: row r, column c is gate[sub(r)][sub(c)] when r and c
/// agree on every other qubit, zero otherwise.
inline std::vector<Dense> applyDense(const DenseMatrix& gate, const std::vector<int>& qubits,
                                     const std::vector<Dense>& state) {
    std::uint64_t mask = 0;
    for (int q : qubits)
        mask |= std::uint64_t{1} << q;
    std::vector<Dense> result(state.size());
    for (std::uint64_t r = 0; r < state.size(); ++r) {
        Dense sum = 0;
        for (std::uint64_t c = 0; c < state.size(); ++c) {
            if ((r & ~mask) != (c & ~mask)) continue;
            sum += gate[subIndex(r, qubits)][subIndex(c, qubits)] * state[c];
        }
        result[r] = sum;
    }
    return result;
}

/// b[y] = M^(-1/2) sum_x exp(sign 2 pi i x y / M) a[x] on the sub-index of
/// bits first .. last-1, the other bits carried along.
inline std::vector<Dense> denseFourier(const std::vector<Dense>& state, int first, int last,
                                       int sign) {
    const std::uint64_t width = static_cast<std::uint64_t>(last - first);
    const std::uint64_t m = std::uint64_t{1} << width;
    const std::uint64_t rangeMask = (m - 1) << first;
    std::vector<Dense> result(state.size());
    for (std::uint64_t r = 0; r < state.size(); ++r) {
        const std::uint64_t y = (r & rangeMask) >> first;
        Dense sum = 0;
        for (std::uint64_t x = 0; x < m; ++x) {
            const double angle = sign * 2.0 * M_PI * static_cast<double>(x * y % m) / m;
            sum += std::polar(1.0, angle) * state[(r & ~rangeMask) | (x << first)];
        }
        result[r] = sum / std::sqrt(static_cast<double>(m));
    }
    return result;
}

inline void expectNear(const QuantumRegister& reg, const std::vector<Dense>& expected,
                       double tolerance = 1e-12) {
    ASSERT_EQ(static_cast<std::size_t>(reg.size), expected.size());
    for (int i = 0; i < reg.size; ++i) {
        EXPECT_NEAR(reg.amp[i].re, expected[i].real(), tolerance) << "index " << i;
        EXPECT_NEAR(reg.amp[i].im, expected[i].imag(), tolerance) << "index " << i;
    }
}

}  // namespace qreg::test
