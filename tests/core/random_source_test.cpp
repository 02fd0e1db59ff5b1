/*
 * Pins the generator's exact arithmetic, the noise scaled from it, the saving and prompting of its
 * seeds, and the seed pairs derived for numbered realisations. State lives in the process-wide
 * seed1 and seed2: randomStep moves seed2 into seed1 and stores the new value in seed2, and the
 * noise functions step the same pair. The tests count on the pair 111111, 1111111 at entry and
 * call resetSeeds to replay from there. Draws are mostly compared with exact equality, so even a
 * reordering of the floating-point operations can fail a test.
 */
#include "qreg/core/random_source.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "qreg/core/error.hpp"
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
    // The scaled value is width * (x / 2147483647 - 0.5): here 2107115279 / 2147483647 is about
    // 0.9812020138, less one half. The next line repeats this for the second step without a
    // tolerance.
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
    // For x = 4294967295 the unsigned remainder is 4294967295 - 2 * 2147483647 = 1, while the same
    // bits read as a signed number are -1 and would leave -1. The third row shows that the modulus
    // itself maps to 0, so 2147483646 is the largest result.
    const Case cases[] = {
        {78176169u, 1u},             // x = 4294967295
        {156352338u, 0u},            // x = 4294967294
        {2225659817u, 0u},           // x = 2147483647, the modulus itself
        {2303835986u, 2147483646u},  // x = 2147483646, the largest value
    };
    for (const Case& c : cases) {
        // With seed1 at 0 the subtracted product vanishes, which leaves x to depend on seed2
        // alone.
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
        // The modulus is odd, so no integer x gives x / 2147483647 = 1/2 and a draw of nonzero
        // width cannot be exactly 0. The upper bound is strict because x stops one short of the
        // modulus.
        ASSERT_NE(value, 0.0);
    }
}

// Both products are 0 for this pair, so the step gives 0 again and the noise sticks at the lower
// end of its range: 3 * (0 - 0.5) = -1.5.
TEST_F(RandomSource, ZeroSeedsAreAFixedPoint) {
    seed1 = 0;
    seed2 = 0;
    for (int step = 0; step < 5; ++step)
        EXPECT_EQ(uniformNoise(3.0), -1.5);
    EXPECT_EQ(randomStep(), 0u);
}

// A width of 0 must still consume one step. Skipping the draw would shift the sequence for
// whatever is drawn afterwards.
TEST_F(RandomSource, ZeroWidthStillAdvances) {
    EXPECT_EQ(uniformNoise(0.0), 0.0);
    EXPECT_EQ(seed2, 2107115279u);
}

TEST_F(RandomSource, UnitVarianceScaling) {
    const double sigma = 0.3;
    const double value = uniformUnitVariance(sigma);
    // A uniform value of width w has variance w * w / 12, so w = 2 * sigma * sqrt(3) gives sigma
    // squared. The grouping matters: the comparison is exact, and multiplying in another order may
    // round differently.
    EXPECT_EQ(value, ((sigma + sigma) * 1.7320508075688772) * (2107115279.0 / 2147483647.0 - 0.5));
}

// averagedNoise(sigma, n) adds n * n unit-variance draws and divides by n, which keeps the
// variance at n * n * sigma^2 / n^2 = sigma^2. The cost is therefore quadratic in n: 1, 4 and 9
// steps for 1, -2 and 3.
TEST_F(RandomSource, AveragedNoiseStepCountsAndValues) {
    const double sigma = 0.7;

    const test::SeedPair start = test::currentSeeds();
    // A count of 0 draws nothing and divides 0 by 0, hence the NaN with the seeds unmoved.
    EXPECT_TRUE(std::isnan(averagedNoise(sigma, 0)));
    EXPECT_EQ(test::currentSeeds(), start);

    const double one = averagedNoise(sigma, 1);
    EXPECT_EQ(test::stepsAdvancedSince(start), 1);
    resetSeeds();
    EXPECT_EQ(one, uniformUnitVariance(sigma));

    resetSeeds();
    // A negative count squares to a positive number of draws, but the division keeps its sign:
    // four draws over -2.
    const double minusTwo = averagedNoise(sigma, -2);
    EXPECT_EQ(test::stepsAdvancedSince(start), 4);
    resetSeeds();
    double sum = 0.0;
    // The reference sum starts at 0.0 and adds in drawing order, because floating-point addition
    // depends on order and the result must match exactly.
    for (int step = 0; step < 4; ++step)
        sum = sum + uniformUnitVariance(sigma);
    EXPECT_EQ(minusTwo, sum / -2.0);

    resetSeeds();
    averagedNoise(sigma, 3);
    EXPECT_EQ(test::stepsAdvancedSince(start), 9);
}

TEST_F(RandomSource, AveragedNoiseHasTheRequestedSpread) {
    const double sigma = 2.5;
    // With 20000 samples the mean has a standard error of 2.5 / sqrt(20000), about 0.018, and the
    // spread one of about 0.0125, so the tolerance of 0.1 is wide for both. Each sample takes 16
    // draws.
    const int samples = 20000;
    double sum = 0.0, squares = 0.0;
    for (int sample = 0; sample < samples; ++sample) {
        const double value = averagedNoise(sigma, 4);
        sum += value;
        squares += value * value;
    }
    const double mean = sum / samples;
    EXPECT_NEAR(mean, 0.0, 0.1);
    EXPECT_NEAR(std::sqrt(squares / samples - mean * mean), sigma, 0.1);
}

TEST_F(SeedFile, StartingPairIsTwentySixExactBytes) {
    saveSeeds();
    // The numbers are right-aligned in columns that end at characters 12 and 25, and the newline
    // is the 26th byte. Ten digits are enough for the largest 32-bit seed, so the size stays
    // fixed.
    EXPECT_EQ(test::readFile(seedFile), "      111111      1111111\n");
}

TEST_F(SeedFile, SaveAndLoadRoundTripEveryWidth) {
    const std::uint32_t pairs[][2] = {{0u, 4294967295u}, {7u, 2147483646u}, {123456789u, 42u}};
    for (const auto& pair : pairs) {
        seed1 = pair[0];
        seed2 = pair[1];
        saveSeeds(directory().file("seeds"));
        EXPECT_EQ(test::readFile(directory().file("seeds")).size(), 26u);
        // Moving the seeds off the saved pair first makes the load do the work; otherwise a load
        // that did nothing would pass.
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
    // Whitespace, line breaks included, is skipped and text after the second number is ignored.
    // Reading stops at the first thing that is not a number, and a seed not reached keeps its
    // value: "9" changes only the first.
    const Case cases[] = {
        {"5 7", 5, 7},       {"\n\t   5\n\n 7 trailing words\n", 5, 7}, {"", 1, 2}, {"9", 9, 2},
        {"words 5 7", 1, 2},
    };
    for (const Case& c : cases) {
        test::writeFile(seedFile, c.contents);
        seed1 = 1;
        seed2 = 2;
        // The return value says that the file was there, not that it held two numbers: the empty
        // file gives 1 as well.
        EXPECT_EQ(loadSeeds(), 1) << '"' << c.contents << '"';
        EXPECT_EQ(seed1, c.first) << '"' << c.contents << '"';
        EXPECT_EQ(seed2, c.second) << '"' << c.contents << '"';
    }
    std::remove(seedFile);
}

TEST_F(SeedFile, MissingFileResetsTheSeeds) {
    seed1 = 1;
    seed2 = 2;
    EXPECT_EQ(loadSeeds(), 0);
    EXPECT_EQ(seed1, 111111u);
    EXPECT_EQ(seed2, 1111111u);
    EXPECT_FALSE(test::fileExists(seedFile));
}

TEST_F(SeedFile, RestoredSeedsRepeatTheSequence) {
    // Steps away from the starting pair, so that the saved seeds cannot be mistaken for those
    // resetSeeds restores.
    for (int step = 0; step < 17; ++step)
        randomStep();
    saveSeeds();
    double first[50];
    for (double& value : first)
        value = uniformNoise(1.0);
    resetSeeds();
    ASSERT_EQ(loadSeeds(), 1);
    for (double value : first)
        EXPECT_EQ(uniformNoise(1.0), value);
    std::remove(seedFile);
}

using FileFreeSeeds = NoiseTest;

/// SplitMix64 as its authors publish it: a 64-bit state that advances by the
/// golden-ratio increment before every output.
class PlainSplitMix64 {
  public:
    explicit PlainSplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        state_ += 0x9e3779b97f4a7c15u;
        // Mixing works on a copy, so the state only ever moves by the increment. Output number n
        // then depends on seed + (n + 1) * increment modulo 2^64 alone, which allows jumping
        // straight to a given realisation.
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }

  private:
    std::uint64_t state_;
};

TEST_F(FileFreeSeeds, SetSeedsPutsThePairInPlaceWithoutAFile) {
    setSeeds(SeedPair{5u, 7u});
    EXPECT_EQ(currentSeeds(), (SeedPair{5u, 7u}));
    // The expected value wraps in 32 bits before the remainder: 1524797393 - 1570796345 becomes
    // 4248968344, and less 2147483647 that is 2101484697.
    EXPECT_EQ(randomStep(), (217828199u * 7u - 314159269u * 5u) % 2147483647u);
    setSeeds(SeedPair{0u, 4294967295u});
    EXPECT_EQ(currentSeeds(), (SeedPair{0u, 4294967295u}));
    // The pair 0, 0 would never leave itself, so it is refused, and the refusal must leave the
    // previous pair in force.
    EXPECT_THROW(setSeeds(SeedPair{0u, 0u}), ArgumentError);
    EXPECT_EQ(currentSeeds(), (SeedPair{0u, 4294967295u}));
    EXPECT_TRUE(std::filesystem::is_empty(directory().path()));
}

TEST_F(FileFreeSeeds, RealisationSeedsWorkedValues) {
    // The values the documentation of realisationSeeds gives.
    const struct {
        SeedPair base;
        std::uint64_t k;
        SeedPair expected;
    } cases[] = {
        {{0u, 0u}, 0, {2570937750u, 1338112929u}},
        {{0u, 0u}, 1, {2261588055u, 180828487u}},
        {{0u, 7u}, 0, {989457459u, 1886411470u}},
        {{0u, 7u}, 1, {1546218114u, 1912914622u}},
        {{0u, 7u}, 1000, {3498539965u, 1684673386u}},
        {{111111u, 1111111u}, 0, {554428217u, 1257484558u}},
        {{0u, 7u}, std::uint64_t{1} << 63, {989457459u, 1886411470u}},  // period 2^63
    };
    for (const auto& c : cases) {
        EXPECT_EQ(realisationSeeds(c.base, c.k), c.expected)
            << c.base.first << "," << c.base.second << " k = " << c.k;
    }
    // Pure: the process-wide seeds are neither read nor changed.
    EXPECT_EQ(currentSeeds(), (SeedPair{111111u, 1111111u}));
}

TEST_F(FileFreeSeeds, RealisationSeedsAreSplitMix64OutputsFolded) {
    // The published first outputs of SplitMix64 from 0 fix the mixer.
    PlainSplitMix64 fromZero(0);
    EXPECT_EQ(fromZero.next(), 0xe220a8397b1dcdafu);
    EXPECT_EQ(fromZero.next(), 0x6e789e6aa1b965f4u);

    const SeedPair bases[] = {
        {0u, 0u}, {0u, 1u}, {1u, 0u}, {4294967295u, 4294967295u}, {111111u, 1111111u}};
    for (const SeedPair base : bases) {
        // The base pair forms the 64-bit seed with its first member in the high half. One stream
        // serves the whole loop, so realisation k must use outputs 2k and 2k + 1.
        PlainSplitMix64 stream((std::uint64_t{base.first} << 32) | base.second);
        for (std::uint64_t k = 0; k < 200; ++k) {
            const std::uint64_t z1 = stream.next();
            const std::uint64_t z2 = stream.next();
            // Each output is folded by XOR of its halves. From seed 0, 0xe220a839 ^ 0x7b1dcdaf =
            // 2570937750 is the first seed. The second output folds to 3485596574, whose remainder
            // 1338112928 plus 1 lies in 1 to 2147483646.
            const SeedPair expected{static_cast<std::uint32_t>(z1 ^ (z1 >> 32)),
                                    1u + static_cast<std::uint32_t>(z2 ^ (z2 >> 32)) % 2147483646u};
            ASSERT_EQ(realisationSeeds(base, k), expected)
                << base.first << "," << base.second << " k = " << k;
        }
    }
}

TEST_F(FileFreeSeeds, RealisationSeedsNeverLeadIntoTheFixedPoint) {
    // The pairs that step into 0, 0 have a second seed of 0 (or, one step
    // earlier, one of these two values, both above the modulus).
    for (const std::uint32_t first : {2881318490u, 3588142893u}) {
        setSeeds(SeedPair{first, 0u});
        randomStep();
        EXPECT_EQ(currentSeeds(), (SeedPair{0u, 0u})) << first;
    }
    std::set<std::uint64_t> seen;
    for (const SeedPair base : {SeedPair{0u, 0u}, SeedPair{0u, 7u}}) {
        for (std::uint64_t k = 0; k < 50000; ++k) {
            const SeedPair seeds = realisationSeeds(base, k);
            ASSERT_GE(seeds.second, 1u) << k;
            ASSERT_LE(seeds.second, 2147483646u) << k;
            // Packing the pair into 64 bits loses nothing, so the set's size counts distinct pairs
            // across both bases.
            seen.insert((std::uint64_t{seeds.first} << 32) | seeds.second);
        }
    }
    EXPECT_EQ(seen.size(), 100000u);  // no two realisations share a stream
}

// askSeeds reads standard input: the test feeds it from a file.
class AskSeeds : public NoiseTest {
  protected:
    std::string ask(const std::string& input) {
        test::writeFile(directory().file("input"), input);
        // Reopening stdin starts each call at the top of its own input. The stream stays attached
        // to that file afterwards.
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
    // The first number is taken before reading stops at "x"; the second seed keeps its starting
    // value. The echo and the saved copies show the seeds in force, not the typed text.
    EXPECT_EQ(ask("17 x\n"), "seed_1,  seed_2 ?  seed_1 =           17 ,  seed_2 =      1111111\n");
    EXPECT_EQ(savedSeed1, 17u);
    EXPECT_EQ(savedSeed2, 1111111u);
}

}  // namespace
}  // namespace qreg
