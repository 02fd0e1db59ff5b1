// The decoherence channels of QuantumRegister (qreg/noise/channels.hpp): the
// Kraus sets of the named channels, the checks of a channel's arguments, and
// every channel as one quantum-jump step: the Born weights of its branches,
// one draw, the update of the chosen branch (kernels in
// qreg/kernels/contracts.hpp).
#include "qreg/noise/channels.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

#include "qreg/core/error.hpp"
#include "qreg/core/internal/argument_checks.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/kernels/bits.hpp"
#include "qreg/kernels/contracts.hpp"
#include "qreg/noise/internal/channel_checks.hpp"

namespace qreg {

// ---- the checks ----------------------------------------------------------------

namespace detail {

namespace {

/// The shortest text that reads back as x ("nan", "inf" for those).
std::string shortestText(double x) {
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, x);
    return std::string(text, written.ptr);
}

/// conj(a) b, the term of K^dagger K.
Complex conjugateTimes(Complex a, Complex b) {
    return Complex{a.re * b.re + a.im * b.im, a.re * b.im - a.im * b.re};
}

/// Entry (r, c) of K^dagger K for the d x d operator k: the sum over the rows
/// i ascending of conj(k[i][r]) k[i][c].
template <std::size_t entries>
Complex gramEntry(const std::array<Complex, entries>& k, int d, int r, int c) {
    Complex sum{0.0, 0.0};
    for (int i = 0; i < d; ++i) {
        const Complex term = conjugateTimes(k[i * d + r], k[i * d + c]);
        sum = Complex{sum.re + term.re, sum.im + term.im};
    }
    return sum;
}

template <std::size_t entries>
void requireKrausSetOf(const char* call, const std::vector<std::array<Complex, entries>>& operators,
                       int d) {
    if (operators.empty()) refuseArgument(call, "operators: the list is empty");
    for (std::size_t i = 0; i < operators.size(); ++i) {
        for (std::size_t e = 0; e < entries; ++e) {
            const Complex z = operators[i][e];
            if (std::isfinite(z.re) && std::isfinite(z.im)) continue;
            refuseArgument(call, "operators[" + std::to_string(i) + "] entry (" +
                                     std::to_string(e / d) + ", " + std::to_string(e % d) +
                                     ") is not a finite number");
        }
    }
    double worst = 0.0;
    int worstRow = 0;
    int worstColumn = 0;
    for (int r = 0; r < d; ++r) {
        for (int c = 0; c < d; ++c) {
            Complex sum{0.0, 0.0};
            for (const auto& k : operators) {
                const Complex term = gramEntry(k, d, r, c);
                sum = Complex{sum.re + term.re, sum.im + term.im};
            }
            const double deviation = std::hypot(sum.re - (r == c ? 1.0 : 0.0), sum.im);
            if (deviation > worst) {
                worst = deviation;
                worstRow = r;
                worstColumn = c;
            }
        }
    }
    if (worst <= krausTolerance) return;
    refuseArgument(call, "operators: sum K^dagger K differs from the identity by " +
                             shortestText(worst) + " at entry (" + std::to_string(worstRow) + ", " +
                             std::to_string(worstColumn) + "), more than " +
                             shortestText(krausTolerance));
}

}  // namespace

void requireProbability(const char* call, const char* name, double value) {
    // Written so that a NaN is refused too.
    if (value >= 0.0 && value <= 1.0) return;
    refuseArgument(call, std::string(name) + " = " + shortestText(value) + " is outside 0 .. 1");
}

void requireKrausSet(const char* call, const std::vector<KrausOperator>& operators) {
    requireKrausSetOf(call, operators, 2);
}

void requireKrausSet(const char* call, const std::vector<TwoQubitKrausOperator>& operators) {
    requireKrausSetOf(call, operators, 4);
}

}  // namespace detail

// ---- the Kraus sets of the named channels -----------------------------------------

namespace {

KrausOperator diagonal(double d0, double d1) {
    return {Complex{d0, 0.0}, Complex{0.0, 0.0}, Complex{0.0, 0.0}, Complex{d1, 0.0}};
}

KrausOperator scaledBy(double s, const KrausOperator& k) {
    KrausOperator scaled = k;
    for (Complex& z : scaled)
        z = Complex{s * z.re, s * z.im};
    return scaled;
}

const KrausOperator pauliXMatrix{Complex{0, 0}, Complex{1, 0}, Complex{1, 0}, Complex{0, 0}};
const KrausOperator pauliYMatrix{Complex{0, 0}, Complex{0, -1}, Complex{0, 1}, Complex{0, 0}};
const KrausOperator pauliZMatrix = diagonal(1.0, -1.0);

/// [0, s; 0, 0] (from = 1: |1> decays to |0>) or [0, 0; s, 0] (from = 0).
KrausOperator lowering(int from, double s) {
    KrausOperator k{};
    k[from != 0 ? 1 : 2] = Complex{s, 0.0};
    return k;
}

}  // namespace

std::vector<KrausOperator> depolarizingOperators(double p) {
    detail::requireProbability("depolarizingOperators", "p", p);
    const double s = std::sqrt(0.25 * p);
    return {diagonal(std::sqrt(1.0 - 0.75 * p), std::sqrt(1.0 - 0.75 * p)),
            scaledBy(s, pauliXMatrix), scaledBy(s, pauliYMatrix), scaledBy(s, pauliZMatrix)};
}

std::vector<KrausOperator> dephasingOperators(double p) {
    detail::requireProbability("dephasingOperators", "p", p);
    return {diagonal(std::sqrt(1.0 - p), std::sqrt(1.0 - p)), scaledBy(std::sqrt(p), pauliZMatrix)};
}

std::vector<KrausOperator> amplitudeDampingOperators(double gamma) {
    detail::requireProbability("amplitudeDampingOperators", "gamma", gamma);
    return {diagonal(1.0, std::sqrt(1.0 - gamma)), lowering(1, std::sqrt(gamma))};
}

std::vector<KrausOperator> generalizedAmplitudeDampingOperators(double gamma,
                                                                double excitedPopulation) {
    const char* call = "generalizedAmplitudeDampingOperators";
    detail::requireProbability(call, "gamma", gamma);
    detail::requireProbability(call, "excitedPopulation", excitedPopulation);
    const double ground = std::sqrt(1.0 - excitedPopulation);
    const double excited = std::sqrt(excitedPopulation);
    const double kept = std::sqrt(1.0 - gamma);
    return {scaledBy(ground, diagonal(1.0, kept)), scaledBy(ground, lowering(1, std::sqrt(gamma))),
            scaledBy(excited, diagonal(kept, 1.0)),
            scaledBy(excited, lowering(0, std::sqrt(gamma)))};
}

// ---- one quantum-jump step ---------------------------------------------------------

namespace {

using detail::bitOf;

/// One step of the random source as r = step / 2147483647, in [0, 1).
double unitDraw() {
    return static_cast<double>(randomStep()) / static_cast<double>(randomModulus);
}

/// w_0 + ... + w_{count-1}, added in order from 0.
double orderedSum(const double* weights, std::size_t count) {
    double total = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        total = total + weights[i];
    return total;
}

/// Refuses weights that give nothing to draw from: a sum of 0 (the zero
/// state), infinite or not a number.
void requireDrawableWeights(const char* call, double total) {
    if (total > 0.0 && !std::isinf(total)) return;
    char text[160];
    std::snprintf(text, sizeof text,
                  "the state has no branch to draw: its Born weights sum to %.17g", total);
    detail::refuseArgument(call, text);
}

/// The draw of the rule: one step r, and the first branch whose cumulative
/// weight exceeds r * W (W = orderedSum of the weights, checked first).
std::size_t drawBranch(const char* call, const double* weights, std::size_t count) {
    const double total = orderedSum(weights, count);
    requireDrawableWeights(call, total);
    const double threshold = unitDraw() * total;
    double cumulative = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        cumulative = cumulative + weights[i];
        if (threshold < cumulative) return i;
    }
    // Not reached: the last cumulative weight is W, and r * W < W for r < 1.
    return count - 1;
}

/// Tr(K rho K^dagger) for the d x d operator k and the reduced density
/// matrix rho (row-major): with M = K^dagger K, the sum over the entries
/// j <= c of the upper triangle, row by row, of M_jj rho_jj on the diagonal
/// and 2 (M_jc.re rho_jc.re + M_jc.im rho_jc.im) off it; a negative result
/// of rounding counts as 0.
template <std::size_t entries>
double bornWeight(const std::array<Complex, entries>& k, int d, const Complex* rho) {
    double weight = 0.0;
    for (int j = 0; j < d; ++j) {
        for (int c = j; c < d; ++c) {
            const Complex m = detail::gramEntry(k, d, j, c);
            const Complex r = rho[j * d + c];
            if (c == j) {
                weight = weight + m.re * r.re;
            } else {
                weight = weight + 2.0 * (m.re * r.re + m.im * r.im);
            }
        }
    }
    return weight < 0.0 ? 0.0 : weight;
}

/// The chosen operator divided by the square root of its weight, part by
/// part: K_i psi / |K_i psi|.
template <std::size_t entries>
std::array<Complex, entries> normalisedOperator(const std::array<Complex, entries>& k,
                                                double weight) {
    const double scale = 1.0 / std::sqrt(weight);
    std::array<Complex, entries> m = k;
    for (Complex& z : m)
        z = Complex{z.re * scale, z.im * scale};
    return m;
}

/// The branch of a Kraus set on the reduced density matrix rho.
template <std::size_t entries>
std::size_t drawKrausBranch(const char* call, const std::vector<std::array<Complex, entries>>& ops,
                            int d, const Complex* rho, double& weight) {
    std::vector<double> weights;
    weights.reserve(ops.size());
    for (const auto& k : ops)
        weights.push_back(bornWeight(k, d, rho));
    const std::size_t branch = drawBranch(call, weights.data(), weights.size());
    weight = weights[branch];
    return branch;
}

}  // namespace

void QuantumRegister::applyDepolarizing(int q, double p) {
    const char* call = "QuantumRegister::applyDepolarizing";
    detail::requireQubit(call, "q", q, qubits);
    detail::requireProbability(call, "p", p);
    // I, X, Y, Z with the probabilities 1 - 3p/4, p/4, p/4, p/4: the weights
    // do not depend on the state, and a Pauli keeps the norm.
    const double quarter = 0.25 * p;
    const double weights[4] = {1.0 - 0.75 * p, quarter, quarter, quarter};
    switch (drawBranch(call, weights, 4)) {
        case 1:
            return detail::pauliX(amp, qubits, q);
        case 2:
            return detail::pauliY(amp, qubits, q);
        case 3:
            return detail::negateMasked(amp, qubits, bitOf(q));
        default:
            return;
    }
}

void QuantumRegister::applyDephasing(int q, double p) {
    const char* call = "QuantumRegister::applyDephasing";
    detail::requireQubit(call, "q", q, qubits);
    detail::requireProbability(call, "p", p);
    // I and Z with the probabilities 1 - p and p.
    const double weights[2] = {1.0 - p, p};
    if (drawBranch(call, weights, 2) == 1) detail::negateMasked(amp, qubits, bitOf(q));
}

namespace {

/// The generalized amplitude damping step (N = 0: amplitude damping). With
/// P0, P1 the probabilities of qubit q (qubitDensityMatrix) the branches are
///   0  no decay     (1 - N)(P0 + (1 - gamma) P1)   halves scaled by s, sqrt(1 - gamma) s
///   1  decay        (1 - N) gamma P1               |1> half to |0>, times 1 / sqrt(P1)
///   2  no excitation  N ((1 - gamma) P0 + P1)      halves scaled by sqrt(1 - gamma) s, s
///   3  excitation   N gamma P0                     |0> half to |1>, times 1 / sqrt(P0)
/// where s = 1 / sqrt(the bracket of the branch's weight).
void dampingStep(QuantumRegister& reg, const char* call, int q, double gamma, double excited) {
    detail::requireQubit(call, "q", q, reg.qubits);
    detail::requireProbability(call, "gamma", gamma);
    detail::requireProbability(call, "excitedPopulation", excited);
    if (gamma == 0.0) {
        // The identity channel: the draw alone.
        randomStep();
        return;
    }
    // The diagonal of the reduced density matrix: one read pass in lanes,
    // cheaper than the sums of a measurement.
    double rho[4];
    detail::qubitDensityMatrix(reg.amp, reg.qubits, q, rho);
    const double zero = rho[0];
    const double one = rho[1];
    const double kept = 1.0 - gamma;
    const double noDecay = zero + kept * one;
    const double noExcitation = kept * zero + one;
    const double ground = 1.0 - excited;
    const double weights[4] = {ground * noDecay, ground * (gamma * one), excited * noExcitation,
                               excited * (gamma * zero)};
    const double root = std::sqrt(kept);
    switch (drawBranch(call, weights, 4)) {
        case 0: {
            const double s = 1.0 / std::sqrt(noDecay);
            return detail::scaleQubitHalves(reg.amp, reg.qubits, q, s, root * s);
        }
        case 1:
            return detail::jumpQubit(reg.amp, reg.qubits, q, 1, 1.0 / std::sqrt(one));
        case 2: {
            const double s = 1.0 / std::sqrt(noExcitation);
            return detail::scaleQubitHalves(reg.amp, reg.qubits, q, root * s, s);
        }
        default:
            return detail::jumpQubit(reg.amp, reg.qubits, q, 0, 1.0 / std::sqrt(zero));
    }
}

}  // namespace

void QuantumRegister::applyAmplitudeDamping(int q, double gamma) {
    dampingStep(*this, "QuantumRegister::applyAmplitudeDamping", q, gamma, 0.0);
}

void QuantumRegister::applyGeneralizedAmplitudeDamping(int q, double gamma,
                                                       double excitedPopulation) {
    dampingStep(*this, "QuantumRegister::applyGeneralizedAmplitudeDamping", q, gamma,
                excitedPopulation);
}

void QuantumRegister::applyKraus(int q, const std::vector<KrausOperator>& operators) {
    const char* call = "QuantumRegister::applyKraus";
    detail::requireQubit(call, "q", q, qubits);
    detail::requireKrausSet(call, operators);
    double sums[4];
    detail::qubitDensityMatrix(amp, qubits, q, sums);
    const Complex rho[4] = {Complex{sums[0], 0.0}, Complex{sums[2], sums[3]},
                            Complex{sums[2], -sums[3]}, Complex{sums[1], 0.0}};
    double weight = 0.0;
    const std::size_t branch = drawKrausBranch(call, operators, 2, rho, weight);
    const KrausOperator m = normalisedOperator(operators[branch], weight);
    detail::applyControlledMatrix(amp, qubits, 0, q, m.data());
}

void QuantumRegister::applyKraus(int a, int b,
                                 const std::vector<TwoQubitKrausOperator>& operators) {
    const char* call = "QuantumRegister::applyKraus";
    detail::requireDistinctQubits(call, "a", a, "b", b, qubits);
    detail::requireKrausSet(call, operators);
    Complex rho[16];
    detail::pairDensityMatrix(amp, qubits, a, b, rho);
    double weight = 0.0;
    const std::size_t branch = drawKrausBranch(call, operators, 4, rho, weight);
    const TwoQubitKrausOperator m = normalisedOperator(operators[branch], weight);
    detail::applyTwoQubitMatrix(amp, qubits, a, b, m.data());
}

}  // namespace qreg
