/*
 * Draws a register as a FIG file with one filled box per amplitude, coloured by probability. The
 * cell size and the largest probability, which fixes the colour scale, are found first; then come
 * the header, the colour table, the frame and the boxes in index order.
 */
#include "tests/reference/picture/plain_picture.hpp"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "qreg/picture/picture_settings.hpp"

namespace qreg::reference {

void writePicture(const QuantumRegister& reg, const std::string& path, int cellSize) {
    const int rows = 1 << reg.rowQubits;
    const int columns = reg.size >> reg.rowQubits;
    const int h = paletteSize / 2;
    int cellWidth = 25 * cellSize;
    int cellHeight = 25 * cellSize;
    // Below 1 the cell sides follow from the configured picture size, so cells need not be square.
    if (cellSize < 1) {
        cellWidth = static_cast<int>(pictureWidthCm * 450 / columns + 0.5);
        cellHeight = static_cast<int>(pictureHeightCm * 450 / rows + 0.5);
    }
    const int frameWidth = cellWidth * columns;
    const int frameHeight = cellHeight * rows;
    const double e = 1.0 / contrastRoot;
    double pmax = 0;
    for (int i = 0; i < reg.size; ++i) {
        const double p = reg.amp[i].re * reg.amp[i].re + reg.amp[i].im * reg.amp[i].im;
        if (p > pmax) pmax = p;
    }
    // The slight enlargement keeps the largest quotient just below paletteSize. With contrastRoot
    // 2, a quarter of pmax lands at half the palette.
    const double scale = std::pow(pmax * 1.00000001, e) / paletteSize;

    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) throw std::runtime_error("cannot open " + path);
    std::fprintf(file, "#FIG 3.2\nPortrait\nCenter\nMetric\nLetter\n100.00\nSingle\n-2\n1200 2\n");
    const double pi = 3.14159265358979323846;
    std::fprintf(file, "0 32 #0000ff\n");
    // The table runs from blue to green, then to red. The end colours are written apart, since i =
    // 0 would give 256 * cos(0) = 256, three hex digits.
    for (int i = 1; i < h; ++i) {
        const double a = (i * pi) / (2 * h);
        std::fprintf(file, "0 %d #00%02x%02x\n", 32 + i, static_cast<int>(256 * std::sin(a)),
                     static_cast<int>(256 * std::cos(a)));
    }
    std::fprintf(file, "0 %d #00ff00\n", 32 + h);
    for (int i = 1; i < h; ++i) {
        const double a = (i * pi) / (2 * h);
        std::fprintf(file, "0 %d #%02x%02x00\n", 32 + h + i, static_cast<int>(256 * std::sin(a)),
                     static_cast<int>(256 * std::cos(a)));
    }
    std::fprintf(file, "0 %d #ff0000\n", 32 + 2 * h);
    // Depth 40 puts the frame above the boxes at depth 50 although it is written first; the fifth
    // point repeats the first to close it.
    std::fprintf(file, "2 2 0 2 0 7 40 0 -1 0.000 0 0 -1 0 0 5\n");
    std::fprintf(file, "\t %d %d %d %d %d %d %d %d %d %d\n", 0, 0, frameWidth, 0, frameWidth,
                 frameHeight, 0, frameHeight, 0, 0);
    for (int i = 0; i < reg.size; ++i) {
        const double p = reg.amp[i].re * reg.amp[i].re + reg.amp[i].im * reg.amp[i].im;
        const double quotient = std::pow(p, e) / scale;
        int colour = 32;
        if (quotient >= 0) colour = 32 + static_cast<int>(std::fmin(quotient, paletteSize - 1));
        std::fprintf(file, "2 2 0 0 %d %d 50 0 20 0.000 0 0 -1 0 0 5\n", colour, colour);
        const int x0 = cellWidth * (i % columns);
        // The y axis of FIG points down, so this places row 0 at the bottom.
        const int y0 = cellHeight * (rows - (i / columns) - 1);
        const int x1 = x0 + cellWidth;
        const int y1 = y0 + cellHeight;
        std::fprintf(file, "\t %d %d %d %d %d %d %d %d %d %d\n", x0, y0, x1, y0, x1, y1, x0, y1, x0,
                     y0);
    }
    std::fclose(file);
}

}  // namespace qreg::reference
