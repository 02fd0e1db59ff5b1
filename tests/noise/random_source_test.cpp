/*
 * Pins down the process-wide random source, from single steps through the scaled and averaged
 * draws to saving, loading and asking for its seeds. Two seeds form the whole state: a step moves
 * the second into the first place and puts the new value in the second. Expected values are either
 * literals from the starting seeds or the same arithmetic written out again, so the checks are
 * exact wherever no statistics are involved. The seed file tests use the default file name inside
 * the working directory that the fixture creates.
 */
#include "qreg/noise/random_source.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/noise/noise_test_fixture.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

using test::NoiseTest;

using RandomSource = NoiseTest;
using SeedFile = NoiseTest;

TEST_F(RandomSource, FirstStepsFromTheStartingSeeds) {
    EXPECT_EQ(seed1, 111111u);
    EXPECT_EQ(seed2, 1111111u);
    EXPECT_EQ(randomStep(), 2107115279u);
    EXPECT_EQ(seed1, 1111111u);
    EXPECT_EQ(seed2, 2107115279u);
    EXPECT_EQ(randomStep(), 2102098502u);
    EXPECT_EQ(randomStep(), 1313331072u);

    resetSeeds();
    // The literal is rounded to ten digits and needs a tolerance; the next check repeats the
    // division in double and can be exact.
    EXPECT_NEAR(uniformNoise(1.0), 0.4812020138, 1e-10);
    EXPECT_EQ(uniformNoise(1.0), 2102098502.0 / 2147483647.0 - 0.5);
}

// Seeds (0, s) give x = multiplier1 * s modulo 2^32: these land exactly on
// the values where an unsigned remainder and a signed or 64-bit computation
// part ways.
TEST_F(RandomSource, WrapAroundAndUnsignedRemainder) {
    struct Case {
        std::uint32_t second;
        std::uint32_t expected;  // x in the comment
    };
    // The remainder is taken modulo 2147483647. Since 4294967294 is twice that, the first two
    // cases leave 1 and 0; read as a signed 32-bit number, 4294967295 would be -1 instead.
    const Case cases[] = {
        {78176169u, 1u},             // x = 4294967295
        {156352338u, 0u},            // x = 4294967294
        {2225659817u, 0u},           // x = 2147483647, the modulus itself
        {2303835986u, 2147483646u},  // x = 2147483646, the largest value
    };
    for (const Case& c : cases) {
        seed1 = 0;
        seed2 = c.second;
        EXPECT_EQ(randomStep(), c.expected) << "seed2 = " << c.second;
        EXPECT_EQ(seed1, c.second);
        EXPECT_EQ(seed2, c.expected);
    }
}

TEST_F(RandomSource, ValuesStayBelowTheModulusAndTheScaledValueInsideItsRange) {
    for (int step = 0; step < 100000; ++step) {
        const double value = uniformNoise(2.0);
        ASSERT_LT(seed2, 2147483647u);
        ASSERT_GE(value, -1.0);
        ASSERT_LT(value, 1.0);
        // The modulus is odd, so no step value is exactly half of it. The closest, 1073741823,
        // still gives about -4.7e-10 at width 2.
        ASSERT_NE(value, 0.0);
    }
}

TEST_F(RandomSource, ZeroSeedsAreAFixedPoint) {
    seed1 = 0;
    // A step value of 0 scales to (0 - 0.5) * 3 = -1.5, the lower end of the range.
    seed2 = 0;
    for (int step = 0; step < 5; ++step)
        EXPECT_EQ(uniformNoise(3.0), -1.5);
    EXPECT_EQ(randomStep(), 0u);
}

TEST_F(RandomSource, ZeroWidthStillAdvances) {
    EXPECT_EQ(uniformNoise(0.0), 0.0);
    // The same value as the first step at any other width: the width scales the result and has no
    // part in the step.
    EXPECT_EQ(seed2, 2107115279u);
}

TEST_F(RandomSource, UnitVarianceScaling) {
    const double sigma = 0.3;
    const double value = uniformUnitVariance(sigma);
    // The width is 2 * sqrt(3) * sigma. A uniform value of width W has variance W^2/12, so this
    // gives a standard deviation of sigma.
    EXPECT_EQ(value, ((sigma + sigma) * 1.7320508075688772) * (2107115279.0 / 2147483647.0 - 0.5));
}

TEST_F(RandomSource, AveragedNoiseStepCountsAndValues) {
    const double sigma = 0.7;

    // The fixture has just reset the seeds, so this is the starting pair and stays the right
    // origin after each resetSeeds below.
    const test::SeedPair start = test::currentSeeds();
    // No draws leave a sum of 0 divided by 0.
    EXPECT_TRUE(std::isnan(averagedNoise(sigma, 0)));
    EXPECT_EQ(test::currentSeeds(), start);

    const double one = averagedNoise(sigma, 1);
    EXPECT_EQ(test::stepsAdvancedSince(start), 1);
    resetSeeds();
    EXPECT_EQ(one, uniformUnitVariance(sigma));

    resetSeeds();
    // The number of draws is the square of the argument, 4 here, while the divisor keeps its sign,
    // so the sum is divided by -2.
    const double minusTwo = averagedNoise(sigma, -2);
    EXPECT_EQ(test::stepsAdvancedSince(start), 4);
    resetSeeds();
    double sum = 0.0;
    for (int step = 0; step < 4; ++step)
        sum = sum + uniformUnitVariance(sigma);
    EXPECT_EQ(minusTwo, sum / -2.0);

    resetSeeds();
    averagedNoise(sigma, 3);
    EXPECT_EQ(test::stepsAdvancedSince(start), 9);
}

TEST_F(RandomSource, AveragedNoiseHasTheRequestedSpread) {
    const double sigma = 2.5;
    const int samples = 20000;
    double sum = 0.0, squares = 0.0;
    for (int sample = 0; sample < samples; ++sample) {
        // Sixteen independent draws add up to a spread of 4 * sigma, and dividing by 4 brings it
        // back to sigma.
        const double value = averagedNoise(sigma, 4);
        sum += value;
        squares += value * value;
    }
    const double mean = sum / samples;
    // The mean of 20000 samples has a standard error of about 2.5 / 141 = 0.018, so 0.1 leaves
    // ample room; the fixed seeds make the result the same in each run.
    EXPECT_NEAR(mean, 0.0, 0.1);
    EXPECT_NEAR(std::sqrt(squares / samples - mean * mean), sigma, 0.1);
}

TEST_F(SeedFile, StartingPairIsTwentySixExactBytes) {
    saveSeeds();
    // The first number fills 12 characters and the second 13, and the newline makes 26.
    EXPECT_EQ(test::readFile(seedFile), "      111111      1111111\n");
}

TEST_F(SeedFile, SaveAndLoadRoundTripEveryWidth) {
    // From one digit to the ten of the largest 32-bit value, none of which may change the size of
    // the file.
    const std::uint32_t pairs[][2] = {{0u, 4294967295u}, {7u, 2147483646u}, {123456789u, 42u}};
    for (const auto& pair : pairs) {
        seed1 = pair[0];
        seed2 = pair[1];
        saveSeeds(directory().file("seeds"));
        EXPECT_EQ(test::readFile(directory().file("seeds")).size(), 26u);
        // Makes sure that the values checked below come from the file and not from memory.
        resetSeeds();
        EXPECT_EQ(loadSeeds(directory().file("seeds")), 1);
        EXPECT_EQ(seed1, pair[0]);
        EXPECT_EQ(seed2, pair[1]);
    }
    EXPECT_FALSE(test::fileExists(seedFile));  // an explicit path leaves the default alone
}

TEST_F(SeedFile, LoadingContents) {
    struct Case {
        const char* contents;
        std::uint32_t first, second;  // seeds before loading are 1 and 2
    };
    // Reading stops at the first thing that is not a number, and a seed not reached keeps its
    // value: "9" replaces only the first. The result is 1 in each case, as it tells that the file
    // was there, not that both seeds were read.
    const Case cases[] = {
        {"5 7", 5, 7},       {"\n\t   5\n\n 7 trailing words\n", 5, 7}, {"", 1, 2}, {"9", 9, 2},
        {"words 5 7", 1, 2},
    };
    for (const Case& c : cases) {
        test::writeFile(seedFile, c.contents);
        seed1 = 1;
        seed2 = 2;
        EXPECT_EQ(loadSeeds(), 1) << '"' << c.contents << '"';
        EXPECT_EQ(seed1, c.first) << '"' << c.contents << '"';
        EXPECT_EQ(seed2, c.second) << '"' << c.contents << '"';
    }
    std::remove(seedFile);
}

TEST_F(SeedFile, MissingFileResetsTheSeeds) {
    seed1 = 1;
    seed2 = 2;
    // Unlike an empty file, a missing one gives 0 and discards the seeds in force.
    EXPECT_EQ(loadSeeds(), 0);
    EXPECT_EQ(seed1, 111111u);
    EXPECT_EQ(seed2, 1111111u);
    EXPECT_FALSE(test::fileExists(seedFile));
}

TEST_F(SeedFile, RestoredSeedsRepeatTheSequence) {
    for (int step = 0; step < 17; ++step)
        randomStep();
    saveSeeds();
    double first[50];
    for (double& value : first)
        value = uniformNoise(1.0);
    // Moves the seeds away from the saved pair, so that the sequence can repeat only if loading
    // works.
    resetSeeds();
    ASSERT_EQ(loadSeeds(), 1);
    for (double value : first)
        EXPECT_EQ(uniformNoise(1.0), value);
    std::remove(seedFile);
}

// askSeeds reads standard input: the test feeds it from a file.
class AskSeeds : public NoiseTest {
  protected:
    std::string ask(const std::string& input) {
        test::writeFile(directory().file("input"), input);
        // Redirects the standard input of the whole process, and it stays attached to this file
        // afterwards, so each call has to open its own input again.
        EXPECT_NE(std::freopen(directory().file("input").c_str(), "r", stdin), nullptr);
        testing::internal::CaptureStdout();
        askSeeds();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(AskSeeds, PromptEchoAndSavedCopies) {
    EXPECT_EQ(ask("  42\n4294967295\n"),
              "seed_1,  seed_2 ?  seed_1 =           42 ,  seed_2 =   4294967295\n");
    EXPECT_EQ(seed1, 42u);
    EXPECT_EQ(seed2, 4294967295u);
    EXPECT_EQ(savedSeed1, 42u);
    EXPECT_EQ(savedSeed2, 4294967295u);
}

TEST_F(AskSeeds, UnreadableInputKeepsTheSeedsInForce) {
    // The first number is taken and the second fails at "x", so the starting value 1111111
    // remains. The echo and the saved copies show the pair in force, not the text typed.
    EXPECT_EQ(ask("17 x\n"), "seed_1,  seed_2 ?  seed_1 =           17 ,  seed_2 =      1111111\n");
    EXPECT_EQ(savedSeed1, 17u);
    EXPECT_EQ(savedSeed2, 1111111u);
}

}  // namespace
}  // namespace qreg
