/*
 * Puts the process-wide noise state back to its starting values, counts how far the random source
 * has moved by replaying it, and compares two registers amplitude by amplitude for the noise
 * tests.
 */
#include "tests/noise/noise_test_fixture.hpp"

#include <algorithm>

#include "qreg/noise/imperfections.hpp"

namespace qreg::test {

void NoiseTest::resetProcessState() {
    resetSeeds();
    savedSeed1 = 0;
    savedSeed2 = 0;
    std::fill(std::begin(detuning), std::end(detuning), 0.0);
    std::fill(std::begin(coupling), std::end(coupling), 0.0);
    std::fill(std::begin(couplingCos), std::end(couplingCos), 0.0);
    std::fill(std::begin(couplingSin), std::end(couplingSin), 0.0);
    freeStepPhases();
}

int stepsAdvancedSince(SeedPair before, int limit) {
    const SeedPair after = currentSeeds();
    // The source only runs forwards, so the search replays it from `before`; the assignments after
    // the loop put `after` back.
    seed1 = before.first;
    seed2 = before.second;
    int steps = -1;
    for (int count = 0; count <= limit; ++count) {
        if (currentSeeds() == after) {
            steps = count;
            break;
        }
        randomStep();
    }
    seed1 = after.first;
    seed2 = after.second;
    return steps;
}

void expectClose(const QuantumRegister& actual, const QuantumRegister& expected, double tolerance,
                 const std::string& what) {
    // Fatal, because the loop indexes both amplitude arrays up to actual.size.
    ASSERT_EQ(actual.size, expected.size) << what;
    for (int i = 0; i < actual.size; ++i) {
        ASSERT_NEAR(actual.amp[i].re, expected.amp[i].re, tolerance) << what << " index " << i;
        ASSERT_NEAR(actual.amp[i].im, expected.amp[i].im, tolerance) << what << " index " << i;
    }
}

}  // namespace qreg::test
