// Index permutations (contracts in contracts.hpp). They only move
// amplitudes, so any order of the moves that gives the same permutation gives
// the same bits; the loops below are arranged for the cache: the bit reversal
// exchanges whole tiles of 32 x 32 amplitudes at a time through a buffer, and
// the transpose works in place through tiles and whole chunks. The moves of
// different tiles, blocks and cycles touch disjoint amplitudes, so the
// threads take ranges of them (parallel.hpp).
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "qreg/core/internal/parallel.hpp"
#include "qreg/kernels/bits.hpp"
#include "qreg/kernels/contracts.hpp"

namespace qreg::detail {
namespace {

// Tile shapes, chosen by measurement at 23 qubits: rows long enough for the
// memory system to stream them, tiles small enough to stay in the L1 cache.
constexpr int reverseTileMaxBits = 5;
constexpr std::uint64_t reverseRowLength = 32;
constexpr std::uint64_t transposeTile = 8;

void swapUnits(Complex* a, Complex* b, std::uint64_t length) {
    for (std::uint64_t k = 0; k < length; ++k) {
        const Complex t = a[k];
        a[k] = b[k];
        b[k] = t;
    }
}

// Tile side (in bits) for units of `unit` amplitudes: rows of at least
// reverseRowLength amplitudes, and two tile dimensions within the `width` bits.
int tileBits(int width, std::uint64_t unit) {
    int bits = 0;
    while (bits < reverseTileMaxBits && (unit << bits) < reverseRowLength)
        ++bits;
    while (2 * bits > width)
        --bits;
    return bits;
}

// Blocks that fit in the L2 cache with single amplitudes as units: copy the
// block aside and gather it back through a table of reversed indices (a
// sequence of plain moves, with no branch to mispredict). The copy is kept as
// raw bytes, so that the buffer needs no initialisation; it stays at most
// 64 KiB, small enough for the allocator to serve it without a system call.
constexpr int gatherMaxWidth = 12;

void reverseByGather(Complex* blocksStart, int width, std::uint64_t blocks) {
    const std::uint64_t size = sizeOf(width);
    std::unique_ptr<std::uint32_t[]> reversed(new std::uint32_t[size]);
    fillBitReversalTable(reversed.get(), width);
    // One copy buffer per worker, allocated before the threads start.
    const ChunkPlan plan(blocks, 1, blocks * size);
    const std::size_t copyBytes = size * sizeof(Complex);
    std::unique_ptr<unsigned char[]> copies(
        new unsigned char[copyBytes * static_cast<std::size_t>(plan.workers())]);
    runChunks(plan, [&](int worker, int, std::uint64_t first, std::uint64_t last) {
        unsigned char* copy = copies.get() + copyBytes * static_cast<std::size_t>(worker);
        // Every block of the chunk: copied aside, then gathered back in reversed order.
        for (std::uint64_t block = first; block < last; ++block) {
            Complex* amp = blocksStart + block * size;
            std::memcpy(copy, amp, copyBytes);
            for (std::uint64_t i = 0; i < size; ++i) {
                std::memcpy(amp + i, copy + reversed[i] * sizeof(Complex), sizeof(Complex));
            }
        }
    });
}

// reverse(k, Bits) for every k below 2^Bits, made at compile time.
template <int Bits>
struct ReversedIndices {
    std::uint64_t value[std::uint64_t{1} << Bits] = {};
    constexpr ReversedIndices() {
        for (std::uint64_t k = 0; k < (std::uint64_t{1} << Bits); ++k) {
            std::uint64_t r = 0;
            for (int bit = 0; bit < Bits; ++bit)
                r |= ((k >> bit) & 1) << (Bits - 1 - bit);
            value[k] = r;
        }
    }
};

// The tile exchanges of reverseUnits for tiles of 2^b x 2^b units (b > 0).
// FixedUnit and FixedBits, when not 0, are the unit and b known at compile
// time (they must then equal the arguments).
template <std::uint64_t FixedUnit, int FixedBits>
void reverseTiles(Complex* blocksStart, int width, std::uint64_t unitArgument, int bArgument,
                  std::uint64_t blocks) {
    const std::uint64_t unit = FixedUnit != 0 ? FixedUnit : unitArgument;
    const int b = FixedBits != 0 ? FixedBits : bArgument;
    const int middleBits = width - 2 * b;
    const std::uint64_t side = sizeOf(b);
    const int highShift = width - b;
    const std::uint64_t blockLength = sizeOf(width) * unit;
    const std::uint64_t amplitudes = blocks * blockLength;
    // The reversed tile indices: a table made at compile time for a fixed
    // side, so that the moves of a row have constant offsets.
    static constexpr ReversedIndices<FixedBits != 0 ? FixedBits : 1> fixedReversed{};
    std::uint64_t reversedSide[sizeOf(reverseTileMaxBits)];
    for (std::uint64_t k = 0; k < side; ++k)
        reversedSide[k] = FixedBits != 0 ? fixedReversed.value[k] : reverseBits(k, b);
    const std::uint64_t rowStride = sizeOf(highShift) * unit;
    // One spare entry per buffer row, so that a column of the buffer does not
    // fall into a single set of the L1 cache.
    constexpr std::uint64_t bufferRow = 2 * reverseRowLength + 1;
    static_assert(bufferRow * sizeOf(reverseTileMaxBits) <= 16384, "tile buffers stay small");
    // Tiles in an order that keeps both partners' pages at hand: with
    // m = (top 3 bits, centre, low 3 bits), the centre is the outer loop
    // and the 8 x 8 settings of the top and low bits run inside it. The
    // rows of tile m lie on pages chosen by m's high bits, those of its
    // partner on pages chosen by m's low bits, so each page serves 8
    // tiles in a row.
    auto middleAt = [&](std::uint64_t k) {
        if (middleBits < 6) return k;
        const std::uint64_t low = k & 7;
        const std::uint64_t top = (k >> 3) & 7;
        const std::uint64_t centre = k >> 6;
        return (top << (middleBits - 3)) | (centre << 3) | low;
    };
    auto nextTile = [&](std::uint64_t k) {
        while (k < sizeOf(middleBits) && middleAt(k) > reverseBits(middleAt(k), middleBits))
            ++k;
        return k;
    };
    // Items: (block, k), the tile pairs of every block in the order of
    // middleAt; the pairs are disjoint, so the threads take ranges of them.
    forEachChunk(blocks << middleBits, 1, amplitudes, [&](std::uint64_t first, std::uint64_t last) {
        // The shape again as locals of the pass (constants where fixed):
        // read through the closure, they would be reloaded in every loop.
        const std::uint64_t unit = FixedUnit != 0 ? FixedUnit : unitArgument;
        const std::uint64_t side = sizeOf(FixedBits != 0 ? FixedBits : bArgument);
        const std::uint64_t rowLength = side * unit;
        const std::uint64_t stride = rowStride;
        const int tileShift = FixedBits != 0 ? FixedBits : bArgument;
        Complex tileA[sizeOf(reverseTileMaxBits) * bufferRow];
        Complex tileB[sizeOf(reverseTileMaxBits) * bufferRow];
        // Every row of a tile into the buffer, asking for the same row of
        // the next tile `ahead` (one request per 64-byte line) while each
        // row is copied: spread over the copy, the requests keep the memory
        // busy all along instead of queueing up in one burst.
        auto copyRows = [&](Complex* buffer, const Complex* rows, const Complex* ahead) {
            for (std::uint64_t h = 0; h < side; ++h) {
                const Complex* source = rows + h * stride;
                Complex* target = buffer + h * bufferRow;
                for (std::uint64_t k = 0; k < rowLength; k += 4) {
                    __builtin_prefetch(ahead + h * stride + k, 1);
                }
                // Unrolled (with a fixed side): plain vector moves rather
                // than a string copy that takes long to start for 512 bytes.
#pragma GCC unroll 32
                for (std::uint64_t k = 0; k < rowLength; ++k)
                    target[k] = source[k];
            }
        };
        // reverse(k, b): from the table made at compile time where b is fixed.
        auto reversed = [&](std::uint64_t k) {
            return FixedBits != 0 ? fixedReversed.value[k] : reversedSide[k];
        };
        // Unit (h, l) of one tile receives unit (reverse(l), reverse(h)) of the other.
        auto fill = [&](Complex* rows, const Complex* from) {
            // Every unit (h, l) of the tile, row by row.
            for (std::uint64_t h = 0; h < side; ++h) {
                Complex* target = rows + h * stride;
                const Complex* column = from + reversed(h) * unit;
                // Unrolled, so that with a fixed side each move has a
                // constant offset.
#pragma GCC unroll 32
                for (std::uint64_t l = 0; l < side; ++l) {
                    const Complex* source = column + reversed(l) * bufferRow;
                    for (std::uint64_t t = 0; t < unit; ++t)
                        target[l * unit + t] = source[t];
                }
            }
        };
        // Every tile m of the range not above its partner.
        for (std::uint64_t item = first; item < last; ++item) {
            Complex* amp = blocksStart + (item >> middleBits) * blockLength;
            const std::uint64_t k = item & lowBits(middleBits);
            const std::uint64_t m = middleAt(k);
            const std::uint64_t mr = reverseBits(m, middleBits);
            if (m > mr) continue;
            Complex* rowsA = amp + (m << tileShift) * unit;
            Complex* rowsB = amp + (mr << tileShift) * unit;
            // The rows of the next pair of tiles are asked for while this one
            // is copied (a hint only, also where another thread has that
            // pair; after the last pair, the hint repeats this one).
            const Complex* aheadA = rowsA;
            const Complex* aheadB = rowsB;
            const std::uint64_t next = nextTile(k + 1);
            if (next < sizeOf(middleBits)) {
                const std::uint64_t nextM = middleAt(next);
                aheadA = amp + (nextM << tileShift) * unit;
                aheadB = amp + (reverseBits(nextM, middleBits) << tileShift) * unit;
            }
            copyRows(tileA, rowsA, aheadA);
            copyRows(tileB, rowsB, aheadB);
            fill(rowsA, tileB);
            if (m != mr) fill(rowsB, tileA);
        }
    });
}

// In each of `blocks` consecutive blocks of 2^width units of `unit`
// amplitudes, reverses the order of the `width` bits of the unit number. A
// unit number is split as (high: b bits, middle, low: b bits); its partner is
// (reverse(low), reverse(middle), reverse(high)), so the units with middle m
// and those with middle reverse(m) form two tiles of b x b units that
// exchange as a transpose (a tile whose m is its own reverse transposes in
// itself). Both tiles are copied to a buffer row by row and written back row
// by row, so that memory sees only whole rows of `side * unit` amplitudes.
// Small blocks of single amplitudes go through reverseByGather instead.
void reverseUnits(Complex* blocksStart, int width, std::uint64_t unit, std::uint64_t blocks) {
    if (unit == 1 && width >= 1 && width <= gatherMaxWidth) {
        reverseByGather(blocksStart, width, blocks);
        return;
    }
    const int b = tileBits(width, unit);
    if (b == 0) {
        const std::uint64_t blockLength = sizeOf(width) * unit;
        const std::uint64_t amplitudes = blocks * blockLength;
        // Units of a full row or more: in every block, every unit u below
        // its partner v exchanges with it. Items: (block, u).
        forEachChunk(blocks << width, 1, amplitudes, [&](std::uint64_t first, std::uint64_t last) {
            for (std::uint64_t item = first; item < last; ++item) {
                Complex* amp = blocksStart + (item >> width) * blockLength;
                const std::uint64_t u = item & lowBits(width);
                const std::uint64_t v = reverseBits(u, width);
                if (u < v) swapUnits(amp + u * unit, amp + v * unit, unit);
            }
        });
        return;
    }
    // Single amplitudes in tiles of 32 x 32 (every bit reversal of a whole
    // register of 13 qubits or more) with the unit and the tile side as
    // constants, so that each move is one inlined 16-byte copy.
    if (unit == 1 && b == reverseTileMaxBits) {
        reverseTiles<1, reverseTileMaxBits>(blocksStart, width, unit, b, blocks);
    } else {
        reverseTiles<0, 0>(blocksStart, width, unit, b, blocks);
    }
}

}  // namespace

void bitReverse(Complex* amp, int qubits) {
    reverseUnits(amp, qubits, 1, 1);
}

void bitReverseRange(Complex* amp, int qubits, int first, int last) {
    // Blocks of 2^last amplitudes (one for each setting of the bits above the
    // range), each 2^(last - first) units of 2^first amplitudes.
    reverseUnits(amp, last - first, sizeOf(first), sizeOf(qubits - last));
}

namespace {

// Transposes in place the `squares` matrices of 2^w x 2^w amplitudes
// base[s * squareStep + a * rowStride + b], tile by tile: tile (ta, tb)
// exchanges with the transpose of tile (tb, ta), and the tiles on the
// diagonal transpose in themselves. The items are the tile pairs (ta, tb),
// tb >= ta, of every square, in row order: the threads take ranges of them.
void transposeSquares(Complex* base, std::uint64_t squares, std::uint64_t squareStep, int w,
                      std::uint64_t rowStride, std::uint64_t amplitudes) {
    const std::uint64_t side = sizeOf(w);
    const std::uint64_t tile = side < transposeTile ? side : transposeTile;
    const std::uint64_t tiles = side / tile;
    const std::uint64_t pairs = tiles * (tiles + 1) / 2;
    forEachChunk(squares * pairs, 1, amplitudes, [&](std::uint64_t first, std::uint64_t last) {
        // The square and the tile pair of item `first`: row ta holds tiles - ta pairs.
        std::uint64_t square = first / pairs;
        std::uint64_t p = first % pairs;
        std::uint64_t ta = 0;
        while (p >= tiles - ta) {
            p -= tiles - ta;
            ++ta;
        }
        std::uint64_t tb = ta + p;
        // Every tile pair of the range, in row order.
        for (std::uint64_t item = first; item < last; ++item) {
            Complex* matrix = base + square * squareStep;
            const std::uint64_t a0 = ta * tile;
            const std::uint64_t b0 = tb * tile;
            for (std::uint64_t a = a0; a < a0 + tile; ++a) {
                const std::uint64_t bStart = (ta == tb) ? a + 1 : b0;
                for (std::uint64_t b = bStart; b < b0 + tile; ++b) {
                    const Complex t = matrix[a * rowStride + b];
                    matrix[a * rowStride + b] = matrix[b * rowStride + a];
                    matrix[b * rowStride + a] = t;
                }
            }
            if (++tb == tiles) {
                if (++ta == tiles) {
                    ta = 0;
                    ++square;
                }
                tb = ta;
            }
        }
    });
}

// Moves chunk k of 2^chunkBits amplitudes to chunk rotateRight(k, shift) of
// the 2^indexBits chunks, following the cycles of the permutation with one
// chunk of buffer, so that every chunk is copied once. The cycles are found
// first (their lowest chunks, in ascending order); they are disjoint, so the
// threads take ranges of them, each with a buffer of its own.
void rotateChunks(Complex* amp, int indexBits, int shift, int chunkBits) {
    const std::uint64_t chunk = sizeOf(chunkBits);
    const std::uint64_t chunks = sizeOf(indexBits);
    // The chunk whose content comes to position k: rotateLeft(k, shift).
    auto sourceOf = [&](std::uint64_t k) {
        return ((k << shift) | (k >> (indexBits - shift))) & (chunks - 1);
    };
    std::vector<std::uint64_t> cycleStarts;
    {
        std::unique_ptr<bool[]> done(new bool[chunks]());
        // Every cycle of the chunk permutation, from its lowest chunk.
        for (std::uint64_t start = 0; start < chunks; ++start) {
            if (done[start] || sourceOf(start) == start) continue;
            cycleStarts.push_back(start);
            for (std::uint64_t position = start; !done[position]; position = sourceOf(position))
                done[position] = true;
        }
    }
    const ChunkPlan plan(cycleStarts.size(), 1, chunks * chunk);
    std::unique_ptr<Complex[]> buffers(
        new Complex[chunk * static_cast<std::size_t>(plan.workers())]);
    runChunks(plan, [&](int worker, int, std::uint64_t first, std::uint64_t last) {
        Complex* buffer = buffers.get() + chunk * static_cast<std::size_t>(worker);
        // Every cycle of the range: its first chunk aside, the others moved
        // along the cycle, the first one into the last place.
        for (std::uint64_t c = first; c < last; ++c) {
            const std::uint64_t start = cycleStarts[c];
            std::memcpy(buffer, amp + start * chunk, chunk * sizeof(Complex));
            std::uint64_t position = start;
            for (;;) {
                const std::uint64_t source = sourceOf(position);
                if (source == start) {
                    std::memcpy(amp + position * chunk, buffer, chunk * sizeof(Complex));
                    break;
                }
                std::memcpy(amp + position * chunk, amp + source * chunk, chunk * sizeof(Complex));
                position = source;
            }
        }
    });
}

// The plain algorithm with one temporary copy, written through tiles: for
// splits whose smaller side is too short for chunks worth copying whole.
void transposeThroughCopy(Complex* amp, int qubits, int rowQubits) {
    const std::uint64_t size = sizeOf(qubits);
    const std::uint64_t rows = sizeOf(rowQubits);
    const std::uint64_t columns = sizeOf(qubits - rowQubits);
    std::unique_ptr<Complex[]> copy(new Complex[size]);
    Complex* const original = copy.get();
    forEachChunk(size, 1, size, [&](std::uint64_t first, std::uint64_t last) {
        std::memcpy(original + first, amp + first, (last - first) * sizeof(Complex));
    });
    const std::uint64_t tile = 16;
    const std::uint64_t lineTile = columns < tile ? columns : tile;
    const std::uint64_t positionTile = rows < tile ? rows : tile;
    const std::uint64_t positionTiles = rows / positionTile;
    // Every tile of 16 lines x 16 positions, line tiles outside: the tiles
    // write disjoint entries, so the threads take ranges of them.
    forEachChunk((columns / lineTile) * positionTiles, 1, size,
                 [&](std::uint64_t first, std::uint64_t last) {
                     for (std::uint64_t item = first; item < last; ++item) {
                         const std::uint64_t line0 = (item / positionTiles) * lineTile;
                         const std::uint64_t position0 = (item % positionTiles) * positionTile;
                         for (std::uint64_t position = position0;
                              position < position0 + positionTile; ++position) {
                             Complex* target = amp + position * columns;
                             const Complex* source = original + position;
                             for (std::uint64_t line = line0; line < line0 + lineTile; ++line) {
                                 target[line] = source[line * rows];
                             }
                         }
                     }
                 });
}

}  // namespace

// The index (line: c high bits, position: r low bits) becomes (position,
// line). In place, in two passes: first exchange the line bits with an equal
// number of position bits (a square transpose), which leaves the rest as a
// rotation of whole chunks of 2^min(r, c) consecutive amplitudes.
void transposeGrid(Complex* amp, int qubits, int rowQubits) {
    if (rowQubits == 0 || rowQubits == qubits) return;  // the identity
    const int r = rowQubits;
    const int c = qubits - rowQubits;
    if (r < 5 || c < 5) {
        transposeThroughCopy(amp, qubits, rowQubits);
        return;
    }
    if (r >= c) {
        // (line, high position, low position) -> (low position, high position,
        // line) by swapping the c-bit fields at bits r.. and 0..; then the
        // chunk number (low position, high position) rotates right by r - c.
        // Every setting of the position bits between the two fields.
        transposeSquares(amp, sizeOf(r - c), sizeOf(c), c, sizeOf(r), sizeOf(qubits));
        if (r > c) rotateChunks(amp, r, r - c, c);
    } else {
        // (high line, low line, position) -> (high line, position, low line)
        // by swapping the r-bit fields at bits r.. and 0..; then the chunk
        // number (high line, position) rotates right by r.
        // Every setting of the line bits above the square.
        transposeSquares(amp, sizeOf(c - r), sizeOf(2 * r), r, sizeOf(r), sizeOf(qubits));
        rotateChunks(amp, c, r, r);
    }
}

}  // namespace qreg::detail
