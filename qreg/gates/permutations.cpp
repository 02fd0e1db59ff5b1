// Index permutations (contracts in internal/kernels.hpp). They only move
// amplitudes, so any order of the moves that gives the same permutation gives
// the same bits; the loops below are arranged for the cache: the bit reversal
// exchanges whole tiles of 16 x 16 amplitudes at a time, and the transpose
// writes through tiles as well.
#include <cstdint>
#include <cstring>
#include <memory>

#include "qreg/gates/internal/kernels.hpp"

namespace qreg::detail {
namespace {

std::uint64_t sizeOf(int bits) {
    return std::uint64_t{1} << bits;
}

std::uint64_t reverseBits(std::uint64_t value, int count) {
    std::uint64_t reversed = 0;
    for (int k = 0; k < count; ++k) {
        reversed = (reversed << 1) | (value & 1);
        value >>= 1;
    }
    return reversed;
}

void swapUnits(Complex* a, Complex* b, std::uint64_t length) {
    for (std::uint64_t k = 0; k < length; ++k) {
        const Complex t = a[k];
        a[k] = b[k];
        b[k] = t;
    }
}

// Tile side (in bits) for units of `unit` amplitudes: rows of at least 16
// amplitudes (256 bytes), and two tile dimensions within the `width` bits.
int tileBits(int width, std::uint64_t unit) {
    int bits = 0;
    while (bits < 4 && (unit << bits) < 16)
        ++bits;
    while (2 * bits > width)
        --bits;
    return bits;
}

// Reverses the order of the `width` bits of the unit number of 2^width
// consecutive units of `unit` amplitudes each. A unit number is split as
// (high: b bits, middle, low: b bits); its partner is (reverse(low),
// reverse(middle), reverse(high)), so the units with middle m and those with
// middle reverse(m) form two b x b tiles that exchange as a transpose
// (within one tile when m is its own reverse: there each pair once).
void reverseUnits(Complex* amp, int width, std::uint64_t unit) {
    const int b = tileBits(width, unit);
    const int middleBits = width - 2 * b;
    const std::uint64_t side = sizeOf(b);
    std::uint64_t reversedSide[16];
    for (std::uint64_t k = 0; k < side; ++k)
        reversedSide[k] = reverseBits(k, b);
    const int highShift = width - b;
    for (std::uint64_t m = 0; m < sizeOf(middleBits); ++m) {
        const std::uint64_t mr = reverseBits(m, middleBits);
        if (m > mr) continue;
        for (std::uint64_t high = 0; high < side; ++high) {
            for (std::uint64_t low = 0; low < side; ++low) {
                const std::uint64_t u = (high << highShift) | (m << b) | low;
                const std::uint64_t v =
                    (reversedSide[low] << highShift) | (mr << b) | reversedSide[high];
                if (m < mr || u < v) swapUnits(amp + u * unit, amp + v * unit, unit);
            }
        }
    }
}

}  // namespace

void bitReverse(Complex* amp, int qubits) {
    reverseUnits(amp, qubits, 1);
}

void bitReverseRange(Complex* amp, int qubits, int first, int last) {
    if (first < 0 || last > qubits || first >= last) return;
    const std::uint64_t block = sizeOf(last);
    for (std::uint64_t base = 0; base < sizeOf(qubits); base += block) {
        reverseUnits(amp + base, last - first, sizeOf(first));
    }
}

void transposeGrid(Complex* amp, int qubits, int rowQubits) {
    if (rowQubits <= 0 || rowQubits >= qubits) return;
    const std::uint64_t size = sizeOf(qubits);
    const std::uint64_t rows = sizeOf(rowQubits);
    const std::uint64_t columns = sizeOf(qubits - rowQubits);
    std::unique_ptr<Complex[]> copy(new Complex[size]);
    std::memcpy(copy.get(), amp, size * sizeof(Complex));
    // The copy is read as `columns` lines of `rows` entries and written back
    // transposed, in tiles of 16 x 16.
    const std::uint64_t tile = 16;
    const std::uint64_t lineTile = columns < tile ? columns : tile;
    const std::uint64_t positionTile = rows < tile ? rows : tile;
    for (std::uint64_t line0 = 0; line0 < columns; line0 += lineTile) {
        for (std::uint64_t position0 = 0; position0 < rows; position0 += positionTile) {
            for (std::uint64_t position = position0; position < position0 + positionTile;
                 ++position) {
                Complex* target = amp + position * columns;
                const Complex* source = copy.get() + position;
                for (std::uint64_t line = line0; line < line0 + lineTile; ++line) {
                    target[line] = source[line * rows];
                }
            }
        }
    }
}

}  // namespace qreg::detail
