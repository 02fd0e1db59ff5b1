// The plain density matrix; see density_matrix.hpp.
#include "tests/reference/decoherence/density_matrix.hpp"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace qreg::reference {
namespace {

/// The index with the bits of `qubits` replaced by those of `local`.
std::size_t withLocal(std::size_t index, const std::vector<int>& qubits, std::size_t local) {
    // Bit k of `local` lands on qubits[k], so the order of the list matters and whatever `index`
    // held at those positions is overwritten. With index 5 (101), qubits {2, 0} and local 1, qubit
    // 2 is set and qubit 0 cleared, which gives 4 (100).
    for (std::size_t k = 0; k < qubits.size(); ++k) {
        const std::size_t bit = std::size_t{1} << qubits[k];
        index = ((local >> k) & 1) != 0 ? (index | bit) : (index & ~bit);
    }
    return index;
}

/// The local index of `index` on `qubits`.
std::size_t localOf(std::size_t index, const std::vector<int>& qubits) {
    std::size_t local = 0;
    // Inverse of withLocal on the listed positions, with the same bit order: index 4 on qubits {2,
    // 0} gives back local 1.
    for (std::size_t k = 0; k < qubits.size(); ++k)
        local |= ((index >> qubits[k]) & 1) << k;
    return local;
}

/// A K rho, or with `fromRight` rho A^dagger, as a new matrix.
std::vector<DenseComplex> multiplied(const std::vector<DenseComplex>& rho, std::size_t dimension,
                                     const DenseOperator& a, const std::vector<int>& qubits,
                                     bool fromRight) {
    const std::size_t d = std::size_t{1} << qubits.size();
    // The product needs its own storage, because each entry reads d entries of `rho` that an
    // in-place update would partly have overwritten.
    std::vector<DenseComplex> result(rho.size());
    for (std::size_t r = 0; r < dimension; ++r) {
        for (std::size_t c = 0; c < dimension; ++c) {
            DenseComplex sum = 0.0;
            if (!fromRight) {
                // (A rho)_rc = sum over k of A[local r][k] rho[r with local k][c]
                for (std::size_t k = 0; k < d; ++k)
                    sum += a[localOf(r, qubits) * d + k] *
                           rho[withLocal(r, qubits, k) * dimension + c];
            } else {
                // (rho A^dagger)_rc = sum over k of rho[r][c with local k] conj(A[local c][k])
                for (std::size_t k = 0; k < d; ++k)
                    sum += rho[r * dimension + withLocal(c, qubits, k)] *
                           std::conj(a[localOf(c, qubits) * d + k]);
            }
            result[r * dimension + c] = sum;
        }
    }
    return result;
}

}  // namespace

DensityMatrix::DensityMatrix(const std::vector<DenseComplex>& psi)
    : qubits_(0), dimension_(psi.size()) {
    // Finds the smallest n with 2^n >= the size. Five amplitudes stop at n = 3, and the test below
    // rejects them since 8 != 5; an empty psi stops at n = 0 and fails as 1 != 0.
    while ((std::size_t{1} << qubits_) < dimension_)
        ++qubits_;
    // Checked before the resize, since the storage grows as the square of the dimension: 6 qubits
    // already take 64 x 64 = 4096 entries.
    if ((std::size_t{1} << qubits_) != dimension_ || qubits_ > 6)
        throw std::invalid_argument("DensityMatrix: 2^n amplitudes of at most 6 qubits");
    entries_.resize(dimension_ * dimension_);
    // The conjugate belongs to the column, which makes the matrix Hermitian. Its trace is the
    // squared norm of psi, as nothing is normalised here.
    for (std::size_t r = 0; r < dimension_; ++r)
        for (std::size_t c = 0; c < dimension_; ++c)
            entries_[r * dimension_ + c] = psi[r] * std::conj(psi[c]);
}

void DensityMatrix::applyUnitary(const DenseOperator& u, const std::vector<int>& qubits) {
    entries_ =
        multiplied(multiplied(entries_, dimension_, u, qubits, false), dimension_, u, qubits, true);
}

void DensityMatrix::applyKraus(const std::vector<DenseOperator>& operators,
                               const std::vector<int>& qubits) {
    // Every term is computed from the unchanged `entries_` and gathered here. Writing back inside
    // the loop would chain the operators instead of summing their separate results.
    std::vector<DenseComplex> sum(entries_.size(), 0.0);
    for (const DenseOperator& k : operators) {
        const std::vector<DenseComplex> term = multiplied(
            multiplied(entries_, dimension_, k, qubits, false), dimension_, k, qubits, true);
        for (std::size_t e = 0; e < sum.size(); ++e)
            sum[e] += term[e];
    }
    entries_ = sum;
}

template <typename Map>
void DensityMatrix::mapQubitBlocks(int q, Map map) {
    const std::size_t bit = std::size_t{1} << q;
    for (std::size_t r = 0; r < dimension_; ++r) {
        // Rows and columns with bit q clear name the blocks, so each block is met once. For 2
        // qubits and q = 1, r = 0 and c = 1 stand for the entries (0,1), (0,3), (2,1) and (2,3).
        if ((r & bit) != 0) continue;
        for (std::size_t c = 0; c < dimension_; ++c) {
            if ((c & bit) != 0) continue;
            DenseComplex* e[2][2] = {
                {&entries_[r * dimension_ + c], &entries_[r * dimension_ + (c | bit)]},
                {&entries_[(r | bit) * dimension_ + c],
                 &entries_[(r | bit) * dimension_ + (c | bit)]}};
            // The values are copied first, because a map may read both diagonal entries after one
            // of them has been replaced.
            const DenseComplex old[2][2] = {{*e[0][0], *e[0][1]}, {*e[1][0], *e[1][1]}};
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j)
                    *e[i][j] = map(i, j, old);
        }
    }
}

void DensityMatrix::depolarize(int q, double p) {
    mapQubitBlocks(q, [p](int i, int j, const DenseComplex(&old)[2][2]) {
        // Half the block's trace goes to each diagonal entry, so the trace survives for any p.
        // With p = 0.2, diagonal entries 1 and 0 become 0.9 and 0.1.
        const DenseComplex mixed = i == j ? (old[0][0] + old[1][1]) / 2.0 : DenseComplex(0.0);
        return (1.0 - p) * old[i][j] + p * mixed;
    });
}

void DensityMatrix::dephase(int q, double p) {
    mapQubitBlocks(q, [p](int i, int j, const DenseComplex(&old)[2][2]) {
        // The diagonal stays as it is. The off-diagonal entries vanish at p = 0.5 and only change
        // sign at p = 1.
        return i == j ? old[i][j] : (1.0 - 2.0 * p) * old[i][j];
    });
}

void DensityMatrix::damp(int q, double gamma, double n) {
    mapQubitBlocks(q, [gamma, n](int i, int j, const DenseComplex(&old)[2][2]) {
        if (i != j) return std::sqrt(1.0 - gamma) * old[i][j];
        // The two coefficients of old[0][0] add up to 1 over this line and the next, as do those
        // of old[1][1], so the trace is kept. With gamma = 0.5 and n = 0, diagonal entries 0 and 1
        // become 0.5 and 0.5.
        if (i == 0) return (1.0 - gamma * n) * old[0][0] + gamma * (1.0 - n) * old[1][1];
        return gamma * n * old[0][0] + (1.0 - gamma * (1.0 - n)) * old[1][1];
    });
}

double DensityMatrix::fidelity(const std::vector<DenseComplex>& phi) const {
    DenseComplex sum = 0.0;
    for (std::size_t r = 0; r < dimension_; ++r)
        for (std::size_t c = 0; c < dimension_; ++c)
            sum += std::conj(phi[r]) * entries_[r * dimension_ + c] * phi[c];
    // For a Hermitian matrix the sum is real up to rounding, so dropping the imaginary part loses
    // nothing.
    return sum.real();
}

std::vector<DenseGate> fourierGates(int n) {
    const double r = 1.0 / std::sqrt(2.0);
    std::vector<DenseGate> gates;
    // For n = 2 the list is Hadamard on 1, phase pi/2 on (0, 1), Hadamard on 0. The gates do not
    // commute in general, so callers must apply them in list order.
    for (int j = n - 1; j >= 0; --j) {
        for (int i = n - 1; i > j; --i) {
            DenseOperator phase(16, 0.0);
            phase[0] = phase[5] = phase[10] = 1.0;
            // Entry 15 is the last diagonal element of the 4 x 4 matrix, reached when both qubits
            // are set; 0, 5 and 10 are the other three.
            phase[15] = std::polar(1.0, M_PI / std::pow(2.0, i - j));
            gates.push_back({phase, {j, i}});
        }
        gates.push_back({{r, r, r, -r}, {j}});
    }
    return gates;
}

std::vector<DenseComplex> appliedToState(const DenseGate& gate,
                                         const std::vector<DenseComplex>& psi) {
    const std::size_t d = std::size_t{1} << gate.qubits.size();
    // The amplitudes start at zero and are summed apart from psi, which must stay intact while
    // later rows read it.
    std::vector<DenseComplex> out(psi.size());
    for (std::size_t i = 0; i < psi.size(); ++i) {
        for (std::size_t k = 0; k < d; ++k)
            out[i] +=
                gate.matrix[localOf(i, gate.qubits) * d + k] * psi[withLocal(i, gate.qubits, k)];
    }
    return out;
}

}  // namespace qreg::reference
