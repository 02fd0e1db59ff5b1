/*
 * Checks the noisy gates of a quantum register by the amplitudes they produce and by the number of
 * steps they take from the process-wide random source. Many expectations rest on replay: a helper
 * draws the perturbation pair ahead of a gate and rewinds the seeds, so that the gate then meets
 * the same pair. Seeds must therefore be restored or reset before the call that is to repeat a
 * draw, with no other draw in between. The fixture starts each test from the same seeds, which
 * makes the literal counts and entries below repeatable.
 */
#include "qreg/noise/noisy_gates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "qreg/core/phase_table.hpp"
#include "qreg/core/random_source.hpp"
#include "tests/noise/noise_test_fixture.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

using test::expectClose;
using test::NoiseTest;
using NoisyGates = NoiseTest;

using Gate = std::function<void(QuantumRegister&)>;

// The gate carries its own qubits and strength, so one loop can run a whole table of different
// calls.
struct NamedGate {
    const char* name;
    Gate gate;
};

// Of modulus 1, as 0.36 + 0.64 = 1, so multiplying by it leaves the norm of a register unchanged.
const Complex someFactor{0.6, 0.8};

/// Steps of the random source that one call of gate takes on reg.
int stepsTaken(QuantumRegister& reg, const Gate& gate) {
    // Taken before the gate runs, as the count is found by replaying from here. The search stops
    // at its default limit of 1000 steps, so a gate that drew more would give -1.
    const test::SeedPair before = test::currentSeeds();
    gate(reg);
    return test::stepsAdvancedSince(before);
}

/// The perturbation pair that the current seeds lead to, found by drawing
/// the pairs ahead of the gate; the seeds are left as they were.
struct PairAhead {
    // The accepted values satisfy u1^2 + u2^2 + c^2 = 1 up to rounding, which is what makes the
    // mixing matrices built from them unitary.
    double u1, u2, c;
    int attempts;
};

// Draws pairs until one falls inside the disc of radius |w|/2, then rewinds the seeds. The seeds
// must not both be 0 when w is finite and not zero: each draw would be -w/2, and w^2/2 is never
// within the bound w^2/4.
PairAhead pairAhead(double w) {
    const test::SeedPair before = test::currentSeeds();
    PairAhead pair{0.0, 0.0, 0.0, 0};
    do {
        pair.u1 = uniformNoise(w);
        pair.u2 = uniformNoise(w);
        ++pair.attempts;
    } while (pair.u1 * pair.u1 + pair.u2 * pair.u2 > w * w * 0.25);
    // Real only while the pair lies in the unit disc. The loop guarantees that for |w| up to 2,
    // where the radius |w|/2 is at most 1; beyond that c can be NaN.
    pair.c = std::sqrt(1.0 - (pair.u1 * pair.u1 + pair.u2 * pair.u2));
    seed1 = before.first;
    seed2 = before.second;
    return pair;
}

int attemptsAhead(double w) {
    return pairAhead(w).attempts;
}

// The tolerance is relative to the norm of b. A NaN norm on either side makes the comparison
// false, so it counts as a disagreement.
bool normsAgree(const QuantumRegister& a, const QuantumRegister& b) {
    return std::fabs(a.norm() - b.norm()) <= 1e-13 * b.norm();
}

// Equal values (== on doubles: the sign of a zero part may differ).
void expectEqualValues(const QuantumRegister& actual, const QuantumRegister& expected,
                       const std::string& what) {
    ASSERT_EQ(actual.size, expected.size) << what;
    for (int i = 0; i < actual.size; ++i) {
        ASSERT_EQ(actual.amp[i].re, expected.amp[i].re) << what << " index " << i;
        ASSERT_EQ(actual.amp[i].im, expected.amp[i].im) << what << " index " << i;
    }
}

TEST_F(NoisyGates, RandomPhaseIsTheExponentialOfOneDraw) {
    const Complex phase = randomPhase(0.4);
    // Goes back to the starting seeds so that uniformNoise repeats the very draw that randomPhase
    // made.
    resetSeeds();
    const double u = uniformNoise(0.4);
    EXPECT_EQ(phase.re, std::cos(u));
    EXPECT_EQ(phase.im, std::sin(u));
    // The pair written out is the starting pair that resetSeeds restored, so the count covers the
    // uniformNoise call alone.
    EXPECT_EQ(test::stepsAdvancedSince(test::SeedPair{111111u, 1111111u}), 1);
}

TEST_F(NoisyGates, RefusedCallsDrawNothingAndChangeNothing) {
    const double w = 0.7;
    // The register has 4 qubits, so 0 to 3 are valid. The rotation also refuses a first qubit that
    // is not below the second, and the controlled-NOT refuses equal qubits. The circuit entry has
    // all three qubits out of range, because with only some of them invalid it can still draw.
    const std::vector<NamedGate> refused = {
        {"hadamard -1", [&](QuantumRegister& r) { r.noisyHadamard(-1, w); }},
        {"hadamard 4", [&](QuantumRegister& r) { r.noisyHadamard(4, w); }},
        {"rotation equal", [&](QuantumRegister& r) { r.noisyControlledRotation(2, 2, 0, w); }},
        {"rotation reversed", [&](QuantumRegister& r) { r.noisyControlledRotation(3, 1, 0, w); }},
        {"rotation high 4", [&](QuantumRegister& r) { r.noisyControlledRotation(1, 4, 1, w); }},
        {"rotation low -1", [&](QuantumRegister& r) { r.noisyControlledRotation(-1, 2, 0, w); }},
        {"cnot equal", [&](QuantumRegister& r) { r.noisyControlledNot(1, 1, w); }},
        {"cnot target 4", [&](QuantumRegister& r) { r.noisyControlledNot(4, 1, w); }},
        {"cnot control -2", [&](QuantumRegister& r) { r.noisyControlledNot(0, -2, w); }},
        {"phase 4", [&](QuantumRegister& r) { r.noisyPhaseShift(4, someFactor, w); }},
        {"phase -1", [&](QuantumRegister& r) { r.noisyPhaseShift(-1, someFactor, w); }},
        {"controlled phase 4",
         [&](QuantumRegister& r) { r.noisyControlledPhaseShift(0, 4, someFactor, w); }},
        {"controlled phase -1",
         [&](QuantumRegister& r) { r.noisyControlledPhaseShift(-1, 0, someFactor, w); }},
        {"circuit out of range",
         [&](QuantumRegister& r) { r.noisyControlledPhaseCircuit(4, 5, -1, someFactor, w); }},
    };
    for (const NamedGate& entry : refused) {
        // A new register for each entry, so that a change made by one call is not carried into the
        // next check.
        QuantumRegister reg = test::randomRegister(4, 11);
        const QuantumRegister before = reg;
        EXPECT_EQ(stepsTaken(reg, entry.gate), 0) << entry.name;
        EXPECT_TRUE(test::bitIdentical(reg, before)) << entry.name;
    }
}

TEST_F(NoisyGates, DrawCountsOfAcceptedCalls) {
    // The expected number of steps is 2 * mixingGates * attempts + phaseDraws. A Hadamard gate
    // whose second pair is accepted takes 2 * 1 * 2 + 0 = 4 steps, while a rotation always takes 0
    // + 1 = 1.
    struct Case {
        const char* name;
        double w;
        Gate gate;
        int mixingGates;  // perturbation pairs drawn, each 2 steps per attempt
        int phaseDraws;   // single draws
    };
    const Complex f = someFactor;
    const std::vector<Case> cases = {
        {"hadamard", 0.9, [](QuantumRegister& r) { r.noisyHadamard(2, 0.9); }, 1, 0},
        {"hadamard w=2", 2.0, [](QuantumRegister& r) { r.noisyHadamard(0, 2.0); }, 1, 0},
        {"cnot", 1.3, [](QuantumRegister& r) { r.noisyControlledNot(3, 0, 1.3); }, 1, 0},
        {"rotation", 0.9, [](QuantumRegister& r) { r.noisyControlledRotation(0, 3, 1, 0.9); }, 0,
         1},
        {"phase", 0.9, [&](QuantumRegister& r) { r.noisyPhaseShift(1, f, 0.9); }, 0, 1},
        {"controlled phase", 0.9,
         [&](QuantumRegister& r) { r.noisyControlledPhaseShift(1, 2, f, 0.9); }, 0, 1},
        {"controlled phase a=a", 0.9,
         [&](QuantumRegister& r) { r.noisyControlledPhaseShift(2, 2, f, 0.9); }, 0, 1},
    };
    for (const Case& c : cases) {
        for (int warmUp = 0; warmUp < 40; ++warmUp) {
            randomStep();  // different seeds each round, some with rejected pairs
            QuantumRegister reg = test::randomRegister(4, 5);
            // Has to be computed before the gate runs: attemptsAhead looks ahead from the current
            // seeds, and the gate moves them.
            const int expected = c.mixingGates * 2 * attemptsAhead(c.w) + c.phaseDraws;
            ASSERT_EQ(stepsTaken(reg, c.gate), expected) << c.name << " round " << warmUp;
        }
    }
}

TEST_F(NoisyGates, RejectedPairsAreDrawnAgain) {
    // Find seeds whose first pair lies outside the disc, then check that the
    // gate takes every further attempt as well.
    while (attemptsAhead(1.0) < 3)
        randomStep();
    // At least 3 after the loop, so the gate has to take 6 steps or more. A gate that redrew only
    // once would stop at 4 and fail.
    const int attempts = attemptsAhead(1.0);
    // Building the register must not move seed1 and seed2, or the number of attempts found above
    // would no longer be that of the gate.
    QuantumRegister reg = test::randomRegister(3, 2);
    EXPECT_EQ(stepsTaken(reg, [](QuantumRegister& r) { r.noisyHadamard(1, 1.0); }), 2 * attempts);
}

TEST_F(NoisyGates, CompositeDrawCountsAtZeroStrength) {
    // With w = 0 every pair is accepted at once: 2 steps per mixing gate.
    for (int n : {0, 1, 2, 5}) {
        QuantumRegister reg = test::randomRegister(n, 3);
        const QuantumRegister before = reg;
        // One draw for each of the n(n-1)/2 rotations and 2 steps for each of the n Hadamard
        // gates: 5 qubits give 10 + 10 = 20, 2 qubits give 1 + 4 = 5, and 0 qubits give none.
        EXPECT_EQ(stepsTaken(reg, [](QuantumRegister& r) { r.noisyFourier(0, 0.0); }),
                  n * (n - 1) / 2 + 2 * n)
            << n << " qubits";
        // Only the empty transform leaves the register alone; with qubits present, zero strength
        // still applies the exact transform.
        if (n == 0) {
            EXPECT_TRUE(test::bitIdentical(reg, before));
        }
    }
    QuantumRegister reg = test::randomRegister(4, 3);
    const Complex f = someFactor;
    // The three counts fit two mixing gates at 2 steps each plus three single draws: 4 + 3 = 7
    // when all the qubits are valid, 3 when the last two are equal and the mixing gates are
    // refused, and 4 when the first is out of range and the phase gates are refused. Refusal thus
    // works gate by gate, not for the circuit as a whole.
    EXPECT_EQ(stepsTaken(
                  reg, [&](QuantumRegister& r) { r.noisyControlledPhaseCircuit(0, 1, 2, f, 0.0); }),
              7);
    EXPECT_EQ(stepsTaken(
                  reg, [&](QuantumRegister& r) { r.noisyControlledPhaseCircuit(0, 2, 2, f, 0.0); }),
              3);
    EXPECT_EQ(stepsTaken(
                  reg, [&](QuantumRegister& r) { r.noisyControlledPhaseCircuit(5, 1, 2, f, 0.0); }),
              4);
}

TEST_F(NoisyGates, ZeroStrengthGivesTheExactGates) {
    struct Case {
        const char* name;
        Gate noisy;
        Gate exact;
    };
    const Complex f = someFactor;
    // At w = 0 the pair is u1 = u2 = 0 with c = 1, so the controlled-NOT matrix has entries of
    // exactly 0 and 1, and the random phase is exactly 1. No rounding enters, and the values can
    // be compared with ==. A zero times a negative number may still give -0, which rules out a
    // bitwise comparison.
    const std::vector<Case> sameValues = {
        {"cnot", [](QuantumRegister& r) { r.noisyControlledNot(1, 3, 0.0); },
         [](QuantumRegister& r) { r.controlledNot(1, 3); }},
        {"cnot reversed", [](QuantumRegister& r) { r.noisyControlledNot(3, 0, 0.0); },
         [](QuantumRegister& r) { r.controlledNot(3, 0); }},
        {"rotation", [](QuantumRegister& r) { r.noisyControlledRotation(0, 2, 0, 0.0); },
         [](QuantumRegister& r) { r.controlledRotation(0, 2, 0); }},
        {"rotation inverse", [](QuantumRegister& r) { r.noisyControlledRotation(1, 4, 1, 0.0); },
         [](QuantumRegister& r) { r.controlledRotation(1, 4, 1); }},
        {"phase", [&](QuantumRegister& r) { r.noisyPhaseShift(2, f, 0.0); },
         [&](QuantumRegister& r) { r.phaseShift(2, f); }},
        {"controlled phase", [&](QuantumRegister& r) { r.noisyControlledPhaseShift(4, 1, f, 0.0); },
         [&](QuantumRegister& r) { r.controlledPhaseShift(4, 1, f); }},
        {"circuit", [&](QuantumRegister& r) { r.noisyControlledPhaseCircuit(0, 3, 1, f, 0.0); },
         [&](QuantumRegister& r) { r.controlledPhaseCircuit(0, 3, 1, f); }},
    };
    for (const Case& c : sameValues) {
        QuantumRegister noisy = test::randomRegister(5, 21);
        QuantumRegister exact = noisy;
        c.noisy(noisy);
        c.exact(exact);
        expectEqualValues(noisy, exact, c.name);
    }
    // A*x1 + B*x0 against (x0 + x1)*s: equal up to rounding.
    for (int q = 0; q < 5; ++q) {
        QuantumRegister noisy = test::randomRegister(5, 22);
        QuantumRegister exact = noisy;
        noisy.noisyHadamard(q, 0.0);
        exact.hadamard(q);
        expectClose(noisy, exact, 1e-15, "hadamard " + std::to_string(q));
    }
    for (int inverse : {0, 1}) {
        QuantumRegister noisy = test::randomRegister(6, 23);
        QuantumRegister exact = noisy;
        // The tolerance is wider than for a single Hadamard gate because rounding differences add
        // up over all the gates of the transform.
        noisy.noisyFourier(inverse, 0.0);
        exact.fourier(inverse);
        expectClose(noisy, exact, 1e-13, "fourier " + std::to_string(inverse));
    }
}

// The mixing matrices read off basis states: first column is the image of the
// state with the bit clear, second column of the state with it set.
TEST_F(NoisyGates, MixingMatricesHaveTheirEntries) {
    const double w = 0.8;
    for (int column = 0; column < 2; ++column) {
        resetSeeds();
        const PairAhead pair = pairAhead(w);
        // In units of w the first pair is about (0.481, 0.479), whose squares add up to 0.461,
        // above the bound of 0.25. The entries below therefore also show that the gate uses the
        // second pair and not the rejected one.
        EXPECT_EQ(pair.attempts, 2);  // the first pair from the starting seeds is rejected
        const double u1 = pair.u1, u2 = pair.u2, c = pair.c;
        QuantumRegister reg(1, column);
        reg.noisyHadamard(0, w);
        // EXPECT_EQ allows no rounding difference, so the order of operations matters here:
        // multiplying out the bracket could change the last bit. The column is normalised, since
        // A^2 + B^2 + u1^2 = c^2 + u2^2 + u1^2 = 1.
        const double a = (c + u2) * 0.7071067811865476, b = (c - u2) * 0.7071067811865476;
        if (column == 0) {  // (B, A + i u1)
            EXPECT_EQ(reg.amp[0].re, b);
            EXPECT_EQ(reg.amp[1].re, a);
            EXPECT_EQ(reg.amp[1].im, u1);
        } else {  // (A - i u1, -B)
            EXPECT_EQ(reg.amp[0].re, a);
            EXPECT_EQ(reg.amp[0].im, -u1);
            EXPECT_EQ(reg.amp[1].re, -b);
        }
    }
    // Controlled-NOT with control qubit 1 and target qubit 0: the states 2, 3.
    for (int column = 0; column < 2; ++column) {
        resetSeeds();
        const PairAhead pair = pairAhead(w);
        const double u1 = pair.u1, u2 = pair.u2, c = pair.c;
        // Index 2 sets the control bit, and column sets the target bit 0.
        QuantumRegister reg(2, 2 + column);
        reg.noisyControlledNot(0, 1, w);
        // States 0 and 1 have the control bit clear, so the gate must leave them empty.
        EXPECT_EQ(reg.amp[0].re, 0.0);
        EXPECT_EQ(reg.amp[1].re, 0.0);
        if (column == 0) {  // (u2, c + i u1)
            EXPECT_EQ(reg.amp[2].re, u2);
            EXPECT_EQ(reg.amp[3].re, c);
            EXPECT_EQ(reg.amp[3].im, u1);
        } else {  // (c - i u1, -u2)
            EXPECT_EQ(reg.amp[2].re, c);
            EXPECT_EQ(reg.amp[2].im, -u1);
            EXPECT_EQ(reg.amp[3].re, -u2);
        }
    }
}

// The mixing matrices are Hermitian and unitary, hence their own inverse:
// the same perturbation (restored seeds) applied twice gives the state back.
TEST_F(NoisyGates, MixingGatesAreUnitaryInvolutionsUpToStrengthTwo) {
    // A strength of 2 is the limit at which the disc has radius 1 and c is still real. The
    // negative value shows that only w^2 enters the acceptance test.
    for (double w : {0.3, 1.0, 2.0, -2.0}) {
        for (int q = 0; q < 4; ++q) {
            const QuantumRegister original = test::randomRegister(4, 40 + q);
            QuantumRegister reg = original;
            const test::SeedPair start = test::currentSeeds();
            reg.noisyHadamard(q, w);
            EXPECT_TRUE(normsAgree(reg, original)) << "w " << w << " q " << q;
            // Without the rewind the second call would draw another pair and apply a different
            // matrix, which does not undo the first.
            seed1 = start.first;
            seed2 = start.second;
            reg.noisyHadamard(q, w);
            expectClose(reg, original, 1e-14, "hadamard twice");

            // Wraps round, so q = 3 gets control 0: the control lies above the target in three
            // cases and below it in one.
            const int control = (q + 1) % 4;
            // Taken anew, because the second Hadamard gate has moved the seeds on since `start`.
            const test::SeedPair again = test::currentSeeds();
            reg.noisyControlledNot(q, control, w);
            EXPECT_TRUE(normsAgree(reg, original)) << "w " << w << " q " << q;
            seed1 = again.first;
            seed2 = again.second;
            reg.noisyControlledNot(q, control, w);
            expectClose(reg, original, 1e-14, "cnot twice");
        }
    }
}

TEST_F(NoisyGates, PhaseGatesKeepTheNormOfUnitFactors) {
    const QuantumRegister original = test::randomRegister(5, 50);
    QuantumRegister reg = original;
    for (double w : {0.5, 2.0, 6.0}) {
        reg.noisyControlledRotation(1, 4, 0, w);
        reg.noisyPhaseShift(3, someFactor, w);
        reg.noisyControlledPhaseShift(0, 2, someFactor, w);
        // Capped at 2 because the transform and the circuit contain mixing gates, whose c may be
        // NaN above that. The three gates before it only multiply by factors of modulus 1, so they
        // keep the norm at 6.0 as well.
        reg.noisyFourier(1, w > 2.0 ? 2.0 : w);
        reg.noisyControlledPhaseCircuit(4, 1, 0, someFactor, w > 2.0 ? 2.0 : w);
    }
    EXPECT_NEAR(reg.norm(), original.norm(), 1e-12);
}

TEST_F(NoisyGates, InverseRotationConjugatesOnlyTheTableEntry) {
    for (int inverse : {0, 1}) {
        resetSeeds();
        // Qubits 1 and 3 are both set in 0b1010, so the controlled rotation acts on this one
        // amplitude of 1 and leaves its whole factor there to be read.
        QuantumRegister reg(4, 0b1010);
        reg.noisyControlledRotation(1, 3, inverse, 1.5);
        resetSeeds();
        // The table index is the distance between the qubits, 3 - 1 = 2. The inverse conjugates
        // this entry, while the random phase is multiplied in unchanged in both directions.
        const Complex table = inverse ? conj(phaseTable[2]) : phaseTable[2];
        const Complex expected = multiply(table, randomPhase(1.5));
        EXPECT_EQ(reg.amp[0b1010].re, expected.re) << inverse;
        EXPECT_EQ(reg.amp[0b1010].im, expected.im) << inverse;
    }
}

TEST_F(NoisyGates, RepeatedQubitPhaseShiftActsOnOneQubit) {
    QuantumRegister a = test::randomRegister(4, 60);
    QuantumRegister b = a;
    a.noisyControlledPhaseShift(2, 2, someFactor, 0.9);
    // The first gate drew from the starting seeds, so a reset is enough to give the second gate
    // the same draw.
    resetSeeds();
    b.noisyPhaseShift(2, someFactor, 0.9);
    EXPECT_TRUE(test::bitIdentical(a, b));
}

TEST_F(NoisyGates, RestoredSeedsRepeatACircuitBitForBit) {
    const auto circuit = [](QuantumRegister& reg) {
        reg.noisyFourier(0, 0.2);
        reg.noisyControlledPhaseCircuit(0, 3, 5, someFactor, 0.3);
        reg.noisyHadamard(2, 1.1);
        reg.noisyFourier(1, 0.05);
    };
    for (int step = 0; step < 9; ++step)
        randomStep();
    // Saved after nine steps, so the seeds differ from the starting pair and a load that merely
    // reset them would not repeat the circuit.
    saveSeeds();
    QuantumRegister first = test::randomRegister(6, 70);
    QuantumRegister second = first;
    circuit(first);
    ASSERT_EQ(loadSeeds(), 1);
    circuit(second);
    EXPECT_TRUE(test::bitIdentical(first, second));
}

TEST_F(NoisyGates, StrengthAboveTwoIsDefinedButMayGiveNotANumber) {
    // Far above 2 almost every accepted pair lies outside the unit disc: c
    // is then NaN and so is every amplitude the gate touches. The draws are
    // those of any other strength, and nothing is thrown.
    const double w = 1e6;
    QuantumRegister reg = test::randomRegister(3, 80);
    const QuantumRegister before = reg;
    const int attempts = attemptsAhead(w);
    EXPECT_EQ(stepsTaken(reg, [w](QuantumRegister& r) { r.noisyHadamard(1, w); }), 2 * attempts);
    EXPECT_TRUE(std::isnan(reg.norm()));
    // With either value the test u1^2 + u2^2 > w^2/4 is false, as NaN compares false and infinity
    // is not greater than infinity. The first pair is accepted, hence 2 steps, and c becomes NaN.
    for (double bad : {NAN, INFINITY}) {
        QuantumRegister other = before;
        EXPECT_EQ(stepsTaken(other, [bad](QuantumRegister& r) { r.noisyControlledNot(0, 2, bad); }),
                  2);
        EXPECT_TRUE(std::isnan(other.norm()));
    }
}

TEST_F(NoisyGates, StuckRandomSourceIsReportedNotLoopedOn) {
    // From two zero seeds each draw is -w/2. At w = 1 the squares add up to 0.5, above the bound
    // of 0.25, so no pair can ever be accepted.
    seed1 = 0;
    seed2 = 0;
    QuantumRegister reg = test::randomRegister(3, 90);
    const QuantumRegister before = reg;
    try {
        reg.noisyHadamard(0, 1.0);
        FAIL() << "expected StuckRandomSource";
    } catch (const StuckRandomSource& error) {
        EXPECT_NE(std::string(error.what()).find("noisyHadamard"), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("seeds 0 0"), std::string::npos);
    }
    EXPECT_THROW(reg.noisyControlledNot(0, 1, 0.5), StuckRandomSource);
    // Both gates have to throw while drawing, before they touch an amplitude.
    EXPECT_TRUE(test::bitIdentical(reg, before));
    // w = 0 is accepted even from a stuck source: 0 <= 0.
    EXPECT_NO_THROW(reg.noisyHadamard(0, 0.0));
}

}  // namespace
}  // namespace qreg
