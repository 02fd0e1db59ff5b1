/*
 * Checks the FIG picture writer from its parts up to whole files. The palette, colour scale, cell
 * geometry and decimal formatter are called directly, with palette size, contrast root and
 * dimensions passed as arguments, so those tests depend on no shared state. The tests built on the
 * fixture go through QuantumRegister::writePicture, which takes those values from process-wide
 * settings; they set what they need before the call and rely on the reset afterwards. Whole files
 * are compared as bytes, once with a literal text and otherwise with the output of a plain
 * reference writer.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "qreg/core/error.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/picture/internal/fig_format.hpp"
#include "qreg/picture/picture_settings.hpp"
#include "tests/reference/picture/plain_picture.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

// Gives two lower-case hex digits per channel, the same form as the colour lines of the expected
// file below, so {0, 40, 252} becomes "#0028fc".
std::string hexColour(const detail::PaletteColour& colour) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

/// Puts the picture settings back to their defaults after each test, since
/// they are process-wide.
class PictureSettingsTest : public ::testing::Test {
  protected:
    // Runs after a failed assertion too, so a test that stops halfway cannot pass its sizes or
    // palette on to the next one. A setting that a new test changes has to be reset here as well.
    void TearDown() override {
        paletteSize = 21;
        pictureWidthCm = 16.0;
        pictureHeightCm = 16.0;
        contrastRoot = 4;
    }
};

/// A register of n qubits whose probabilities are the given values.
QuantumRegister withProbabilities(int n, int rowQubits, const std::vector<double>& probabilities) {
    // The amplitudes are real square roots, so squaring them gives the probabilities back up to
    // rounding. The index is unchecked: the vector must hold at least 2^n values.
    QuantumRegister reg(n);
    reg.setRowQubits(rowQubits);
    for (int i = 0; i < reg.size; ++i)
        reg.amp[i] = Complex{std::sqrt(probabilities[i]), 0.0};
    return reg;
}

// Entry 10 of the 21 is pure green: ten steps lead up to it from blue and ten lead on to red.
// Entry k carries colour number 32 + k, the number the cells refer to.
TEST(FigPalette, DefaultPaletteRunsFromBlueThroughGreenToRed) {
    const std::vector<std::string> expected = {
        "#0000ff", "#0028fc", "#004ff3", "#0074e4", "#0096cf", "#00b5b5", "#00cf96",
        "#00e474", "#00f34f", "#00fc28", "#00ff00", "#28fc00", "#4ff300", "#74e400",
        "#96cf00", "#b5b500", "#cf9600", "#e47400", "#f34f00", "#fc2800", "#ff0000"};
    const std::vector<detail::PaletteColour> palette = detail::paletteColours(21);
    ASSERT_EQ(palette.size(), expected.size());
    for (std::size_t k = 0; k < palette.size(); ++k) {
        EXPECT_EQ(palette[k].number, 32 + static_cast<int>(k));
        EXPECT_EQ(hexColour(palette[k]), expected[k]) << "colour " << 32 + k;
    }
}

// Both angles put one channel at 255 * 0.5 = 127.5, where the last bit of the angle decides
// between 7f and 80. Entry 7 has the angle 7 * pi / 42 = pi/6, and entry 21 + 14 is step 14 of the
// second half, 14 * pi / 42 = pi/3.
TEST(FigPalette, AngleIsEvaluatedAsIPiOverTwoH) {
    // With 42 steps (h = 21) the angles pi/6 and pi/3 occur; i*(pi/(2h)) would
    // round differently and give #0080dd and #dd7f00.
    const std::vector<detail::PaletteColour> palette = detail::paletteColours(42);
    ASSERT_EQ(palette.size(), 43u);
    EXPECT_EQ(hexColour(palette[7]), "#007fdd");
    EXPECT_EQ(hexColour(palette[21 + 14]), "#dd8000");
    // An even size defines one colour more than it has steps.
    EXPECT_EQ(palette.back().number, 32 + 42);
}

// The step is the fourth root of p / pmax times 21, cut to a whole number. For 0.3 of 0.4 that is
// 0.75^(1/4) * 21 = 19.5, so step 19 and colour 51. The largest probability would land on step 21,
// one past the end; it must come out as step 20, colour 52.
TEST(FigColours, ProbabilitiesGiveTheirPaletteSteps) {
    struct Case {
        std::vector<double> probabilities;
        std::vector<int> colours;
    };
    const std::vector<Case> cases = {
        {{0.4, 0.3, 0.2, 0.1}, {52, 51, 49, 46}},
        {{1, 0, 0, 0}, {52, 32, 32, 32}},
        {{0.25, 0.25, 0.25, 0.25}, {52, 52, 52, 52}},
        // (10/21)^4 of the largest stays below green because of 1.00000001.
        {{1, std::pow(10.0 / 21, 4), 0, 0}, {52, 41, 32, 32}},
        // All zero (0/0) and a NaN probability fall back to the first colour.
        {{0, 0, 0, 0}, {32, 32, 32, 32}},
        {{1, std::nan(""), 0.5, 0}, {52, 32, 49, 32}},
        // A subnormal maximum: the factor rounds away, the top is clamped.
        {{1e-320, 1e-320, 0, 0}, {52, 52, 32, 32}},
    };
    for (const Case& c : cases) {
        double pmax = 0;
        for (double p : c.probabilities) {
            // A NaN never compares greater, so it cannot become the maximum, and an all-zero list
            // leaves pmax at 0, which gives the 0/0 case.
            if (p > pmax) pmax = p;
        }
        const detail::ColourScale scale(pmax, 21, 4);
        for (std::size_t i = 0; i < c.probabilities.size(); ++i) {
            EXPECT_EQ(scale.colourNumber(c.probabilities[i]), c.colours[i])
                << "p = " << c.probabilities[i] << " of pmax " << pmax;
        }
    }
}

TEST(FigColours, EachStepStartsAtItsFourthPowerThreshold) {
    // Colour 32 + k is reached from p / pmax = (k/21)^4 * 1.00000001 on.
    const detail::ColourScale scale(1.0, 21, 4);
    // The margin of 1e-9 is smaller than the 1e-8 in the factor 1.00000001. A scale without that
    // factor would therefore already give 32 + k just below the threshold and fail the second
    // check.
    for (int k = 1; k < 21; ++k) {
        const double threshold = std::pow(k / 21.0, 4) * 1.00000001;
        EXPECT_EQ(scale.colourNumber(threshold * (1 + 1e-9)), 32 + k) << k;
        EXPECT_EQ(scale.colourNumber(threshold * (1 - 1e-9)), 31 + k) << k;
    }
}

TEST(FigColours, ShortcutAgreesWithPowEverywhere) {
    // The writer takes square roots instead of pow for the usual roots; the
    // colour must come out as pow gives it, also right at every step's edge.
    std::mt19937 engine(3);
    // The engine has a fixed seed, so a mismatch shows up again with the same values on the next
    // run.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int root : {1, 2, 3, 4}) {
        for (double pmax : {1.0, 0.37, 1e-300, 4.9e-322, 3.0e300}) {
            for (int palette : {21, 2, 512}) {
                const detail::ColourScale scale(pmax, palette, root);
                std::vector<double> probabilities = {0.0, pmax, std::nan(""), 1e-320, 1.0 / 0.0};
                for (int k = 0; k < 2000; ++k)
                    probabilities.push_back(pmax * unit(engine));
                for (int k = 1; k <= palette; ++k) {
                    // The edge of step k: p = (k / palette)^root * 1.00000001 * pmax.
                    double edge =
                        std::pow(static_cast<double>(k) / palette, root) * 1.00000001 * pmax;
                    // Steps three representable values down from the edge; the loop after it then
                    // tries six neighbours in a row, from three below the edge to two above. With
                    // the last k the edge lies just above pmax itself, so the top of the scale is
                    // covered too.
                    for (int ulps = 0; ulps < 3; ++ulps)
                        edge = std::nextafter(edge, 0.0);
                    for (int ulps = 0; ulps < 6; ++ulps) {
                        probabilities.push_back(edge);
                        edge = std::nextafter(edge, 1e308);
                    }
                }
                for (double p : probabilities) {
                    // An assertion that stops the test, because one wrong step edge could
                    // otherwise report a failure for a great many values.
                    ASSERT_EQ(scale.colourNumber(p), scale.exactColourNumber(p))
                        << "p = " << p << ", pmax " << pmax << ", root " << root << ", palette "
                        << palette;
                }
            }
        }
    }
}

TEST(FigColours, PaletteSizeMustFitTheUserColours) {
    for (int palette : {0, -3, 513}) {
        EXPECT_THROW(detail::ColourScale(1.0, palette, 4), ArgumentError) << palette;
    }
    // The largest probability gets the last step, 32 + palette - 1. With 512 steps that is 543,
    // the highest user colour number in the FIG format; with a single step it is 32.
    EXPECT_EQ(detail::ColourScale(1.0, 512, 4).colourNumber(1.0), 543);
    EXPECT_EQ(detail::ColourScale(1.0, 1, 4).colourNumber(1.0), 32);
}

TEST_F(PictureSettingsTest, TwoQubitPictureIsByteExact) {
    const QuantumRegister reg = withProbabilities(2, 1, {0.4, 0.3, 0.2, 0.1});
    test::TempDir dir;
    const std::string path = dir.file("psi.fig");
    reg.writePicture(path, 1);
    // Cell size 1 makes cells of 25 units and a frame of 50. The y axis of FIG points down and row
    // 0 is drawn at the bottom: amplitude 0 (colour 52) covers y 25 to 50, amplitude 2 (colour 49)
    // y 0 to 25. The frame has depth 40 and the cells 50, so the frame lies in front of them.
    const std::string expected =
        "#FIG 3.2\nPortrait\nCenter\nMetric\nLetter\n100.00\nSingle\n-2\n1200 2\n"
        "0 32 #0000ff\n0 33 #0028fc\n0 34 #004ff3\n0 35 #0074e4\n0 36 #0096cf\n"
        "0 37 #00b5b5\n0 38 #00cf96\n0 39 #00e474\n0 40 #00f34f\n0 41 #00fc28\n"
        "0 42 #00ff00\n0 43 #28fc00\n0 44 #4ff300\n0 45 #74e400\n0 46 #96cf00\n"
        "0 47 #b5b500\n0 48 #cf9600\n0 49 #e47400\n0 50 #f34f00\n0 51 #fc2800\n"
        "0 52 #ff0000\n"
        "2 2 0 2 0 7 40 0 -1 0.000 0 0 -1 0 0 5\n"
        "\t 0 0 50 0 50 50 0 50 0 0\n"
        "2 2 0 0 52 52 50 0 20 0.000 0 0 -1 0 0 5\n"
        "\t 0 25 25 25 25 50 0 50 0 25\n"
        "2 2 0 0 51 51 50 0 20 0.000 0 0 -1 0 0 5\n"
        "\t 25 25 50 25 50 50 25 50 25 25\n"
        "2 2 0 0 49 49 50 0 20 0.000 0 0 -1 0 0 5\n"
        "\t 0 0 25 0 25 25 0 25 0 0\n"
        "2 2 0 0 46 46 50 0 20 0.000 0 0 -1 0 0 5\n"
        "\t 25 0 50 0 50 25 25 25 25 0\n";
    EXPECT_EQ(test::readFile(path), expected);
}

// There are 2^(qubits - rowQubits) columns and 2^rowQubits rows. The frame is a whole number of
// rounded cells, so it can differ from the requested size: 64 columns of 113 units make 7232, not
// 16 * 450 = 7200.
TEST(FigGeometry, CellSizeRule) {
    struct Case {
        int qubits, rowQubits, cellSize;
        double cm;
        int cellWidth, cellHeight;
    };
    const std::vector<Case> cases = {
        {2, 1, 1, 16.0, 25, 25},      // fixed cells of 25 units
        {2, 1, 2, 3.0, 50, 50},       // whatever the settings
        {2, 1, 0, 16.0, 3600, 3600},  // 16 * 450 / 2 + 0.5
        {10, 4, 0, 16.0, 113, 450},   // 64 columns: a half rounded up
        {8, 1, -5, 16.0, 56, 3600},   // 128 columns; any cellSize below 1
        {15, 1, 0, 16.0, 0, 3600},    // 2^14 columns: edge 0
        {23, 10, 0, 16.0, 1, 7},      // 8192 columns, 1024 rows
        {2, 1, 0, -3.0, -674, -674},  // trunc(-675 + 0.5) toward zero
        {2, 1, 0, 0.0, 0, 0},         // zero size: cells of edge 0
        {0, 0, 0, 16.0, 7200, 7200},  // one cell
        {3, 3, 0, 8.5, 3825, 478},    // 8.5 cm over 1 column and 8 rows
    };
    for (const Case& c : cases) {
        const detail::PictureGeometry grid =
            detail::pictureGeometry(c.qubits, c.rowQubits, c.cellSize, c.cm, c.cm);
        EXPECT_EQ(grid.cellWidth, c.cellWidth) << c.qubits << "/" << c.rowQubits << " " << c.cm;
        EXPECT_EQ(grid.cellHeight, c.cellHeight) << c.qubits << "/" << c.rowQubits << " " << c.cm;
        EXPECT_EQ(grid.frameWidth, c.cellWidth * grid.columns);
        EXPECT_EQ(grid.frameHeight, c.cellHeight * grid.rows);
    }
}

TEST(FigGeometry, SizesBeyondTheCoordinateRangeAreRefused) {
    struct Case {
        int qubits, rowQubits, cellSize;
        double widthCm, heightCm;
        // Text the error message must contain, so that the refusal names the size that caused it.
        std::string named;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {2, 1, 0, inf, 16, "inf cm"},
        {2, 1, 0, 16, std::nan(""), "nan cm"},
        {2, 1, 0, -inf, 16, "-inf cm"},
        {0, 0, 0, 5e6, 16, "5e+06 cm"},  // 2.25e9 units for one column
        {2, 1, 0, 16, -1e7, "-1e+07 cm"},
        {4, 2, INT_MAX, 16, 16, "cell size 2147483647"},
        {23, 0, 100000, 16, 16, "cell size 100000"},  // 2.5e6 * 2^23 columns
    };
    for (const Case& c : cases) {
        try {
            detail::pictureGeometry(c.qubits, c.rowQubits, c.cellSize, c.widthCm, c.heightCm);
            ADD_FAILURE() << "accepted " << c.named;
        } catch (const ArgumentError& error) {
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
        }
    }
    // Just inside the range: the largest edge whose frame still fits.
    EXPECT_EQ(detail::pictureGeometry(0, 0, 0, 4772185.0, 16).frameWidth, 2147483250);
    // Four columns of 21474836 * 25 units make a frame of 2147483600, again just below INT_MAX.
    EXPECT_EQ(detail::pictureGeometry(4, 2, INT_MAX / 100, 16, 16).cellWidth, INT_MAX / 100 * 25);
}

TEST_F(PictureSettingsTest, RefusedSizeLeavesAnExistingFileAlone) {
    test::TempDir dir;
    const std::string path = dir.file("psi.fig");
    test::writeFile(path, "old picture\n");
    pictureWidthCm = std::numeric_limits<double>::infinity();
    const QuantumRegister reg(4);
    // Cell size 0 makes the writer use the settings; a fixed cell size would ignore the infinite
    // width. The size has to be refused before the file is opened for writing, or the old picture
    // would be lost.
    EXPECT_THROW(reg.writePicture(path, 0), ArgumentError);
    EXPECT_EQ(test::readFile(path), "old picture\n");
}

TEST_F(PictureSettingsTest, MatchesOneFprintfPerRecord) {
    // 15 qubits are a few megabytes of text, so the writer's chunked buffer
    // is crossed many times; every setting path is compared byte for byte.
    struct Case {
        int qubits, rowQubits, cellSize;
        double cm;
        int palette, root;
    };
    const std::vector<Case> cases = {
        {15, 8, 0, 16.0, 21, 4}, {15, 15, 0, 12.0, 21, 4}, {13, 0, 3, 16.0, 21, 4},
        {11, 5, 0, -3.0, 21, 4}, {11, 6, 0, 0.0, 10, 2},   {9, 4, 1, 16.0, 42, 1},
        {1, 1, 0, 8.5, 21, 4},   {0, 0, 0, 16.0, 21, 4},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        QuantumRegister reg = test::randomRegister(c.qubits, 17 + c.qubits);
        reg.setRowQubits(c.rowQubits);
        // An exact zero gives a cell of the first colour among the random ones. The guard keeps
        // the index inside the registers of 0 and 1 qubits, which hold one and two amplitudes.
        if (reg.size > 4) reg.amp[3] = Complex{0.0, 0.0};
        pictureWidthCm = pictureHeightCm = c.cm;
        paletteSize = c.palette;
        contrastRoot = c.root;
        // Copied after the last change to the register, so that any difference found later comes
        // from the writers.
        const QuantumRegister before(reg);
        reg.writePicture(dir.file("fast.fig"), c.cellSize);
        reference::writePicture(reg, dir.file("plain.fig"), c.cellSize);
        EXPECT_EQ(test::readFile(dir.file("fast.fig")), test::readFile(dir.file("plain.fig")))
            << c.qubits << " qubits, rowQubits " << c.rowQubits << ", cellSize " << c.cellSize
            << ", " << c.cm << " cm";
        EXPECT_TRUE(test::bitIdentical(reg, before)) << "the writer only reads the register";
    }
}

TEST(FigFormat, DecimalsMatchPrintf) {
    std::mt19937 engine(11);
    std::uniform_int_distribution<int> any(INT_MIN, INT_MAX);
    std::vector<int> values = {0, 1, -1, 9, 10, -10, 99, 100, INT_MAX, INT_MIN, INT_MIN + 1};
    // Shifting by 0 to 30 bits spreads the values over all lengths, down to single digits;
    // unshifted random values would nearly all have nine or ten. INT_MIN is in the fixed list
    // because its negation does not fit an int.
    for (int k = 0; k < 10000; ++k)
        values.push_back(any(engine) >> (k % 31));
    for (int value : values) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%d", value);
        char actual[32];
        char* end = detail::appendDecimal(actual, value);
        // The string is built from the returned end pointer, so the test does not depend on a
        // terminating zero.
        EXPECT_EQ(std::string(actual, end), expected);
    }
}

}  // namespace
}  // namespace qreg
