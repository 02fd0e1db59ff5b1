// Bad input and bad output paths of the converter, each case run as a real
// process under a watchdog in a temporary directory of its own: exit status,
// standard output, standard error, and exactly which files exist afterwards
// (with their contents where the run produced one). The SIZE argument is in
// tests/picture/amp2pic_test.cpp; the library's writers on failing paths are
// in tests/core/output_file_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

// ---- running the converter ------------------------------------------------

using test::fromBits;
using test::toBits;

/// Runs program with argv[0] = argv0 in cwd, standard input empty, under the
/// shared watchdog (a hung run exits with -1, which no case expects); a
/// nonzero fileSizeLimit imitates a disk that fills up during the write.
test::ProcessResult runWatched(const std::string& program, const std::string& argv0,
                               const std::vector<std::string>& args, const std::string& cwd,
                               std::uint64_t fileSizeLimit = 0) {
    return test::runProcess(program, argv0, args, cwd, "", fileSizeLimit);
}

/// Every entry below dir, as paths relative to it.
std::set<std::string> listing(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        names.insert(std::filesystem::relative(entry.path(), dir).string());
    }
    return names;
}

// ---- expected file contents -----------------------------------------------

std::string amplitudeLine(double re, double im) {
    char line[64];
    std::snprintf(line, sizeof line, "%25.17le %25.17le\n", re, im);
    return line;
}

/// The text state file of the amplitudes given as re, im, re, im, ...
std::string stateText(int qubits, int rowQubits, const std::vector<double>& parts) {
    std::string text = std::to_string(qubits) + " " + std::to_string(rowQubits) + "\n";
    for (std::size_t k = 0; k + 1 < parts.size(); k += 2)
        text += amplitudeLine(parts[k], parts[k + 1]);
    return text;
}

std::uint64_t reversedBytes(std::uint64_t bits) {
    return __builtin_bswap64(bits);
}

/// Raw image of the parts, little-endian, or in the opposite byte order.
std::string rawBytes(const std::vector<double>& parts, bool bigEndian = false) {
    std::string bytes;
    for (double part : parts) {
        std::uint64_t bits = toBits(part);
        if (bigEndian) bits = reversedBytes(bits);
        for (int b = 0; b < 8; ++b)
            bytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xff));
    }
    return bytes;
}

std::vector<double> reversedParts(const std::vector<double>& parts) {
    std::vector<double> reversed;
    for (double part : parts)
        reversed.push_back(fromBits(reversedBytes(toBits(part))));
    return reversed;
}

std::string announcement(const std::string& firstLine, const std::string& output) {
    return firstLine + "\n  ->  " + output + "\n";
}
const char* const rawToText = "raw-file being transformed to txt-file:";
const char* const textToRaw = "txt-file being transformed to raw-file";
const char* const rawToFig = "raw-file being transformed to fig-file:";
const char* const textToFig = "txt-file being transformed to fig-file:";

std::string wrongQubits(const std::string& count) {
    return "nbq  =  " + count + "   is a wrong qubit-number !!\n";
}

/// A two-qubit state used wherever a good input is needed.
const std::vector<double> twoQubits = {0.5, 0.0, 0.5, 0.0, 0.0, 0.5, 0.0, -0.5};

// ---- the table ------------------------------------------------------------

using Prepare = std::function<void(const std::string& dir)>;

Prepare file(const std::string& name, const std::string& contents) {
    return [=](const std::string& dir) {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
        test::writeFile(dir + "/" + name, contents);
    };
}

Prepare directory(const std::string& name) {
    return [=](const std::string& dir) {
        std::filesystem::create_directories(dir + "/" + name);
        // A long entry name keeps the directory's own size at 16 bytes or
        // more on every file system, so it passes for a raw file by size.
        test::writeFile(dir + "/" + name + "/an-entry-with-a-long-name", "");
    };
}

Prepare link(const std::string& name, const std::string& target) {
    return [=](const std::string& dir) {
        if (symlink(target.c_str(), (dir + "/" + name).c_str()) != 0) {
            throw std::runtime_error("symlink failed");
        }
    };
}

/// A file of the given size that takes no disk space (its bytes read as 0).
Prepare sparseFile(const std::string& name, off_t size) {
    return [=](const std::string& dir) {
        const int fd = open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ftruncate(fd, size) != 0) throw std::runtime_error("ftruncate failed");
        close(fd);
    };
}

struct Case {
    std::string label;
    std::vector<Prepare> setup;
    std::string argv0;  // "stateconv" or "amp2pic": also picks the program
    std::vector<std::string> args;
    int exitStatus;
    std::string out;
    std::string err;
    /// Files the run creates, with their exact contents.
    std::map<std::string, std::string> created;
    std::uint64_t fileSizeLimit = 0;
};

void runCase(const Case& c) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    for (const Prepare& setup : c.setup)
        setup(dir.path());
    std::set<std::string> expectedAfter = listing(dir.path());
    for (const auto& entry : c.created)
        expectedAfter.insert(entry.first);

    const std::string program = c.argv0 == "amp2pic" ? QREG_AMP2PIC_PATH : QREG_STATECONV_PATH;
    const auto result = runWatched(program, c.argv0, c.args, dir.path(), c.fileSizeLimit);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(listing(dir.path()), expectedAfter);  // nothing partial, nothing else
    for (const auto& entry : c.created) {
        EXPECT_EQ(test::readFile(dir.file(entry.first)), entry.second) << entry.first;
    }
}

std::string cannotRead(const std::string& name, const std::string& what) {
    return "stateconv: cannot read <" + name + ">: " + what + "\n";
}

TEST(BadTextInput, EachEndsCleanlyWithItsOwnMessage) {
    const std::string endOfFile = "found the end of the file";
    const std::string token = "found a token that is not a number";
    const Case cases[] = {
        {"empty file",
         {file("x.txt", "")},
         "stateconv",
         {"x.txt"},
         1,
         "",
         cannotRead("x.txt", "expected the qubit count of the header, " + endOfFile),
         {}},
        {"header only",
         {file("x.txt", "3 1\n")},
         "stateconv",
         {"x.txt"},
         1,
         "",
         cannotRead("x.txt", "expected the real part of amplitude 0, " + endOfFile),
         {}},
        {"3 qubits, 7 amplitudes",
         {file("x.txt", "3 1\n" + std::string("1 0\n0 1\n2 2\n3 3\n4 4\n5 5\n6 6\n"))},
         "stateconv",
         {"x.txt"},
         1,
         "",
         cannotRead("x.txt", "expected the real part of amplitude 7, " + endOfFile),
         {}},
        {"word as qubit count",
         {file("x.txt", "three 1\n1 0\n")},
         "stateconv",
         {"x.txt"},
         1,
         "",
         cannotRead("x.txt", "expected the qubit count of the header, " + token),
         {}},
        {"word as row qubits",
         {file("x.txt", "0 row\n1 0\n")},
         "stateconv",
         {"x.txt"},
         1,
         "",
         cannotRead("x.txt", "expected the row qubits of the header, " + token),
         {}},
        {"word amid the amplitudes",
         {file("x.txt", "2 1\n1 0\n0 zero\n0 0\n0 0\n")},
         "stateconv",
         {"x.txt"},
         1,
         "",
         cannotRead("x.txt", "expected the imaginary part of amplitude 1, " + token),
         {}},
        {"binary junk",
         {file("x.txt", std::string("\x7f"
                                    "ELF\0\x01\x02",
                                    7))},
         "stateconv",
         {"x.txt"},
         1,
         "",
         cannotRead("x.txt", "expected the qubit count of the header, " + token),
         {}},
        {"directory named x.txt",
         {directory("x.txt")},
         "stateconv",
         {"x.txt"},
         1,
         "",
         cannotRead("x.txt",
                    "expected the qubit count of the header, found a read error (Is a "
                    "directory)"),
         {}},
        // Header numbers outside the register's range: the fixed fatal text.
        {"qubit count 1e10",
         {file("x.txt", "1e10 0\n1 0\n")},
         "stateconv",
         {"x.txt"},
         1,
         wrongQubits("-2147483648"),
         "",
         {}},
        {"qubit count nan",
         {file("x.txt", "nan 0\n1 0\n")},
         "stateconv",
         {"x.txt"},
         1,
         wrongQubits("-2147483648"),
         "",
         {}},
        {"qubit count inf",
         {file("x.txt", "inf 0\n1 0\n")},
         "stateconv",
         {"x.txt"},
         1,
         wrongQubits("-2147483648"),
         "",
         {}},
        {"qubit count -1.2",
         {file("x.txt", "-1.2 0\n1 0\n")},
         "stateconv",
         {"x.txt"},
         1,
         wrongQubits("-1"),
         "",
         {}},
        {"qubit count 24",
         {file("x.txt", "24 0\n1 0\n")},
         "amp2pic",
         {"x.txt"},
         1,
         wrongQubits("24"),
         "",
         {}},
        // Formatted input takes any white space: tabs and CRLF line ends convert.
        {"tabs and CRLF",
         {file("x.txt", "2\t1\r\n0.5\t0\r\n0.5 0\r\n\t0 0.5\r\n0\t-0.5\r\n")},
         "stateconv",
         {"x.txt"},
         0,
         announcement(textToRaw, "x.raw"),
         "",
         {{"x.raw", rawBytes(twoQubits)}}},
        {"every spelling formatted input takes",
         {file("x.txt", "1 0\n+0.5 -0.0 0x1.8p1 INFINITY\n")},
         "stateconv",
         {"x.txt"},
         0,
         announcement(textToRaw, "x.raw"),
         "",
         {{"x.raw", rawBytes({0.5, -0.0, 3.0, HUGE_VAL})}}},
        {"text after the last amplitude is not read",
         {file("x.txt", "0 0\n1 0 trailing words\n")},
         "stateconv",
         {"x.txt"},
         0,
         announcement(textToRaw, "x.raw"),
         "",
         {{"x.raw", rawBytes({1.0, 0.0})}}},
        {"row qubits nan",
         {file("x.txt", "0 nan\n1 0\n")},
         "stateconv",
         {"x.txt"},
         0,
         announcement(textToRaw, "x.raw"),
         "",
         {{"x.raw", rawBytes({1.0, 0.0})}}},
        // 21 qubits with rowQubits 0: the map needs 24 qubits, after the
        // announcement; numbers as short as "0 0 " keep the file at 8 MiB.
        {"map beyond 23 qubits",
         {file(
             "x.txt", "21 0\n1 0 " +
                          [] {
                              std::string zeros;
                              for (int i = 1; i < (1 << 21); ++i)
                                  zeros += "0 0 ";
                              return zeros;
                          }())},
         "amp2pic",
         {"x.txt"},
         1,
         announcement(textToFig, "x.fig") + wrongQubits("24"),
         "",
         {}},
    };
    for (const Case& c : cases)
        runCase(c);
}

TEST(BadRawInput, SizesByteOrderAndPayloads) {
    // 1 + 0xffff ulp: its bytes in the opposite order read as a not-a-number.
    const double trips = fromBits(0x3ff000000000ffffULL);
    const std::vector<double> tripping = {trips, 0.0, 0.5, -0.25, 0.0, 0.0, 1e-300, 7.0};
    const double payloadNan = fromBits(0x7ff8000000000005ULL);
    const std::vector<double> withNan = {1.0, payloadNan, 0.0, 2.0};
    // Five sixths of 2^24 records, plus one: the first size given 24 qubits.
    const off_t firstOf24Qubits = (std::int64_t{1} << 24) * 16 * 5 / 6 + 16;
    const Case cases[] = {
        {"0 bytes",
         {file("x.raw", "")},
         "stateconv",
         {"x.raw"},
         1,
         wrongQubits("-2147483648"),
         "",
         {}},
        {"15 bytes",
         {file("x.raw", std::string(15, '\x3f'))},
         "amp2pic",
         {"x.raw"},
         1,
         wrongQubits("-2147483648"),
         "",
         {}},
        {"17 bytes: one record, the trailing byte unread",
         {file("x.raw", rawBytes({0.25, -4.0}) + "\x01")},
         "stateconv",
         {"x.raw"},
         0,
         announcement(rawToText, "x.txt"),
         "",
         {{"x.txt", stateText(0, 0, {0.25, -4.0})}}},
        {"80 bytes: 2 qubits, the fifth record unread",
         {file("x.raw", rawBytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}))},
         "stateconv",
         {"x.raw"},
         0,
         announcement(rawToText, "x.txt"),
         "",
         {{"x.txt", stateText(2, 1, {1, 2, 3, 4, 5, 6, 7, 8})}}},
        {"first size of 24 qubits (sparse)",
         {sparseFile("x.raw", firstOf24Qubits)},
         "stateconv",
         {"x.raw"},
         1,
         wrongQubits("24"),
         "",
         {}},
        {"directory named x.raw",
         {directory("x.raw")},
         "stateconv",
         {"x.raw"},
         1,
         "",
         cannotRead("x.raw", "Is a directory"),
         {}},
        {"directory named x.raw, picture mode",
         {directory("x.raw")},
         "amp2pic",
         {"x.raw"},
         1,
         "",
         "amp2pic: cannot read <x.raw>: Is a directory\n",
         {}},
        // The opposite byte order is repaired only when a part reads as a
        // not-a-number; otherwise the numbers are taken as they read.
        {"big-endian, nothing reads as nan",
         {file("x.raw", rawBytes(twoQubits, true))},
         "stateconv",
         {"x.raw"},
         0,
         announcement(rawToText, "x.txt"),
         "",
         {{"x.txt", stateText(2, 1, reversedParts(twoQubits))}}},
        {"big-endian, one part reads as nan",
         {file("x.raw", rawBytes(tripping, true))},
         "stateconv",
         {"x.raw"},
         0,
         "Converting to Little-Endian format.\n" + announcement(rawToText, "x.txt"),
         "",
         {{"x.txt", stateText(2, 1, tripping)}}},
        {"little-endian with a nan payload",
         {file("x.raw", rawBytes(withNan))},
         "stateconv",
         {"x.raw"},
         0,
         "Converting to Little-Endian format.\n" + announcement(rawToText, "x.txt"),
         "",
         {{"x.txt", stateText(1, 1, reversedParts(withNan))}}},
    };
    for (const Case& c : cases)
        runCase(c);
}

TEST(BadNames, OddNamesConvertAndMissingOnesAreReported) {
    const std::string text = stateText(2, 1, twoQubits), raw = rawBytes(twoQubits);
    // 300 characters: a path through a directory, as no single name may
    // be longer than 255 bytes.
    const std::string longStem = std::string(150, 'd') + "/" + std::string(145, 'e');
    const std::string longMissing = std::string(296, 'm');
    const struct {
        std::string stem;
        bool fromRaw;
    } names[] = {
        {" spaced name ", true}, {"it's \"q\"", false},       {"-x", true},     {"--help", false},
        {"\xff\xfe\x01", true},  {"zustand-\xc3\xa4", false}, {longStem, true}, {longStem, false},
    };
    std::vector<Case> cases;
    for (const auto& n : names) {
        const std::string in = n.stem + (n.fromRaw ? ".raw" : ".txt");
        const std::string out = n.stem + (n.fromRaw ? ".txt" : ".raw");
        cases.push_back({in,
                         {file(in, n.fromRaw ? raw : text)},
                         "stateconv",
                         {in},
                         0,
                         announcement(n.fromRaw ? rawToText : textToRaw, out),
                         "",
                         {{out, n.fromRaw ? text : raw}}});
    }
    cases.push_back({"300 characters, missing raw",
                     {},
                     "stateconv",
                     {longMissing + ".raw"},
                     1,
                     "Input file: <" + longMissing + ".raw> not found!\n",
                     "",
                     {}});
    cases.push_back({"300 characters, missing text",
                     {},
                     "amp2pic",
                     {longMissing + ".txt"},
                     1,
                     "Inputfile not found !!\n",
                     "",
                     {}});
    for (const Case& c : cases)
        runCase(c);
}

TEST(BadOutput, FailedWritesAreReportedAndLeaveNoPartialFile) {
    const std::string text = stateText(2, 1, twoQubits), raw = rawBytes(twoQubits);
    const std::string tenQubits = test::readFile(std::string(QREG_SOURCE_DIR) + "/data/psi.raw");
    const Case cases[] = {
        {"both text names are directories",
         {file("x.raw", raw), directory("x.txt"), directory("x.txt.new")},
         "stateconv",
         {"x.raw"},
         1,
         announcement(rawToText, "x.txt.new"),
         "stateconv: cannot write <x.txt.new>: Is a directory\n",
         {}},
        {"picture name is a directory",
         {file("x.raw", raw), directory("x.fig")},
         "amp2pic",
         {"x.raw"},
         1,
         announcement(rawToFig, "x.fig"),
         "amp2pic: cannot write <x.fig>: Is a directory\n",
         {}},
        // A full disk: the links stay, nothing else appears.
        {"text output linked to /dev/full",
         {file("x.raw", raw), file("x.txt", "kept"), link("x.txt.new", "/dev/full")},
         "stateconv",
         {"x.raw"},
         1,
         announcement(rawToText, "x.txt.new"),
         "stateconv: cannot write <x.txt.new>: No space left on device\n",
         {}},
        {"raw output linked to /dev/full",
         {file("x.txt", text), file("x.raw", "kept"), link("x.raw.new", "/dev/full")},
         "stateconv",
         {"x.txt"},
         1,
         announcement(textToRaw, "x.raw.new"),
         "stateconv: cannot write <x.raw.new>: No space left on device\n",
         {}},
        {"picture linked to /dev/full",
         {file("x.txt", text), link("x.fig", "/dev/full")},
         "amp2pic",
         {"x.txt"},
         1,
         announcement(textToFig, "x.fig"),
         "amp2pic: cannot write <x.fig>: No space left on device\n",
         {}},
        // The disk fills up in the middle of a regular file: it is removed.
        {"text output cut short",
         {file("x.raw", tenQubits)},
         "stateconv",
         {"x.raw"},
         1,
         announcement(rawToText, "x.txt"),
         "stateconv: cannot write <x.txt>: File too large\n",
         {},
         20000},
        {"raw output cut short",
         {file("x.txt", stateText(4, 2, std::vector<double>(32, 0.125)))},
         "stateconv",
         {"x.txt"},
         1,
         announcement(textToRaw, "x.raw"),
         "stateconv: cannot write <x.raw>: File too large\n",
         {},
         100},
        {"picture cut short",
         {file("x.raw", tenQubits)},
         "amp2pic",
         {"x.raw"},
         1,
         announcement(rawToFig, "x.fig"),
         "amp2pic: cannot write <x.fig>: File too large\n",
         {},
         20000},
    };
    for (const Case& c : cases)
        runCase(c);
}

TEST(BadPermissions, UnreadableInputAndUnwritableDirectory) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "running as root, whom file permissions do not stop; the unwritable "
                        "output is covered by the directory and /dev/full cases";
    }
    const std::string text = stateText(2, 1, twoQubits), raw = rawBytes(twoQubits);
    const auto locked = [](const std::string& name, mode_t mode) -> Prepare {
        return [=](const std::string& dir) {
            if (chmod((dir + "/" + name).c_str(), mode) != 0) throw std::runtime_error("chmod");
        };
    };
    const Case cases[] = {
        {"raw input without read permission",
         {file("x.raw", raw), locked("x.raw", 0200)},
         "stateconv",
         {"x.raw"},
         1,
         "Inputfile for raw-loading not found !!\n",
         "",
         {}},
        {"text input without read permission",
         {file("x.txt", text), locked("x.txt", 0200)},
         "amp2pic",
         {"x.txt"},
         1,
         "Inputfile not found !!\n",
         "",
         {}},
        {"output directory without write permission",
         {file("locked/x.raw", raw), locked("locked", 0555)},
         "stateconv",
         {"locked/x.raw"},
         1,
         announcement(rawToText, "locked/x.txt"),
         "stateconv: cannot write <locked/x.txt>: Permission denied\n",
         {}},
    };
    for (const Case& c : cases)
        runCase(c);
}

}  // namespace
}  // namespace qreg
