// qreg-run as a process, in a temporary directory of its own: the counts and
// state files against the library's runQasm from the same seeds, usage
// errors (exit 2), unreadable and unrunnable programs and unwritable outputs
// (exit 1, the file named, nothing printed).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "qreg/circuit/qasm.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/picture/png_picture.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

// The names in args stay relative and are resolved against cwd, the test's own directory. That is
// why the expected messages further down can name bare files such as <missing.qasm>.
test::ProcessResult qregRun(const std::vector<std::string>& args, const std::string& cwd) {
    return test::runProcess(QREG_RUN_PATH, "qreg-run", args, cwd);
}

/// The data file copied into dir under its own name, which is returned.
std::string copyProgram(const test::TempDir& dir, const std::string& name) {
    test::writeFile(dir.file(name),
                    test::readFile(std::string(QREG_TEST_DATA_DIR) + "/qasm/" + name));
    // The bare name serves as an argument for the tool, which runs inside dir; in-process calls
    // need dir.file(name) instead.
    return name;
}

/// The lines qreg-run prints for `shots` shots of the program from `seeds`.
std::string expectedCounts(const std::string& path, int shots, SeedPair seeds) {
    // The seeds are global to this process and must be set before runQasm draws from them. The
    // tool is a separate process and gets the same pair through --seed.
    setSeeds(seeds);
    std::string text;
    // counts is a data member of the temporary result, so binding the loop range to it keeps the
    // whole result alive. An accessor returning a reference would not do that before C++23.
    for (const auto& [bits, count] : runQasm(readQasm(path), shots).counts)
        text += bits + " " + std::to_string(count) + "\n";
    return text;
}

TEST(QregRunTool, PrintsTheCountsOfTheLibrarysRunSortedByBitString) {
    test::TempDir dir;
    struct Case {
        std::string file;
        std::vector<std::string> seedArgs;
        SeedPair seeds;
    };
    // Each seeds pair must repeat what its seedArgs say, since one goes to the library and the
    // other to the tool. The rows cover both spellings, "--seed X" and "--seed=X", and a pair with
    // a single zero, which is accepted although 0,0 is not.
    const std::vector<Case> cases = {
        {"ghz.qasm", {"--seed", "3,4"}, {3, 4}},
        {"teleport.qasm", {"--seed=4294967295,0"}, {4294967295u, 0}},
        {"grover3.qasm", {}, {111111, 1111111}},  // the starting pair by default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = copyProgram(dir, c.file);
        std::vector<std::string> args = {file, "--shots", "300"};
        args.insert(args.end(), c.seedArgs.begin(), c.seedArgs.end());
        const test::ProcessResult result = qregRun(args, dir.path());
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, expectedCounts(dir.file(file), 300, c.seeds));
        const std::vector<std::string> lines = test::lines(result.out);
        EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
    }
    // The teleported bit (leftmost) always reads 0, the others all four ways.
    const test::ProcessResult teleport =
        qregRun({"teleport.qasm", "--shots", "100", "--seed", "1,2"}, dir.path());
    // teleport.qasm is in dir only because the loop above copied it. With the leftmost bit fixed
    // at 0, the two other bits give 2 * 2 = 4 distinct lines; the fixed seed makes the 100 shots
    // repeat exactly.
    EXPECT_EQ(test::lines(teleport.out).size(), 4u);
    for (const std::string& line : test::lines(teleport.out))
        EXPECT_EQ(line.substr(0, 2), "0 ") << line;
}

// The state files hold the state before the final measurements, byte for
// byte as the library writes the state of runQasm.
TEST(QregRunTool, WritesTheStateBeforeTheFinalMeasurements) {
    test::TempDir dir;
    const std::string file = copyProgram(dir, "ghz.qasm");
    // The two spellings count as the same option, so the second one is refused. Hence the loop
    // below starts one run for each file format.
    const test::ProcessResult result =
        qregRun({file, "--state", "ghz.raw", "--state=ghz.txt"}, dir.path());
    EXPECT_EQ(result.exitStatus, 2);  // given twice
    EXPECT_EQ(result.err, "qreg-run: --state is given twice\n");

    // Zero shots ask the library for the state alone, matching the tool's runs below, which pass
    // no --shots.
    const QuantumRegister state = runQasm(readQasm(dir.file(file)), 0).state;
    for (const std::string& name : {std::string("ghz.raw"), std::string("ghz.txt")}) {
        SCOPED_TRACE(name);
        const test::ProcessResult run = qregRun({file, "--state", name}, dir.path());
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out, "");  // no --shots: nothing to count
        // The library's file goes into the same directory, so the prefix keeps it from overwriting
        // the one the tool has just written.
        const std::string expected = dir.file("expected-" + name);
        if (name == "ghz.raw") {
            state.writeRaw(expected);
        } else {
            state.writeText(expected);
        }
        EXPECT_EQ(test::readFile(dir.file(name)), test::readFile(expected));
    }
    // Five qubits give 32 amplitudes, so index 0 is 00000 and index 31 is 11111. A state already
    // collapsed by measurement would have a zero at one of the two.
    QuantumRegister written(5);
    written.readRaw(dir.file("ghz.raw"));
    EXPECT_NE(written.amp[0].im, 0.0);  // both halves of the GHZ state, unmeasured
    EXPECT_NE(written.amp[31].im, 0.0);
}

TEST(QregRunTool, DrawsThePhaseSpacePictureOfTheState) {
    test::TempDir dir;
    const std::string file = copyProgram(dir, "qft_inverse.qasm");
    const test::ProcessResult result =
        qregRun({file, "--png", "map.png", "--shots", "5"}, dir.path());
    // The library linked into this test answers for the tool too, so both must be built with the
    // same PNG setting. Without PNG support the run has to fail with a message, not skip the
    // picture.
    if (!pngPicturesBuilt()) {
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_NE(result.err.find("cannot write <map.png>: PNG support is not built"),
                  std::string::npos);
        return;
    }
    EXPECT_EQ(result.exitStatus, 0);
    // No seed is passed: all five shots must agree on 0110, so the program's outcome does not
    // depend on the draws.
    EXPECT_EQ(result.out, "0110 5\n");
    // These are the eight signature bytes every PNG file starts with. None of them is zero, so
    // comparing with a C string covers all eight.
    EXPECT_EQ(test::readFile(dir.file("map.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST(QregRunTool, BadUsageIsOneLineAndExitTwo) {
    test::TempDir dir;
    const std::string file = copyProgram(dir, "ghz.qasm");
    // Each row pairs the arguments with the message after the "qreg-run: " prefix. The numeric
    // rows sit on the edges: 2147483647 is the largest 32-bit int and 2147483648 is one more, as
    // 4294967296 is one past the largest 32-bit unsigned value. The name ".raw" is refused because
    // nothing stands before the extension.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "missing the program: qreg-run FILE.qasm"},
        {{file, "other.qasm"}, "more than one file: 'other.qasm'"},
        {{file, "--bogus"}, "unknown option '--bogus' (see qreg-run --help)"},
        {{file, "--shots"}, "--shots needs a value"},
        {{file, "--shots", "0"}, "--shots: '0' is not a count from 1 to 2147483647"},
        {{file, "--shots", "2147483648"},
         "--shots: '2147483648' is not a count from 1 to 2147483647"},
        {{file, "--shots", "+5"}, "--shots: '+5' is not a count from 1 to 2147483647"},
        {{file, "--shots", "12x"}, "--shots: '12x' is not a count from 1 to 2147483647"},
        {{file, "--shots="}, "--shots: the value is empty"},
        {{file, "--seed", "5"}, "--seed: '5' is not S1,S2 with integers 0 .. 4294967295"},
        {{file, "--seed", "1,2,3"}, "--seed: '1,2,3' is not S1,S2 with integers 0 .. 4294967295"},
        {{file, "--seed", "1,4294967296"},
         "--seed: '1,4294967296' is not S1,S2 with integers 0 .. 4294967295"},
        {{file, "--seed", "0,0"},
         "--seed: 0,0 is refused: from it the random source gives only zeros"},
        {{file, "--state", "out.dat"}, "--state: 'out.dat' ends neither in .raw nor in .txt"},
        {{file, "--state", ".raw"}, "--state: '.raw' ends neither in .raw nor in .txt"},
        {{file, "--state", "a.txt", "--png", "a.txt"},
         "--state and --png name the same file 'a.txt'"},
        {{file, "--shots", "1", "--shots", "2"}, "--shots is given twice"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        const test::ProcessResult result = qregRun(args, dir.path());
        EXPECT_EQ(result.exitStatus, 2);
        // Comparing the whole of standard error, not a part, also proves that exactly one line is
        // printed.
        EXPECT_EQ(result.err, "qreg-run: " + message + "\n");
        EXPECT_EQ(result.out, "");
    }
    // The row naming a.txt twice must be refused before either output is created.
    EXPECT_FALSE(test::fileExists(dir.file("a.txt")));
}

TEST(QregRunTool, FileErrorsNameTheFileAndExitOne) {
    test::TempDir dir;
    test::writeFile(dir.file("bad.qasm"), "OPENQASM 2.0;\nqreg q[2];\nCX q[0], q[0];\n");
    // This program is valid, so asking for --shots without a creg is the only thing that can fail.
    test::writeFile(dir.file("quiet.qasm"), "OPENQASM 2.0;\nqreg q[2];\nCX q[0], q[1];\n");
    const std::string ghz = copyProgram(dir, "ghz.qasm");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"missing.qasm", "--shots", "10"},
         "qreg-run: cannot read <missing.qasm>: No such file or directory\n"},
        {{"bad.qasm", "--shots", "10"},
         "qreg-run: bad.qasm:3:10: qubit q[0] is given twice; the qubits of one gate call must "
         "differ\n"},
        {{"quiet.qasm", "--shots", "10"},
         "qreg-run: <quiet.qasm> declares no creg: --shots has no bits to count\n"},
        {{ghz, "--shots", "10", "--state", "no/such/dir/s.txt"},
         "qreg-run: cannot write <no/such/dir/s.txt>: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const test::ProcessResult result = qregRun(c.args, dir.path());
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, c.message);
        // In the unwritable-state row the program itself runs, so the counts must be held back
        // until the state file has been written.
        EXPECT_EQ(result.out, "");  // no counts after a failure
    }
}

TEST(QregRunTool, HelpAndVersion) {
    test::TempDir dir;
    const test::ProcessResult help = qregRun({"--help"}, dir.path());
    EXPECT_EQ(help.exitStatus, 0);
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(help.out.rfind("usage: qreg-run FILE.qasm [--shots N] [--seed S1,S2]", 0), 0u);
    EXPECT_NE(help.out.find("Exit status: 0 done, 1 the program"), std::string::npos);
    // x.qasm does not exist in dir: --version has to take effect before the program is read.
    const test::ProcessResult version = qregRun({"x.qasm", "--version"}, dir.path());
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out.rfind("qreg-run (qreg) ", 0), 0u);
}

}  // namespace
}  // namespace qreg
