/*
 * Checks that an ensemble run gives each realisation its own seeds, that its statistics are summed
 * in a fixed order, and that a run resumed from a journal matches an uninterrupted one bit for
 * bit. The runner sets the process-wide seeds, calls the task with k and records the returned
 * values. The fixture's task draws from those seeds and logs k in calls_, so a test can tell
 * computed realisations from ones read back. Tests clear calls_ between runs where they need the
 * log of one run.
 */
#include "qreg/ensemble/ensemble.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "qreg/ensemble/journal.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

/// Starting seeds before and after each test, in a directory of its own.
class EnsembleTest : public ::testing::Test {
  protected:
    // The runner leaves the process-wide seeds changed, so they are reset on both sides to keep
    // tests independent of each other.
    void SetUp() override { resetSeeds(); }
    void TearDown() override { resetSeeds(); }

    // Base seeds, experiment text and observable count identify a journal, so runs built here can
    // share one. The number of realisations is not part of that identity, which lets a later run
    // ask for more or fewer. An empty path means no journal.
    EnsembleOptions options(std::uint64_t realisations, std::string journal = "") const {
        EnsembleOptions o;
        o.realisations = realisations;
        o.observables = 2;
        o.baseSeeds = SeedPair{0u, 7u};
        o.journal = std::move(journal);
        o.experiment = "test draws";
        return o;
    }

    /// Two values that depend on the seeds the runner set and on k; the
    /// calls are counted.
    RealisationTask drawing() {
        // The task holds a pointer to the fixture and must not outlive it. The factor k + 1 ties
        // the second value to the index as well as to the seeds, and keeps realisation 0 from
        // being multiplied to 0.
        return [this](std::uint64_t k) {
            calls_.push_back(k);
            const double first = uniformNoise(1.0);
            return std::vector<double>{first, uniformNoise(2.0) * static_cast<double>(k + 1)};
        };
    }

    test::TempDir directory_;
    std::vector<std::uint64_t> calls_;
};

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    // Comparing bytes tells 0.0 from -0.0 and accepts a NaN with the same bits, which == would
    // not. The size test comes first so that memcmp stays within both arrays.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void expectSameResult(const EnsembleResult& a, const EnsembleResult& b) {
    // A failed assertion here leaves only this helper, and it keeps the loop from indexing past
    // the shorter result.
    ASSERT_EQ(a.realisations.size(), b.realisations.size());
    for (std::size_t k = 0; k < a.realisations.size(); ++k)
        EXPECT_TRUE(sameBits(a.realisations[k], b.realisations[k])) << "realisation " << k;
    EXPECT_TRUE(sameBits(a.mean, b.mean));
    EXPECT_TRUE(sameBits(a.standardError, b.standardError));
}

TEST_F(EnsembleTest, EachRealisationRunsOnceFromItsOwnSeeds) {
    // Reads the seeds before any draw, so the values are what the runner set. A double holds every
    // 32-bit integer exactly, so the conversion loses nothing.
    const RealisationTask seedsSeen = [this](std::uint64_t k) {
        calls_.push_back(k);
        return std::vector<double>{static_cast<double>(seed1), static_cast<double>(seed2)};
    };
    const EnsembleResult result = runEnsemble(options(6), seedsSeen);
    EXPECT_EQ(calls_, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(result.realisations.size(), 6u);
    for (std::uint64_t k = 0; k < 6; ++k) {
        const SeedPair expected = realisationSeeds(SeedPair{0u, 7u}, k);
        EXPECT_EQ(result.realisations[k],
                  (std::vector<double>{static_cast<double>(expected.first),
                                       static_cast<double>(expected.second)}));
    }
    EXPECT_EQ(result.resumed, 0u);
}

TEST(EnsembleStatistics, MeanAndStandardErrorInAscendingOrder) {
    EnsembleResult result;
    // Summed from k = 0 up, 1e16 + 1 rounds back to 1e16: the mean is 1/4.
    // Any other order gives 0 or 1/2.
    result.realisations = {{1e16, 1.0}, {1.0, 2.0}, {-1e16, 3.0}, {1.0, 4.0}};
    computeStatistics(result, 2);
    EXPECT_EQ(result.mean, (std::vector<double>{0.25, 2.5}));
    // The values 1, 2, 3, 4 deviate from 2.5 by squares that sum to 5. Dividing by n - 1 = 3 gives
    // the variance, and by n = 4 that of the mean.
    EXPECT_EQ(result.standardError[1], std::sqrt(5.0 / 3.0 / 4.0));

    // The same object is used again, so the statistics of the earlier call must be replaced, not
    // added to.
    result.realisations = {{0.5, -2.0}};
    computeStatistics(result, 2);
    EXPECT_EQ(result.mean, (std::vector<double>{0.5, -2.0}));
    EXPECT_TRUE(std::isnan(result.standardError[0]));  // one realisation: no spread known

    // Rows of unequal length and an empty ensemble are both refused.
    result.realisations = {{1.0}, {1.0, 2.0}};
    EXPECT_THROW(computeStatistics(result, 2), ArgumentError);
    result.realisations.clear();
    EXPECT_THROW(computeStatistics(result, 2), ArgumentError);
}

TEST_F(EnsembleTest, RefusedOptionsAndTasks) {
    const std::string journal = directory_.file("run.journal");
    EnsembleOptions none = options(0, journal);
    EnsembleOptions empty = options(3, journal);
    empty.observables = 0;
    EnsembleOptions twoLines = options(3, journal);
    twoLines.experiment = "a\nb";
    // Options are checked before anything happens: the task is not called and no journal file
    // appears.
    for (const EnsembleOptions& refused : {none, empty, twoLines})
        EXPECT_THROW(runEnsemble(refused, drawing()), ArgumentError);
    EXPECT_TRUE(calls_.empty());
    EXPECT_FALSE(test::fileExists(journal));

    // Only the third realisation is short, so two valid ones are recorded before the refusal.
    const RealisationTask shortAtTwo = [](std::uint64_t k) {
        return k == 2 ? std::vector<double>{1.0} : std::vector<double>{1.0, 2.0};
    };
    try {
        runEnsemble(options(4, journal), shortAtTwo);
        ADD_FAILURE() << "a short result was taken";
    } catch (const ArgumentError& error) {
        EXPECT_NE(std::string(error.what()).find("1 values for realisation 2, expected 2"),
                  std::string::npos);
    }
    // What came before stays journaled.
    EXPECT_EQ(Journal(journal, JournalIdentity{"test draws", SeedPair{0u, 7u}, 2}).entries().size(),
              2u);
}

TEST_F(EnsembleTest, InterruptedRunResumesBitForBit) {
    const EnsembleResult uninterrupted = runEnsemble(options(12), drawing());

    // A run that stops at its sixth realisation, as if killed.
    const std::string journal = directory_.file("run.journal");
    const RealisationTask stopsAtFive = [this](std::uint64_t k) {
        // Throws before drawing, so realisation 5 reaches neither calls_ nor the journal, which
        // ends up with the five entries 0 to 4.
        if (k == 5) throw std::runtime_error("stopped");
        return drawing()(k);
    };
    EXPECT_THROW(runEnsemble(options(12, journal), stopsAtFive), std::runtime_error);

    calls_.clear();
    const EnsembleResult resumed = runEnsemble(options(12, journal), drawing());
    EXPECT_EQ(calls_, (std::vector<std::uint64_t>{5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(resumed.resumed, 5u);
    expectSameResult(resumed, uninterrupted);

    // A complete journal: nothing to compute, the same result again.
    calls_.clear();
    expectSameResult(runEnsemble(options(12, journal), drawing()), uninterrupted);
    EXPECT_TRUE(calls_.empty());

    // A larger count extends the ensemble; a smaller one takes its start.
    calls_.clear();
    const EnsembleResult extended = runEnsemble(options(15, journal), drawing());
    // Checked before the next comparison, whose journal-free run would add 15 more calls to the
    // log.
    EXPECT_EQ(calls_, (std::vector<std::uint64_t>{12, 13, 14}));
    expectSameResult(extended, runEnsemble(options(15), drawing()));
    calls_.clear();
    // The journaled run adds no calls, so the log is the same whichever argument is evaluated
    // first.
    expectSameResult(runEnsemble(options(4, journal), drawing()),
                     runEnsemble(options(4), drawing()));
    EXPECT_EQ(calls_, (std::vector<std::uint64_t>{0, 1, 2, 3}));  // the journal-free run only
}

TEST_F(EnsembleTest, ProgressFromTheResumedCountToTheEnd) {
    const std::string journal = directory_.file("run.journal");
    runEnsemble(options(3, journal), drawing());
    std::vector<std::uint64_t> done;
    EnsembleOptions watched = options(6, journal);
    // The callback keeps a reference to done, which must live until the run returns.
    watched.progress = [&done](const EnsembleProgress& progress) {
        EXPECT_EQ(progress.total, 6u);
        EXPECT_EQ(progress.resumed, 3u);
        EXPECT_GE(progress.seconds, 0.0);
        done.push_back(progress.done);
    };
    runEnsemble(watched, drawing());
    // Four reports for three computed realisations: one with the resumed count before any work,
    // then one after each.
    EXPECT_EQ(done, (std::vector<std::uint64_t>{3, 4, 5, 6}));
}

}  // namespace
}  // namespace qreg
