// The converter's PNG mode (amp2png) as a real process: raw and text inputs
// give the library's picture of their map, the WIDTH argument and its
// refusals, and the failures of the read and the write.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qreg/core/quantum_register.hpp"
#include "qreg/io/state_files.hpp"
#include "qreg/picture/png_picture.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

const std::string amp2png = QREG_AMP2PNG_PATH;
const std::string samplePath = std::string(QREG_SOURCE_DIR) + "/data/psi.raw";

/// The picture the library draws of reg's map, in-process.
std::string expectedPicture(const QuantumRegister& reg, int width) {
    QuantumRegister map(reg);
    map.toPhaseSpace();
    test::TempDir dir;
    map.writePng(dir.file("expected.png"), width);
    return test::readFile(dir.file("expected.png"));
}

std::string announcement(const char* kind, const std::string& name) {
    return std::string(kind) + "-file being transformed to png-file:\n  ->  " + name + "\n";
}

/// Width and height from the PNG header.
std::pair<int, int> pictureSize(const std::string& png) {
    const auto word = [&](std::size_t at) {
        int value = 0;
        for (std::size_t k = 0; k < 4; ++k)
            value = value * 256 + static_cast<unsigned char>(png[at + k]);
        return value;
    };
    return {word(16), word(20)};
}

/// amp2png with `arguments` in dir, which holds the sample state as psi.raw.
test::ProcessResult runOnSample(const test::TempDir& dir,
                                const std::vector<std::string>& arguments) {
    test::writeFile(dir.file("psi.raw"), test::readFile(samplePath));
    return test::runProcess(amp2png, "amp2png", arguments, dir.path());
}

TEST(Amp2png, RawAndTextInputsGiveThePictureOfTheirMap) {
    const struct {
        const char* kind;
        int qubits;
        int rowQubits;
        const char* argv0;
    } cases[] = {{"raw", 9, 5, "amp2png"},
                 {"raw", 2, 1, "/opt/amp2png/bin/stateconv"},
                 {"txt", 7, 1, "amp2png"},
                 {"txt", 6, 6, "./my-amp2png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.qubits) + " " + c.argv0);
        QuantumRegister reg = test::randomRegister(c.qubits, 90 + c.qubits);
        reg.setRowQubits(c.rowQubits);
        test::TempDir dir;
        const std::string name = std::string("psi.") + c.kind;
        if (std::string(c.kind) == "raw") {
            test::writeRawState(dir.file(name), reg);
        } else {
            test::writeTextState(dir.file(name), reg);
        }
        test::writeFile(dir.file("psi.png"), "an older picture");  // overwritten
        const test::ProcessResult run = test::runProcess(amp2png, c.argv0, {name}, dir.path());
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out, announcement(c.kind, "psi.png"));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(test::readFile(dir.file("psi.png")), expectedPicture(reg, defaultPngWidth));
        EXPECT_FALSE(test::fileExists(dir.file("psi.png.new")));
        EXPECT_FALSE(
            test::fileExists(dir.file(std::string(c.kind) == "raw" ? "psi.txt" : "psi.raw")));
    }
}

// WIDTH is a whole number of pixels from 1 to 32768; anything else is refused
// before the input is read, without an announcement or a picture.
TEST(Amp2png, WidthArgumentSizesThePictureOrIsRefused) {
    test::TempDir dir;
    test::writeFile(dir.file("psi.raw"), test::readFile(samplePath));  // 32 x 32 cells
    const struct {
        const char* width;
        int pictureWidth;
    } accepted[] = {{"320", 322}, {"1", 3}, {"+64", 66}, {" 100", 98}};
    for (const auto& c : accepted) {
        const test::ProcessResult run =
            test::runProcess(amp2png, "amp2png", {"psi.raw", c.width}, dir.path());
        EXPECT_EQ(run.exitStatus, 0) << c.width << run.err;
        const std::pair<int, int> size = pictureSize(test::readFile(dir.file("psi.png")));
        EXPECT_EQ(size.first, c.pictureWidth) << c.width;
        EXPECT_EQ(size.second, c.pictureWidth) << c.width;
    }
    for (const char* width :
         {"abc", "0", "-5", "32769", "12x", "12.5", "", "99999999999999999999"}) {
        test::TempDir empty;
        test::writeFile(empty.file("psi.raw"), test::readFile(samplePath));
        const test::ProcessResult run =
            test::runProcess(amp2png, "amp2png", {"psi.raw", width}, empty.path());
        EXPECT_EQ(run.exitStatus, 1) << width;
        EXPECT_EQ(run.out, "") << width;
        EXPECT_EQ(run.err, "amp2png: cannot convert <psi.raw>: picture width <" +
                               std::string(width) +
                               "> is not a whole number of pixels from 1 to 32768\n");
        EXPECT_FALSE(test::fileExists(empty.file("psi.png"))) << width;
    }
}

// --window ROW0:ROW1,COL0:COL1 draws the map's rows ROW0 .. ROW1-1 and
// columns COL0 .. COL1-1 alone, after WIDTH or without it; a window that is
// not one is refused before the input is read, one outside the map after it
// is read and before the announcement: status 1, no picture.
TEST(Amp2png, WindowDrawsPartOfTheMapOrIsRefused) {
    QuantumRegister map(qubitsForRawFile(samplePath));  // 32 x 32 cells
    map.readRaw(samplePath);
    map.toPhaseSpace();
    const struct {
        std::vector<std::string> arguments;
        GridWindow window;
        int width;
    } drawn[] = {
        {{"psi.raw", "--window", "8:16,0:8"}, {8, 8, 0, 8}, defaultPngWidth},
        {{"psi.raw", "100", "--window", "0:32,5:6"}, {0, 32, 5, 1}, 100},
        {{"psi.raw", "--window", "31:32,0:32", "ignored"}, {31, 1, 0, 32}, defaultPngWidth}};
    for (const auto& c : drawn) {
        SCOPED_TRACE(c.arguments.back());
        test::TempDir dir;
        const test::ProcessResult run = runOnSample(dir, c.arguments);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out, announcement("raw", "psi.png"));
        writePngWindow(map, dir.file("expected.png"), c.width, c.window);
        EXPECT_EQ(test::readFile(dir.file("psi.png")), test::readFile(dir.file("expected.png")));
    }
    const std::string notAWindow =
        "> is not ROW0:ROW1,COL0:COL1 in whole numbers with ROW0 < ROW1 and COL0 < COL1\n";
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } refused[] = {
        {{"psi.raw", "--window"}, "--window needs ROW0:ROW1,COL0:COL1\n"},
        {{"psi.raw", "64", "--window"}, "--window needs ROW0:ROW1,COL0:COL1\n"},
        {{"psi.raw", "--window", "8:8,0:4"}, "window <8:8,0:4" + notAWindow},
        {{"psi.raw", "--window", "0:4"}, "window <0:4" + notAWindow},
        {{"psi.raw", "--window", "0:4,-1:2"}, "window <0:4,-1:2" + notAWindow},
        {{"psi.raw", "--window", "0:4,1:2:3"}, "window <0:4,1:2:3" + notAWindow},
        {{"psi.raw", "--window", " 0:4,1:2"}, "window < 0:4,1:2" + notAWindow},
        {{"psi.raw", "--window", "0:9999999999,1:2"}, "window <0:9999999999,1:2" + notAWindow},
        {{"psi.raw", "--window", "0:33,0:4"},
         "grid window rows 0 .. 32, columns 0 .. 3 reaches outside the grid of 32 rows and 32 "
         "columns\n"},
        {{"absent.raw", "--window", "0:4"}, "window <0:4" + notAWindow},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.arguments.back());
        test::TempDir dir;
        const test::ProcessResult run = runOnSample(dir, c.arguments);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "amp2png: cannot convert <" + c.arguments[0] + ">: " + c.err);
        EXPECT_FALSE(test::fileExists(dir.file("psi.png")));
    }
}

TEST(Amp2png, FailuresHaveTheConvertersMessagesAndLeaveNoPicture) {
    test::TempDir dir;
    test::ProcessResult run = test::runProcess(amp2png, "amp2png", {"absent.raw"}, dir.path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "Input file: <absent.raw> not found!\n");
    run = test::runProcess(amp2png, "amp2png", {"absent.txt"}, dir.path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "Inputfile not found !!\n");
    run = test::runProcess(amp2png, "amp2png", {}, dir.path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "Missing filename!\n");

    // A directory at the picture's name: announced, then refused.
    test::writeFile(dir.file("psi.raw"), test::readFile(samplePath));
    ASSERT_EQ(std::system(("mkdir '" + dir.file("psi.png") + "'").c_str()), 0);
    run = test::runProcess(amp2png, "amp2png", {"psi.raw"}, dir.path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, announcement("raw", "psi.png"));
    EXPECT_EQ(run.err, "amp2png: cannot write <psi.png>: Is a directory\n");

    // A cap on the file size: the write fails in the middle of the picture.
    test::TempDir capped;
    test::writeFile(capped.file("psi.raw"), test::readFile(samplePath));
    run = test::runProcess(amp2png, "amp2png", {"psi.raw", "4096"}, capped.path(), "", 2000);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "amp2png: cannot write <psi.png>: File too large\n");
    EXPECT_FALSE(test::fileExists(capped.file("psi.png")));
}

}  // namespace
}  // namespace qreg
