// qreg-ensemble as a process, in a temporary directory of its own: usage
// errors, --help, the tables, the journal beside them, and failing outputs.
// The studies' physics and the table format are tested in-process in
// ensemble_study_test.cpp; runs under mpirun and killed runs in
// tests/ensemble/mpi/.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

test::ProcessResult ensemble(const std::vector<std::string>& args, const std::string& cwd,
                             std::uint64_t fileSizeLimit = 0) {
    return test::runProcess(QREG_ENSEMBLE_PATH, "qreg-ensemble", args, cwd, "", fileSizeLimit);
}

std::set<std::string> listing(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

const std::vector<std::string> small = {"imperfections",
                                        "--qubits",
                                        "3,4",
                                        "--detuning",
                                        "0,1e-3",
                                        "--coupling",
                                        "2e-3",
                                        "--width",
                                        "2",
                                        "--realisations",
                                        "5",
                                        "--seed",
                                        "7"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(EnsembleTool, BadUsageIsOneLineNamingTheArgumentAndExitTwo) {
    const std::vector<std::string> imp = {"imperfections", "--qubits", "8", "--detuning", "1e-3"};
    const std::vector<std::string> noi = {"noise", "--qubits", "8", "--noise", "0.01"};
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "missing the study: imperfections or noise"},
        {{"fourier"}, "'fourier' is not a study: imperfections or noise"},
        {with(imp, {"--bogus"}), "unknown option '--bogus' (see qreg-ensemble --help)"},
        {with(imp, {"8"}), "unknown option '8' (see qreg-ensemble --help)"},
        {{"imperfections", "--qubits", "0", "--detuning", "1e-3"},
         "--qubits: 0 is outside 1 .. 23"},
        {{"imperfections", "--qubits", "8,24", "--detuning", "1e-3"},
         "--qubits: 24 is outside 1 .. 23"},
        {{"imperfections", "--qubits", "-3", "--detuning", "1e-3"},
         "--qubits: -3 is outside 1 .. 23"},
        {{"noise", "--qubits", "8,,10", "--noise", "0.1"},
         "--qubits: '8,,10' is not a comma-separated list of integers"},
        {{"noise", "--qubits", "8.5", "--noise", "0.1"},
         "--qubits: '8.5' is not a comma-separated list of integers"},
        {{"noise", "--qubits=", "--noise", "0.1"},
         "--qubits: '' is not a comma-separated list of integers"},
        {with(imp, {"--realisations", "-5"}), "--realisations: '-5' is not a count of at least 1"},
        {with(imp, {"--realisations", "0"}), "--realisations: '0' is not a count of at least 1"},
        {with(imp, {"--realisations", "1e3"}),
         "--realisations: '1e3' is not a count of at least 1"},
        {{"imperfections", "--qubits", "8", "--detuning", "1e-3,x"},
         "--detuning: '1e-3,x' is not a comma-separated list of numbers"},
        {{"imperfections", "--qubits", "8", "--detuning", "-1e-3"},
         "--detuning: -1e-3 is not a finite strength of at least 0"},
        {{"imperfections", "--qubits", "8", "--detuning", "nan"},
         "--detuning: nan is not a finite strength of at least 0"},
        {with(imp, {"--coupling", "inf"}),
         "--coupling: inf is not a finite strength of at least 0"},
        {with(imp, {"--width", "0"}), "--width: 0 is outside 1 .. 23"},
        {{"noise", "--qubits", "8", "--noise", "0.1,3"}, "--noise: 3 is outside 0 .. 2"},
        {{"imperfections", "--detuning", "1e-3"}, "--qubits is missing"},
        {{"imperfections", "--qubits", "8"}, "--detuning is missing"},
        {{"noise", "--qubits", "8"}, "--noise is missing"},
        {with(imp, {"--noise", "0.1"}), "--noise does not apply to the imperfections study"},
        {with(noi, {"--width", "2"}), "--width does not apply to the noise study"},
        {with(imp, {"--qubits", "9"}), "--qubits is given twice"},
        {with(imp, {"--seed"}), "--seed needs a value"},
        {with(imp, {"--seed", "1,2,3"}),
         "--seed: '1,2,3' is not S or S1,S2 with integers 0 .. 4294967295"},
        {with(imp, {"--seed", "4294967296"}),
         "--seed: '4294967296' is not S or S1,S2 with integers 0 .. 4294967295"},
        {with(imp, {"--input", "plane"}), "--input: 'plane' is not basis, random or packet"},
        {with(imp, {"--out="}), "--out: the file name is empty"},
        {with(imp, {"--quiet=yes"}), "--quiet takes no value"},
        {with(imp, {"--dedicated-root=1"}), "--dedicated-root takes no value"},
    };
    test::TempDir directory;
    for (const auto& c : cases) {
        const test::ProcessResult result = ensemble(c.args, directory.path());
        EXPECT_EQ(result.exitStatus, 2) << c.message;
        EXPECT_EQ(result.err, std::string("qreg-ensemble: ") + c.message + "\n");
        EXPECT_EQ(result.out, "") << c.message;
    }
    EXPECT_TRUE(listing(directory.path()).empty());
}

TEST(EnsembleTool, HelpNamesEveryOption) {
    test::TempDir directory;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"noise", "--bogus", "-h"}}) {
        const test::ProcessResult result = ensemble(args, directory.path());
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out.rfind("usage: qreg-ensemble imperfections", 0), 0u);
        for (const char* option :
             {"--qubits", "--detuning", "--coupling", "--width", "--noise", "--realisations",
              "--seed", "--input", "--out", "--quiet", "--dedicated-root"})
            EXPECT_NE(result.out.find(option), std::string::npos) << option;
    }
    EXPECT_TRUE(listing(directory.path()).empty());
}

TEST(EnsembleTool, TablesHaveTheirColumnsAndOneRowPerPoint) {
    test::TempDir directory;
    const test::ProcessResult run = ensemble(with(small, {"--out", "fid.tsv"}), directory.path());
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");  // standard error is no terminal: no progress
    EXPECT_EQ(listing(directory.path()), (std::set<std::string>{"fid.tsv", "fid.tsv.journal"}));
    const std::vector<std::string> table = test::lines(test::readFile(directory.file("fid.tsv")));
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[0], "qubits\tdetuning\tcoupling\twidth\trealisations\tfidelity\tstderr");
    const char* points[] = {"3\t0\t0.002\t2\t5\t", "3\t0.001\t0.002\t2\t5\t", "4\t0\t0.002\t2\t5\t",
                            "4\t0.001\t0.002\t2\t5\t"};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(table[row + 1].rfind(points[row], 0), 0u) << table[row + 1];
        const double fidelity = std::stod(table[row + 1].substr(std::string(points[row]).size()));
        EXPECT_GT(fidelity, 0.9) << table[row + 1];
        EXPECT_LT(fidelity, 1.0) << table[row + 1];
    }
    const std::vector<std::string> journal =
        test::lines(test::readFile(directory.file("fid.tsv.journal")));
    ASSERT_EQ(journal.size(), 9u);
    EXPECT_EQ(journal[1],
              "experiment qreg-ensemble 1 imperfections input=random qubits=3,4 detuning=0,0.001 "
              "coupling=0.002 width=2");
    EXPECT_EQ(journal[2], "seeds 0 7");
    EXPECT_EQ(journal[3], "observables 4");

    // Without --out: the table on standard output, and no file at all.
    test::TempDir elsewhere;
    const test::ProcessResult toOutput = ensemble(
        {"noise", "--qubits", "3", "--noise", "0,0.5", "--realisations", "3"}, elsewhere.path());
    ASSERT_EQ(toOutput.exitStatus, 0) << toOutput.err;
    const std::vector<std::string> table2 = test::lines(toOutput.out);
    ASSERT_EQ(table2.size(), 3u);
    EXPECT_EQ(table2[0], "qubits\tnoise\trealisations\tfidelity\tstderr");
    EXPECT_EQ(table2[1], "3\t0\t3\t1\t0");
    EXPECT_EQ(table2[2].rfind("3\t0.5\t3\t0.", 0), 0u) << table2[2];
    EXPECT_TRUE(listing(elsewhere.path()).empty());
}

TEST(EnsembleTool, RerunResumesExtendsAndRefusesAForeignJournal) {
    test::TempDir directory;
    ASSERT_EQ(ensemble(with(small, {"--out", "fid.tsv"}), directory.path()).exitStatus, 0);
    const std::string table = test::readFile(directory.file("fid.tsv"));
    const std::string journal = test::readFile(directory.file("fid.tsv.journal"));

    // The same arguments: nothing to compute, the same bytes.
    ASSERT_EQ(ensemble(with(small, {"--out", "fid.tsv"}), directory.path()).exitStatus, 0);
    EXPECT_EQ(test::readFile(directory.file("fid.tsv")), table);
    EXPECT_EQ(test::readFile(directory.file("fid.tsv.journal")), journal);

    // Another experiment on the same journal: refused, nothing touched.
    std::vector<std::string> other = small;
    other[4] = "0,2e-3";
    const test::ProcessResult refused =
        ensemble(with(other, {"--out", "fid.tsv"}), directory.path());
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.err.rfind("qreg-ensemble: journal <fid.tsv.journal> belongs to another "
                                "experiment: line 2 reads ",
                                0),
              0u)
        << refused.err;
    EXPECT_EQ(test::readFile(directory.file("fid.tsv")), table);
    EXPECT_EQ(test::readFile(directory.file("fid.tsv.journal")), journal);
    other = small;
    other[12] = "8";  // another seed
    EXPECT_EQ(ensemble(with(other, {"--out", "fid.tsv"}), directory.path()).exitStatus, 1);
    EXPECT_EQ(test::readFile(directory.file("fid.tsv.journal")), journal);

    // More realisations extend the ensemble: the journal keeps its lines.
    other = small;
    other[10] = "8";
    ASSERT_EQ(ensemble(with(other, {"--out", "fid.tsv"}), directory.path()).exitStatus, 0);
    const std::string extended = test::readFile(directory.file("fid.tsv.journal"));
    EXPECT_EQ(extended.rfind(journal, 0), 0u);
    EXPECT_EQ(test::lines(extended).size(), 12u);
    EXPECT_EQ(listing(directory.path()), (std::set<std::string>{"fid.tsv", "fid.tsv.journal"}));
}

TEST(EnsembleTool, FailedOutputsLeaveNoTable) {
    // A full disk under the journal is in journal_test.cpp (the MPI start-up
    // of the program itself needs room for its own files).
    test::TempDir directory;
    const test::ProcessResult missing =
        ensemble(with(small, {"--out", "missing/fid.tsv"}), directory.path());
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_EQ(missing.err,
              "qreg-ensemble: cannot open <missing/fid.tsv.journal>: No such file or directory\n");
    EXPECT_TRUE(listing(directory.path()).empty());

    // The table's name is taken by a directory: the journal is kept, no
    // temporary file is left, the directory is untouched.
    std::filesystem::create_directory(directory.file("fid.tsv"));
    const test::ProcessResult taken = ensemble(with(small, {"--out", "fid.tsv"}), directory.path());
    EXPECT_EQ(taken.exitStatus, 1);
    EXPECT_EQ(taken.err,
              "qreg-ensemble: cannot write <fid.tsv>: the rename of its temporary file failed\n");
    EXPECT_EQ(listing(directory.path()), (std::set<std::string>{"fid.tsv", "fid.tsv.journal"}));
    EXPECT_TRUE(std::filesystem::is_empty(directory.file("fid.tsv")));
    EXPECT_EQ(test::lines(test::readFile(directory.file("fid.tsv.journal"))).size(), 9u);
}

}  // namespace
}  // namespace qreg
