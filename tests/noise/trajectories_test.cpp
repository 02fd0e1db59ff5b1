// Trajectories against the exact density matrix (tests/reference/decoherence):
// the mean of |psi><psi| over many trajectories of random circuits with every
// kind of channel matches rho entry by entry, and the mean fidelity of the
// Fourier transform under amplitude damping and under dephasing falls
// linearly at small strengths with the slope of the density matrix. Every
// statistical check is deterministic (fixed seeds: realisation k takes
// realisationSeeds(base, k)) and states its tolerance in standard errors of
// the mean; 5 standard errors are exceeded by chance once in 1.7 million
// normally distributed entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "qreg/circuit/circuit.hpp"
#include "qreg/circuit/noise_model.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/noise/channels.hpp"
#include "tests/noise/channel_test_support.hpp"
#include "tests/noise/noise_test_fixture.hpp"
#include "tests/reference/decoherence/density_matrix.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

using reference::DenseComplex;
using reference::DenseOperator;
using reference::DensityMatrix;
using Trajectories = test::NoiseTest;
using Rng = std::mt19937;

QuantumRegister normalisedRandom(int n, std::uint32_t seed) {
    QuantumRegister reg = test::randomRegister(n, seed);
    reg.normalize();
    return reg;
}

// ---- random circuits with channels ----------------------------------------------

/// One step: recorded in the circuit and applied to the density matrix.
struct Step {
    std::function<void(Circuit&)> record;
    std::function<void(DensityMatrix&)> exact;
};

/// A random 2x2 unitary: exp(i a) [c e^{ib}, -s e^{-ic}; s e^{ic}, c e^{-ib}].
std::array<Complex, 4> randomUnitary(Rng& rng) {
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    const double t = angle(rng) / 4;
    const double a = angle(rng), b = angle(rng), c = angle(rng);
    const auto e = [](double x) { return std::polar(1.0, x); };
    const DenseComplex m[4] = {e(a + b) * std::cos(t), -e(a - c) * std::sin(t),
                               e(a + c) * std::sin(t), e(a - b) * std::cos(t)};
    return {Complex{m[0].real(), m[0].imag()}, Complex{m[1].real(), m[1].imag()},
            Complex{m[2].real(), m[2].imag()}, Complex{m[3].real(), m[3].imag()}};
}

/// A gate or a channel on random qubits of an n-qubit register.
Step randomStep(int n, Rng& rng, int kind) {
    std::uniform_int_distribution<int> qubit(0, n - 1);
    std::uniform_real_distribution<double> strength(0.05, 0.5);
    const int q = qubit(rng);
    int other = qubit(rng);
    while (other == q)
        other = qubit(rng);
    const double x = strength(rng);
    const double y = strength(rng);
    switch (kind) {
        case 0: {
            const std::array<Complex, 4> u = randomUnitary(rng);
            return {[=](Circuit& c) { c.applyMatrix(q, u); },
                    [=](DensityMatrix& rho) { rho.applyUnitary(test::dense(u), {q}); }};
        }
        case 1: {
            // controlledNot(target q, control other): local index bit 0 is q.
            DenseOperator cnot(16, 0.0);
            cnot[0] = cnot[5] = cnot[4 * 2 + 3] = cnot[4 * 3 + 2] = 1.0;
            return {[=](Circuit& c) { c.controlledNot(q, other); },
                    [=](DensityMatrix& rho) {
                        rho.applyUnitary(cnot, {q, other});
                    }};
        }
        case 2:
            return {[=](Circuit& c) { c.applyDepolarizing(q, x); },
                    [=](DensityMatrix& rho) { rho.depolarize(q, x); }};
        case 3:
            return {[=](Circuit& c) { c.applyDephasing(q, x); },
                    [=](DensityMatrix& rho) { rho.dephase(q, x); }};
        case 4:
            return {[=](Circuit& c) { c.applyAmplitudeDamping(q, x); },
                    [=](DensityMatrix& rho) { rho.damp(q, x); }};
        case 5:
            return {[=](Circuit& c) { c.applyGeneralizedAmplitudeDamping(q, x, y); },
                    [=](DensityMatrix& rho) { rho.damp(q, x, y); }};
        case 6: {
            const auto set = test::randomKrausSet<4>(2 + static_cast<int>(rng() % 2), rng());
            return {[=](Circuit& c) { c.applyKraus(q, set); },
                    [=](DensityMatrix& rho) { rho.applyKraus(test::dense(set), {q}); }};
        }
        default: {
            const auto set = test::randomKrausSet<16>(2 + static_cast<int>(rng() % 3), rng());
            return {[=](Circuit& c) { c.applyKraus(q, other, set); },
                    [=](DensityMatrix& rho) {
                        rho.applyKraus(test::dense(set), {q, other});
                    }};
        }
    }
}

/// The mean and the standard error of the mean of every entry's real and
/// imaginary part of |psi><psi| over the trajectories.
class EntryStatistics {
  public:
    explicit EntryStatistics(std::size_t dimension)
        : dimension_(dimension),
          sums_(2 * dimension * dimension, 0.0),
          squares_(sums_.size(), 0.0) {}

    void add(const QuantumRegister& psi) {
        ++count_;
        for (std::size_t r = 0; r < dimension_; ++r) {
            for (std::size_t c = 0; c < dimension_; ++c) {
                const DenseComplex e = DenseComplex(psi.amp[r].re, psi.amp[r].im) *
                                       DenseComplex(psi.amp[c].re, -psi.amp[c].im);
                add(2 * (r * dimension_ + c), e.real());
                add(2 * (r * dimension_ + c) + 1, e.imag());
            }
        }
    }

    /// The largest |mean - exact| / standard error over the parts, an
    /// entry whose trajectories all agree counting as exact when it is
    /// within 1e-12.
    double worstDeviation(const DensityMatrix& rho) const {
        double worst = 0.0;
        for (std::size_t r = 0; r < dimension_; ++r) {
            for (std::size_t c = 0; c < dimension_; ++c) {
                const DenseComplex exact = rho.at(r, c);
                for (int part = 0; part < 2; ++part) {
                    const std::size_t k = 2 * (r * dimension_ + c) + part;
                    const double n = static_cast<double>(count_);
                    const double mean = sums_[k] / n;
                    const double variance =
                        std::max(0.0, (squares_[k] / n - mean * mean) * n / (n - 1));
                    const double error = std::sqrt(variance / n);
                    const double off = std::abs(mean - (part == 0 ? exact.real() : exact.imag()));
                    worst = std::max(worst, off <= 1e-12 ? 0.0 : off / error);
                }
            }
        }
        return worst;
    }

  private:
    void add(std::size_t k, double x) {
        sums_[k] += x;
        squares_[k] += x * x;
    }

    std::size_t dimension_;
    std::size_t count_ = 0;
    std::vector<double> sums_;
    std::vector<double> squares_;
};

double purity(const DensityMatrix& rho) {
    double sum = 0.0;
    for (std::size_t r = 0; r < rho.dimension(); ++r)
        for (std::size_t c = 0; c < rho.dimension(); ++c)
            sum += std::norm(rho.at(r, c));
    return sum;
}

/// The worst deviation, in standard errors, of `trajectories` runs of the
/// steps from the density matrix.
double worstDeviation(const QuantumRegister& start, const std::vector<Step>& steps,
                      int trajectories, std::uint32_t seed) {
    Circuit circuit(start.qubits);
    DensityMatrix rho(test::denseAmplitudes(start));
    for (const Step& step : steps) {
        step.record(circuit);
        step.exact(rho);
    }
    EXPECT_LT(purity(rho), 0.97);  // the channels matter
    EntryStatistics statistics(static_cast<std::size_t>(start.size));
    QuantumRegister reg(start.qubits);
    for (int k = 0; k < trajectories; ++k) {
        setSeeds(realisationSeeds({seed, static_cast<std::uint32_t>(start.qubits)},
                                  static_cast<std::uint64_t>(k)));
        reg = start;
        reg.run(circuit);
        statistics.add(reg);
    }
    return statistics.worstDeviation(rho);
}

constexpr int channelKinds = 6;  // randomStep kinds 2 .. 7

// Each channel on its own, twice with a random gate between, on 3 qubits:
// over 20000 trajectories the mean of |psi><psi| lies within 5 standard
// errors (about 0.001 here) of rho in every entry's real and imaginary part,
// so a branch weight off by a tenth of itself shows.
TEST_F(Trajectories, EachChannelOnItsOwnAveragesToItsDensityMatrix) {
    Rng rng(7);
    for (int kind = 2; kind < 2 + channelKinds; ++kind) {
        SCOPED_TRACE("step kind " + std::to_string(kind));
        const Step channel = randomStep(3, rng, kind);
        const std::vector<Step> steps = {channel, randomStep(3, rng, 0), channel};
        EXPECT_LE(worstDeviation(normalisedRandom(3, 50u + kind), steps, 20000, 13), 5.0);
    }
}

// Every kind of channel between random gates on 2 to 5 qubits: the mean of
// |psi><psi| over 10000 trajectories within 5 standard errors of rho in
// every entry's real and imaginary part.
TEST_F(Trajectories, RandomCircuitsWithChannelsAverageToTheDensityMatrix) {
    Rng rng(20250611);
    for (int n = 2; n <= 5; ++n) {
        SCOPED_TRACE("n = " + std::to_string(n));
        // Every channel kind once, and 2n random gates among them.
        std::vector<int> kinds;
        for (int kind = 2; kind < 2 + channelKinds; ++kind)
            kinds.push_back(kind);
        for (int k = 0; k < 2 * n; ++k)
            kinds.push_back(static_cast<int>(rng() % 2));
        std::shuffle(kinds.begin(), kinds.end(), rng);
        std::vector<Step> steps;
        for (int kind : kinds)
            steps.push_back(randomStep(n, rng, kind));
        EXPECT_LE(worstDeviation(normalisedRandom(n, 40u + n), steps, 10000, 11), 5.0);
    }
}

// ---- the fidelity of the decohering Fourier transform ------------------------------

enum class Decay { damping, dephasing };

/// The first-order loss of fidelity of one application on the ideal state:
/// damping P1 - |<sigma_minus>|^2, dephasing 1 - <Z>^2 (the slope of 1 - F
/// that the channel contributes).
double firstOrderLoss(Decay decay, const std::vector<DenseComplex>& psi, int q) {
    const std::size_t bit = std::size_t{1} << q;
    double one = 0.0;
    double z = 0.0;
    DenseComplex lowering = 0.0;
    for (std::size_t i = 0; i < psi.size(); ++i) {
        const double p = std::norm(psi[i]);
        if ((i & bit) != 0) {
            one += p;
            z -= p;
        } else {
            z += p;
            lowering += std::conj(psi[i]) * psi[i | bit];
        }
    }
    return decay == Decay::damping ? one - std::norm(lowering) : 1.0 - z * z;
}

struct DecayLaw {
    double slope;  ///< d(1 - F)/d(strength) at 0, the sum of the first-order losses
    std::function<double(double)> exactFidelity;
};

/// The slope from the ideal trajectory of the gates, and the exact fidelity
/// of the density matrix with the channel after every gate on its qubits.
DecayLaw decayLaw(Decay decay, const QuantumRegister& input) {
    const int n = input.qubits;
    const std::vector<reference::DenseGate> gates = reference::fourierGates(n);
    std::vector<DenseComplex> ideal = test::denseAmplitudes(input);
    double slope = 0.0;
    for (const reference::DenseGate& gate : gates) {
        ideal = reference::appliedToState(gate, ideal);
        for (int q : gate.qubits)
            slope += firstOrderLoss(decay, ideal, q);
    }
    const std::vector<DenseComplex> psi = test::denseAmplitudes(input);
    auto exact = [=](double strength) {
        DensityMatrix rho(psi);
        for (const reference::DenseGate& gate : gates) {
            rho.applyUnitary(gate.matrix, gate.qubits);
            std::vector<int> acted = gate.qubits;
            std::sort(acted.begin(), acted.end());
            for (int q : acted) {
                if (decay == Decay::damping) {
                    rho.damp(q, strength);
                } else {
                    rho.dephase(q, strength);
                }
            }
        }
        return rho.fidelity(ideal);
    };
    return {slope, exact};
}

struct MeanFidelity {
    double mean;
    double standardError;
};

/// The mean fidelity of fourierWithDecoherence against fourier over the
/// trajectories k = 0 .. count-1.
MeanFidelity trajectoryFidelity(Decay decay, double strength, const QuantumRegister& input,
                                int count) {
    QuantumRegister reference = input;
    reference.fourier(0);
    NoiseModel noise;
    noise.afterEveryGate(decay == Decay::damping ? Channel::amplitudeDamping(strength)
                                                 : Channel::dephasing(strength));
    double sum = 0.0;
    double squares = 0.0;
    for (int k = 0; k < count; ++k) {
        setSeeds(realisationSeeds({21, static_cast<std::uint32_t>(decay)}, k));
        QuantumRegister reg = input;
        reg.fourierWithDecoherence(0, noise);
        const double f = reg.overlapSquared(reference);
        sum += f;
        squares += f * f;
    }
    const double mean = sum / count;
    const double variance = (squares / count - mean * mean) * count / (count - 1);
    return {mean, std::sqrt(variance / count)};
}

// 1 - F of the density matrix is linear at small strengths, with the slope
// of the first-order losses summed over the ideal trajectory: the
// remainder (1 - F) / x - slope shrinks with x as x itself does. The
// trajectories' mean fidelity is the density matrix's within 4 standard
// errors at x = 0.02, and at x = 0.002 its (1 - F) / x lies within 4
// standard errors (and the density matrix's own remainder) of the slope.
TEST_F(Trajectories, FourierFidelityFallsLinearlyWithTheSlopeOfTheDensityMatrix) {
    const QuantumRegister input = normalisedRandom(4, 123);
    for (Decay decay : {Decay::damping, Decay::dephasing}) {
        const char* name = decay == Decay::damping ? "damping" : "dephasing";
        const DecayLaw law = decayLaw(decay, input);
        ASSERT_GT(law.slope, 1.0) << name;
        const auto remainder = [&](double x) {
            return (1.0 - law.exactFidelity(x)) / x - law.slope;
        };
        const double curvature = std::abs(remainder(1e-3)) / 1e-3;
        for (double x : {1e-6, 1e-5, 1e-4})
            EXPECT_LE(std::abs(remainder(x)), 2.0 * curvature * x + 1e-8) << name << " at " << x;
        const MeanFidelity large = trajectoryFidelity(decay, 0.02, input, 4000);
        EXPECT_LE(std::abs(large.mean - law.exactFidelity(0.02)), 4.0 * large.standardError)
            << name;
        const double x = 0.002;
        const MeanFidelity small = trajectoryFidelity(decay, x, input, 4000);
        EXPECT_LE(std::abs((1.0 - small.mean) / x - law.slope),
                  4.0 * small.standardError / x + std::abs(remainder(x)))
            << name;
    }
}

}  // namespace
}  // namespace qreg
