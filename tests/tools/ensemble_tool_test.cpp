// qreg-ensemble as a process, in a temporary directory of its own: usage
// errors, --help, the tables, the journal beside them, every kind of entry
// at the output name (devices and links made in the scratch directory,
// never the real /dev), failing outputs and signals, and the launchers'
// variables seen by a build without MPI.
// The studies' physics and the table format are tested in-process in
// tests/ensemble/studies_test.cpp; runs under mpirun and killed runs in
// tests/ensemble/mpi/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

// Runs the QREG_ENSEMBLE_PATH program with cwd as its working directory, so that a relative name
// in args such as fid.tsv lands in the caller's scratch directory. Tests that need a signal, an
// environment, a special standard output or the serial build call test::runProcess themselves.
test::ProcessResult ensemble(const std::vector<std::string>& args, const std::string& cwd,
                             std::uint64_t fileSizeLimit = 0) {
    return test::runProcess(QREG_ENSEMBLE_PATH, "qreg-ensemble", args, cwd, "", fileSizeLimit);
}

// Names only, at the top level, hidden files included. Directory iteration has no fixed order, so
// a set makes the result comparable. An empty set therefore shows that a run created nothing, and
// an exact set that it left no temporary behind.
std::set<std::string> listing(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// Two qubit numbers times two detunings at one coupling and width: 4 grid points, with 5
// realisations. The rerun test overwrites values by position, [4] the detunings, [10] the
// realisations and [12] the seed, so a new argument belongs at the end unless those indices move
// too.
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

// Takes args by value, so the shared command lines stay as they are. The additions are appended
// and replace nothing: the program refuses an option given twice, so a base must not already hold
// what is added, unless that refusal is what is wanted.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(EnsembleTool, BadUsageIsOneLineNamingTheArgumentAndExitTwo) {
    // Two command lines that have all their study requires. A case that appends to one of them
    // thus has its addition as the only thing to complain about. Neither sets an optional value,
    // which leaves --realisations, --seed and --out free to be added.
    const std::vector<std::string> imp = {"imperfections", "--qubits", "8", "--detuning", "1e-3"};
    const std::vector<std::string> noi = {"noise", "--qubits", "8", "--noise", "0.01"};
    // message is what follows the program's name on standard error, compared in full. Limits apply
    // to single values and to their product: 11 qubit numbers times 10 noise strengths are 110
    // grid points, and with 1000000 realisations that is 110000000 values, above 100000000,
    // although each option is within its own range.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "missing the study: imperfections, noise or decoherence"},
        {{"fourier"}, "'fourier' is not a study: imperfections, noise or decoherence"},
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
        {with(imp, {"--realisations", "-5"}),
         "--realisations: '-5' is not a count from 1 to 1000000"},
        {with(imp, {"--realisations", "0"}),
         "--realisations: '0' is not a count from 1 to 1000000"},
        {with(imp, {"--realisations", "1e3"}),
         "--realisations: '1e3' is not a count from 1 to 1000000"},
        // The runner holds every value to the end: a ceiling instead of an
        // allocation that fails after the work.
        {with(imp, {"--realisations", "1000001"}),
         "--realisations: '1000001' is not a count from 1 to 1000000"},
        {with(imp, {"--realisations", "1000000000000"}),
         "--realisations: '1000000000000' is not a count from 1 to 1000000"},
        {{"noise", "--qubits", "1,2,3,4,5,6,7,8,9,10,11", "--noise",
          "0,0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9", "--realisations", "1000000"},
         "1000000 realisations of 110 grid points are more than the 100000000 values a run holds"},
        {{"imperfections", "--qubits", "8", "--detuning", "1e-3,x"},
         "--detuning: '1e-3,x' is not a comma-separated list of numbers"},
        {{"imperfections", "--qubits", "8", "--detuning", "-1e-3"},
         "--detuning: -1e-3 is outside 0 .. 1000"},
        {{"imperfections", "--qubits", "8", "--detuning", "nan"},
         "--detuning: nan is outside 0 .. 1000"},
        // Strengths whose tables would overflow (1e308 gave "nan" fidelities).
        {{"imperfections", "--qubits", "3", "--detuning", "1e308"},
         "--detuning: 1e308 is outside 0 .. 1000"},
        {with(imp, {"--coupling", "1000.5"}), "--coupling: 1000.5 is outside 0 .. 1000"},
        {with(imp, {"--coupling", "inf"}), "--coupling: inf is outside 0 .. 1000"},
        {{"noise", "--qubits", "8", "--noise", "-0.5"}, "--noise: -0.5 is outside 0 .. 2"},
        {with(imp, {"--width", "0"}), "--width: 0 is outside 1 .. 23"},
        {{"noise", "--qubits", "8", "--noise", "0.1,3"}, "--noise: 3 is outside 0 .. 2"},
        {{"decoherence", "--qubits", "8", "--damping", "0,1.5"},
         "--damping: 1.5 is outside 0 .. 1"},
        {{"decoherence", "--qubits", "8", "--depolarizing", "-0.1"},
         "--depolarizing: -0.1 is outside 0 .. 1"},
        {{"decoherence", "--qubits", "8", "--noise", "0.1"},
         "--noise does not apply to the decoherence study"},
        {with(noi, {"--dephasing", "0.1"}), "--dephasing does not apply to the noise study"},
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
        {with(imp, {"--journal", ""}), "--journal: the file name is empty"},
        {with(imp, {"--out", "t.tsv", "--journal", "./t.tsv"}),
         "--journal: './t.tsv' is the table's file (--out)"},
        {with(imp, {"--quiet=yes"}), "--quiet takes no value"},
        {with(imp, {"--dedicated-root=1"}), "--dedicated-root takes no value"},
    };
    // One directory serves all cases: none may write anything, so a single look after the loop
    // covers them together, including those that name an output or a journal.
    test::TempDir directory;
    for (const auto& c : cases) {
        const test::ProcessResult result = ensemble(c.args, directory.path());
        EXPECT_EQ(result.exitStatus, 2) << c.message;
        // Equality, not a search: a second line, a usage text or a missing newline would fail
        // here.
        EXPECT_EQ(result.err, std::string("qreg-ensemble: ") + c.message + "\n");
        EXPECT_EQ(result.out, "") << c.message;
    }
    EXPECT_TRUE(listing(directory.path()).empty());
}

TEST(EnsembleTool, HelpNamesEveryOption) {
    test::TempDir directory;
    // The second command line has an unknown option before -h. Help must win over the usage error,
    // with exit status 0 and nothing on standard error.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"noise", "--bogus", "-h"}}) {
        const test::ProcessResult result = ensemble(args, directory.path());
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.err, "");
        // rfind with position 0 can match only at the very start, so a result of 0 means "begins
        // with"; anything else gives npos. The same idiom is used for prefixes throughout these
        // tests.
        EXPECT_EQ(result.out.rfind("usage: qreg-ensemble imperfections", 0), 0u);
        for (const char* option :
             {"--qubits", "--detuning", "--coupling", "--width", "--noise", "--realisations",
              "--seed", "--input", "--out", "--journal", "--quiet", "--dedicated-root"})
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
    // The exact set also shows that no temporary is left, and that without --journal the journal's
    // name is the table's name with .journal added.
    EXPECT_EQ(listing(directory.path()), (std::set<std::string>{"fid.tsv", "fid.tsv.journal"}));
    const std::vector<std::string> table = test::lines(test::readFile(directory.file("fid.tsv")));
    // The column line and 2 x 2 grid points. ASSERT, because the rows are indexed below.
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[0], "qubits\tdetuning\tcoupling\twidth\trealisations\tfidelity\tstderr");
    // The qubit number varies slowest and the detuning fastest. Numbers are printed in the
    // program's own form, not as typed: 1e-3 comes back as 0.001. Each prefix ends in a tab, so
    // that 5 realisations cannot match the start of a longer number.
    const char* points[] = {"3\t0\t0.002\t2\t5\t", "3\t0.001\t0.002\t2\t5\t", "4\t0\t0.002\t2\t5\t",
                            "4\t0.001\t0.002\t2\t5\t"};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(table[row + 1].rfind(points[row], 0), 0u) << table[row + 1];
        // What follows the prefix is the fidelity, a tab and the standard error; stod stops at the
        // tab and so reads the fidelity alone.
        const double fidelity = std::stod(table[row + 1].substr(std::string(points[row]).size()));
        EXPECT_GT(fidelity, 0.9) << table[row + 1];
        // Strictly below 1 also in the rows with detuning 0, since the coupling of 0.002 is still
        // on there.
        EXPECT_LT(fidelity, 1.0) << table[row + 1];
    }
    const std::vector<std::string> journal =
        test::lines(test::readFile(directory.file("fid.tsv.journal")));
    // Four header lines and one line for each of the 5 realisations.
    ASSERT_EQ(journal.size(), 9u);
    // The experiment line holds the values as parsed (1e-3 as 0.001) and the default input=random,
    // which the command line did not give. It does not hold the number of realisations, so a later
    // run may ask for more and still be the same experiment.
    EXPECT_EQ(journal[1],
              "experiment qreg-ensemble 1 imperfections input=random qubits=3,4 detuning=0,0.001 "
              "coupling=0.002 width=2");
    // A single seed 7 is recorded as a pair with 0 in front.
    EXPECT_EQ(journal[2], "seeds 0 7");
    // One observable for each of the 2 x 2 grid points.
    EXPECT_EQ(journal[3], "observables 4");

    // Without --out: the table on standard output, and no file at all; a
    // strength of -0 is 0, and prints so.
    test::TempDir elsewhere;
    const test::ProcessResult toOutput = ensemble(
        {"noise", "--qubits", "3", "--noise", "-0,0.5", "--realisations", "3"}, elsewhere.path());
    ASSERT_EQ(toOutput.exitStatus, 0) << toOutput.err;
    const std::vector<std::string> table2 = test::lines(toOutput.out);
    ASSERT_EQ(table2.size(), 3u);
    EXPECT_EQ(table2[0], "qubits\tnoise\trealisations\tfidelity\tstderr");
    // Without noise nothing disturbs the state: the fidelity is exactly 1 and its standard error
    // exactly 0, both printed without decimals. The first column pair also shows that -0 has lost
    // its sign.
    EXPECT_EQ(table2[1], "3\t0\t3\t1\t0");
    // Ending the prefix in "0." asks for a fidelity below 1 without pinning its digits.
    EXPECT_EQ(table2[2].rfind("3\t0.5\t3\t0.", 0), 0u) << table2[2];
    EXPECT_TRUE(listing(elsewhere.path()).empty());
}

// The steps share one directory and build on each other: the first run leaves the table and
// journal whose bytes are the reference for all that follows. The extending run must come last,
// because it changes the journal.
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
    // Only the detunings differ, 0,2e-3 for 0,1e-3. That changes the experiment line, the second
    // of the journal, which is the line the message names.
    other[4] = "0,2e-3";
    const test::ProcessResult refused =
        ensemble(with(other, {"--out", "fid.tsv"}), directory.path());
    // 1 and not 2: the arguments are valid in themselves, and it is the file found on disk that
    // stops the run.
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
    // The seeds have a header line of their own, so another seed is refused like another grid.
    // Mixing the two would average realisations of different random sequences.
    EXPECT_EQ(ensemble(with(other, {"--out", "fid.tsv"}), directory.path()).exitStatus, 1);
    EXPECT_EQ(test::readFile(directory.file("fid.tsv.journal")), journal);

    // More realisations extend the ensemble: the journal keeps its lines.
    other = small;
    // 8 realisations instead of 5, with the grid and the seed unchanged.
    other[10] = "8";
    ASSERT_EQ(ensemble(with(other, {"--out", "fid.tsv"}), directory.path()).exitStatus, 0);
    const std::string extended = test::readFile(directory.file("fid.tsv.journal"));
    // The old journal must be a prefix of the new one, byte for byte: the first 5 realisations are
    // kept and the others are appended after them.
    EXPECT_EQ(extended.rfind(journal, 0), 0u);
    // Four header lines and 8 realisations, so just 3 lines were added to the earlier 9.
    EXPECT_EQ(test::lines(extended).size(), 12u);
    EXPECT_EQ(listing(directory.path()), (std::set<std::string>{"fid.tsv", "fid.tsv.journal"}));
}

// ---- where the table goes ---------------------------------------------------

/// What stands at each entry of dir, not below it (test::describeEntry): a
/// device or link replaced, a temporary left or a journal created shows.
std::map<std::string, std::string> entries(const std::string& dir) {
    return test::describeEntries(dir, false);
}

/// A small noise study, its table as it goes to standard output, and its
/// journal's size (four header lines and three realisations).
const std::vector<std::string> quick = {"noise",          "--qubits", "3",      "--noise", "0,0.1",
                                        "--realisations", "3",        "--seed", "2"};

// The study runs once per test process, at the first call, and later calls return the same string.
// Comparing other runs with it relies on the fixed seed giving the same bytes each time. EXPECT is
// used because ASSERT returns without a value and does not compile in a function that returns a
// string.
const std::string& quickTable() {
    static const std::string table = [] {
        test::TempDir dir;
        const test::ProcessResult run = ensemble(quick, dir.path());
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        return run.out;
    }();
    return table;
}

// The description of the journal a plain run leaves. It also serves as the expected entry for
// journals of other names, such as run.journal, so the journal's bytes must not depend on its own
// name or on where the table goes.
std::string quickJournalEntry() {
    test::TempDir dir;
    EXPECT_EQ(ensemble(with(quick, {"--out", "t.tsv"}), dir.path()).exitStatus, 0);
    return entries(dir.path()).at("t.tsv.journal");
}

using test::fileEntry;

using Prepare = std::function<void(const std::string& dir)>;

// Makes a character device in the scratch directory, which takes root's privilege. As with the
// other makers here, nothing happens until the returned function is called with a directory. The
// captures are copies, because the arguments are gone by then. ASSERT is allowed inside since the
// lambda returns nothing.
Prepare deviceNode(const std::string& name, unsigned major, unsigned minor) {
    return [=](const std::string& dir) {
        ASSERT_EQ(mknod((dir + "/" + name).c_str(), S_IFCHR | 0666, makedev(major, minor)), 0);
    };
}

// The target is stored as it stands and need not exist. A relative one such as full is looked up
// beside the link, and /proc/self/fd/1 leads to the standard output of whichever process opens it.
Prepare symbolicLink(const std::string& name, const std::string& target) {
    return [=](const std::string& dir) {
        ASSERT_EQ(symlink(target.c_str(), (dir + "/" + name).c_str()), 0);
    };
}

Prepare directoryNamed(const std::string& name) {
    return [=](const std::string& dir) { std::filesystem::create_directories(dir + "/" + name); };
}

// chmod after writing sets the mode exactly, whatever the umask. A table replaced later can then
// be checked for having kept 0640 and not taken the mode of a new file.
Prepare oldFile(const std::string& name, mode_t mode) {
    return [=](const std::string& dir) {
        test::writeFile(dir + "/" + name, "old table\n");
        ASSERT_EQ(chmod((dir + "/" + name).c_str(), mode), 0);
    };
}

// One run of the quick study and what must be true after it. Rows are filled by position, so the
// order of the fields matters; cwd and options come last and have defaults, which lets most rows
// leave them out.
struct OutputCase {
    std::string label;
    std::vector<Prepare> setup;
    std::vector<std::string> args;  ///< after the quick study's
    int exitStatus;
    std::string out;
    std::string err;
    /// Entries added or changed, by name; "" for one that must be gone.
    std::map<std::string, std::string> changed;
    std::string cwd = "";  ///< below the scratch directory; "" for itself
    test::ProcessOptions options = {};
};

// Compares the directory as a whole before and after the run. Whatever a case does not list in
// changed must be exactly as its setup left it, so an extra file, a lost link or a device turned
// into a regular file fails without being named.
void runOutputCase(const OutputCase& c) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    for (const Prepare& setup : c.setup)
        setup(dir.path());
    // Taken after the setup, so that the links, devices and old files it made count as the
    // starting state and not as changes.
    std::map<std::string, std::string> expected = entries(dir.path());
    for (const auto& change : c.changed) {
        if (change.second.empty()) {
            expected.erase(change.first);
        } else {
            expected[change.first] = change.second;
        }
    }
    // cwd moves the process only; the entries compared are still those of the scratch directory.
    // The case that writes to ".." needs this: run from work, its target is the directory being
    // compared.
    const std::string cwd = c.cwd.empty() ? dir.path() : dir.file(c.cwd);
    const test::ProcessResult result =
        test::runProcess(QREG_ENSEMBLE_PATH, "qreg-ensemble", with(quick, c.args), cwd, c.options);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    // Only the top level is compared. For a journal sent to j/ this shows that none was made
    // beside the table.
    EXPECT_EQ(entries(dir.path()), expected);
}

/// A FIFO in dir whose reader collects what comes; finish() unblocks a
/// reader still waiting for a writer and returns what it read.
class FifoReader {
  public:
    // The FIFO must exist before the thread starts, since the thread opens it by name. Opening a
    // FIFO for reading waits until a writer opens it, so the thread sleeps there until the program
    // under test arrives.
    explicit FifoReader(std::string path) : path_(std::move(path)) {
        if (mkfifo(path_.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
        reader_ = std::thread([this] { read_ = test::readFile(path_); });
    }
    // Destroying a std::thread that has not been joined ends the whole process, so the thread is
    // joined here too when a test leaves early.
    ~FifoReader() { finish(); }
    // The thread holds this and writes to read_, so the object must stay where it is.
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // May be called more than once: after the first call the thread is no longer joinable, and the
    // stored text is returned again. The destructor relies on this.
    std::string finish() {
        if (reader_.joinable()) {
            // Opening and closing the writing end gives a waiting reader an end of file with no
            // bytes. With O_NONBLOCK the open fails at once when nobody has the FIFO open for
            // reading, as after a reader that already has its data, where a plain open would wait
            // for ever.
            const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
            // read_ belongs to the thread until the join; only after it may it be read here.
            reader_.join();
        }
        return read_;
    }

  private:
    std::string path_;
    std::string read_;
    std::thread reader_;
};

TEST(EnsembleTool, TheTableGoesThroughTheOneOutputPath) {
    const std::string table = quickTable();
    const std::string journal = quickJournalEntry();
    // A table that did not exist before gets the ordinary mode of a new file, unlike one that
    // replaces an old file.
    const std::string written = fileEntry(table, test::newFileMode());
    const std::string tooLong = "File name too long";
    const std::string name247(247, 'n');  // NAME.journal: 255 bytes
    const std::string name251(251, 'n');  // the table fits, NAME.journal does not
    const std::string name256(256, 'n');
    std::vector<OutputCase> cases = {
        {"a new file, and its journal beside it",
         {},
         {"--out", "t.tsv"},
         0,
         "",
         "",
         {{"t.tsv", written}, {"t.tsv.journal", journal}}},
        {"an old file of mode 0640: replaced, the mode kept",
         {oldFile("t.tsv", 0640)},
         {"--out", "t.tsv"},
         0,
         "",
         "",
         {{"t.tsv", fileEntry(table, 0640)}, {"t.tsv.journal", journal}}},
        {"--journal elsewhere",
         {directoryNamed("j")},
         {"--out", "t.tsv", "--journal", "j/run.journal"},
         0,
         "",
         "",
         {{"t.tsv", written}}},
        {"--journal with the table on standard output",
         {},
         {"--journal", "run.journal"},
         0,
         table,
         "",
         {{"run.journal", journal}}},
        // A FIFO, a device and a link to a stream are written through and
        // never replaced; a stream gets no journal unless one is named.
        {"a link to standard output, a pipe",
         {symbolicLink("out", "/proc/self/fd/1")},
         {"--out", "out"},
         0,
         table,
         "",
         {}},
        {"a link to standard output, with --journal",
         {symbolicLink("out", "/proc/self/fd/1")},
         {"--out", "out", "--journal", "run.journal"},
         0,
         table,
         "",
         {{"run.journal", journal}}},
        // Refused before any work, naming the output and the reason, with
        // nothing created (no journal).
        {"a directory",
         {directoryNamed("d")},
         {"--out", "d"},
         1,
         "",
         "qreg-ensemble: cannot write <d>: Is a directory\n",
         {}},
        {"a name ending in a slash",
         {directoryNamed("d")},
         {"--out", "d/"},
         1,
         "",
         "qreg-ensemble: cannot write <d/>: Is a directory\n",
         {}},
        {"the working directory",
         {},
         {"--out", "."},
         1,
         "",
         "qreg-ensemble: cannot write <.>: Is a directory\n",
         {}},
        {"the directory above",
         {directoryNamed("work")},
         {"--out", ".."},
         1,
         "",
         "qreg-ensemble: cannot write <..>: Is a directory\n",
         {},
         "work"},
        {"a missing directory",
         {},
         {"--out", "missing/t.tsv"},
         1,
         "",
         "qreg-ensemble: cannot write <missing/t.tsv>: No such file or directory\n",
         {}},
        {"a journal in a missing directory",
         {},
         {"--out", "t.tsv", "--journal", "no/j"},
         1,
         "",
         "qreg-ensemble: cannot open <no/j>: No such file or directory\n",
         {}},
        // Names near the limit: the table's temporary is named to fit.
        {"a name of 247 bytes",
         {},
         {"--out", name247},
         0,
         "",
         "",
         {{name247, written}, {name247 + ".journal", journal}}},
        {"a name of 251 bytes with --journal",
         {},
         {"--out", name251, "--journal", "j"},
         0,
         "",
         "",
         {{name251, written}, {"j", journal}}},
        {"a name of 251 bytes, whose journal's name is too long",
         {},
         {"--out", name251},
         1,
         "",
         "qreg-ensemble: cannot open <" + name251 + ".journal>: " + tooLong + "\n",
         {}},
        {"a name of 256 bytes",
         {},
         {"--out", name256},
         1,
         "",
         "qreg-ensemble: cannot write <" + name256 + ">: " + tooLong + "\n",
         {}},
    };
    // Rows 4 and 5 are the two links to standard output, which need it to be a pipe. They are
    // picked by position, so a row inserted above them must move these indices as well.
    cases[4].options.standardOutput = test::ProcessOptions::Output::pipe;
    cases[5].options.standardOutput = test::ProcessOptions::Output::pipe;
    if (geteuid() == 0) {
        // No changed entries: the node must still be the same device afterwards, and no journal
        // may appear next to it.
        cases.push_back(
            {"a null device", {deviceNode("null", 1, 3)}, {"--out", "null"}, 0, "", "", {}});
        cases.push_back({"a full device: the error, exit 1",
                         {deviceNode("full", 1, 7)},
                         {"--out", "full"},
                         1,
                         "",
                         "qreg-ensemble: cannot write <full>: No space left on device\n",
                         {}});
        // The message names the link as given on the command line, not the device it leads to, and
        // both entries stay in place.
        cases.push_back({"a link to a full device",
                         {deviceNode("full", 1, 7), symbolicLink("out", "full")},
                         {"--out", "out"},
                         1,
                         "",
                         "qreg-ensemble: cannot write <out>: No space left on device\n",
                         {}});
    } else {
        std::printf("not root, so no device nodes: those rows are left out\n");
    }
    for (const OutputCase& c : cases)
        runOutputCase(c);

    // A FIFO: its reader gets the table, the FIFO stays, no journal.
    test::TempDir dir;
    // The reader is started before the run, because opening a FIFO for writing ordinarily waits
    // until someone reads it.
    FifoReader reader(dir.file("pipe"));
    const test::ProcessResult run = ensemble(with(quick, {"--out", "pipe"}), dir.path());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(reader.finish(), table);
    // The whole directory is the one FIFO: it was not replaced by a regular file, and there is
    // neither a journal nor a temporary.
    EXPECT_EQ(entries(dir.path()), (std::map<std::string, std::string>{{"pipe", "fifo"}}));
}

TEST(EnsembleTool, AFullDiskOrASignalLeavesTheOldTableAndNoTemporary) {
    // A cap on every file the run writes, between the journal's size and
    // the table's: the journal is whole, the table write fails (EFBIG, or
    // the process ends by SIGXFSZ as it would at its default).
    const std::vector<std::string> grid = {
        "imperfections",
        "--qubits",
        "2,3,4,5",
        "--detuning",
        "0.001,0.002,0.003,0.004,0.005,0.006,0.007,0.008,0.009,0.01",
        "--realisations",
        "1",
        "--out",
        "t.tsv"};
    // In bytes. The grid has 4 x 10 = 40 points and a single realisation: many rows for the table,
    // one line of results for the journal, which leaves room for a cap between the two sizes.
    constexpr std::uint64_t cap = 1300;
    test::TempDir probe;  // what an uncapped run writes
    ASSERT_EQ(
        test::runProcess(QREG_ENSEMBLE_SERIAL_PATH, "qreg-ensemble", grid, probe.path()).exitStatus,
        0);
    const std::map<std::string, std::string> uncapped = entries(probe.path());
    // Checks that the cap really separates the two files. If either format changes its size, this
    // stops the test here, and the cap has to be chosen anew; otherwise the wrong write could
    // fail, or none.
    ASSERT_LT(std::filesystem::file_size(probe.file("t.tsv.journal")), cap);
    ASSERT_GT(std::filesystem::file_size(probe.file("t.tsv")), cap);

    // The same for both ways of failing. The journal must equal that of the uncapped run, so that
    // the finished work is not lost with the table.
    const std::map<std::string, std::string> after = {
        {"t.tsv", fileEntry("old table\n", 0640)}, {"t.tsv.journal", uncapped.at("t.tsv.journal")}};
    for (const bool signal : {false, true}) {
        SCOPED_TRACE(signal ? "SIGXFSZ" : "EFBIG");
        test::TempDir dir;
        oldFile("t.tsv", 0640)(dir.path());
        test::ProcessOptions options;
        options.fileSizeLimit = cap;
        // A write beyond the limit raises SIGXFSZ, which ends the process by default. Where the
        // signal is ignored, the write fails with EFBIG instead and the program can report it.
        options.fileSizeSignal = signal;
        const test::ProcessResult result =
            test::runProcess(QREG_ENSEMBLE_SERIAL_PATH, "qreg-ensemble", grid, dir.path(), options);
        // runProcess gives -1 as the exit status of a process ended by a signal, and 0 as the
        // signal of one that exited. A killed process prints no message, so its standard error is
        // empty.
        EXPECT_EQ(result.exitStatus, signal ? -1 : 1);
        EXPECT_EQ(result.signal, signal ? SIGXFSZ : 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  signal ? "" : "qreg-ensemble: cannot write <t.tsv>: File too large\n");
        EXPECT_EQ(entries(dir.path()), after);  // the old table, no temporary
        EXPECT_EQ(test::readFile(dir.file("t.tsv")), "old table\n");
    }

    // SIGTERM while the realisations run, as a batch system's time limit
    // sends it: the process ends by the signal, no table, the journal kept.
    test::TempDir dir;
    test::ProcessOptions options;
    // Waits for the fifth journal line, the first after the four header lines, so that the signal
    // arrives with one realisation recorded and the rest still to do. stillRunning ends the wait
    // if the process stops early, which would otherwise loop for ever.
    options.whileRunning = [&](pid_t pid) {
        const std::string journal = dir.file("t.tsv.journal");
        while (test::lines(test::readFile(journal)).size() < 5 && test::stillRunning(pid))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        kill(pid, SIGTERM);
    };
    // 100000 realisations are far more than can be done before the signal, so the run cannot
    // finish and write its table first.
    const test::ProcessResult stopped =
        test::runProcess(QREG_ENSEMBLE_SERIAL_PATH, "qreg-ensemble",
                         {"imperfections", "--qubits", "10", "--detuning", "1e-3", "--realisations",
                          "100000", "--out", "t.tsv"},
                         dir.path(), options);
    EXPECT_EQ(stopped.signal, SIGTERM);
    EXPECT_EQ(stopped.out + stopped.err, "");
    // Just the journal: neither a table nor a temporary for one.
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"t.tsv.journal"});
}

TEST(EnsembleTool, AFailedStandardOutputIsAnError) {
    if (geteuid() != 0) GTEST_SKIP() << "not root: no full device can be made";
    test::TempDir dir;
    ASSERT_EQ(mknod(dir.file("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    test::ProcessOptions toFull;
    // Standard output itself is the full device here, not a file named by --out, so the message
    // speaks of standard output and gives no file name.
    toFull.standardOutput = test::ProcessOptions::Output::path;
    toFull.outputPath = dir.file("full");
    const std::string noSpace =
        "qreg-ensemble: write error on standard output: No space left on device\n";
    // Help and the table both go to standard output, and a failure to write either must end in
    // exit status 1. Output is often buffered, so such an error may show only when it is flushed
    // at the end.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, quick}) {
        SCOPED_TRACE(args[0]);
        const test::ProcessResult result =
            test::runProcess(QREG_ENSEMBLE_PATH, "qreg-ensemble", args, dir.path(), toFull);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, noSpace);
        EXPECT_EQ(listing(dir.path()), std::set<std::string>{"full"});
    }
}

TEST(EnsembleTool, ABuildWithoutMpiRefusesToRunAsOneOfSeveralRanks) {
    // The launchers' variables as mpirun -np 15 or srun -n 4 set them: the
    // serial build would run one whole ensemble per rank.
    const std::string refusal =
        "qreg-ensemble: built without MPI (QREG_MPI=OFF): rebuild with Open MPI's development "
        "package installed, or run it without mpirun\n";
    // A size above 1 refuses the run with status 2, and only rank 0 prints, so a job of 15 ranks
    // gives one message and not 15. SLURM_STEP_NUM_TASKS=4 counts as several ranks, while
    // SLURM_NTASKS=4 does not: a batch script sees the latter even when it starts the program
    // once.
    const struct {
        std::vector<std::string> environment;
        int exitStatus;
        std::string err;
    } cases[] = {
        {{"OMPI_COMM_WORLD_SIZE=15", "OMPI_COMM_WORLD_RANK=0"}, 2, refusal},
        {{"OMPI_COMM_WORLD_SIZE=15", "OMPI_COMM_WORLD_RANK=3"}, 2, ""},  // rank 0 says it
        {{"SLURM_STEP_NUM_TASKS=4", "SLURM_PROCID=0"}, 2, refusal},
        {{"PMI_SIZE=2", "PMI_RANK=1"}, 2, ""},
        // One rank, or a batch script's own variables: a plain run.
        {{"OMPI_COMM_WORLD_SIZE=1", "OMPI_COMM_WORLD_RANK=0"}, 0, ""},
        {{"SLURM_NTASKS=4", "SLURM_PROCID=0"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment[0]);
        test::TempDir dir;
        test::ProcessOptions options;
        options.environment = c.environment;
        // The serial build is named explicitly, since QREG_ENSEMBLE_PATH may be a build with MPI,
        // where these variables have another meaning.
        const test::ProcessResult result =
            test::runProcess(QREG_ENSEMBLE_SERIAL_PATH, "qreg-ensemble",
                             with(quick, {"--out", "t.tsv"}), dir.path(), options);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
        // A plain run leaves the table and its journal. A refused one leaves nothing, so the
        // refusal comes before any file is created, on the silent ranks too.
        EXPECT_EQ(listing(dir.path()).size(), c.exitStatus == 0 ? 2u : 0u);
    }
}

}  // namespace
}  // namespace qreg
