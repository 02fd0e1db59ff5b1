// A plain density matrix of up to 6 qubits, the exact oracle of the
// trajectories of the decoherence channels: rho is the full 2^n x 2^n matrix,
// every gate rho -> U rho U^dagger and every channel rho -> sum K rho K^dagger
// written out as matrix products on the qubits it acts on, one after the
// other. The named channels are also given by their action on the matrix
// entries (the formulas of docs/decoherence.md, independent of any Kraus
// set). Index convention of qreg: qubit k is bit k of a row or column index;
// an operator on the qubits q_0, q_1, ... is a d x d row-major matrix whose
// local index has bit k = the bit of q_k.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace qreg::reference {

using DenseComplex = std::complex<double>;
/// A d x d matrix, row-major.
using DenseOperator = std::vector<DenseComplex>;

class DensityMatrix {
  public:
    /// |psi><psi| of the 2^n amplitudes psi (n = 0 .. 6).
    explicit DensityMatrix(const std::vector<DenseComplex>& psi);

    int qubits() const { return qubits_; }
    std::size_t dimension() const { return dimension_; }
    DenseComplex at(std::size_t row, std::size_t column) const {
        return entries_[row * dimension_ + column];
    }

    /// rho -> U rho U^dagger.
    void applyUnitary(const DenseOperator& u, const std::vector<int>& qubits);
    /// rho -> sum K rho K^dagger over the operators.
    void applyKraus(const std::vector<DenseOperator>& operators, const std::vector<int>& qubits);

    /// The named channels on qubit q, entry by entry: with (i, j) the bits of
    /// q in the row and the column and the other bits fixed,
    ///   depolarizing         rho_ij -> (1 - p) rho_ij + p delta_ij (rho_00 + rho_11) / 2
    ///   dephasing            rho_01, rho_10 -> (1 - 2p) times themselves
    ///   generalized damping  rho_00 -> (1 - gamma N) rho_00 + gamma (1 - N) rho_11,
    ///                        rho_11 -> gamma N rho_00 + (1 - gamma (1 - N)) rho_11,
    ///                        rho_01, rho_10 -> sqrt(1 - gamma) times themselves
    ///   (amplitude damping: N = 0).
    void depolarize(int q, double p);
    void dephase(int q, double p);
    void damp(int q, double gamma, double excitedPopulation = 0.0);

    /// <phi|rho|phi> (its real part).
    double fidelity(const std::vector<DenseComplex>& phi) const;

  private:
    /// The 2x2 map f(i, j, old entries of the block) on every block of qubit q.
    template <typename Map>
    void mapQubitBlocks(int q, Map map);

    int qubits_;
    std::size_t dimension_;
    std::vector<DenseComplex> entries_;
};

/// One gate as the density matrix takes it: the operator and its qubits.
struct DenseGate {
    DenseOperator matrix;
    std::vector<int> qubits;
};

/// The gates of fourier(0) on n qubits, in its order, without the final bit
/// reversal: for j = n-1 down to 0, controlledRotation(j, i) for i = n-1
/// down to j+1 (|11> of (j, i) times exp(i pi / 2^(i - j))), then the
/// Hadamard gate on j.
std::vector<DenseGate> fourierGates(int n);

/// The gate applied to the state psi.
std::vector<DenseComplex> appliedToState(const DenseGate& gate,
                                         const std::vector<DenseComplex>& psi);

}  // namespace qreg::reference
