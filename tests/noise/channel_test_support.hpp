// What the channel tests share: random Kraus sets (any trace-preserving set,
// drawn reproducibly), and the conversions between the library's operators
// and states and the dense ones of the density-matrix reference.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <random>
#include <vector>

#include "qreg/core/quantum_register.hpp"
#include "tests/reference/decoherence/density_matrix.hpp"

namespace qreg::test {

using reference::DenseComplex;
using reference::DenseOperator;

/// `count` Kraus operators of dimension d (2 or 4) whose sum K^dagger K is the
/// identity to rounding: the d x d blocks of a (count d) x d isometry, the
/// Gram-Schmidt orthonormalisation of complex Gaussian columns.
template <std::size_t entries>
std::vector<std::array<Complex, entries>> randomKrausSet(int count, std::uint32_t seed) {
    const int d = entries == 4 ? 2 : 4;
    const std::size_t rows = static_cast<std::size_t>(count * d);
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal;
    std::vector<std::vector<DenseComplex>> columns(d, std::vector<DenseComplex>(rows));
    for (int c = 0; c < d; ++c) {
        for (DenseComplex& z : columns[c])
            z = DenseComplex(normal(rng), normal(rng));
        for (int previous = 0; previous < c; ++previous) {
            DenseComplex overlap = 0.0;
            for (std::size_t r = 0; r < rows; ++r)
                overlap += std::conj(columns[previous][r]) * columns[c][r];
            for (std::size_t r = 0; r < rows; ++r)
                columns[c][r] -= overlap * columns[previous][r];
        }
        double norm = 0.0;
        for (const DenseComplex& z : columns[c])
            norm += std::norm(z);
        for (DenseComplex& z : columns[c])
            z /= std::sqrt(norm);
    }
    std::vector<std::array<Complex, entries>> set(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        for (int r = 0; r < d; ++r) {
            for (int c = 0; c < d; ++c) {
                const DenseComplex z = columns[c][static_cast<std::size_t>(k * d + r)];
                set[k][static_cast<std::size_t>(r * d + c)] = Complex{z.real(), z.imag()};
            }
        }
    }
    return set;
}

template <std::size_t entries>
DenseOperator dense(const std::array<Complex, entries>& k) {
    DenseOperator m;
    for (const Complex& z : k)
        m.emplace_back(z.re, z.im);
    return m;
}

template <std::size_t entries>
std::vector<DenseOperator> dense(const std::vector<std::array<Complex, entries>>& set) {
    std::vector<DenseOperator> operators;
    for (const auto& k : set)
        operators.push_back(dense(k));
    return operators;
}

inline std::vector<DenseComplex> denseAmplitudes(const QuantumRegister& reg) {
    std::vector<DenseComplex> psi;
    for (int i = 0; i < reg.size; ++i)
        psi.emplace_back(reg.amp[i].re, reg.amp[i].im);
    return psi;
}

}  // namespace qreg::test
