// Building blocks of the FIG 3.2 picture writer: the palette, the grid
// geometry, the colour rule and a fast decimal formatter. They live apart from
// the writer so that the tests can check each rule on its own.
#pragma once

#include <cstdint>
#include <vector>

#include "qreg/core/complex.hpp"

namespace qreg::detail {

/// Colour numbers of the palette start here: FIG reserves 0..31 for its
/// standard colours and gives 32 and above to user-defined colours.
constexpr int firstPaletteColour = 32;

/// One colour pseudo-object of the palette: colour number and #rrggbb.
struct PaletteColour {
    int number = 0;
    int red = 0;
    int green = 0;
    int blue = 0;
};

/// The 2h+1 colours from blue through green to red, h = paletteSize / 2, in
/// the order they are written. A paletteSize below 2 gives h = 0 and the three
/// fixed colours, all under number 32.
std::vector<PaletteColour> paletteColours(int paletteSize);

/// Grid layout of a picture in FIG units, all values known to fit in an int.
struct PictureGeometry {
    int rows = 1;
    int columns = 1;
    int cellWidth = 0;
    int cellHeight = 0;
    int frameWidth = 0;   ///< cellWidth * columns
    int frameHeight = 0;  ///< cellHeight * rows
};

/// Cell and frame sizes for a register of `qubits` qubits viewed with
/// `rowQubits` rows bits. A cellSize of 1 or more fixes the cell edge at
/// 25 * cellSize units; below 1 the cell edges follow from the picture size in
/// centimetres (450 units per centimetre, rounded half up by adding 0.5 before
/// truncating). Throws ArgumentError, naming the size, when a size is not a
/// number or when a cell edge or a frame coordinate would not fit in an int.
PictureGeometry pictureGeometry(int qubits, int rowQubits, int cellSize, double widthCm,
                                double heightCm);

/// Largest palette a FIG picture can hold: user colours are 32..543.
constexpr int maxPaletteSize = 512;

/// Maps a probability to its palette colour number:
/// 32 + trunc(pow(p, e) / scale) with e = 1/contrastRoot and
/// scale = pow(pmax * 1.00000001, e) / paletteSize. The factor keeps the
/// largest probability on the last palette step. A probability whose quotient
/// is not a number (pmax 0, a NaN probability) gets colour 32, and a quotient
/// past the palette (a subnormal pmax, where the factor rounds away) is clamped
/// to the last palette colour, 31 + paletteSize. Throws ArgumentError when
/// paletteSize lies outside 1..512.
class ColourScale {
  public:
    ColourScale(double pmax, int paletteSize, int contrastRoot);
    /// The colour number, computed as exactColourNumber would compute it.
    int colourNumber(double probability) const;
    /// The colour number straight from the rule, with one pow per call.
    int exactColourNumber(double probability) const;

  private:
    int fromStep(double step) const;
    int root_;
    double exponent_;
    double scale_;
    int lastStep_;  ///< largest value of the truncated quotient, paletteSize - 1
};

/// The colour rule of a register's pictures, FIG and PNG alike: the scale of
/// the largest probability of the size amplitudes (in index order, a NaN never
/// replacing it) under the current paletteSize and contrastRoot settings.
ColourScale pictureColourScale(const Complex* amp, int size);

/// Longest text appendDecimal writes: a sign and ten digits.
constexpr int maxDecimalLength = 11;

/// Writes value in decimal, as printf's "%d" does, and returns the end.
inline char* appendDecimal(char* out, int value) {
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // Work on the magnitude as an unsigned 64-bit value so that INT_MIN has
    // no overflow.
    std::uint64_t magnitude = static_cast<std::uint64_t>(value < 0 ? -std::int64_t{value} : value);
    if (value < 0) *out++ = '-';
    char digits[maxDecimalLength];
    char* end = digits + maxDecimalLength;
    char* first = end;
    while (magnitude >= 100) {
        const std::uint64_t pair = magnitude % 100;
        magnitude /= 100;
        first -= 2;
        first[0] = pairs[2 * pair];
        first[1] = pairs[2 * pair + 1];
    }
    if (magnitude >= 10) {
        first -= 2;
        first[0] = pairs[2 * magnitude];
        first[1] = pairs[2 * magnitude + 1];
    } else {
        *--first = static_cast<char>('0' + magnitude);
    }
    while (first < end)
        *out++ = *first++;
    return out;
}

}  // namespace qreg::detail
