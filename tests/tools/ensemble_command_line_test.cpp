// qreg-ensemble's command line in-process: the lines that parse, --help,
// the journal's place, what MPI ranks compare, and the launchers' variables.
// The studies themselves are tested in tests/ensemble/studies_test.cpp.
#include "tools/qreg-ensemble/command_line.hpp"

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

// parseArguments gets the words without the program name. The first command line sets its options
// explicitly, the second leaves some to their defaults.
TEST(EnsembleArguments, ListsDefaultsAndBothSpellings) {
    const StudyConfig config = parseArguments(
        {"imperfections", "--qubits", "8,10,12", "--detuning=1e-4,0.001", "--coupling", "0,1e-3",
         "--width", "5", "--realisations", "100", "--seed", "7", "--out", "fid.tsv"});
    const StudyOptions& options = config.options;
    EXPECT_EQ(options.study, "imperfections");
    EXPECT_EQ(options.qubits, (std::vector<int>{8, 10, 12}));
    // Keys are the option names without dashes. The doubles are compared exactly, so 0.001 and
    // 1e-3 must parse to the same value.
    EXPECT_EQ(options.parameters,
              (std::map<std::string, std::vector<double>>{
                  {"detuning", {1e-4, 1e-3}}, {"coupling", {0.0, 1e-3}}, {"width", {5.0}}}));
    EXPECT_EQ(options.realisations, 100u);
    // A single number fills the second seed and leaves the first at 0; the pair further down sets
    // both, with the largest 32-bit value first.
    EXPECT_EQ(options.seeds, (SeedPair{0u, 7u}));
    EXPECT_EQ(config.out, "fid.tsv");
    EXPECT_EQ(options.input, StudyInput::random);
    // 3 qubit counts x 2 detunings x 2 couplings x 1 width = 12 points.
    EXPECT_EQ(studyPointCount(options), 12u);

    const StudyConfig defaults =
        parseArguments({"noise", "--qubits", "8", "--noise", "0.01", "--input", "packet", "--seed",
                        "4294967295,0", "--quiet", "--dedicated-root"});
    EXPECT_EQ(defaults.options.study, "noise");
    EXPECT_EQ(defaults.options.realisations, 100u);
    EXPECT_EQ(defaults.options.seeds, (SeedPair{4294967295u, 0u}));
    EXPECT_EQ(defaults.options.input, StudyInput::packet);
    EXPECT_TRUE(defaults.quiet);
    EXPECT_TRUE(defaults.dedicatedRoot);
    EXPECT_FALSE(config.quiet);
    EXPECT_FALSE(config.dedicatedRoot);
    EXPECT_TRUE(defaults.out.empty());
    // -0 is 0, and prints so.
    const StudyConfig negativeZero = parseArguments({"noise", "--qubits", "8", "--noise", "-0"});
    // -0.0 == 0.0 holds, so EXPECT_EQ could not tell the two apart; the sign bit can.
    EXPECT_FALSE(std::signbit(negativeZero.options.parameters.at("noise").at(0)));
    // --help wins even after an unknown option and without the --qubits that the study otherwise
    // needs.
    EXPECT_TRUE(parseArguments({"noise", "--bogus", "--help"}).help);
}

TEST(EnsembleArguments, HelpListsEveryStudysParameters) {
    // The synopsis and the parameters' lines come from the studies' table.
    const std::string help = usageText();
    // The synopsis ends at the first blank line. Brackets mark what may be left out; of the three
    // studies, decoherence is the one with no strength that must be given.
    EXPECT_EQ(help.substr(0, help.find("\n\n")),
              "usage: qreg-ensemble imperfections --qubits LIST --detuning LIST [--coupling LIST]\n"
              "                     [--width LIST] [options]\n"
              "       qreg-ensemble noise --qubits LIST --noise LIST [options]\n"
              "       qreg-ensemble decoherence --qubits LIST [--damping LIST] [--dephasing LIST]\n"
              "                     [--depolarizing LIST] [options]");
    // One search for the whole block, so the order of the lines, their alignment and the absence
    // of other lines between them are checked as well.
    EXPECT_NE(help.find("  --qubits LIST        qubit counts, 1 .. 23\n"
                        "  --detuning LIST      detuning strengths D, 0 .. 1000 (imperfections)\n"
                        "  --coupling LIST      coupling strengths C, 0 .. 1000 (imperfections; "
                        "default 0)\n"
                        "  --width LIST         lattice widths, 1 .. 23 (imperfections; default 1, "
                        "a chain)\n"
                        "  --noise LIST         noise strengths w, 0 .. 2 (noise)\n"
                        "  --damping LIST       amplitude damping probabilities gamma, 0 .. 1 "
                        "(decoherence; default 0)\n"
                        "  --dephasing LIST     dephasing probabilities p, 0 .. 1 (decoherence; "
                        "default 0)\n"
                        "  --depolarizing LIST  depolarizing probabilities p, 0 .. 1 "
                        "(decoherence; default 0)\n"
                        "  --realisations N     realisations, 1 .. 1000000 (default 100)\n"),
              std::string::npos)
        << help;
}

TEST(EnsembleArguments, TheJournalGoesBesideATableFileOnly) {
    const struct {
        std::vector<std::string> extra;
        // The caller tells journalPath what kind of table it has, so nothing needs to exist here:
        // "fifo" is a stream because this field says so.
        OutputKind table;
        // Empty means no journal. A given --journal wins for either kind; without it a file gets
        // its own name plus .journal and a stream gets none.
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
    // The line is built from parsed values, defaults included: 1e-3 becomes 0.001, seed 7 becomes
    // 0,7, and coupling, width and input appear though they were not given. Different spellings of
    // one study thus compare equal.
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
        // The last case spells 1e-3 as 0.001 and the seed as 0,7, and adds --out, --quiet and
        // --dedicated-root; none of this may show in the line.
        if (c.difference == nullptr) {
            EXPECT_EQ(line, agreementLine(zero));
        } else {
            // Rank 0's line comes first, and 2 is the number printed for the other rank. The noise
            // case differs in its parameters too, but the study stands earlier in the line and is
            // what gets named.
            EXPECT_EQ(describeDisagreement(agreementLine(zero), line, 2), c.difference);
        }
    }
}

TEST(LaunchEnvironment, TheLaunchersVariables) {
    const struct {
        std::map<std::string, std::string> variables;
        // The largest usable size, so 2 beats a local count of 1; 0 when there is none.
        std::uint64_t ranks;
        // -1 when no variable gives a usable rank. The cases refuse a leading space, a minus sign,
        // an exponent, an empty text and a number too large for 64 bits.
        std::int64_t rank;
        // True for a size above 1, and also for a rank above 0 without a size, since rank 2
        // implies other ranks.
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
        // Takes the place of getenv, so the cases need not change the environment of the test
        // process. An unset name gives nullptr, which differs from one set to an empty text. The
        // pointer stays valid because c outlives the call.
        const LaunchEnvironment launch = readLaunchEnvironment([&](const char* name) {
            const auto found = c.variables.find(name);
            return found == c.variables.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(launch.ranks, c.ranks) << c.variables.size();
        EXPECT_EQ(launch.rank, c.rank) << c.ranks;
        EXPECT_EQ(launch.severalRanks(), c.severalRanks) << c.ranks << " " << c.rank;
        // An unknown rank counts as the first too: MPI_LOCALNRANKS=8 without a rank gives several
        // ranks and firstRank() true.
        EXPECT_EQ(launch.firstRank(), c.rank <= 0);
    }
}

}  // namespace
}  // namespace qreg::tools
