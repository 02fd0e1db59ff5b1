// Measurement and sampling: the draws against the literal rules of
// tests/reference/measurement (outcomes, amplitudes and seeds bit for bit),
// the statistics against the Born probabilities (chi-square bounds that a
// wrong probability breaks, deterministic since the seeds are fixed), the
// collapse, and every refused argument or state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "qreg/core/error.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/readout/outcome_counts.hpp"
#include "tests/reference/readout/plain_readout.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

// 99.99 % quantiles of the chi-square distribution with 1, 7 and 31 degrees
// of freedom: a correct rule stays below them except once in 10^4 seeds.
constexpr double chiSquareBound1 = 15.137;
constexpr double chiSquareBound7 = 29.878;
constexpr double chiSquareBound31 = 69.106;

/// Every test starts and ends at the starting seeds.
class Measurement : public ::testing::Test {
  protected:
    void SetUp() override { resetSeeds(); }
    void TearDown() override { resetSeeds(); }
};

struct Seeds {
    std::uint32_t first, second;
    bool operator==(const Seeds& other) const {
        return first == other.first && second == other.second;
    }
};

Seeds seeds() {
    return Seeds{seed1, seed2};
}

void restore(Seeds s) {
    seed1 = s.first;
    seed2 = s.second;
}

/// The seeds `steps` steps after s.
Seeds advanced(Seeds s, int steps) {
    const Seeds now = seeds();
    restore(s);
    for (int k = 0; k < steps; ++k)
        randomStep();
    const Seeds after = seeds();
    restore(now);
    return after;
}

/// p_i / sum p, computed with std::complex independently of the library.
std::vector<double> bornProbabilities(const QuantumRegister& reg) {
    std::vector<double> p(static_cast<std::size_t>(reg.size));
    double sum = 0;
    for (int i = 0; i < reg.size; ++i) {
        p[i] = std::norm(std::complex<double>(reg.amp[i].re, reg.amp[i].im));
        sum += p[i];
    }
    for (double& x : p)
        x /= sum;
    return p;
}

double chiSquare(const std::vector<int>& counts, const std::vector<double>& p, int trials) {
    double chi = 0;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        const double expected = trials * p[k];
        chi += (counts[k] - expected) * (counts[k] - expected) / expected;
    }
    return chi;
}

/// Counts of each outcome 0 .. outcomes-1 from countOutcomes.
std::vector<int> countsOf(const std::vector<int>& drawn, int outcomes) {
    std::vector<int> counts(static_cast<std::size_t>(outcomes), 0);
    for (const auto& [outcome, count] : countOutcomes(drawn))
        counts.at(static_cast<std::size_t>(outcome)) = count;
    return counts;
}

/// p with `delta` moved from outcome `from` to outcome `to`: a wrong
/// distribution the chi-square bound must reject.
std::vector<double> shifted(std::vector<double> p, std::size_t from, std::size_t to, double delta) {
    p[from] -= delta;
    p[to] += delta;
    return p;
}

QuantumRegister normalisedRandom(int n, std::uint32_t seed) {
    QuantumRegister reg = test::randomRegister(n, seed);
    reg.normalize();
    return reg;
}

// From the same seeds, each member takes exactly the draws of its literal
// rule and gives its outcomes and amplitudes bit for bit, on normalised and
// unnormalised random states of 1 to 6 qubits.
TEST_F(Measurement, DrawsAreThoseOfTheLiteralRules) {
    for (int n = 1; n <= 6; ++n) {
        for (bool normalised : {true, false}) {
            const QuantumRegister start =
                normalised ? normalisedRandom(n, 10u + n) : test::randomRegister(n, 20u + n);
            SCOPED_TRACE(std::to_string(n) + (normalised ? " qubits, normalised" : " qubits"));
            for (int q = 0; q < n; ++q) {
                for (int repeat = 0; repeat < 8; ++repeat) {
                    const Seeds before = seeds();
                    QuantumRegister plain = start;
                    const int expected = reference::measureQubit(plain.amp, n, q);
                    const Seeds after = seeds();
                    ASSERT_EQ(after, advanced(before, 1));
                    restore(before);
                    QuantumRegister reg = start;
                    EXPECT_EQ(reg.measureQubit(q), expected) << "qubit " << q;
                    EXPECT_TRUE(test::bitIdentical(reg, plain)) << "qubit " << q;
                    EXPECT_TRUE(seeds() == after);
                }
            }
            for (int repeat = 0; repeat < 20; ++repeat) {
                const Seeds before = seeds();
                QuantumRegister plain = start;
                const int expected = reference::measureAll(plain.amp, n);
                const Seeds after = seeds();
                restore(before);
                QuantumRegister reg = start;
                EXPECT_EQ(reg.measureAll(), expected);
                EXPECT_TRUE(test::bitIdentical(reg, plain));
                EXPECT_TRUE(seeds() == after);
            }
            const Seeds before = seeds();
            const std::vector<int> expected = reference::sampleOutcomes(start.amp, n, 300);
            restore(before);
            const QuantumRegister copy = start;
            EXPECT_EQ(start.sampleOutcomes(300), expected);
            EXPECT_TRUE(seeds() == advanced(before, 300));
            EXPECT_TRUE(test::bitIdentical(start, copy)) << "sampling changed the state";
        }
    }
}

// Sampling k shots gives the outcomes of k measureAll calls on copies of the
// state, and the same seeds give the same shots.
TEST_F(Measurement, SamplingIsRepeatedMeasureAllAndReproducible) {
    const QuantumRegister start = normalisedRandom(7, 5);
    const std::vector<int> shots = start.sampleOutcomes(64);
    resetSeeds();
    for (int k = 0; k < 64; ++k) {
        QuantumRegister copy = start;
        EXPECT_EQ(copy.measureAll(), shots[k]) << "shot " << k;
    }
    resetSeeds();
    EXPECT_EQ(start.sampleOutcomes(64), shots);
}

TEST_F(Measurement, MeasureQubitFollowsTheBornRule) {
    const QuantumRegister start = normalisedRandom(4, 31);
    const std::vector<double> born = bornProbabilities(start);
    const int trials = 20000;
    for (int q : {0, 2, 3}) {
        double one = 0;
        for (int i = 0; i < start.size; ++i)
            if ((i >> q) & 1) one += born[i];
        EXPECT_NEAR(start.probabilityOfOne(q), one, 1e-15);
        std::vector<int> counts(2, 0);
        for (int t = 0; t < trials; ++t) {
            QuantumRegister reg = start;
            ++counts[reg.measureQubit(q)];
        }
        const double chi = chiSquare(counts, {1 - one, one}, trials);
        EXPECT_LT(chi, chiSquareBound1) << "qubit " << q << ", ones " << counts[1];
        // A probability wrong by 0.025 is rejected by the same bound.
        EXPECT_GT(chiSquare(counts, {1 - one + 0.025, one - 0.025}, trials), chiSquareBound1);
        EXPECT_GT(chiSquare(counts, {1 - one - 0.025, one + 0.025}, trials), chiSquareBound1);
    }
}

TEST_F(Measurement, MeasureAllFollowsTheBornRuleAndLeavesTheBasisState) {
    const QuantumRegister start = normalisedRandom(3, 32);
    const std::vector<double> born = bornProbabilities(start);
    const int trials = 40000;
    std::vector<int> drawn;
    for (int t = 0; t < trials; ++t) {
        QuantumRegister reg = start;
        const int outcome = reg.measureAll();
        drawn.push_back(outcome);
        if (t < 50) {
            // amp[outcome] keeps its phase at modulus 1; the rest is exactly +0.
            for (int i = 0; i < reg.size; ++i) {
                if (i == outcome) continue;
                EXPECT_EQ(test::toBits(reg.amp[i].re), 0u);
                EXPECT_EQ(test::toBits(reg.amp[i].im), 0u);
            }
            const std::complex<double> kept(reg.amp[outcome].re, reg.amp[outcome].im);
            const std::complex<double> was(start.amp[outcome].re, start.amp[outcome].im);
            EXPECT_NEAR(std::abs(kept), 1.0, 1e-15);
            EXPECT_NEAR(std::arg(kept), std::arg(was), 1e-15);
        }
    }
    const std::vector<int> counts = countsOf(drawn, 8);
    EXPECT_LT(chiSquare(counts, born, trials), chiSquareBound7);
    const std::size_t largest = std::max_element(born.begin(), born.end()) - born.begin();
    EXPECT_GT(chiSquare(counts, shifted(born, largest, (largest + 1) % 8, 0.02), trials),
              chiSquareBound7);
}

TEST_F(Measurement, SamplingFollowsTheBornRule) {
    const QuantumRegister start = normalisedRandom(5, 33);
    const std::vector<double> born = bornProbabilities(start);
    const int shots = 200000;
    const std::vector<int> counts = countsOf(start.sampleOutcomes(shots), 32);
    EXPECT_LT(chiSquare(counts, born, shots), chiSquareBound31);
    const std::size_t largest = std::max_element(born.begin(), born.end()) - born.begin();
    EXPECT_GT(chiSquare(counts, shifted(born, largest, (largest + 5) % 32, 0.006), shots),
              chiSquareBound31);
}

// Collapse: measuring one qubit of a GHZ state decides all the others; a
// basis state is left bit for bit; an unnormalised state comes out
// normalised, all its weight on one side, and a side without weight is never
// chosen.
TEST_F(Measurement, CollapseAndRenormalisation) {
    for (int repeat = 0; repeat < 10; ++repeat) {
        QuantumRegister ghz(4);
        ghz.hadamard(2);
        for (int q : {0, 1, 3})
            ghz.controlledNot(q, 2);
        const int first = ghz.measureQubit(2);
        for (int q : {0, 1, 3}) {
            EXPECT_NEAR(ghz.probabilityOfOne(q), first, 1e-15);
            EXPECT_EQ(ghz.measureQubit(q), first);
        }
        EXPECT_EQ(ghz.measureAll(), first != 0 ? 15 : 0);
    }

    QuantumRegister basis(3, 5);
    const QuantumRegister before = basis;
    EXPECT_EQ(basis.measureQubit(0), 1);
    EXPECT_EQ(basis.measureQubit(1), 0);
    EXPECT_EQ(basis.measureAll(), 5);
    EXPECT_TRUE(test::bitIdentical(basis, before));

    for (int repeat = 0; repeat < 20; ++repeat) {
        QuantumRegister reg = test::randomRegister(4, 60u + repeat);
        for (int i = 0; i < reg.size; i += 2)
            reg.amp[i] = Complex{0.0, 0.0};  // no weight with bit 0 clear
        EXPECT_EQ(reg.measureQubit(0), 1);
        EXPECT_NEAR(reg.norm(), 1.0, 1e-15);
        const int outcome = reg.measureQubit(3);
        EXPECT_NEAR(reg.norm(), 1.0, 1e-15);
        // The other half holds zeros only, so its side has the whole sum.
        EXPECT_EQ(reg.probabilityOfOne(3), outcome != 0 ? reg.expectationPauli("", {}) : 0.0);
    }
}

struct RefusedCall {
    const char* name;
    std::function<void(QuantumRegister&)> prepare;  ///< makes the state refused, if it is
    std::function<void(QuantumRegister&)> call;
    const char* message;  ///< a part of what() that names the argument or the state
};

// Every refused call throws ArgumentError naming what it refuses and leaves
// the register bit for bit and the seeds as they were.
TEST_F(Measurement, RefusedArgumentsAndStatesThrowBeforeAnyDraw) {
    const auto keep = [](QuantumRegister&) {};
    const auto zero = [](QuantumRegister& r) { r.clear(); };
    const std::vector<RefusedCall> calls = {
        {"measureQubit(-1)", keep, [](QuantumRegister& r) { r.measureQubit(-1); },
         "QuantumRegister::measureQubit: qubit q = -1 is not a qubit of this 3-qubit register"},
        {"measureQubit(3)", keep, [](QuantumRegister& r) { r.measureQubit(3); },
         "measureQubit: qubit q = 3"},
        {"probabilityOfOne(3)", keep, [](QuantumRegister& r) { r.probabilityOfOne(3); },
         "probabilityOfOne: qubit q = 3"},
        {"sampleOutcomes(-1)", keep, [](QuantumRegister& r) { r.sampleOutcomes(-1); },
         "QuantumRegister::sampleOutcomes: shots = -1 is below 0"},
        {"zero state: measureQubit", zero, [](QuantumRegister& r) { r.measureQubit(1); },
         "measureQubit: the state has no outcome to draw: its total probability (the sum of "
         "|amp|^2) is 0"},
        {"zero state: measureAll", zero, [](QuantumRegister& r) { r.measureAll(); },
         "measureAll: the state has no outcome to draw"},
        {"zero state: sampleOutcomes", zero, [](QuantumRegister& r) { r.sampleOutcomes(1); },
         "sampleOutcomes: the state has no outcome to draw"},
        {"NaN state: measureAll",
         [](QuantumRegister& r) { r.amp[6].im = std::numeric_limits<double>::quiet_NaN(); },
         [](QuantumRegister& r) { r.measureAll(); }, "(the sum of |amp|^2) is nan"},
        {"infinite state: measureQubit", [](QuantumRegister& r) { r.amp[1].re = INFINITY; },
         [](QuantumRegister& r) { r.measureQubit(0); }, "(the sum of |amp|^2) is inf"},
        {"overflowing state: sampleOutcomes", [](QuantumRegister& r) { r.amp[0].re = 1e200; },
         [](QuantumRegister& r) { r.sampleOutcomes(3); }, "(the sum of |amp|^2) is inf"},
    };
    for (const RefusedCall& refused : calls) {
        QuantumRegister reg = test::randomRegister(3, 8);
        refused.prepare(reg);
        const QuantumRegister before = reg;
        randomStep();  // seeds other than the starting ones
        const Seeds seedsBefore = seeds();
        test::expectArgumentError([&] { refused.call(reg); }, refused.message, refused.name);
        EXPECT_TRUE(test::bitIdentical(reg, before)) << refused.name;
        EXPECT_TRUE(seeds() == seedsBefore) << refused.name;
    }
    // No shots: nothing checked, nothing drawn.
    QuantumRegister empty(2);
    empty.clear();
    const Seeds seedsBefore = seeds();
    EXPECT_TRUE(empty.sampleOutcomes(0).empty());
    EXPECT_TRUE(seeds() == seedsBefore);
}

TEST_F(Measurement, ZeroQubitRegisterHasOneOutcome) {
    QuantumRegister empty(0);
    EXPECT_EQ(empty.measureAll(), 0);
    EXPECT_EQ(empty.sampleOutcomes(3), (std::vector<int>{0, 0, 0}));
    EXPECT_THROW(empty.measureQubit(0), ArgumentError);
}

TEST(OutcomeCounts, CountsEachOutcomeInAscendingOrder) {
    const std::map<int, int> counts = countOutcomes({5, 0, 5, 3, 5, 0});
    EXPECT_EQ(counts, (std::map<int, int>{{0, 2}, {3, 1}, {5, 3}}));
    EXPECT_TRUE(countOutcomes({}).empty());
}

}  // namespace
}  // namespace qreg
