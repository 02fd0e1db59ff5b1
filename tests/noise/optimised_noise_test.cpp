// The optimised noisy Fourier transform and Fourier transform with
// imperfections against the plain gate-by-gate versions: same amplitudes,
// byte for byte, and the same random draws.
#include <gtest/gtest.h>

#include <string>

#include "qreg/core/random_source.hpp"
#include "qreg/noise/imperfections.hpp"
#include "qreg/noise/noisy_gates.hpp"
#include "tests/noise/noise_test_fixture.hpp"
#include "tests/reference/noise/plain_noise.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

using test::NoiseTest;
using OptimisedNoise = NoiseTest;

// Runs both versions from the same state and the same seeds, then compares the amplitudes and the
// seeds they end on.
void expectNoisyFourierMatches(int n, int inverse, double w, std::uint32_t stateSeed) {
    const std::string what = std::to_string(n) + " qubits, inverse " + std::to_string(inverse) +
                             ", w " + std::to_string(w);
    // Gives each state seed its own random sequence and keeps clear of the stuck pair 0, 0. For 14
    // qubits and the inverse, stateSeed is 1401 and the seeds are 2401 and 107882.
    seed1 = 1000u + stateSeed;
    seed2 = 77u * stateSeed + 5u;
    const test::SeedPair start = test::currentSeeds();
    QuantumRegister optimised = test::randomRegister(n, stateSeed);
    QuantumRegister plain = optimised;
    optimised.noisyFourier(inverse, w);
    // Must be read before the rewind, which overwrites the seeds that the optimised version left.
    const test::SeedPair afterOptimised = test::currentSeeds();
    seed1 = start.first;
    seed2 = start.second;
    reference::noisyFourier(plain, inverse, w);
    EXPECT_TRUE(test::bitIdentical(optimised, plain)) << what;
    // Catches a version that takes more or fewer draws even when the amplitudes agree, as at w =
    // 0, where the drawn values have no effect.
    EXPECT_EQ(afterOptimised, test::currentSeeds()) << what;
}

TEST_F(OptimisedNoise, NoisyFourierSmallRegisters) {
    for (int n = 0; n <= 14; ++n) {
        for (int inverse : {0, 1}) {
            for (double w : {0.0, 0.05, 1.0, 2.0}) {
                expectNoisyFourierMatches(n, inverse, w, 100u * n + inverse);
            }
        }
    }
}

TEST_F(OptimisedNoise, NoisyFourierLargeRegisters) {
    // 18 qubits mean 262144 amplitudes and 19 mean 524288, well beyond the 16384 of the largest
    // small register.
    expectNoisyFourierMatches(18, 0, 0.1, 7);
    expectNoisyFourierMatches(19, 1, 0.02, 8);
}

TEST_F(OptimisedNoise, NoisyFourierAboveStrengthTwoGivesTheSameNotANumbers) {
    // At 7.0 the disc has radius 3.5, so an accepted pair may lie outside the unit disc and make c
    // NaN. A bitwise comparison can still match such results, whereas == is false for NaN.
    expectNoisyFourierMatches(6, 0, 7.0, 9);
}

// Covers each ordered pair of qubits: the diagonal a == b, which is no valid controlled-NOT,
// serves for the Hadamard gate instead.
TEST_F(OptimisedNoise, MixingGatesOnEveryQubit) {
    for (int n = 1; n <= 9; ++n) {
        for (int a = 0; a < n; ++a) {
            for (int b = 0; b < n; ++b) {
                const std::string what =
                    std::to_string(n) + " qubits, " + std::to_string(a) + ", " + std::to_string(b);
                QuantumRegister optimised = test::randomRegister(n, 10u * n + a);
                QuantumRegister plain = optimised;
                // The seeds are not reset between cases but run on, so the cases meet different
                // perturbation pairs.
                const test::SeedPair start = test::currentSeeds();
                if (a == b) {
                    optimised.noisyHadamard(a, 0.7);
                    seed1 = start.first;
                    seed2 = start.second;
                    reference::noisyHadamard(plain, a, 0.7);
                } else {
                    // Strength 1.9 keeps the disc radius at 0.95, so c stays real and is at least
                    // about 0.31.
                    optimised.noisyControlledNot(a, b, 1.9);
                    seed1 = start.first;
                    seed2 = start.second;
                    reference::noisyControlledNot(plain, a, b, 1.9);
                }
                EXPECT_TRUE(test::bitIdentical(optimised, plain)) << what;
            }
        }
    }
}

// Both seeds 0 is the one state in which the source is stuck (every draw 0);
// no output value of the recurrence leads into it, so a source can only start
// there. The first noisy Hadamard gate then gives up, before any change.
TEST_F(OptimisedNoise, StuckSourceThrowsBeforeAnyChange) {
    QuantumRegister optimised = test::randomRegister(4, 5);
    QuantumRegister plain = optimised;
    seed1 = 0;
    seed2 = 0;
    EXPECT_THROW(optimised.noisyFourier(0, 1.0), StuckRandomSource);
    // No rewind is needed before this call, because stepping from two zero seeds leaves them at
    // zero.
    EXPECT_THROW(reference::noisyFourier(plain, 0, 1.0), StuckRandomSource);
    EXPECT_TRUE(test::bitIdentical(optimised, plain));
    // The two registers agreeing would not show that they are unchanged, so one is also compared
    // with a newly built copy of the starting state.
    EXPECT_TRUE(test::bitIdentical(optimised, test::randomRegister(4, 5)));
}

struct ModelCase {
    int qubits;
    double detuningStrength, couplingStrength;
    int width;
};

void expectImperfectFourierMatches(const ModelCase& c, int inverse, std::uint32_t stateSeed) {
    const std::string what = std::to_string(c.qubits) + " qubits, D " +
                             std::to_string(c.detuningStrength) + ", C " +
                             std::to_string(c.couplingStrength) + ", width " +
                             std::to_string(c.width) + ", inverse " + std::to_string(inverse);
    QuantumRegister optimised = test::randomRegister(c.qubits, stateSeed);
    // Runs once, before the copy is made, so that both transforms work from the same model and any
    // difference comes from the transforms themselves.
    optimised.setupImperfections(c.detuningStrength, c.couplingStrength, c.width);
    QuantumRegister plain = optimised;
    optimised.fourierWithImperfections(inverse);
    reference::fourierWithImperfections(plain, inverse);
    EXPECT_TRUE(test::bitIdentical(optimised, plain)) << what;
}

TEST_F(OptimisedNoise, FourierWithImperfectionsSmallRegisters) {
    for (int n = 0; n <= 14; ++n) {
        // Switches each part of the model on and off separately, so that the paths with a zero
        // strength are compared as well as the combined one.
        const ModelCase cases[] = {
            {n, 0.2, 0.05, 3},  // both parts
            {n, 0.2, 0.0, 2},   // detuning only
            {n, 0.0, 0.05, 1},  // couplings only, on a chain
            {n, 0.0, 0.0, 2},   // neither
        };
        for (const ModelCase& c : cases) {
            for (int inverse : {0, 1})
                expectImperfectFourierMatches(c, inverse, 50u * n + inverse);
        }
    }
}

TEST_F(OptimisedNoise, FourierWithImperfectionsLargerRegisters) {
    // The larger size runs with detuning only; the run with couplings as well uses 16 qubits and
    // the inverse direction.
    expectImperfectFourierMatches(ModelCase{18, 0.1, 0.0, 4}, 0, 3);
    expectImperfectFourierMatches(ModelCase{16, 0.1, 0.02, 4}, 1, 4);
}

}  // namespace
}  // namespace qreg
