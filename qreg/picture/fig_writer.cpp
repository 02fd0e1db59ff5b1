// FIG 3.2 picture of a register's probabilities: one filled box per amplitude
// on the register's two-dimensional grid (row 0 at the bottom, column 0 at
// the left), coloured from a blue-green-red palette by a root of the
// probability relative to the largest one, inside a black frame.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "qreg/core/error.hpp"
#include "qreg/core/internal/parallel.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/io/output_file.hpp"
#include "qreg/picture/internal/fig_format.hpp"
#include "qreg/picture/picture_settings.hpp"

namespace qreg {

namespace detail {

std::vector<PaletteColour> paletteColours(int paletteSize) {
    const int h = paletteSize / 2;
    const double pi = 3.14159265358979323846;
    // 256 * sin(a) stays below 256 for every angle below pi/2 that a sane
    // palette reaches; the limit keeps each component a two-digit hex value
    // even where sin or cos rounds to exactly 1.
    const auto component = [](double unit) { return std::min(static_cast<int>(256 * unit), 255); };
    std::vector<PaletteColour> colours;
    colours.push_back({firstPaletteColour, 0, 0, 255});
    for (int i = 1; i < h; ++i) {
        const double angle = (i * pi) / (2 * h);
        colours.push_back(
            {firstPaletteColour + i, 0, component(std::sin(angle)), component(std::cos(angle))});
    }
    colours.push_back({firstPaletteColour + h, 0, 255, 0});
    for (int i = 1; i < h; ++i) {
        const double angle = (i * pi) / (2 * h);
        colours.push_back({firstPaletteColour + h + i, component(std::sin(angle)),
                           component(std::cos(angle)), 0});
    }
    colours.push_back({firstPaletteColour + 2 * h, 255, 0, 0});
    return colours;
}

namespace {

[[noreturn]] void refuseSize(const char* what, const std::string& value, std::int64_t lines) {
    throw ArgumentError("picture " + std::string(what) + " " + value + " is too large for " +
                        std::to_string(lines) + (lines == 1 ? " cell" : " cells") +
                        ": a cell edge or frame coordinate would exceed " +
                        std::to_string(INT_MAX) + " FIG units");
}

std::string describeCm(double cm) {
    char text[64];
    std::snprintf(text, sizeof text, "%g cm", cm);
    return text;
}

/// trunc(cm * 450 / lines + 0.5); refused when cm is not finite or when
/// |edge| * lines, the largest coordinate, leaves the int range.
int derivedCellEdge(double cm, std::int64_t lines, const char* what) {
    if (!std::isfinite(cm)) {
        throw ArgumentError("picture " + std::string(what) + " " + describeCm(cm) +
                            " is not a finite size");
    }
    const double edge = std::trunc(cm * 450 / static_cast<double>(lines) + 0.5);
    if (!(std::fabs(edge) * static_cast<double>(lines) <= INT_MAX)) {
        refuseSize(what, describeCm(cm), lines);
    }
    return static_cast<int>(edge);
}

}  // namespace

PictureGeometry pictureGeometry(int qubits, int rowQubits, int cellSize, double widthCm,
                                double heightCm) {
    const std::int64_t rows = std::int64_t{1} << rowQubits;
    const std::int64_t columns = std::int64_t{1} << (qubits - rowQubits);
    PictureGeometry grid;
    grid.rows = static_cast<int>(rows);
    grid.columns = static_cast<int>(columns);
    if (cellSize >= 1) {
        const std::int64_t edge = std::int64_t{25} * cellSize;
        if (edge * std::max(rows, columns) > INT_MAX) {
            refuseSize("cell size", std::to_string(cellSize), std::max(rows, columns));
        }
        grid.cellWidth = grid.cellHeight = static_cast<int>(edge);
    } else {
        grid.cellWidth = derivedCellEdge(widthCm, columns, "width");
        grid.cellHeight = derivedCellEdge(heightCm, rows, "height");
    }
    grid.frameWidth = grid.cellWidth * grid.columns;
    grid.frameHeight = grid.cellHeight * grid.rows;
    return grid;
}

namespace {

int checkedPaletteSize(int paletteSize) {
    if (paletteSize < 1 || paletteSize > maxPaletteSize) {
        throw ArgumentError("palette size " + std::to_string(paletteSize) + " outside 1.." +
                            std::to_string(maxPaletteSize) + ", the user colours of a FIG picture");
    }
    return paletteSize;
}

}  // namespace

ColourScale::ColourScale(double pmax, int paletteSize, int contrastRoot)
    : root_(contrastRoot),
      exponent_(1.0 / contrastRoot),
      scale_(std::pow(pmax * 1.00000001, exponent_) / checkedPaletteSize(paletteSize)),
      lastStep_(paletteSize - 1) {}

int ColourScale::fromStep(double step) const {
    if (!(step >= 0)) return firstPaletteColour;  // NaN: pmax 0 or a NaN probability
    if (step >= lastStep_) return firstPaletteColour + lastStep_;
    return firstPaletteColour + static_cast<int>(step);
}

int ColourScale::exactColourNumber(double probability) const {
    return fromStep(std::pow(probability, exponent_) / scale_);
}

int ColourScale::colourNumber(double probability) const {
    // For the usual roots, sqrt gives the root to within two units in the
    // last place of pow's result, so the quotient differs from pow's by far
    // less than 1e-12 of its size. Unless it lies that close to a whole
    // number, both truncate to the same step; otherwise (and for any other
    // root, or a quotient that is not a finite number) pow decides.
    double root;
    switch (root_) {
        case 1:
            root = probability;
            break;
        case 2:
            root = std::sqrt(probability);
            break;
        case 4:
            root = std::sqrt(std::sqrt(probability));
            break;
        default:
            return exactColourNumber(probability);
    }
    const double step = root / scale_;
    if (step >= 0 && step < lastStep_) {
        const double whole = std::floor(step);
        const double margin = 1e-12 * (step + 1);
        if (step - whole > margin && whole + 1 - step > margin) {
            return firstPaletteColour + static_cast<int>(whole);
        }
    }
    return exactColourNumber(probability);
}

}  // namespace detail

namespace {

double probability(Complex a) {
    return a.re * a.re + a.im * a.im;
}

/// Largest probability in index order; a NaN never replaces the maximum.
double largestProbability(const Complex* amp, int size) {
    double pmax = 0;
    for (int i = 0; i < size; ++i) {
        const double p = probability(amp[i]);
        if (p > pmax) pmax = p;
    }
    return pmax;
}

/// A number formatted with its leading blank (" -1234"), ready to be copied.
struct Field {
    char text[16];
    std::size_t length;
};

Field blankAndDecimal(int value) {
    Field field;
    field.text[0] = ' ';
    field.length =
        static_cast<std::size_t>(detail::appendDecimal(field.text + 1, value) - field.text);
    return field;
}

/// The polyline line of a box in colour number `colour` (pen and fill).
struct BoxLine {
    char text[64];
    std::size_t length;
};

BoxLine boxLine(int colour) {
    BoxLine line;
    const int length = std::snprintf(line.text, sizeof line.text,
                                     "2 2 0 0 %d %d 50 0 20 0.000 0 0 -1 0 0 5\n", colour, colour);
    line.length = static_cast<std::size_t>(length);
    return line;
}

/// A bounded text buffer: in front of an OutputFile (the header, palette and
/// frame), where reserve() hands the buffer to the file when the room would
/// not suffice; or, without a file, the text of one block of boxes, sized by
/// the caller for all of it. A 23-qubit picture has 2^23 boxes (close to a
/// gigabyte of text): it is formatted block by block, so memory stays small
/// whatever the register.
class FigText {
  public:
    explicit FigText(OutputFile* file, std::size_t capacity = std::size_t{1} << 20)
        : file_(file), capacity_(capacity), buffer_(new char[capacity + slack]) {}

    /// Makes room for at least `bytes` more characters.
    void reserve(std::size_t bytes) {
        if (file_ != nullptr && used_ + bytes > capacity_) flush();
    }
    void text(const char* literal, std::size_t length) {
        std::memcpy(buffer_.get() + used_, literal, length);
        used_ += length;
    }
    template <std::size_t N>
    void text(const char (&literal)[N]) {
        text(literal, N - 1);
    }
    void decimal(int value) {
        used_ = static_cast<std::size_t>(detail::appendDecimal(buffer_.get() + used_, value) -
                                         buffer_.get());
    }
    // Fields and box lines are copied whole (a fixed size copies fastest);
    // only their length counts, and the slack behind the capacity takes the
    // rest.
    void field(const Field& f) {
        std::memcpy(buffer_.get() + used_, f.text, sizeof f.text);
        used_ += f.length;
    }
    void line(const BoxLine& l) {
        std::memcpy(buffer_.get() + used_, l.text, sizeof l.text);
        used_ += l.length;
    }
    void flush() {
        file_->write(buffer_.get(), used_);
        used_ = 0;
    }
    const char* data() const { return buffer_.get(); }
    std::size_t size() const { return used_; }
    void clear() { used_ = 0; }

    static constexpr std::size_t slack = 64;

  private:
    OutputFile* file_;
    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

void writeHeader(FigText& out) {
    out.reserve(128);
    out.text("#FIG 3.2\nPortrait\nCenter\nMetric\nLetter\n100.00\nSingle\n-2\n1200 2\n");
}

void writePalette(FigText& out, int paletteSize) {
    for (const detail::PaletteColour& colour : detail::paletteColours(paletteSize)) {
        const int rgb = (colour.red << 16) | (colour.green << 8) | colour.blue;
        out.reserve(64);
        out.text("0 ");
        out.decimal(colour.number);
        char hex[16];
        const int length = std::snprintf(hex, sizeof hex, " #%06x\n", static_cast<unsigned>(rgb));
        out.text(hex, static_cast<std::size_t>(length));
    }
}

/// Longest box record: the polyline line and the points line with ten
/// numbers.
constexpr std::size_t maxBoxRecord = 64 + 10 * (detail::maxDecimalLength + 1) + 8;

/// The points line of a closed box: "\t x0 y0 x1 y0 x1 y1 x0 y1 x0 y0\n".
void writeBoxPoints(FigText& out, const Field& x0, const Field& y0, const Field& x1,
                    const Field& y1) {
    out.text("\t");
    for (const Field* f : {&x0, &y0, &x1, &y0, &x1, &y1, &x0, &y1, &x0, &y0})
        out.field(*f);
    out.text("\n");
}

void writeFrame(FigText& out, const detail::PictureGeometry& grid) {
    out.reserve(maxBoxRecord);
    out.text("2 2 0 2 0 7 40 0 -1 0.000 0 0 -1 0 0 5\n");
    writeBoxPoints(out, blankAndDecimal(0), blankAndDecimal(0), blankAndDecimal(grid.frameWidth),
                   blankAndDecimal(grid.frameHeight));
}

/// Longest box record of this picture: its longest polyline line and the
/// points line with ten numbers, each no longer than the widest coordinate
/// (0, the frame width or the frame height, with a sign).
std::size_t boxRecordBound(const detail::PictureGeometry& grid, const std::vector<BoxLine>& lines) {
    std::size_t longestLine = 0;
    for (const BoxLine& line : lines)
        longestLine = std::max(longestLine, line.length);
    std::size_t widest = 1;
    for (int coordinate : {grid.frameWidth, grid.frameHeight})
        widest = std::max(widest, blankAndDecimal(coordinate).length);
    return longestLine + 2 + 10 * widest;
}

/// The boxes first .. last-1 in index order (row by row from row 0, each row
/// left to right), in runs of up to `batch` columns whose colours are worked
/// out first (a tight loop keeps the square roots in flight). A row's two y
/// values are formatted once, and each box's right edge is the next box's
/// left one; a range that starts inside a row starts at that column's edge.
void writeBoxes(FigText& out, const Complex* amp, std::uint64_t first, std::uint64_t last,
                const detail::PictureGeometry& grid, const detail::ColourScale& colours,
                const std::vector<BoxLine>& lines, std::size_t recordBound) {
    constexpr int batch = 1024;
    const std::uint64_t columns = static_cast<std::uint64_t>(grid.columns);
    int colour[batch];
    // Every row that the range reaches, the part of it in the range.
    for (std::uint64_t box = first; box < last;) {
        const int row = static_cast<int>(box / columns);
        const int startColumn = static_cast<int>(box % columns);
        const int endColumn = static_cast<int>(std::min<std::uint64_t>(
            columns, static_cast<std::uint64_t>(startColumn) + (last - box)));
        const Complex* amplitudes = amp + static_cast<std::uint64_t>(row) * columns;
        // Row 0 at the bottom: FIG's y axis points down.
        const int top = grid.cellHeight * (grid.rows - row - 1);
        const Field y0 = blankAndDecimal(top);
        const Field y1 = blankAndDecimal(top + grid.cellHeight);
        Field x0 = blankAndDecimal(grid.cellWidth * startColumn);
        for (int firstColumn = startColumn; firstColumn < endColumn; firstColumn += batch) {
            const int count = std::min(batch, endColumn - firstColumn);
            for (int k = 0; k < count; ++k) {
                colour[k] = colours.colourNumber(probability(amplitudes[firstColumn + k]));
            }
            for (int k = 0; k < count; ++k) {
                const Field x1 =
                    blankAndDecimal(grid.cellWidth * (firstColumn + k) + grid.cellWidth);
                out.reserve(recordBound);
                out.line(lines[static_cast<std::size_t>(colour[k] - detail::firstPaletteColour)]);
                writeBoxPoints(out, x0, y0, x1, y1);
                x0 = x1;
            }
        }
        box += static_cast<std::uint64_t>(endColumn - startColumn);
    }
}

}  // namespace

detail::ColourScale detail::pictureColourScale(const Complex* amp, int size) {
    return ColourScale(largestProbability(amp, size), paletteSize, contrastRoot);
}

void QuantumRegister::writePicture(const std::string& path, int cellSize) const {
    // Everything that can be refused is checked before the file is created.
    const detail::PictureGeometry grid = detail::pictureGeometry(
        qubits, viewRowQubits(*this), cellSize, pictureWidthCm, pictureHeightCm);
    const detail::ColourScale colours = detail::pictureColourScale(amp, size);

    std::vector<BoxLine> lines;
    for (int colour = detail::firstPaletteColour; colour < detail::firstPaletteColour + paletteSize;
         ++colour) {
        lines.push_back(boxLine(colour));
    }
    // The boxes go in blocks of about 1 MiB of text (256 KiB on threads),
    // formatted on several threads into a few buffers each
    // (detail::slotsFor) and written in order.
    const std::uint64_t boxes = static_cast<std::uint64_t>(size);
    const std::size_t recordBound = boxRecordBound(grid, lines);
    const std::size_t blockTarget =
        detail::threadsFor(boxes) > 1 ? std::size_t{1} << 18 : std::size_t{1} << 20;
    const std::uint64_t boxesPerBlock =
        std::min<std::uint64_t>(boxes, std::max<std::size_t>(64, blockTarget / recordBound));
    const std::uint64_t blocks = (boxes + boxesPerBlock - 1) / boxesPerBlock;
    const int slots = detail::slotsFor(blocks, boxes);
    std::vector<FigText> blockTexts;
    blockTexts.reserve(static_cast<std::size_t>(slots));
    for (int slot = 0; slot < slots; ++slot)
        blockTexts.emplace_back(nullptr, static_cast<std::size_t>(boxesPerBlock) * recordBound);

    OutputFile file(path, OutputFile::Mode::text);
    FigText out(&file);
    writeHeader(out);
    writePalette(out, paletteSize);
    writeFrame(out, grid);
    out.flush();
    detail::produceInOrder(
        blocks, slots,
        [&](std::uint64_t block, int slot) {
            FigText& text = blockTexts[static_cast<std::size_t>(slot)];
            text.clear();
            writeBoxes(text, amp, block * boxesPerBlock,
                       std::min(boxes, (block + 1) * boxesPerBlock), grid, colours, lines,
                       recordBound);
        },
        [&](std::uint64_t, int slot) {
            const FigText& text = blockTexts[static_cast<std::size_t>(slot)];
            file.write(text.data(), text.size());
            return true;
        });
    file.close();
}

}  // namespace qreg
