// Bad input and bad output paths of the converter, each case run as a real
// process under a watchdog in a temporary directory of its own: exit status
// or the signal that ended it, standard output, standard error, and exactly
// what stands in the directory afterwards: every entry with its kind, regular
// files with their permissions and contents, links with their targets (so a
// link that was followed, a file replaced or left partial, or a temporary
// left behind all show). Cases that need file permissions to apply run as
// user nobody when the tests run as root. The SIZE argument is in
// tests/picture/amp2pic_test.cpp; the library's writers on failing paths are
// in tests/core/output_file_test.cpp; conversions interrupted at random
// moments in interrupted_output_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qreg/core/quantum_register.hpp"
#include "qreg/picture/picture_settings.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

// ---- running the converter ------------------------------------------------

using test::fromBits;
using test::toBits;

using test::fileEntry;
using test::newFileMode;

/// What stands at each entry below dir (test::describeEntry).
std::map<std::string, std::string> snapshot(const std::string& dir) {
    return test::describeEntries(dir, true);
}

/// True when some entry below dir is a temporary output (".NAME.qreg-XXXXXX").
bool temporaryPresent(const std::string& dir) {
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->path().filename().string().find(".qreg-") != std::string::npos) return true;
    }
    return false;
}

/// Waits until a temporary output appears below dir while pid runs; false
/// when pid ended first.
bool awaitTemporary(const std::string& dir, pid_t pid) {
    while (test::stillRunning(pid)) {
        if (temporaryPresent(dir)) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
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

Prepare fifo(const std::string& name) {
    return [=](const std::string& dir) {
        if (mkfifo((dir + "/" + name).c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
    };
}

/// A character device node (major, minor) made in the scratch directory;
/// only root may make one (see deviceRows).
Prepare device(const std::string& name, unsigned major, unsigned minor) {
    return [=](const std::string& dir) {
        if (mknod((dir + "/" + name).c_str(), S_IFCHR | 0644, makedev(major, minor)) != 0) {
            throw std::runtime_error("mknod failed");
        }
    };
}

Prepare permissions(const std::string& name, mode_t mode) {
    return [=](const std::string& dir) {
        if (chmod((dir + "/" + name).c_str(), mode) != 0) throw std::runtime_error("chmod");
    };
}

/// The raw file of a register: its memory image.
std::string rawOf(const QuantumRegister& reg) {
    return std::string(reinterpret_cast<const char*>(reg.amp),
                       sizeof(Complex) * static_cast<std::size_t>(reg.size));
}

/// The text state file of a register, one printf per line.
std::string textOf(const QuantumRegister& reg) {
    std::vector<double> parts;
    for (int i = 0; i < reg.size; ++i) {
        parts.push_back(reg.amp[i].re);
        parts.push_back(reg.amp[i].im);
    }
    return stateText(reg.qubits, reg.rowQubits, parts);
}

/// The picture amp2pic draws of reg (as a raw input) at the given size.
std::string pictureOf(const QuantumRegister& reg, double sizeCm = 16.0) {
    QuantumRegister map(reg);
    map.setRowQubits((reg.qubits + 1) / 2);
    map.toPhaseSpace();
    pictureWidthCm = pictureHeightCm = sizeCm;
    test::TempDir dir;
    map.writePicture(dir.file("expected.fig"), 0);
    pictureWidthCm = pictureHeightCm = 16.0;
    return test::readFile(dir.file("expected.fig"));
}

/// reg with every part multiplied by 2^exponent.
QuantumRegister scaled(const QuantumRegister& reg, int exponent) {
    QuantumRegister result(reg);
    for (int i = 0; i < result.size; ++i) {
        result.amp[i] =
            Complex{std::ldexp(reg.amp[i].re, exponent), std::ldexp(reg.amp[i].im, exponent)};
    }
    return result;
}

struct Case {
    std::string label;
    std::vector<Prepare> setup;
    std::string argv0;  // "stateconv" or "amp2pic": also picks the program
    std::vector<std::string> args;
    int exitStatus;
    std::string out;
    std::string err;
    /// Files the run creates (or puts in place of a link), with their exact
    /// contents; a new file has the permissions fopen gives, a replaced
    /// regular file keeps its own.
    std::map<std::string, std::string> created;
    /// Nonzero: a disk that fills up in the middle of the write.
    std::uint64_t fileSizeLimit = 0;

    // Set through with(); everything else as the defaults say.
    test::ProcessOptions options = {};  ///< beyond fileSizeLimit
    int signal = 0;                     ///< the signal that ends the run (exitStatus then -1)
    int interruptWith = 0;              ///< sent as soon as the run's temporary output appears
    /// Arguments of a second run of the same program, started as soon as the
    /// first run's temporary appears; it must end exactly as the first.
    std::vector<std::string> alongside = {};
    /// Files the run creates whose contents may be any one of several.
    std::map<std::string, std::vector<std::string>> createdOneOf = {};
};

/// The rows given when this process may make device nodes (it runs as
/// root); none, with the reason printed, otherwise.
std::vector<Case> deviceRows(std::vector<Case> rows) {
    if (geteuid() == 0) return rows;
    std::printf("not root, so no device nodes: %zu rows left out\n", rows.size());
    return {};
}

/// c with change applied: for the fields that most rows leave alone.
template <typename Change>
Case with(Case c, Change change) {
    change(c);
    return c;
}

void expectEnd(const test::ProcessResult& result, const Case& c) {
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.signal, c.signal);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
}

void runCase(const Case& c) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    for (const Prepare& setup : c.setup)
        setup(dir.path());
    if (c.options.asNobody) {
        test::giveToNobody(dir.path());
        const std::string why = test::whyNobodyCannotRun(dir.path());
        if (!why.empty()) {
            std::printf("left out, as %s: %s\n", why.c_str(), c.label.c_str());
            return;
        }
    }
    const std::map<std::string, std::string> before = snapshot(dir.path());
    std::map<std::string, std::string> expectedAfter = before;
    for (const auto& entry : c.created) {
        struct stat status;
        const bool replacesFile =
            lstat(dir.file(entry.first).c_str(), &status) == 0 && S_ISREG(status.st_mode);
        expectedAfter[entry.first] =
            fileEntry(entry.second, replacesFile ? status.st_mode : newFileMode());
    }

    const std::string program = c.argv0 == "amp2pic" ? QREG_AMP2PIC_PATH : QREG_STATECONV_PATH;
    test::ProcessOptions options = c.options;
    options.fileSizeLimit = c.fileSizeLimit;
    test::ProcessResult second;
    if (c.interruptWith != 0 || !c.alongside.empty()) {
        options.whileRunning = [&](pid_t pid) {
            ASSERT_TRUE(awaitTemporary(dir.path(), pid)) << "the run ended before its output";
            if (c.interruptWith != 0) kill(pid, c.interruptWith);
            if (!c.alongside.empty()) {
                test::ProcessOptions plain = c.options;
                plain.fileSizeLimit = c.fileSizeLimit;
                second = test::runProcess(program, c.argv0, c.alongside, dir.path(), plain);
            }
        };
    }
    const auto result = test::runProcess(program, c.argv0, c.args, dir.path(), options);
    expectEnd(result, c);
    if (!c.alongside.empty()) {
        SCOPED_TRACE("the run alongside");
        expectEnd(second, c);
    }
    std::map<std::string, std::string> after = snapshot(dir.path());
    for (const auto& entry : c.createdOneOf) {
        EXPECT_EQ(after[entry.first].compare(0, 5, "file "), 0) << entry.first;
        const std::string contents = test::readFile(dir.file(entry.first));
        bool known = false;
        for (const std::string& candidate : entry.second)
            known = known || contents == candidate;
        EXPECT_TRUE(known) << entry.first << " is none of the whole outputs (" << contents.size()
                           << " bytes)";
        after.erase(entry.first);
        expectedAfter.erase(entry.first);
    }
    EXPECT_EQ(after, expectedAfter);  // nothing partial, nothing followed, nothing else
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
        // Of a token only the first 4096 characters are looked at: an
        // endless one costs no more memory than a short one.
        {"a 300 MB token (a sparse file of NUL bytes)",
         {sparseFile("x.txt", off_t{300} << 20)},
         "stateconv",
         {"x.txt"},
         1,
         "",
         cannotRead("x.txt", "expected the qubit count of the header, " + token),
         {}},
        {"a 4096-character qubit count",
         {file("x.txt", std::string(4095, '0') + "1 0\n1 0 0 1\n")},
         "stateconv",
         {"x.txt"},
         0,
         announcement(textToRaw, "x.raw"),
         "",
         {{"x.raw", rawBytes({1, 0, 0, 1})}}},
        {"a 4097-character qubit count",
         {file("x.txt", std::string(4096, '0') + "1 0\n1 0 0 1\n")},
         "stateconv",
         {"x.txt"},
         1,
         "",
         cannotRead("x.txt", "expected the qubit count of the header, " + token),
         {}},
        {"a 4098-character amplitude",
         {file("x.txt", "0 0\n0." + std::string(4095, '0') + "1 0\n")},
         "stateconv",
         {"x.txt"},
         1,
         "",
         cannotRead("x.txt", "expected the real part of amplitude 0, " + token),
         {}},
        {"5000 characters glued to the last number are not read",
         {file("x.txt", "0 0\n1 0.5" + std::string(5000, 'x'))},
         "stateconv",
         {"x.txt"},
         0,
         announcement(textToRaw, "x.raw"),
         "",
         {{"x.raw", rawBytes({1.0, 0.5})}}},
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

/// A file in /sys that reports 4096 bytes but holds fewer than one record,
/// or "" when this machine has none of the usual ones.
std::string shortSysFile() {
    for (const char* candidate :
         {"/sys/devices/system/cpu/possible", "/sys/devices/system/cpu/present",
          "/sys/devices/system/cpu/online", "/sys/devices/system/cpu/kernel_max"}) {
        struct stat status;
        if (stat(candidate, &status) == 0 && status.st_size == 4096 &&
            test::readFile(candidate).size() < 16 && access(candidate, R_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

TEST(BadRawInput, ShortReadsAndExtremeMagnitudes) {
    std::vector<Case> cases;
    // 4096 bytes by its size give 8 qubits, but the file ends after the
    // few it holds: refused, or it would give the basis state |0>, which
    // is in no file.
    const std::string sysFile = shortSysFile();
    if (!sysFile.empty()) {
        cases.push_back(
            {"a file in /sys, shorter than its size",
             {link("x.raw", sysFile)},
             "stateconv",
             {"x.raw"},
             1,
             "",
             cannotRead("x.raw", "ended after " + std::to_string(test::readFile(sysFile).size()) +
                                     " of 4096 bytes"),
             {}});
    } else {
        std::printf("no short file in /sys here: that row is left out\n");
    }
    // Probabilities that underflow to 0 or overflow in their sum: the
    // picture is that of the state itself (scaling by a power of two changes
    // no bit of the normalised map).
    const QuantumRegister psi = test::randomRegister(6, 15);
    const std::string picture = pictureOf(psi);
    QuantumRegister tinyText = scaled(psi, -565);
    tinyText.setRowQubits(3);
    cases.push_back({"parts near 1e-170 (2^-565 times a state)",
                     {file("x.raw", rawOf(scaled(psi, -565)))},
                     "amp2pic",
                     {"x.raw"},
                     0,
                     announcement(rawToFig, "x.fig"),
                     "",
                     {{"x.fig", picture}}});
    cases.push_back({"parts near 1e200 (2^664 times a state)",
                     {file("x.raw", rawOf(scaled(psi, 664)))},
                     "amp2pic",
                     {"x.raw"},
                     0,
                     announcement(rawToFig, "x.fig"),
                     "",
                     {{"x.fig", picture}}});
    cases.push_back({"parts near 1e-170 in a text file",
                     {file("x.txt", textOf(tinyText))},
                     "amp2pic",
                     {"x.txt"},
                     0,
                     announcement(textToFig, "x.fig"),
                     "",
                     {{"x.fig", picture}}});
    for (const Case& c : cases)
        runCase(c);
}

TEST(BadInputKind, StreamsAreRefusedBeforeTheyAreOpened) {
    // A FIFO would make the converter wait for a writer (for ever, when
    // none comes), a device may never end, and neither has a size to give
    // a raw file's qubit count. Nothing is opened: the run cannot wait.
    const std::string notAFile = "not a regular file";
    std::vector<Case> cases = {
        {"a FIFO as text input",
         {fifo("x.txt")},
         "stateconv",
         {"x.txt"},
         1,
         "",
         cannotRead("x.txt", notAFile),
         {}},
        {"a FIFO as raw input, picture mode",
         {fifo("x.raw")},
         "amp2pic",
         {"x.raw"},
         1,
         "",
         "amp2pic: cannot read <x.raw>: " + notAFile + "\n",
         {}},
        {"a link to a FIFO as raw input",
         {fifo("pipe"), link("x.raw", "pipe")},
         "stateconv",
         {"x.raw"},
         1,
         "",
         cannotRead("x.raw", notAFile),
         {}},
    };
    for (Case& c : deviceRows({
             {"a zero device as text input (endless)",
              {device("x.txt", 1, 5)},
              "stateconv",
              {"x.txt"},
              1,
              "",
              cannotRead("x.txt", notAFile),
              {}},
             {"a null device as raw input",
              {device("x.raw", 1, 3)},
              "stateconv",
              {"x.raw"},
              1,
              "",
              cannotRead("x.raw", notAFile),
              {}},
         }))
        cases.push_back(std::move(c));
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

TEST(BadOutput, LinksAtTheOutputNameAreReplacedNeverFollowed) {
    const std::string text = stateText(2, 1, twoQubits), raw = rawBytes(twoQubits);
    QuantumRegister state(2);
    std::memcpy(state.amp, raw.data(), raw.size());
    const std::string picture = pictureOf(state);
    const std::string tenQubits = test::readFile(std::string(QREG_SOURCE_DIR) + "/data/psi.raw");
    const Case cases[] = {
        {"text output name a link to a file elsewhere",
         {file("work/x.raw", raw), file("work/x.txt", "kept"), file("elsewhere/x.txt", "target"),
          link("work/x.txt.new", "../elsewhere/x.txt")},
         "stateconv",
         {"work/x.raw"},
         0,
         announcement(rawToText, "work/x.txt.new"),
         "",
         {{"work/x.txt.new", text}}},
        {"raw output name a link to a file elsewhere",
         {file("work/x.txt", text), file("work/x.raw", "kept"), file("elsewhere/x.raw", "target"),
          link("work/x.raw.new", "../elsewhere/x.raw")},
         "stateconv",
         {"work/x.txt"},
         0,
         announcement(textToRaw, "work/x.raw.new"),
         "",
         {{"work/x.raw.new", raw}}},
        {"picture name a link to a file elsewhere",
         {file("work/z.raw", raw), file("elsewhere/z.fig", "target"),
          link("work/z.fig", "../elsewhere/z.fig")},
         "amp2pic",
         {"work/z.raw"},
         0,
         announcement(rawToFig, "work/z.fig"),
         "",
         {{"work/z.fig", picture}}},
        // A dangling link is an existing entry: the text goes to .txt.new.
        {"dangling link at the text name",
         {file("work/x.raw", raw), link("work/x.txt", "../elsewhere/notyet.txt")},
         "stateconv",
         {"work/x.raw"},
         0,
         announcement(rawToText, "work/x.txt.new"),
         "",
         {{"work/x.txt.new", text}}},
        {"dangling link at the picture name",
         {file("work/x.raw", raw), link("work/x.fig", "../elsewhere/notyet.fig")},
         "amp2pic",
         {"work/x.raw"},
         0,
         announcement(rawToFig, "work/x.fig"),
         "",
         {{"work/x.fig", picture}}},
        {"picture name a link to a directory",
         {file("work/x.raw", raw), directory("elsewhere/d"), link("work/x.fig", "../elsewhere/d")},
         "amp2pic",
         {"work/x.raw"},
         0,
         announcement(rawToFig, "work/x.fig"),
         "",
         {{"work/x.fig", picture}}},
        // Devices and FIFOs are streams: written through, never replaced.
        {"picture name a link to /dev/null",
         {file("x.raw", raw), link("x.fig", "/dev/null")},
         "amp2pic",
         {"x.raw"},
         0,
         announcement(rawToFig, "x.fig"),
         "",
         {}},
        {"an old picture is replaced and keeps its permissions",
         {file("x.raw", raw), file("x.fig", "old"), permissions("x.fig", 0600)},
         "amp2pic",
         {"x.raw"},
         0,
         announcement(rawToFig, "x.fig"),
         "",
         {{"x.fig", picture}}},
        // A write that fails: the link and its target stay as they were.
        {"picture cut short, its name a link",
         {file("work/x.raw", tenQubits), file("elsewhere/x.fig", "target"),
          link("work/x.fig", "../elsewhere/x.fig")},
         "amp2pic",
         {"work/x.raw"},
         1,
         announcement(rawToFig, "work/x.fig"),
         "amp2pic: cannot write <work/x.fig>: File too large\n",
         {},
         20000},
        {"text output cut short, its name a dangling link",
         {file("work/x.raw", tenQubits), file("work/x.txt", "kept"),
          link("work/x.txt.new", "../elsewhere/notyet.txt")},
         "stateconv",
         {"work/x.raw"},
         1,
         announcement(rawToText, "work/x.txt.new"),
         "stateconv: cannot write <work/x.txt.new>: File too large\n",
         {},
         20000},
    };
    for (const Case& c : cases)
        runCase(c);
}

Case asNobody(Case c) {
    c.options.asNobody = true;
    return c;
}

TEST(BadOutput, AnyEntryAtTheOutputNameCountsAsExisting) {
    const std::string text = stateText(2, 1, twoQubits), raw = rawBytes(twoQubits);
    const Case cases[] = {
        // Tested without opening it: a FIFO is never waited on.
        {"a FIFO at the text name",
         {file("x.raw", raw), fifo("x.txt")},
         "stateconv",
         {"x.raw"},
         0,
         announcement(rawToText, "x.txt.new"),
         "",
         {{"x.txt.new", text}}},
        {"a FIFO at the raw name",
         {file("x.txt", text), fifo("x.raw")},
         "stateconv",
         {"x.txt"},
         0,
         announcement(textToRaw, "x.raw.new"),
         "",
         {{"x.raw.new", raw}}},
        // Files the user running the converter cannot read still count.
        asNobody({"a text file without read permission (200)",
                  {file("x.raw", raw), file("x.txt", "kept"), permissions("x.txt", 0200)},
                  "stateconv",
                  {"x.raw"},
                  0,
                  announcement(rawToText, "x.txt.new"),
                  "",
                  {{"x.txt.new", text}}}),
        asNobody({"a raw file of mode 000",
                  {file("x.txt", text), file("x.raw", "kept"), permissions("x.raw", 0)},
                  "stateconv",
                  {"x.txt"},
                  0,
                  announcement(textToRaw, "x.raw.new"),
                  "",
                  {{"x.raw.new", raw}}}),
        asNobody({"a text file of mode 000 in a directory without write permission",
                  {file("locked/x.raw", raw), file("locked/x.txt", "kept"),
                   permissions("locked/x.txt", 0), permissions("locked", 0555)},
                  "stateconv",
                  {"locked/x.raw"},
                  1,
                  announcement(rawToText, "locked/x.txt.new"),
                  "stateconv: cannot write <locked/x.txt.new>: Permission denied\n",
                  {}}),
        // A picture its owner made read-only is not replaced.
        asNobody({"a read-only picture",
                  {file("x.raw", raw), file("x.fig", "old"), permissions("x.fig", 0444)},
                  "amp2pic",
                  {"x.raw"},
                  1,
                  announcement(rawToFig, "x.fig"),
                  "amp2pic: cannot write <x.fig>: Permission denied\n",
                  {}}),
    };
    for (const Case& c : cases)
        runCase(c);
}

TEST(BadOutput, SignalsRemoveTheTemporaryAndEndTheRunByTheSignal) {
    // 21 qubits: the text is 109 MB and the picture 190 MB, far more than
    // is written between the temporary's creation and the signal.
    const std::string big = rawOf(test::randomRegister(21, 5));
    const std::string tenQubits = test::readFile(std::string(QREG_SOURCE_DIR) + "/data/psi.raw");
    const auto interrupted = [](int signalNumber) {
        return [signalNumber](Case& c) {
            c.exitStatus = -1;
            c.signal = signalNumber;
            c.interruptWith = signalNumber;
        };
    };
    const auto fileSizeSignal = [](Case& c) {
        c.exitStatus = -1;
        c.signal = SIGXFSZ;
        c.options.fileSizeSignal = true;
    };
    const Case cases[] = {
        with(Case{"SIGINT amid the text",
                  {file("x.raw", big)},
                  "stateconv",
                  {"x.raw"},
                  0,
                  announcement(rawToText, "x.txt"),
                  "",
                  {}},
             interrupted(SIGINT)),
        with(Case{"SIGTERM amid the text",
                  {file("x.raw", big)},
                  "stateconv",
                  {"x.raw"},
                  0,
                  announcement(rawToText, "x.txt"),
                  "",
                  {}},
             interrupted(SIGTERM)),
        with(Case{"SIGHUP amid the text, x.txt taken",
                  {file("x.raw", big), file("x.txt", "kept")},
                  "stateconv",
                  {"x.raw"},
                  0,
                  announcement(rawToText, "x.txt.new"),
                  "",
                  {}},
             interrupted(SIGHUP)),
        with(Case{"SIGTERM amid the picture, over an old one",
                  {file("x.raw", big), file("x.fig", "old")},
                  "amp2pic",
                  {"x.raw"},
                  0,
                  announcement(rawToFig, "x.fig"),
                  "amp2pic: <x.raw> holds 21 qubits: its FIG picture will have 2097152 boxes, "
                  "about 192 MB; amp2png draws the same map as a PNG picture\n",
                  {}},
             interrupted(SIGTERM)),
        with(Case{"file size limit, SIGXFSZ at its default: the text",
                  {file("x.raw", tenQubits)},
                  "stateconv",
                  {"x.raw"},
                  0,
                  announcement(rawToText, "x.txt"),
                  "",
                  {},
                  20000},
             fileSizeSignal),
        with(Case{"file size limit, SIGXFSZ at its default: the picture",
                  {file("x.raw", tenQubits), file("x.fig", "old")},
                  "amp2pic",
                  {"x.raw"},
                  0,
                  announcement(rawToFig, "x.fig"),
                  "",
                  {},
                  20000},
             fileSizeSignal),
    };
    for (const Case& c : cases)
        runCase(c);
}

TEST(BadOutput, RunsAtTheSameTimeEachLeaveAWholeOutput) {
    const QuantumRegister state = test::randomRegister(16, 21);
    const std::string raw = rawOf(state);
    const Case cases[] = {
        // Both see x.txt and both write x.txt.new: one whole text.
        with(Case{"two conversions at once",
                  {file("x.raw", raw), file("x.txt", "kept")},
                  "stateconv",
                  {"x.raw"},
                  0,
                  announcement(rawToText, "x.txt.new"),
                  "",
                  {{"x.txt.new", textOf(state)}}},
             [](Case& c) { c.alongside = {"x.raw"}; }),
        // Two different pictures under one name: exactly one of them.
        with(Case{"two pictures of one state at once, 10 cm and 20 cm",
                  {file("x.raw", raw)},
                  "amp2pic",
                  {"x.raw", "10"},
                  0,
                  announcement(rawToFig, "x.fig"),
                  "",
                  {}},
             [&](Case& c) {
                 c.alongside = {"x.raw", "20"};
                 c.createdOneOf["x.fig"] = {pictureOf(state, 10), pictureOf(state, 20)};
             }),
    };
    for (const Case& c : cases)
        runCase(c);
}

TEST(BadStandardOutput, AFailedStandardOutputIsAnErrorOnStandardError) {
    const std::string raw = rawBytes(twoQubits);
    const double trips = fromBits(0x3ff000000000ffffULL);  // reversed, a not-a-number
    const auto full = [](Case& c) {
        c.options.standardOutput = test::ProcessOptions::Output::fullDevice;
    };
    const auto closedPipe = [](Case& c) {
        c.options.standardOutput = test::ProcessOptions::Output::closedPipe;
    };
    const std::string noSpace = "write error on standard output: No space left on device\n";
    const std::string brokenPipe = "write error on standard output: Broken pipe\n";
    // The announcement is lost, so the run stops before creating the output.
    const Case cases[] = {
        with(Case{"announcement to a full device",
                  {file("x.raw", raw)},
                  "stateconv",
                  {"x.raw"},
                  1,
                  "",
                  "stateconv: " + noSpace,
                  {}},
             full),
        with(Case{"announcement into a closed pipe",
                  {file("x.raw", raw)},
                  "stateconv",
                  {"x.raw"},
                  1,
                  "",
                  "stateconv: " + brokenPipe,
                  {}},
             closedPipe),
        with(Case{"picture announcement into a closed pipe",
                  {file("x.txt", stateText(2, 1, twoQubits))},
                  "amp2pic",
                  {"x.txt"},
                  1,
                  "",
                  "amp2pic: " + brokenPipe,
                  {}},
             closedPipe),
        with(Case{"byte-order line and announcement to a full device",
                  {file("x.raw", rawBytes({trips, 0.0}, true))},
                  "stateconv",
                  {"x.raw"},
                  1,
                  "",
                  "stateconv: " + noSpace,
                  {}},
             full),
        // A fatal text that cannot reach standard output goes to standard
        // error, followed by the reason.
        with(Case{"fatal text to a full device",
                  {},
                  "stateconv",
                  {},
                  1,
                  "",
                  "Missing filename!\nstateconv: " + noSpace,
                  {}},
             full),
        with(Case{"fatal text into a closed pipe",
                  {file("x.raw", "")},
                  "amp2pic",
                  {"x.raw"},
                  1,
                  "",
                  wrongQubits("-2147483648") + "amp2pic: " + brokenPipe,
                  {}},
             closedPipe),
        // Only output that fails counts.
        with(Case{"nothing to print", {file("x.dat", "")}, "stateconv", {"x.dat"}, 0, "", "", {}},
             full),
        with(Case{"a message on standard error only",
                  {file("x.txt", "")},
                  "stateconv",
                  {"x.txt"},
                  1,
                  "",
                  cannotRead("x.txt",
                             "expected the qubit count of the header, found the end of "
                             "the file"),
                  {}},
             full),
    };
    for (const Case& c : cases)
        runCase(c);
}

TEST(BadPermissions, UnreadableInputAndUnwritableDirectory) {
    // Run as nobody when the tests run as root, whom permissions do not stop.
    const std::string text = stateText(2, 1, twoQubits), raw = rawBytes(twoQubits);
    const auto locked = permissions;
    const Case cases[] = {
        asNobody({"raw input without read permission",
                  {file("x.raw", raw), locked("x.raw", 0200)},
                  "stateconv",
                  {"x.raw"},
                  1,
                  "Inputfile for raw-loading not found !!\n",
                  "",
                  {}}),
        asNobody({"text input without read permission",
                  {file("x.txt", text), locked("x.txt", 0200)},
                  "amp2pic",
                  {"x.txt"},
                  1,
                  "Inputfile not found !!\n",
                  "",
                  {}}),
        asNobody({"output directory without write permission",
                  {file("locked/x.raw", raw), locked("locked", 0555)},
                  "stateconv",
                  {"locked/x.raw"},
                  1,
                  announcement(rawToText, "locked/x.txt"),
                  "stateconv: cannot write <locked/x.txt>: Permission denied\n",
                  {}}),
    };
    for (const Case& c : cases)
        runCase(c);
}

}  // namespace
}  // namespace qreg
