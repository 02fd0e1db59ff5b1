// The PNG picture writer: the layout rule, and pictures read back with libpng
// (size, bit depth, frame, the colour of known cells, the FIG writer's colour
// for every cell, the binning rule), checked by Debian's pngcheck as well.
// The converter's amp2png mode is in amp2png_test.cpp.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qreg/core/error.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/picture/internal/fig_format.hpp"
#include "qreg/picture/internal/png_layout.hpp"
#include "qreg/picture/picture_settings.hpp"
#include "qreg/picture/png_picture.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

using Rgb = std::uint32_t;  ///< 0xrrggbb

constexpr Rgb black = 0x000000;
constexpr Rgb blue = 0x0000ff;
constexpr Rgb red = 0xff0000;

/// A picture read back through libpng, as RGB, with its header fields.
struct Picture {
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int colourType = -1;
    std::vector<Rgb> pixels;  ///< row by row from the top
    Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

/// Through libpng's simplified reading interface, converted to RGB; the
/// header fields from the file's IHDR chunk.
Picture readPicture(const std::string& path) {
    Picture picture;
    const std::string bytes = test::readFile(path);
    if (bytes.size() < 33 || bytes.compare(12, 4, "IHDR") != 0) {
        ADD_FAILURE() << path << " has no IHDR chunk first";
        return picture;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        ADD_FAILURE() << "libpng cannot read " << path << ": " << image.message;
        return picture;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << "libpng cannot read " << path << ": " << image.message;
        return picture;
    }
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.bitDepth = static_cast<unsigned char>(bytes[24]);
    picture.colourType = static_cast<unsigned char>(bytes[25]);
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        picture.pixels.push_back((Rgb{rgb[i]} << 16) | (Rgb{rgb[i + 1]} << 8) | rgb[i + 2]);
    return picture;
}

/// The RGB value of every FIG colour number of the current palette.
std::map<int, Rgb> figPalette() {
    std::map<int, Rgb> colours;
    for (const detail::PaletteColour& c : detail::paletteColours(paletteSize))
        colours[c.number] = (Rgb(c.red) << 16) | (Rgb(c.green) << 8) | Rgb(c.blue);
    return colours;
}

/// The colour numbers of the boxes of a FIG picture of reg drawn by the FIG
/// writer, in the order it draws them (row 0 first, each row left to right).
std::vector<int> figBoxColours(const QuantumRegister& reg) {
    test::TempDir dir;
    reg.writePicture(dir.file("map.fig"), 1);
    std::istringstream text(test::readFile(dir.file("map.fig")));
    std::vector<int> colours;
    std::string line;
    while (std::getline(text, line)) {
        int pen = 0;
        int fill = 0;
        if (std::sscanf(line.c_str(), "2 2 0 0 %d %d 50", &pen, &fill) == 2)
            colours.push_back(fill);
    }
    return colours;
}

/// True when every pixel on the one-pixel border is black.
bool hasBlackFrame(const Picture& picture) {
    for (int x = 0; x < picture.width; ++x) {
        if (picture.at(x, 0) != black || picture.at(x, picture.height - 1) != black) return false;
    }
    for (int y = 0; y < picture.height; ++y) {
        if (picture.at(0, y) != black || picture.at(picture.width - 1, y) != black) return false;
    }
    return true;
}

/// The pixel (x, y) of the map inside the frame, y counted from the top.
Rgb mapPixel(const Picture& picture, int x, int y) {
    return picture.at(x + 1, y + 1);
}

class PngPictureTest : public ::testing::Test {
  protected:
    void TearDown() override {
        paletteSize = 21;
        contrastRoot = 4;
    }
    std::string file(const std::string& name) const { return dir_.file(name); }
    Picture draw(const QuantumRegister& reg, int width, const std::string& name = "p.png") {
        reg.writePng(file(name), width);
        return readPicture(file(name));
    }

  private:
    test::TempDir dir_;
};

TEST(PngLayout, CellsAreBlocksUpToTheWidthAndBinnedBeyond) {
    const struct {
        int qubits, rowQubits, width;
        int pixelsPerCell, binColumns, binRows, mapWidth, mapHeight;
    } cases[] = {
        {10, 5, 1024, 32, 1, 1, 1024, 1024},  // the sample state
        {10, 5, 1000, 31, 1, 1, 992, 992},    // whole pixels per cell only
        {10, 5, 31, 1, 2, 2, 16, 16},         // bins are powers of two
        {4, 1, 100, 12, 1, 1, 96, 24},        // 2 rows of 8 columns: aspect kept
        {23, 12, 1024, 1, 2, 2, 1024, 2048},  // amp2png's default on 23 qubits
        {23, 3, 1024, 1, 1024, 8, 1024, 1},   // bins cut to a grid of 8 rows
        {0, 0, 1, 1, 1, 1, 1, 1},
        {0, 0, 7, 7, 1, 1, 7, 7},
        {16, 8, maxPngSide, 128, 1, 1, maxPngSide, maxPngSide},
        // Too tall at the width's scale: the scale shrinks to the height limit.
        {20, 16, 1024, 1, 2, 2, 8, maxPngSide},
        {12, 12, 64, 8, 1, 1, 8, maxPngSide},
        {23, 23, 1024, 1, 1, 256, 1, maxPngSide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.qubits) + "/" + std::to_string(c.rowQubits) + " width " +
                     std::to_string(c.width));
        const detail::PngLayout layout = detail::pngLayout(c.qubits, c.rowQubits, c.width);
        EXPECT_EQ(layout.pixelsPerCell, c.pixelsPerCell);
        EXPECT_EQ(layout.binColumns, c.binColumns);
        EXPECT_EQ(layout.binRows, c.binRows);
        EXPECT_EQ(layout.mapWidth, c.mapWidth);
        EXPECT_EQ(layout.mapHeight, c.mapHeight);
        EXPECT_EQ(layout.width(), c.mapWidth + 2);
        EXPECT_EQ(layout.height(), c.mapHeight + 2);
    }
    for (int width : {0, -1, maxPngSide + 1}) {
        EXPECT_THROW(detail::pngLayout(4, 2, width), ArgumentError) << width;
    }
    // A window's grid of any size: the bins at its edges may hold fewer
    // cells, and the map has a pixel for each of them.
    const detail::PngLayout window = detail::pngLayoutOfCells(26, 51, 20);
    EXPECT_EQ(window.binColumns, 4);
    EXPECT_EQ(window.binRows, 4);
    EXPECT_EQ(window.mapWidth, 13);
    EXPECT_EQ(window.mapHeight, 7);
    const detail::PngLayout blocks = detail::pngLayoutOfCells(13, 7, 30);
    EXPECT_EQ(blocks.pixelsPerCell, 4);
    EXPECT_EQ(blocks.mapWidth, 28);
    EXPECT_EQ(blocks.mapHeight, 52);
}

// The lookup gives the ColourScale's own number everywhere: on probabilities
// spread over 60 binades below pmax and on the few doubles either side of
// every boundary between two colours, for several palettes, roots and
// maxima (0 and a subnormal one among them).
TEST(PngColourTable, GivesTheScalesNumberForEveryProbability) {
    const struct {
        double pmax;
        int palette, root;
    } scales[] = {{1e-3, 21, 4}, {0.37, 512, 1}, {1.0, 8, 2},     {2e-5, 1, 4},
                  {0.5, 300, 3}, {0.0, 21, 4},   {1e-310, 21, 4}, {1e-3, 21, 7}};
    std::mt19937_64 engine(11);
    std::uniform_real_distribution<double> exponent(-60.0, 0.0);
    for (const auto& c : scales) {
        SCOPED_TRACE(std::to_string(c.pmax) + " " + std::to_string(c.palette) + " " +
                     std::to_string(c.root));
        const detail::ColourScale scale(c.pmax, c.palette, c.root);
        const detail::ColourTable table(scale);
        std::vector<double> probabilities = {0.0, c.pmax, std::numeric_limits<double>::infinity(),
                                             std::numeric_limits<double>::quiet_NaN()};
        for (int i = 0; i < 20000; ++i)
            probabilities.push_back(c.pmax * std::pow(2.0, exponent(engine)));
        std::sort(probabilities.begin(), probabilities.end() - 1);
        // Where two neighbours differ in colour, the doubles around the
        // boundary between them.
        const std::size_t sorted = probabilities.size() - 1;  // the NaN stays last
        for (std::size_t i = 0; i + 1 < sorted; ++i) {
            double below = probabilities[i];
            double above = probabilities[i + 1];
            if (scale.colourNumber(below) == scale.colourNumber(above)) continue;
            while (std::nextafter(below, above) < above) {
                const double middle = below + (above - below) / 2;
                if (middle <= below || middle >= above) break;
                (scale.colourNumber(middle) == scale.colourNumber(below) ? below : above) = middle;
            }
            double p = below;
            for (int k = 0; k < 4; ++k)
                p = std::nextafter(p, 0.0);
            for (int k = 0; k < 9; ++k, p = std::nextafter(p, 1.0))
                probabilities.push_back(p);
        }
        if (c.palette > 1) {
            EXPECT_GE(probabilities.size(), sorted + 1 + 9);  // a boundary probed
        }
        int mismatches = 0;
        for (double p : probabilities)
            mismatches += table.colourNumber(p) != scale.colourNumber(p);
        EXPECT_EQ(mismatches, 0);
    }
}

// 16 cells of 2 x 2 pixels; basis state 9 is row 2, column 1.
TEST_F(PngPictureTest, BasisStateIsOneRedBlockInABlackFrame) {
    QuantumRegister reg(4, 9);
    reg.setRowQubits(2);
    const Picture picture = draw(reg, 8);
    EXPECT_EQ(picture.width, 10);
    EXPECT_EQ(picture.height, 10);
    EXPECT_EQ(picture.bitDepth, 8);
    EXPECT_EQ(picture.colourType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_TRUE(hasBlackFrame(picture));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool peak = x / 2 == 1 && 3 - y / 2 == 2;  // row 0 at the bottom
            EXPECT_EQ(mapPixel(picture, x, y), peak ? red : blue) << x << " " << y;
        }
    }
}

// The PNG shows each cell in the colour the FIG writer gives it, for maps of
// random states and of a plane wave, at several palettes and roots (above
// 255 steps the picture is RGB rather than a palette).
TEST_F(PngPictureTest, EveryCellHasTheFigWritersColour) {
    const struct {
        int palette, root;
        int colourType;
    } settings[] = {{21, 4, PNG_COLOR_TYPE_PALETTE},
                    {8, 2, PNG_COLOR_TYPE_PALETTE},
                    {255, 3, PNG_COLOR_TYPE_PALETTE},
                    {300, 1, PNG_COLOR_TYPE_RGB}};
    std::vector<QuantumRegister> maps;
    for (int n : {6, 9}) {
        QuantumRegister reg = test::randomRegister(n, 70 + n);
        reg.toPhaseSpace();
        maps.push_back(reg);
    }
    // A plane wave exp(2 pi i x m / C) on 8 x 8 cells lights column C - m.
    QuantumRegister wave(6);
    for (int x = 0; x < wave.size; ++x) {
        const double angle = 2 * 3.14159265358979323846 * x * 3 / 8;
        wave.amp[x] = Complex{std::cos(angle) / 8, std::sin(angle) / 8};
    }
    wave.toPhaseSpace();
    maps.push_back(wave);
    for (const auto& s : settings) {
        paletteSize = s.palette;
        contrastRoot = s.root;
        const std::map<int, Rgb> palette = figPalette();
        for (const QuantumRegister& map : maps) {
            SCOPED_TRACE(std::to_string(map.qubits) + " qubits, palette " +
                         std::to_string(s.palette) + ", root " + std::to_string(s.root));
            const int rows = 1 << map.rowQubits;
            const int columns = map.size / rows;
            const std::vector<int> fig = figBoxColours(map);
            ASSERT_EQ(fig.size(), static_cast<std::size_t>(map.size));
            const Picture picture = draw(map, columns);
            ASSERT_EQ(picture.width, columns + 2);
            ASSERT_EQ(picture.height, rows + 2);
            EXPECT_EQ(picture.colourType, s.colourType);
            EXPECT_TRUE(hasBlackFrame(picture));
            int mismatches = 0;
            for (int i = 0; i < map.size; ++i) {
                const int row = i / columns;
                mismatches += mapPixel(picture, i % columns, rows - 1 - row) != palette.at(fig[i]);
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
    paletteSize = 21;
    contrastRoot = 4;
    const Picture picture = draw(wave, 8);
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(mapPixel(picture, 5, y), red) << y;
    }
}

// 256 x 256 cells drawn 16 pixels wide: every pixel is the largest FIG colour
// number of its 16 x 16 cells, so a lone peak stays red.
TEST_F(PngPictureTest, BinnedPixelShowsTheLargestColourOfItsCells) {
    QuantumRegister peak(16);
    peak.setRowQubits(8);
    for (int i = 0; i < peak.size; ++i)
        peak.amp[i] = Complex{1e-3, 0.0};
    peak.amp[100 * 256 + 201] = Complex{1.0, 0.0};
    Picture picture = draw(peak, 16);
    ASSERT_EQ(picture.width, 18);
    ASSERT_EQ(picture.height, 18);
    const Rgb background = mapPixel(picture, 0, 0);
    EXPECT_NE(background, red);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool hasPeak = x == 201 / 16 && y == 15 - 100 / 16;
            EXPECT_EQ(mapPixel(picture, x, y), hasPeak ? red : background) << x << " " << y;
        }
    }

    const QuantumRegister random = test::randomRegister(12, 5);  // 64 x 64 cells
    const detail::ColourScale scale = detail::pictureColourScale(random.amp, random.size);
    const std::map<int, Rgb> palette = figPalette();
    for (int width : {32, 16, 8}) {
        const int bin = 64 / width;
        picture = draw(random, width);
        int mismatches = 0;
        for (int y = 0; y < width; ++y) {
            for (int x = 0; x < width; ++x) {
                int largest = 0;
                for (int r = 0; r < bin; ++r) {
                    for (int c = 0; c < bin; ++c) {
                        const Complex a = random.amp[(63 - (y * bin + r)) * 64 + x * bin + c];
                        largest =
                            std::max(largest, scale.exactColourNumber(a.re * a.re + a.im * a.im));
                    }
                }
                mismatches += mapPixel(picture, x, y) != palette.at(largest);
            }
        }
        EXPECT_EQ(mismatches, 0) << "width " << width;
    }
}

// A window of the grid: each pixel shows the largest colour of its cells in
// the colours of the whole picture, row 0 of the window at the bottom; the
// bins at the window's top and right edges hold what is left of it. The
// whole grid as a window is writePng's picture.
TEST_F(PngPictureTest, WindowShowsItsCellsInTheWholePicturesColours) {
    const QuantumRegister random = test::randomRegister(12, 8);  // 64 x 64 cells
    const std::vector<int> fig = figBoxColours(random);
    const std::map<int, Rgb> palette = figPalette();
    const struct {
        GridWindow window;
        int width;
        int bin;  ///< cells per pixel on a side (1: one pixel per cell)
    } cases[] = {{{5, 13, 3, 7}, 7, 1}, {{10, 26, 1, 51}, 20, 4}, {{63, 1, 0, 64}, 64, 1}};
    for (const auto& c : cases) {
        const GridWindow& w = c.window;
        SCOPED_TRACE(std::to_string(w.firstRow) + "+" + std::to_string(w.rows) + ", " +
                     std::to_string(w.firstColumn) + "+" + std::to_string(w.columns));
        writePngWindow(random, file("w.png"), c.width, w);
        const Picture picture = readPicture(file("w.png"));
        const int mapWidth = (w.columns + c.bin - 1) / c.bin;
        const int mapHeight = (w.rows + c.bin - 1) / c.bin;
        ASSERT_EQ(picture.width, mapWidth + 2);
        ASSERT_EQ(picture.height, mapHeight + 2);
        EXPECT_TRUE(hasBlackFrame(picture));
        int mismatches = 0;
        for (int y = 0; y < mapHeight; ++y) {
            for (int x = 0; x < mapWidth; ++x) {
                int largest = 0;
                const int endRow = w.rows - y * c.bin;
                for (int r = std::max(0, endRow - c.bin); r < endRow; ++r) {
                    for (int k = x * c.bin; k < std::min(w.columns, (x + 1) * c.bin); ++k)
                        largest = std::max(largest, fig[(w.firstRow + r) * 64 + w.firstColumn + k]);
                }
                mismatches += mapPixel(picture, x, y) != palette.at(largest);
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
    writePngWindow(random, file("whole.png"), 200, GridWindow{0, 64, 0, 64});
    random.writePng(file("plain.png"), 200);
    EXPECT_EQ(test::readFile(file("whole.png")), test::readFile(file("plain.png")));

    for (const GridWindow& outside :
         {GridWindow{0, 0, 0, 4}, GridWindow{0, 4, 0, 0}, GridWindow{60, 5, 0, 4},
          GridWindow{0, 4, 61, 4}, GridWindow{-1, 4, 0, 4}, GridWindow{0, 4, -2, 4}}) {
        EXPECT_THROW(writePngWindow(random, file("refused.png"), 100, outside), ArgumentError);
        EXPECT_FALSE(test::fileExists(file("refused.png")));
    }
    try {
        requireGridWindow(random, GridWindow{60, 8, 2, 3});
        ADD_FAILURE() << "the window was accepted";
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(),
                     "grid window rows 60 .. 67, columns 2 .. 4 reaches outside the grid of 64 "
                     "rows and 64 columns");
    }
}

// An all-zero state has a NaN map: every cell takes the first colour.
TEST_F(PngPictureTest, ZeroAndNanProbabilitiesTakeTheFirstColour) {
    QuantumRegister zero(4);
    zero.clear();
    zero.toPhaseSpace();
    const Picture picture = draw(zero, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(mapPixel(picture, x, y), blue);
    }
}

TEST_F(PngPictureTest, RefusalsAndFailedWritesLeaveNoFile) {
    const QuantumRegister reg = test::randomRegister(4, 1);
    test::writeFile(file("old.png"), "older");
    EXPECT_THROW(reg.writePng(file("old.png"), 0), ArgumentError);
    paletteSize = 0;
    EXPECT_THROW(reg.writePng(file("old.png"), 8), ArgumentError);
    paletteSize = 21;
    EXPECT_EQ(test::readFile(file("old.png")), "older");

    try {
        reg.writePng(file("missing/p.png"), 8);
        ADD_FAILURE() << "no FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot write <" + file("missing/p.png") + ">: No such file or directory");
    }
    // A stream whose every write fails: the error comes through libpng.
    try {
        reg.writePng("/dev/full", 8);
        ADD_FAILURE() << "no FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()), "cannot write </dev/full>: No space left on device");
    }
}

// Debian's pngcheck, an independent reader, finds no fault in pictures of
// either colour type.
TEST_F(PngPictureTest, PngcheckAcceptsThePictures) {
    if (std::system("command -v pngcheck >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "pngcheck not installed: not checked";
    }
    QuantumRegister map = test::randomRegister(10, 3);
    map.toPhaseSpace();
    map.writePng(file("palette.png"), 1024);
    paletteSize = 300;
    map.writePng(file("rgb.png"), 100);
    for (const char* name : {"palette.png", "rgb.png"}) {
        const std::string command = "pngcheck -q '" + file(name) + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << name;
    }
}

}  // namespace
}  // namespace qreg
