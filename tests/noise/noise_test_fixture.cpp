#include "tests/noise/noise_test_fixture.hpp"

namespace qreg::test {

void NoiseTest::resetProcessState() {
    resetSeeds();
    savedSeed1 = 0;
    savedSeed2 = 0;
}

int stepsAdvancedSince(SeedPair before, int limit) {
    const SeedPair after = currentSeeds();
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

}  // namespace qreg::test
