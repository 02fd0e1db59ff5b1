// qreg-ensemble's studies in-process: the physics of the model, the input
// states, the command line that parses, the experiment line and the table,
// the journal's place, what MPI ranks compare, and the launchers' variables.
#include "tools/qreg-ensemble/ensemble_study.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qreg/core/random_source.hpp"
#include "tools/qreg-ensemble/launch_environment.hpp"

namespace qreg::tools {
namespace {

// Fixture for the tests that use random numbers. The seeds outlive a single test, and InputStates
// changes them, so they are reset before and after each one; the results then do not depend on
// which tests ran earlier.
class EnsembleStudy : public ::testing::Test {
  protected:
    void SetUp() override { resetSeeds(); }
    void TearDown() override { resetSeeds(); }
};

// Builds a grid without going through the command line. The fixed seeds 0,11 make a run
// repeatable, so the tolerances below are not left to chance. The width defaults to 2 here, but to
// 1 on the command line.
StudyConfig imperfections(std::vector<int> qubits, std::vector<double> detunings,
                          std::vector<double> couplings, std::uint64_t realisations,
                          std::vector<int> widths = {2}) {
    StudyConfig config;
    config.study = Study::imperfections;
    config.qubits = std::move(qubits);
    config.detunings = std::move(detunings);
    config.couplings = std::move(couplings);
    config.widths = std::move(widths);
    config.realisations = realisations;
    config.seeds = SeedPair{0u, 11u};
    return config;
}

StudyConfig noise(std::vector<int> qubits, std::vector<double> noises, std::uint64_t realisations) {
    StudyConfig config;
    config.study = Study::noise;
    config.qubits = std::move(qubits);
    config.noises = std::move(noises);
    config.realisations = realisations;
    config.seeds = SeedPair{0u, 11u};
    return config;
}

// Runs a whole study in-process with one observable per grid point, so mean[i] and
// realisations[k][i] belong to point i. The seeds come from the configuration and not from the
// global ones, which lets two grids be compared value by value.
EnsembleResult run(const StudyConfig& config) {
    EnsembleOptions options;
    options.realisations = config.realisations;
    options.observables = observableCount(config);
    options.baseSeeds = config.seeds;
    options.experiment = experimentLine(config);
    return runEnsemble(options, makeTask(config));
}

// EXPECT_EQ on doubles is meant here: at zero strength not even a rounding error in the last digit
// of the fidelity is accepted.
TEST_F(EnsembleStudy, ZeroStrengthsGiveFidelityExactlyOne) {
    for (const InputKind input : {InputKind::basis, InputKind::random, InputKind::packet}) {
        // 5 qubit counts x 3 widths give 15 points per realisation, among them widths larger than
        // the register, such as 3 with 1 qubit.
        StudyConfig still = imperfections({1, 2, 3, 5, 7}, {0.0}, {0.0}, 3, {1, 2, 3});
        StudyConfig quiet = noise({1, 2, 3, 5, 7}, {0.0}, 3);
        still.input = quiet.input = input;
        for (const StudyConfig& config : {still, quiet}) {
            // The loop binds to a data member of the temporary result, which keeps the whole
            // result alive until the loop ends. An accessor function returning a reference would
            // not do so before C++23.
            for (const std::vector<double>& values : run(config).realisations) {
                for (const double f : values)
                    EXPECT_EQ(f, 1.0) << static_cast<int>(input);
            }
        }
    }
}

/// (1 - F(2x)) / (1 - F(x)) from the means of a two-point grid.
double infidelityRatio(const EnsembleResult& result) {
    // If 1 - F = k x^2, doubling x gives 4: means of 0.99 and 0.96 yield 0.04 / 0.01. The first
    // mean has to be below 1, so a grid that starts at strength 0 would divide by zero.
    return (1.0 - result.mean[1]) / (1.0 - result.mean[0]);
}

TEST_F(EnsembleStudy, InfidelityGrowsAsTheSquareOfSmallImperfections) {
    // Detuning alone, coupling alone, and both doubled together.
    const StudyConfig detuned = imperfections({6}, {1e-3, 2e-3}, {0.0}, 16);
    const StudyConfig coupled = imperfections({6}, {0.0}, {1e-3, 2e-3}, 16);
    // The tolerance lets 3.6 to 4.4 pass, which tells square growth from linear, where the ratio
    // would be 2, and from cubic, where it would be 8.
    EXPECT_NEAR(infidelityRatio(run(detuned)), 4.0, 0.4);
    EXPECT_NEAR(infidelityRatio(run(coupled)), 4.0, 0.4);
    // The coupling runs fastest in this 2 x 2 grid, so points 1 and 2 are the mixed ones, and
    // infidelityRatio, which reads points 0 and 1, does not fit.
    const EnsembleResult both = run(imperfections({6}, {1e-3, 2e-3}, {1e-3, 2e-3}, 16));
    // Points (D, C): (1e-3, 1e-3) is observable 0, (2e-3, 2e-3) observable 3.
    EXPECT_NEAR((1.0 - both.mean[3]) / (1.0 - both.mean[0]), 4.0, 0.4);
}

TEST_F(EnsembleStudy, FidelityFallsWithTheQubitCount) {
    for (const double coupling : {0.0, 3e-3}) {
        const EnsembleResult result =
            run(imperfections({2, 3, 4, 5, 6, 7, 8}, {3e-3}, {coupling}, 12));
        // Index n stands for n + 2 qubits, so the loop starts by comparing 3 qubits with 2. The
        // fall must be strict; equal means fail.
        for (std::size_t n = 1; n < result.mean.size(); ++n) {
            EXPECT_LT(result.mean[n], result.mean[n - 1])
                << "coupling " << coupling << ", " << n + 2 << " qubits";
        }
    }
}

TEST_F(EnsembleStudy, NoisyInfidelityGrowsAsTheSquareOfTheNoise) {
    // The square law has to hold for two register sizes and for strengths ten times apart.
    EXPECT_NEAR(infidelityRatio(run(noise({6}, {1e-3, 2e-3}, 16))), 4.0, 0.4);
    EXPECT_NEAR(infidelityRatio(run(noise({9}, {1e-2, 2e-2}, 16))), 4.0, 0.4);
}

TEST_F(EnsembleStudy, InputStates) {
    // Basis: one step r picks state floor(r * 2^n / 2147483647).
    setSeeds(SeedPair{5u, 9u});
    // Looks ahead: makeInput will draw this same number once the seeds are set again. It is held
    // in 64 bits because r * 1024 can need 41 of them.
    const std::uint64_t r = randomStep();
    setSeeds(SeedPair{5u, 9u});
    const QuantumRegister basis = makeInput(InputKind::basis, 10);
    for (int i = 0; i < basis.size; ++i) {
        // Integer division does the rounding down: r = 1073741824 gives state 512, and r =
        // 2147483646 still gives 1023, the last index of the register.
        const double expected = static_cast<std::uint64_t>(i) == r * 1024 / 2147483647 ? 1.0 : 0.0;
        ASSERT_EQ(basis.amp[i].re, expected) << i;
        ASSERT_EQ(basis.amp[i].im, 0.0) << i;
    }

    // Random: complex Gaussian amplitudes, so N |a_i|^2 is exponentially
    // distributed with mean 1 and variance 1.
    const QuantumRegister random = makeInput(InputKind::random, 14);
    EXPECT_NEAR(random.norm(), 1.0, 1e-14);
    double sum = 0.0, squares = 0.0;
    for (int i = 0; i < random.size; ++i) {
        const double p = random.size * (random.amp[i].re * random.amp[i].re +
                                        random.amp[i].im * random.amp[i].im);
        sum += p;
        squares += p * p;
    }
    const double mean = sum / random.size;
    // Not a statistical check: the mean of N |a_i|^2 is the sum of all |a_i|^2, which is 1 for a
    // normalised state. Hence the small tolerance.
    EXPECT_NEAR(mean, 1.0, 1e-12);
    // This one is statistical, so the tolerance is wide: with 2^14 = 16384 samples the variance
    // scatters by roughly 0.02. Amplitudes of equal size would give 0 and fail.
    EXPECT_NEAR(squares / random.size - mean * mean, 1.0, 0.1);

    // Packet: position spread 2^n / (4 pi), and the transform keeps it.
    QuantumRegister packet = makeInput(InputKind::packet, 12);
    EXPECT_NEAR(packet.norm(), 1.0, 1e-14);
    // acos(-1) is pi, so this is 4096 / 12.566 = 325.95. A Gaussian of variance N / (4 pi) keeps
    // that variance under a Fourier transform over N points, which is why one number serves both
    // checks.
    const double width = 4096.0 / (4.0 * std::acos(-1.0));
    EXPECT_NEAR(packet.positionSpread(), width, 1e-3 * width);
    packet.fourier(0);
    EXPECT_NEAR(packet.positionSpread(), width, 1e-3 * width);
}

TEST_F(EnsembleStudy, GridPointsDoNotDependOnEachOther) {
    // Every point of a realisation starts again from the realisation's
    // seeds: its values are those of a one-point grid.
    const StudyConfig grid = imperfections({5}, {1e-3, 4e-3}, {0.0, 2e-3}, 3);
    const EnsembleResult whole = run(grid);
    // Counts through the grid in the order of the results, detuning outside and coupling inside.
    // With the loops swapped, point 1, which is (1e-3, 2e-3), would be compared with (4e-3, 0).
    std::size_t point = 0;
    for (const double d : grid.detunings) {
        for (const double c : grid.couplings) {
            const EnsembleResult alone = run(imperfections({5}, {d}, {c}, 3));
            // Exact equality can be asked for because both runs start from seeds 0,11. A one-point
            // grid has its value at index 0.
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_EQ(whole.realisations[k][point], alone.realisations[k][0]) << d << "," << c;
            ++point;
        }
    }
}

TEST(EnsembleArguments, ListsDefaultsAndBothSpellings) {
    const StudyConfig config = parseArguments(
        {"imperfections", "--qubits", "8,10,12", "--detuning=1e-4,0.001", "--coupling", "0,1e-3",
         "--width", "5", "--realisations", "100", "--seed", "7", "--out", "fid.tsv"});
    EXPECT_EQ(config.study, Study::imperfections);
    EXPECT_EQ(config.qubits, (std::vector<int>{8, 10, 12}));
    EXPECT_EQ(config.detunings, (std::vector<double>{1e-4, 1e-3}));
    EXPECT_EQ(config.couplings, (std::vector<double>{0.0, 1e-3}));
    EXPECT_EQ(config.widths, (std::vector<int>{5}));
    EXPECT_EQ(config.realisations, 100u);
    EXPECT_EQ(config.seeds, (SeedPair{0u, 7u}));
    EXPECT_EQ(config.out, "fid.tsv");
    EXPECT_EQ(config.input, InputKind::random);
    // The product of the list lengths: 3 qubit counts x 2 detunings x 2 couplings x 1 width.
    EXPECT_EQ(observableCount(config), 12u);

    const StudyConfig defaults =
        parseArguments({"noise", "--qubits", "8", "--noise", "0.01", "--input", "packet", "--seed",
                        "4294967295,0", "--quiet", "--dedicated-root"});
    EXPECT_EQ(defaults.study, Study::noise);
    EXPECT_EQ(defaults.realisations, 100u);
    EXPECT_EQ(defaults.seeds, (SeedPair{4294967295u, 0u}));
    EXPECT_EQ(defaults.input, InputKind::packet);
    EXPECT_TRUE(defaults.quiet);
    EXPECT_TRUE(defaults.dedicatedRoot);
    EXPECT_FALSE(config.quiet);
    EXPECT_FALSE(config.dedicatedRoot);
    EXPECT_TRUE(defaults.out.empty());
    // Neither the unknown option before it nor the absent --qubits and --noise keep --help from
    // being honoured.
    EXPECT_TRUE(parseArguments({"noise", "--bogus", "--help"}).help);
}

TEST(EnsembleArguments, ExperimentLineAndTable) {
    StudyConfig config =
        parseArguments({"imperfections", "--qubits", "3,4", "--detuning", "1e-4,0.1", "--coupling",
                        "0", "--width", "1,2", "--realisations", "2", "--input", "basis"});
    // Neither realisations nor seeds are part of this line, though --realisations is given above;
    // agreementLine, tested below, shows both. Numbers are printed from their values, so 1e-4
    // reads 0.0001.
    EXPECT_EQ(experimentLine(config),
              "qreg-ensemble 1 imperfections input=basis qubits=3,4 detuning=0.0001,0.1 "
              "coupling=0 width=1,2");
    EnsembleResult result;
    // One value for each of the 2 x 2 x 1 x 2 = 8 points, width running fastest and qubits
    // slowest: index 5 = 4 + 1 is 4 qubits, detuning 0.0001, width 2, and holds 1e-300. The values
    // also test the printing: 1/3 takes 16 digits, and -0 and nan must come out as such.
    result.mean = {1.0, 0.5, 1.0 / 3.0, 0.25, 0.75, 1e-300, -0.0, 2.0};
    result.standardError = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, std::nan("")};
    EXPECT_EQ(formatTable(config, result),
              "qubits\tdetuning\tcoupling\twidth\trealisations\tfidelity\tstderr\n"
              "3\t0.0001\t0\t1\t2\t1\t0\n"
              "3\t0.0001\t0\t2\t2\t0.5\t0.1\n"
              "3\t0.1\t0\t1\t2\t0.3333333333333333\t0.2\n"
              "3\t0.1\t0\t2\t2\t0.25\t0.3\n"
              "4\t0.0001\t0\t1\t2\t0.75\t0.4\n"
              "4\t0.0001\t0\t2\t2\t1e-300\t0.5\n"
              "4\t0.1\t0\t1\t2\t-0\t0.6\n"
              "4\t0.1\t0\t2\t2\t2\tnan\n");

    config = parseArguments({"noise", "--qubits", "8", "--noise", "0,2"});
    EXPECT_EQ(experimentLine(config), "qreg-ensemble 1 noise input=random qubits=8 noise=0,2");
    // Cut to the two points of the new configuration; the 100 realisations in its table come from
    // the default.
    result.mean = {1.0, 0.5};
    result.standardError = {0.0, 0.125};
    EXPECT_EQ(formatTable(config, result),
              "qubits\tnoise\trealisations\tfidelity\tstderr\n"
              "8\t0\t100\t1\t0\n"
              "8\t2\t100\t0.5\t0.125\n");
}

TEST(EnsembleArguments, TheJournalGoesBesideATableFileOnly) {
    const struct {
        std::vector<std::string> extra;
        OutputKind table;
        // Tried in this order: the path given with --journal, the name of a table file plus
        // .journal, and otherwise empty, which means no journal.
        const char* journal;
    } cases[] = {
        {{"--out", "fid.tsv"}, OutputKind::file, "fid.tsv.journal"},
        {{"--out", "/dev/stdout"}, OutputKind::stream, ""},
        {{}, OutputKind::stream, ""},  // standard output
        {{"--out", "fifo", "--journal", "run.journal"}, OutputKind::stream, "run.journal"},
        {{"--out", "fid.tsv", "--journal", "run.journal"}, OutputKind::file, "run.journal"},
        {{"--journal", "run.journal"}, OutputKind::stream, "run.journal"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"noise", "--qubits", "3", "--noise", "0.1"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(journalPath(parseArguments(args), c.table), c.journal) << c.journal;
    }
}

TEST(EnsembleArguments, RanksNameTheFirstArgumentTheyDisagreeOn) {
    const std::vector<std::string> base = {
        "imperfections",  "--qubits", "3",      "--detuning", "1e-3",
        "--realisations", "5",        "--seed", "7"};
    const StudyConfig zero = parseArguments(base);
    // Defaults are written out and numbers brought to one form, so ranks can compare plain text:
    // --seed 7 and --seed 0,7 give the same line.
    EXPECT_EQ(agreementLine(zero),
              "qreg-ensemble 1 imperfections input=random qubits=3 detuning=0.001 coupling=0 "
              "width=1 realisations=5 seed=0,7");
    // What every rank must agree on, and what need not (only rank 0 writes).
    const struct {
        std::vector<std::string> args;
        const char* difference;  ///< nullptr: the same line
    } cases[] = {
        {{"imperfections", "--qubits", "3", "--detuning", "2e-3", "--realisations", "5", "--seed",
          "7"},
         "rank 2 has --detuning 0.002 where rank 0 has --detuning 0.001"},
        {{"imperfections", "--qubits", "3", "--detuning", "1e-3", "--realisations", "6", "--seed",
          "7"},
         "rank 2 has --realisations 6 where rank 0 has --realisations 5"},
        {{"imperfections", "--qubits", "3", "--detuning", "1e-3", "--realisations", "5", "--seed",
          "1,7"},
         "rank 2 has --seed 1,7 where rank 0 has --seed 0,7"},
        {{"imperfections", "--qubits", "3", "--detuning", "1e-3", "--realisations", "5", "--seed",
          "7", "--input", "basis"},
         "rank 2 has --input basis where rank 0 has --input random"},
        {{"noise", "--qubits", "3", "--noise", "1e-3", "--realisations", "5", "--seed", "7"},
         "rank 2 has the noise study where rank 0 has the imperfections study"},
        {{"imperfections", "--qubits", "3", "--detuning", "0.001", "--realisations", "5", "--seed",
          "0,7", "--out", "other.tsv", "--quiet", "--dedicated-root"},
         nullptr},
    };
    for (const auto& c : cases) {
        const std::string line = agreementLine(parseArguments(c.args));
        if (c.difference == nullptr) {
            EXPECT_EQ(line, agreementLine(zero));
        } else {
            // The order of the two lines matters: rank 0's goes first, and 2 names the other rank.
            // Where several things differ, as in the noise case, the first one is reported.
            EXPECT_EQ(describeDisagreement(agreementLine(zero), line, 2), c.difference);
        }
    }
}

TEST(LaunchEnvironment, TheLaunchersVariables) {
    const struct {
        std::map<std::string, std::string> variables;
        // 0 when no size is usable. SLURM_NTASKS is not taken as a size, while
        // SLURM_STEP_NUM_TASKS is.
        std::uint64_t ranks;
        std::int64_t rank;
        // Follows from either number: a size above 1, or a rank above 0 where the size is unknown.
        bool severalRanks;
    } cases[] = {
        {{}, 0, -1, false},
        {{{"OMPI_COMM_WORLD_SIZE", "15"}, {"OMPI_COMM_WORLD_RANK", "0"}}, 15, 0, true},
        {{{"OMPI_COMM_WORLD_SIZE", "1"}, {"OMPI_COMM_WORLD_RANK", "0"}}, 1, 0, false},
        {{{"PMI_SIZE", "4"}, {"PMI_RANK", "3"}}, 4, 3, true},
        {{{"PMIX_RANK", "2"}}, 0, 2, true},  // PMIx gives no size in the environment
        {{{"SLURM_STEP_NUM_TASKS", "64"}, {"SLURM_PROCID", "0"}}, 64, 0, true},
        {{{"MPI_LOCALNRANKS", "8"}}, 8, -1, true},
        {{{"PMI_SIZE", "2"}, {"MPI_LOCALNRANKS", "1"}}, 2, -1, true},  // the most given
        // A batch script's own variables: it is one process until srun.
        {{{"SLURM_NTASKS", "32"}, {"SLURM_PROCID", "0"}}, 0, 0, false},
        // The first rank variable set counts; values that are no count do not.
        {{{"OMPI_COMM_WORLD_RANK", "1"}, {"SLURM_PROCID", "0"}}, 0, 1, true},
        {{{"OMPI_COMM_WORLD_SIZE", "-4"}, {"PMI_RANK", " 1"}, {"SLURM_PROCID", "x"}}, 0, -1, false},
        {{{"OMPI_COMM_WORLD_SIZE", ""}, {"PMI_SIZE", "1e3"}}, 0, -1, false},
        {{{"PMI_SIZE", "99999999999999999999"}}, 0, -1, false},
    };
    for (const auto& c : cases) {
        // The lookup is passed in, so a case is just a map. An unset name gives nullptr and a set
        // but empty one gives an empty text; both must lead to no value.
        const LaunchEnvironment launch = readLaunchEnvironment([&](const char* name) {
            const auto found = c.variables.find(name);
            return found == c.variables.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(launch.ranks, c.ranks) << c.variables.size();
        EXPECT_EQ(launch.rank, c.rank) << c.ranks;
        EXPECT_EQ(launch.severalRanks(), c.severalRanks) << c.ranks << " " << c.rank;
        // Rank -1, meaning unknown, counts as first just as 0 does, so a process started without a
        // launcher is its own first rank.
        EXPECT_EQ(launch.firstRank(), c.rank <= 0);
    }
}

}  // namespace
}  // namespace qreg::tools
