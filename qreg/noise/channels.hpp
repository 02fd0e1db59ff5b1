// Decoherence channels as quantum trajectories: the Kraus sets of the named
// channels and the checks of a Kraus set. The channels themselves are members
// of QuantumRegister (quantum_register.hpp, defined in channels.cpp):
//
//   applyDepolarizing(q, p)            rho -> (1 - p) rho + p I / 2
//   applyDephasing(q, p)               rho -> (1 - p) rho + p Z rho Z
//   applyAmplitudeDamping(q, gamma)    |1> decays to |0> with probability gamma
//   applyGeneralizedAmplitudeDamping(q, gamma, excitedPopulation)
//                                      exchange with a bath whose |1> holds
//                                      excitedPopulation
//   applyKraus(q, operators)           any set of 2x2 Kraus operators
//   applyKraus(a, b, operators)        any set of 4x4 Kraus operators
//
// Each call is one quantum-jump step of the Monte Carlo wave-function method:
// the state psi becomes K_i psi / |K_i psi| for one operator K_i of the set,
// drawn with its Born weight |K_i psi|^2. Averaged over the draws, |psi><psi|
// evolves exactly as the density matrix does under rho -> sum K rho K^dagger,
// so a trajectory (a sequence of such steps from one pair of seeds) is one
// realisation of the channel's ensemble.
//
// The draw rule, the same for every channel: the weights w_0 .. w_{k-1} are
// computed first (from the reduced density matrix of the channel's qubits,
// qreg/kernels/contracts.hpp, as blocked sums, or as fixed probabilities for
// the channels whose operators are multiples of unitaries), W is their sum in
// that order; then exactly one step r = randomStep() / 2147483647 of the
// process-wide random source is drawn, and the branch is the first i whose
// cumulative weight w_0 + ... + w_i (summed in order from 0) exceeds r * W.
// A branch of weight 0 is never chosen. Every argument is checked before the
// draw: a refused call (ArgumentError) changes neither the register nor the
// seeds. So a trajectory is a pure function of the seeds and the calls, the
// same bits at every thread count. The exact arithmetic of every branch is in
// docs/decoherence.md.
//
// Strengths: p, gamma and excitedPopulation are probabilities, 0 .. 1 (NaN
// refused). A strength of 0 leaves the state as it is, bit for bit (the call
// still draws once, so that trajectories of different strengths use the same
// draws).
//
// Kraus sets: at least one operator, every entry a finite number, and
// sum K^dagger K within krausTolerance of the identity in every entry.
#pragma once

#include <array>
#include <vector>

#include "qreg/core/complex.hpp"

namespace qreg {

/// A one-qubit Kraus operator: the row-major 2x2 matrix [k0, k1; k2, k3] on
/// the pair (bit q clear, bit q set), as applyMatrix takes it.
using KrausOperator = std::array<Complex, 4>;

/// A two-qubit Kraus operator on qubits a and b: the row-major 4x4 matrix on
/// the local index j = (bit a) + 2 (bit b), so entry 4 r + c maps the
/// amplitude of local index c to that of r.
using TwoQubitKrausOperator = std::array<Complex, 16>;

/// The largest modulus an entry of sum K^dagger K - I may have: far above the
/// rounding of operators computed in double precision (about 1e-16), far
/// below any physical deviation from a trace-preserving channel.
constexpr double krausTolerance = 1e-10;

/// sqrt(1 - 3p/4) I, sqrt(p/4) X, sqrt(p/4) Y, sqrt(p/4) Z.
std::vector<KrausOperator> depolarizingOperators(double p);

/// sqrt(1 - p) I, sqrt(p) Z.
std::vector<KrausOperator> dephasingOperators(double p);

/// [1, 0; 0, sqrt(1 - gamma)] and [0, sqrt(gamma); 0, 0].
std::vector<KrausOperator> amplitudeDampingOperators(double gamma);

/// sqrt(1 - N) [1, 0; 0, sqrt(1 - gamma)], sqrt(1 - N) [0, sqrt(gamma); 0, 0],
/// sqrt(N) [sqrt(1 - gamma), 0; 0, 1] and sqrt(N) [0, 0; sqrt(gamma), 0] for
/// N = excitedPopulation: the steady state is diag(1 - N, N).
std::vector<KrausOperator> generalizedAmplitudeDampingOperators(double gamma,
                                                                double excitedPopulation);

}  // namespace qreg
