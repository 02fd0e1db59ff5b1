// The converter's picture mode (amp2pic) as a real process: raw and text
// inputs, the invocation names, the SIZE argument and its refusals, and the
// pictures as a real FIG tool chain renders them. Failed writes of the
// picture are in tests/tools/bad_input_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qreg/core/quantum_register.hpp"
#include "qreg/picture/internal/fig_format.hpp"
#include "qreg/picture/picture_settings.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

const std::string amp2pic = QREG_AMP2PIC_PATH;

/// The picture the library draws of reg's map at the given size, in-process.
std::string expectedPicture(const QuantumRegister& reg, double sizeCm) {
    QuantumRegister map(reg);
    map.toPhaseSpace();
    pictureWidthCm = pictureHeightCm = sizeCm;
    test::TempDir dir;
    map.writePicture(dir.file("expected.fig"), 0);
    pictureWidthCm = pictureHeightCm = 16.0;
    return test::readFile(dir.file("expected.fig"));
}

std::string announcement(const char* kind, const std::string& figName) {
    return std::string(kind) + "-file being transformed to fig-file:\n  ->  " + figName + "\n";
}

struct Input {
    const char* kind;  ///< "raw" or "txt"
    int qubits;
    int rowQubits;  ///< kept by text inputs only; raw inputs get the default
};

/// Writes reg as the given kind of input under dir and returns its name.
std::string writeInput(const test::TempDir& dir, const Input& input, const QuantumRegister& reg) {
    const std::string name = std::string("psi.") + input.kind;
    if (std::string(input.kind) == "raw") {
        test::writeRawState(dir.file(name), reg);
    } else {
        test::writeTextState(dir.file(name), reg);
    }
    return name;
}

QuantumRegister inputRegister(const Input& input) {
    QuantumRegister reg = test::randomRegister(input.qubits, 40 + input.qubits);
    reg.setRowQubits(std::string(input.kind) == "raw" ? (input.qubits + 1) / 2 : input.rowQubits);
    return reg;
}

TEST(Amp2pic, RawAndTextInputsGiveThePictureOfTheirMap) {
    const std::vector<Input> inputs = {
        {"raw", 0, 0}, {"raw", 1, 0}, {"raw", 2, 0}, {"raw", 9, 0},
        {"txt", 6, 6}, {"txt", 7, 0}, {"txt", 8, 2}, {"txt", 1, 1},
    };
    for (const Input& input : inputs) {
        test::TempDir dir;
        const QuantumRegister reg = inputRegister(input);
        const std::string name = writeInput(dir, input, reg);
        const test::ProcessResult run = test::runProcess(amp2pic, "amp2pic", {name}, dir.path());
        const std::string where = std::string(input.kind) + " " + std::to_string(input.qubits);
        EXPECT_EQ(run.exitStatus, 0) << where << run.err;
        EXPECT_EQ(run.out, announcement(input.kind, "psi.fig")) << where;
        EXPECT_EQ(run.err, "") << where;
        EXPECT_EQ(test::readFile(dir.file("psi.fig")), expectedPicture(reg, 16.0)) << where;
    }
}

// amp2pic as any invocation name containing it (a directory part counts),
// with either kind of input: the picture replaces the conversion, and an
// existing picture is overwritten rather than kept beside a ".fig.new".
TEST(Amp2pic, PictureModeFollowsTheNameAndOverwritesAnOldPicture) {
    const struct {
        std::string argv0;
        Input input;
    } cases[] = {
        {"amp2pic", {"raw", 4, 0}},
        {"/opt/amp2pic/bin/stateconv", {"raw", 4, 0}},
        {"/opt/amp2pic/bin/convert", {"raw", 3, 0}},
        {"./my-amp2pic", {"txt", 4, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv0 + " " + c.input.kind);
        const QuantumRegister reg = inputRegister(c.input);
        test::TempDir dir;
        const std::string name = writeInput(dir, c.input, reg);
        test::writeFile(dir.file("psi.fig"), "an older picture\n");
        const test::ProcessResult run = test::runProcess(amp2pic, c.argv0, {name}, dir.path());
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out, announcement(c.input.kind, "psi.fig"));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(test::readFile(dir.file("psi.fig")), expectedPicture(reg, 16.0));
        EXPECT_FALSE(test::fileExists(dir.file("psi.fig.new")));
        EXPECT_FALSE(test::fileExists(dir.file("psi.txt.new")));
        EXPECT_FALSE(
            test::fileExists(dir.file(std::string(c.input.kind) == "raw" ? "psi.txt" : "psi.raw")));
    }
}

// SIZE is read like "%lf" (leading white space skipped, trailing text
// ignored, no number: the default 16 cm) and sets both picture dimensions:
// the input has 8 rows of 4 columns, so a picture drawn at other settings
// differs. Sizes that cannot be drawn are refused after the announcement and
// leave no picture. The same SIZE given to stateconv has no visible effect.
TEST(Amp2pic, SizeArgumentSetsBothPictureDimensionsOrIsRefused) {
    const std::string notFinite = "is not a finite size";
    const std::string tooLarge =
        "is too large for 4 cells: a cell edge or frame coordinate would exceed 2147483647 FIG "
        "units";
    const struct {
        std::string size;
        double cm;            ///< the size the picture must have
        std::string refusal;  ///< or how the size is refused
    } cases[] = {
        {"", 16.0, ""},
        {"abc", 16.0, ""},
        {"12cm", 12.0, ""},
        {"8.5", 8.5, ""},
        {"  3e1", 30.0, ""},
        {"  7e0", 7.0, ""},
        {"-3", -3.0, ""},  // negative and zero sizes are drawn as given
        {"0", 0.0, ""},
        {"inf", 0.0, "inf cm " + notFinite},
        {"-inf", 0.0, "-inf cm " + notFinite},
        {"nan", 0.0, "nan cm " + notFinite},
        {"1e400", 0.0, "inf cm " + notFinite},
        {"5e6", 0.0, "5e+06 cm " + tooLarge},  // 2.25e9 units, past the largest int
    };
    const Input input{"raw", 5, 0};
    const QuantumRegister reg = inputRegister(input);
    test::TempDir expected;
    reg.writeText(expected.file("psi.txt"));
    for (const auto& c : cases) {
        SCOPED_TRACE("SIZE \"" + c.size + "\"");
        test::TempDir dir;
        const std::string name = writeInput(dir, input, reg);
        const test::ProcessResult run =
            test::runProcess(amp2pic, "amp2pic", {name, c.size}, dir.path());
        EXPECT_EQ(run.out, announcement(input.kind, "psi.fig"));
        if (c.refusal.empty()) {
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(test::readFile(dir.file("psi.fig")), expectedPicture(reg, c.cm));
        } else {
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(run.err,
                      "amp2pic: cannot convert <psi.raw>: picture width " + c.refusal + "\n");
            EXPECT_FALSE(test::fileExists(dir.file("psi.fig")));
        }

        const test::ProcessResult plain =
            test::runProcess(QREG_STATECONV_PATH, "stateconv", {name, c.size}, dir.path());
        EXPECT_EQ(plain.exitStatus, 0);
        EXPECT_EQ(plain.out, "raw-file being transformed to txt-file:\n  ->  psi.txt\n");
        EXPECT_EQ(plain.err, "");
        EXPECT_EQ(test::readFile(dir.file("psi.txt")), test::readFile(expected.file("psi.txt")));
    }
}

// Above 20 qubits amp2pic says on standard error, before the announcement,
// how large the FIG picture will be and that amp2png draws the map too. A
// directory at the picture's name stops the run before the write.
TEST(Amp2pic, LargeMapIsNotedOnStandardErrorAbove20Qubits) {
    for (int qubits : {20, 21}) {
        SCOPED_TRACE(qubits);
        test::TempDir dir;
        QuantumRegister reg(qubits);
        test::writeRawState(dir.file("big.raw"), reg);
        ASSERT_EQ(mkdir(dir.file("big.fig").c_str(), 0700), 0);
        const test::ProcessResult run =
            test::runProcess(amp2pic, "amp2pic", {"big.raw"}, dir.path());
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, announcement("raw", "big.fig"));
        const std::string note =
            qubits > 20 ? "amp2pic: <big.raw> holds 21 qubits: its FIG picture will have 2097152 "
                          "boxes, about 192 MB; amp2png draws the same map as a PNG picture\n"
                        : "";
        EXPECT_EQ(run.err, note + "amp2pic: cannot write <big.fig>: Is a directory\n");
    }
}

TEST(Amp2pic, OversizedRowTransformEndsWithTheWrongQubitMessage) {
    // 23 qubits with rowQubits 0 need a 26-qubit transform register. The text
    // is the shortest a reader accepts: "0 0" for each of the 2^23 amplitudes.
    test::TempDir dir;
    std::string text = "23 0\n";
    text.reserve(text.size() + 4 * (std::size_t{1} << 23));
    for (int i = 0; i < (1 << 23); ++i)
        text += "0 0\n";
    test::writeFile(dir.file("big.txt"), text);
    text.clear();
    text.shrink_to_fit();
    const test::ProcessResult run = test::runProcess(amp2pic, "amp2pic", {"big.txt"}, dir.path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out,
              announcement("txt", "big.fig") + "nbq  =  26   is a wrong qubit-number !!\n");
    EXPECT_FALSE(test::fileExists(dir.file("big.fig")));
}

TEST(Amp2pic, OversizedRowTransformWinsOverAnUndrawableSize) {
    // The map fails before the writer looks at the size: 21 qubits with
    // rowQubits 0 need a 24-qubit transform register, whatever SIZE says.
    test::TempDir dir;
    std::string text = "21 0\n";
    for (int i = 0; i < (1 << 21); ++i)
        text += "0 0\n";
    test::writeFile(dir.file("big.txt"), text);
    for (const char* size : {"inf", "1e9"}) {
        const test::ProcessResult run =
            test::runProcess(amp2pic, "amp2pic", {"big.txt", size}, dir.path());
        EXPECT_EQ(run.exitStatus, 1) << size;
        EXPECT_EQ(run.out,
                  announcement("txt", "big.fig") + "nbq  =  24   is a wrong qubit-number !!\n")
            << size;
        EXPECT_FALSE(test::fileExists(dir.file("big.fig")));
    }
}

// ---- the pictures through a real FIG tool chain ----------------------------

/// Full path of a program found on PATH, or "" when there is none.
std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

/// The colours the boxes of a FIG file use, as #rrggbb from its palette.
std::map<std::string, int> boxColoursOfFig(const std::string& fig) {
    std::map<int, std::string> palette;
    std::map<std::string, int> used;
    std::istringstream lines(fig);
    std::string line;
    while (std::getline(lines, line)) {
        int number = 0;
        char hex[8];
        int colour = 0;
        if (std::sscanf(line.c_str(), "0 %d #%6s", &number, hex) == 2) {
            palette[number] = std::string("#") + hex;
        } else if (std::sscanf(line.c_str(), "2 2 0 0 %d", &colour) == 1) {
            ++used[palette.at(colour)];
        }
    }
    return used;
}

/// The filled rectangles of an SVG, counted by fill colour.
std::map<std::string, int> filledRectanglesOfSvg(const std::string& svg) {
    std::map<std::string, int> fills;
    for (std::size_t at = svg.find("<rect"); at != std::string::npos;
         at = svg.find("<rect", at + 1)) {
        const std::string element = svg.substr(at, svg.find('>', at) - at);
        const std::size_t fill = element.find("fill=\"#");
        if (fill != std::string::npos) ++fills[element.substr(fill + 6, 7)];
    }
    return fills;
}

TEST(Amp2picWithFig2dev, RenderedPicturesShowEveryBoxInItsColour) {
    const std::string fig2dev = findProgram("fig2dev");
    if (fig2dev.empty()) GTEST_SKIP() << "fig2dev not installed: FIG rendering not checked";
    const std::vector<Input> inputs = {
        {"raw", 2, 0}, {"raw", 7, 0}, {"raw", 10, 0}, {"txt", 5, 5}, {"txt", 8, 1}, {"txt", 9, 6},
    };
    for (const Input& input : inputs) {
        test::TempDir dir;
        const std::string name = writeInput(dir, input, inputRegister(input));
        ASSERT_EQ(test::runProcess(amp2pic, "amp2pic", {name}, dir.path()).exitStatus, 0);
        const std::string where = std::string(input.kind) + " " + std::to_string(input.qubits);

        const test::ProcessResult svg =
            test::runProcess(fig2dev, "fig2dev", {"-L", "svg", "psi.fig", "psi.svg"}, dir.path());
        EXPECT_EQ(svg.exitStatus, 0) << where << svg.err;
        EXPECT_EQ(svg.err, "") << where;
        const std::map<std::string, int> expected =
            boxColoursOfFig(test::readFile(dir.file("psi.fig")));
        EXPECT_EQ(filledRectanglesOfSvg(test::readFile(dir.file("psi.svg"))), expected) << where;
        int boxes = 0;
        for (const auto& entry : expected)
            boxes += entry.second;
        EXPECT_EQ(boxes, 1 << input.qubits) << where;

        const test::ProcessResult png =
            test::runProcess(fig2dev, "fig2dev", {"-L", "png", "psi.fig", "psi.png"}, dir.path());
        EXPECT_EQ(png.exitStatus, 0) << where << png.err;
        EXPECT_EQ(png.err, "") << where;
        EXPECT_EQ(test::readFile(dir.file("psi.png")).substr(0, 8), "\x89PNG\r\n\x1a\n") << where;
    }
}

}  // namespace
}  // namespace qreg
