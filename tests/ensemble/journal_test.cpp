/*
 * Exercises Journal through real files: opening a path writes or checks a four-line header, append
 * adds one tab-separated line of hexadecimal floats per realisation, and reopening turns those
 * lines back into entries. The tests mostly plant bytes, open the journal and then compare the
 * whole file. That separates the repairs it may make (an unfinished header, a last line without
 * its newline) from contents it must refuse and leave as they were. A journal holds its file until
 * it is closed or destroyed, so tests that reopen a path first end the earlier journal's life.
 */
#include "qreg/ensemble/journal.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

const JournalIdentity identity{"study x=1,2 input=random", SeedPair{3u, 4u}, 2};

// Spelled out instead of calling Journal::header, so the format is checked against an independent
// copy. The four lines are 24 + 36 + 10 + 14 = 84 bytes, a size the full-disk test relies on.
std::string head() {
    return "qreg ensemble journal 1\n"
           "experiment study x=1,2 input=random\n"
           "seeds 3 4\n"
           "observables 2\n";
}

// Comparing bytes tells 0.0 from -0.0 and lets a NaN match itself, neither of which == does. The
// size check comes first so that memcmp stays inside both arrays.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

/// The message of the JournalError that opening path raises, or "" (and a
/// test failure) when it opens.
std::string refusal(const std::string& path, const JournalIdentity& who = identity) {
    try {
        Journal journal(path, who);
    } catch (const JournalError& error) {
        return error.what();
    }
    // An empty return also makes the callers' find() miss, so they report their own failure.
    // Exceptions other than JournalError are not caught here and fail the test directly.
    ADD_FAILURE() << "the journal opened";
    return "";
}

class JournalTest : public ::testing::Test {
  protected:
    test::TempDir directory_;
    // Must stay below directory_: members are initialised in order of declaration, and this
    // initialiser calls directory_.
    const std::string path_ = directory_.file("run.journal");
};

TEST_F(JournalTest, HeaderAndLineFormat) {
    EXPECT_EQ(Journal::header(identity), head());
    EXPECT_EQ(Journal::line(17, {0.5, -0.0}), "17\t0x1p-1\t-0x0p+0\n");
    // The index is 2^64 - 1, the largest a 64-bit realisation number can be. The 13 hexadecimal
    // digits of 1/3 carry all 52 fraction bits, which is why reading back loses nothing.
    EXPECT_EQ(Journal::line(18446744073709551615u, {1.0 / 3.0}),
              "18446744073709551615\t0x1.5555555555555p-2\n");
    {
        Journal journal(path_, identity);
        EXPECT_TRUE(journal.entries().empty());
        journal.append(2, {0.75, 1e-300});
        journal.close();
    }
    EXPECT_EQ(test::readFile(path_), head() + "2\t0x1.8p-1\t0x1.56e1fc2f8f359p-997\n");
}

TEST_F(JournalTest, EveryValueReadsBackBitForBit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<double>> rows = {
        {0.0, -0.0},
        {1.0 / 3.0, 0.1},
        {DBL_MIN, 4.9406564584124654e-324},  // smallest normal, smallest subnormal
        {DBL_MAX, -DBL_MAX},
        {HUGE_VAL, -HUGE_VAL},
        {nan, -nan},
        {1.0 - DBL_EPSILON / 2, std::acos(-1.0)},
    };
    {
        Journal journal(path_, identity);
        for (std::size_t k = 0; k < rows.size(); ++k)
            journal.append(k, rows[k]);
        journal.close();
    }
    Journal again(path_, identity);
    ASSERT_EQ(again.entries().size(), rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k)
        EXPECT_TRUE(sameBits(again.entries().at(k), rows[k])) << "row " << k;
}

TEST_F(JournalTest, NewEmptyOrHalfWrittenHeaderGetsTheWholeHeader) {
    for (const std::string& start : {std::string(), head().substr(0, 1), head().substr(0, 30),
                                     head().substr(0, head().size() - 1)}) {
        test::writeFile(path_, start);
        {
            Journal journal(path_, identity);
            EXPECT_TRUE(journal.entries().empty());
        }
        EXPECT_EQ(test::readFile(path_), head()) << "from " << start.size() << " bytes";
    }
}

TEST_F(JournalTest, ForeignHeaderIsRefusedAndLeftUntouched) {
    const struct {
        JournalIdentity other;
        const char* message;
    } cases[] = {
        {{"study x=1,3 input=random", SeedPair{3u, 4u}, 2},
         "belongs to another experiment: line 2 reads 'experiment study x=1,3 input=random', this "
         "run's is 'experiment study x=1,2 input=random'"},
        {{"study x=1,2 input=random", SeedPair{4u, 3u}, 2}, "line 3 reads 'seeds 4 3'"},
        {{"study x=1,2 input=random", SeedPair{3u, 4u}, 1}, "line 4 reads 'observables 1'"},
    };
    for (const auto& c : cases) {
        // The data line after the foreign header stands for results that would be lost if the
        // journal rewrote the file as it does for a half-written header.
        const std::string contents = Journal::header(c.other) + "0\t0x1p+0\n";
        test::writeFile(path_, contents);
        const std::string message = refusal(path_);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_NE(message.find(path_), std::string::npos) << message;
        EXPECT_EQ(test::readFile(path_), contents);
    }
    test::writeFile(path_, "qubits\tfidelity\n8\t0.99\n");
    EXPECT_NE(refusal(path_).find("is not an ensemble journal: line 1 reads 'qubits\tfidelity'"),
              std::string::npos);
    EXPECT_EQ(test::readFile(path_), "qubits\tfidelity\n8\t0.99\n");
}

TEST_F(JournalTest, CutShortLastLineIsDroppedAndTheRunGoesOn) {
    const std::string complete = head() + "0\t0x1p+0\t0x1p+1\n" + "2\t0x1p+2\t0x1p+3\n";
    // None of these tails ends in a newline, and that alone marks them as cut. The third even has
    // an index and two readable values, but 0x1p could have been going to continue.
    for (const char* tail : {"1", "1\t0x1.8p+0", "1\t0x1.8p+0\t0x1p", "\t"}) {
        test::writeFile(path_, complete + tail);
        {
            Journal journal(path_, identity);
            EXPECT_EQ(journal.entries().size(), 2u) << tail;
            EXPECT_EQ(journal.entries().count(1), 0u) << tail;
            // Checked while the journal is open and before append: the fragment has to be gone by
            // then, or the new line would be glued to it.
            EXPECT_EQ(test::readFile(path_), complete) << tail;
            journal.append(1, {1.5, -2.0});
        }
        EXPECT_EQ(test::readFile(path_), complete + "1\t0x1.8p+0\t-0x1p+1\n");
    }
}

TEST_F(JournalTest, DamagedLinesAreRefusedAndLeftUntouched) {
    const std::string good = "0\t0x1p+0\t0x1p+1\n";
    // Number parsers such as strtoull and strtod skip leading blanks, and strtoull takes a minus
    // sign, so those lines need checks of their own. 99999999999999999999 exceeds 2^64 - 1, about
    // 1.8e19.
    const char* damaged[] = {
        "x\t0x1p+0\t0x1p+1",
        "1\t0x1p+0",
        "1\t0x1p+0\t0x1p+1\t0x1p+2",
        "1\t\t0x1p+1",
        "1\t0x1p+0junk\t0x1p+1",
        "-1\t0x1p+0\t0x1p+1",
        " 1\t0x1p+0\t0x1p+1",
        "1\t 0x1p+0\t0x1p+1",
        "",
        "99999999999999999999\t0x1p+0\t0x1p+1",
        "1 0x1p+0 0x1p+1",
        "0\t0x1p+0\t0x1p+2",  // realisation 0 again, other value
    };
    for (const char* line : damaged) {
        for (const bool last : {false, true}) {
            const std::string contents =
                head() + good + line + "\n" + (last ? "" : "3\t0x1p+0\t0x1p+1\n");
            test::writeFile(path_, contents);
            const std::string message = refusal(path_);
            EXPECT_NE(message.find("is damaged: line 6"), std::string::npos)
                << line << ": " << message;
            EXPECT_EQ(test::readFile(path_), contents) << line;
        }
    }
    // The same line twice is harmless.
    test::writeFile(path_, head() + good + good);
    Journal journal(path_, identity);
    EXPECT_EQ(journal.entries().size(), 1u);
}

TEST_F(JournalTest, FullDiskIsAFileErrorAndTheCutLineIsDroppedLater) {
    // In a child process whose files may not grow beyond 200 bytes: the
    // header (84 bytes) and two lines (44 bytes each) fit, the third is cut.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The default action of SIGXFSZ ends the process. With the signal ignored, the write fails
        // with EFBIG instead, which the journal can report.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{200, 200};
        // Every way out of the child is _exit with its own code, so the parent can tell the
        // outcomes apart. _exit runs no destructors, so the child does not destroy the fixture's
        // directory_, which the parent still needs.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
        try {
            Journal journal(path_, identity);
            for (std::uint64_t k = 0; k < 10; ++k)
                journal.append(k, {1.0 / 3.0, 2.0 / 3.0});
            _exit(11);
        } catch (const FileError& error) {
            _exit(std::string(error.what()) == "cannot write <" + path_ + ">: File too large" ? 0
                                                                                              : 12);
        } catch (...) {
            _exit(13);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string written = test::readFile(path_);
    // 84 + 2 * 44 = 172 bytes are complete, so 28 bytes of the third line were written. Reopening
    // removes these 28 again.
    EXPECT_EQ(written.size(), 200u);
    Journal again(path_, identity);
    EXPECT_EQ(again.entries().size(), 2u);
    EXPECT_EQ(test::readFile(path_), head() + Journal::line(0, {1.0 / 3.0, 2.0 / 3.0}) +
                                         Journal::line(1, {1.0 / 3.0, 2.0 / 3.0}));
}

TEST_F(JournalTest, OneRunAtATime) {
    Journal first(path_, identity);
    EXPECT_NE(refusal(path_).find("is in use by another run"), std::string::npos);
    // first stays in scope to the end, so it is close, not the destructor, that lets second open
    // the path.
    first.close();
    Journal second(path_, identity);
    second.close();
    second.close();  // twice: nothing happens
}

TEST_F(JournalTest, RefusedPathsAndIdentities) {
    EXPECT_THROW(Journal(directory_.path(), identity), FileError);  // a directory
    EXPECT_THROW(Journal("/dev/null", identity), FileError);        // a device is never read
    EXPECT_THROW(Journal(directory_.file("missing/run.journal"), identity), FileError);
    EXPECT_THROW(Journal(path_, JournalIdentity{"two\nlines", SeedPair{3u, 4u}, 2}), ArgumentError);
    EXPECT_THROW(Journal(path_, JournalIdentity{"none", SeedPair{3u, 4u}, 0}), ArgumentError);
    // Both bad identities were refused before a file was created. A newline in the experiment text
    // would have split the header's second line in two.
    EXPECT_FALSE(test::fileExists(path_));
    Journal journal(path_, identity);
    EXPECT_THROW(journal.append(0, {1.0}), ArgumentError);
    journal.close();
    // The append with one value for two observables wrote nothing, not even part of a line.
    EXPECT_EQ(test::readFile(path_), head());
}

}  // namespace
}  // namespace qreg
