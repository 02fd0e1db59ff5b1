// The Fourier gate sequence, fused and blocked for the cache (contracts in
// contracts.hpp).
//
// Stage j of the sequence is controlledRotation(j, i) for i descending from
// the top qubit, then hadamard(j). The rotations of stage j multiply only the
// amplitudes with bit j set, each by phaseTable[i - j] for every set bit
// i > j, in descending i, and the Hadamard gate then mixes each such amplitude
// with its partner that has bit j clear. So one pass per stage does the
// whole stage: for each pair, multiply the odd member by its factors one
// after another, in that order, then form the butterfly. Every amplitude
// gets the very products and sums of the gate-by-gate sequence.
//
// The factors of an amplitude depend only on its bits above j, which a run of
// 2^j consecutive indices shares, so a run is handled as vectors of lanes with
// one list of factors; where the runs are long, stages j and j - 1 share one
// pass over quadruples of amplitudes. And the stages are blocked: stages
// j >= blockBits only mix amplitudes with equal low bits, so they run on tiles
// (all high bits x 8 consecutive low values) gathered into a buffer that stays
// in cache; stages j < blockBits stay inside blocks of 2^blockBits consecutive
// amplitudes, which then run their stages one block at a time.
//
// Threads: the tiles, and then the blocks, are disjoint, so each thread takes
// a range of them (parallel.hpp), with a tile buffer of its own.
//
// The two hot loops are built in the instruction-set variants of
// dispatch.hpp; the lanes are elementwise IEEE operations without
// contraction (arithmetic.hpp), so every variant gives the same bits.
#include <cstdint>
#include <memory>

#include "qreg/core/internal/parallel.hpp"
#include "qreg/core/phase_table.hpp"
#include "qreg/kernels/arithmetic.hpp"
#include "qreg/kernels/bits.hpp"
#include "qreg/kernels/contracts.hpp"
#include "qreg/kernels/dispatch.hpp"

namespace qreg::detail {
namespace {

constexpr int blockBits = 13;      // 2^13 amplitudes = 128 KiB
constexpr int tileColumnBits = 3;  // tiles of 8 consecutive low values
constexpr int maxFactors = 64;

// phaseTable[d], conjugated for the inverse transform, by distance d.
struct Factors {
    Complex byDistance[phaseTableEntries];
};

Factors makeFactors(int inverse) {
    if (phaseTableReady == 0) buildPhaseTable();
    Factors factors;
    for (int d = 0; d < phaseTableEntries; ++d) {
        factors.byDistance[d] = inverse != 0 ? conj(phaseTable[d]) : phaseTable[d];
    }
    return factors;
}

// The real and the imaginary parts of four amplitudes.
struct FourAmplitudes {
    Lanes re;
    Lanes im;
};

QREG_ALWAYS_INLINE FourAmplitudes load4(const Complex* a, const int* at) {
    return FourAmplitudes{Lanes{a[at[0]].re, a[at[1]].re, a[at[2]].re, a[at[3]].re},
                          Lanes{a[at[0]].im, a[at[1]].im, a[at[2]].im, a[at[3]].im}};
}

// The four amplitudes times f (the product of arithmetic.hpp, lane by lane).
QREG_ALWAYS_INLINE void multiply4(FourAmplitudes& v, Complex f) {
    multiplyParts(v.re, v.im, f);
}

// The butterflies (even[evenAt[t]], o lane t), the results stored in
// even[evenAt[t]] and odd[oddAt[t]], for the four lanes t.
QREG_ALWAYS_INLINE void butterfly4(Complex* even, const int* evenAt, Complex* odd, const int* oddAt,
                                   const FourAmplitudes& o) {
    for (int t = 0; t < 4; ++t) {
        Complex e = even[evenAt[t]];
        Complex rotated{o.re[t], o.im[t]};
        butterfly(e, rotated);
        even[evenAt[t]] = e;
        odd[oddAt[t]] = rotated;
    }
}

constexpr int firstFour[4] = {0, 1, 2, 3};

// Pairs (even[t], odd[t]) for t < 4 * Groups: odd[t] times f[0], f[1], ...
// in order, then the butterfly. The lanes stay in registers through the
// whole list of factors, and the groups are independent chains of products.
template <int Groups>
QREG_ALWAYS_INLINE void rotateAndButterfly(Complex* even, Complex* odd, const Complex* f,
                                           int count) {
    FourAmplitudes v[Groups];
    for (int g = 0; g < Groups; ++g)
        v[g] = load4(odd + 4 * g, firstFour);
    for (int c = 0; c < count; ++c) {
        for (int g = 0; g < Groups; ++g)
            multiply4(v[g], f[c]);
    }
    for (int g = 0; g < Groups; ++g)
        butterfly4(even + 4 * g, firstFour, odd + 4 * g, firstFour, v[g]);
}

// One pair, for arrays too small to fill the lanes: odd times f[0], f[1],
// ... in order, then the butterfly.
QREG_ALWAYS_INLINE void rotateAndButterflyOne(Complex* even, Complex* odd, const Complex* f,
                                              int count) {
    Complex rotated = *odd;
    for (int c = 0; c < count; ++c)
        multiplyInPlace(rotated, f[c]);
    Complex e = *even;
    butterfly(e, rotated);
    *even = e;
    *odd = rotated;
}

// Lane t of the four amplitudes times f.
QREG_ALWAYS_INLINE void multiplyLane(FourAmplitudes& v, int t, Complex f) {
    Complex lane{v.re[t], v.im[t]};
    multiplyInPlace(lane, f);
    v.re[t] = lane.re;
    v.im[t] = lane.im;
}

// Sixteen pairs of a stage form one group, four vectors of four lanes, so
// that four independent chains of products hide the latency of each product.
// For a stage l >= 4 they are 16 consecutive pairs of one run. For l < 4 the
// runs hold 2^l pairs, and the group spans 16 / 2^l runs r0, r0 + 1, ...:
// their factor lists agree but for the run bits below `spanBits` = 4 - l,
// which are the lowest bits above l and so come last in the descending
// order. The common list is applied to all lanes; then each of those bits,
// from the highest down, to the vectors (or single lanes) that have it set.
constexpr int spanBitsOf(int l) {
    return l >= 4 ? 0 : 4 - l;
}

// Offset of the odd member of the i-th pair of a group, from the group's
// first index (r0 << (l + 1)).
constexpr int oddOffset(int l, int i) {
    return ((i >> l) << (l + 1)) + (1 << l) + (i & ((1 << l) - 1));
}

template <int L>
QREG_ALWAYS_INLINE void lowStageGroup(Complex* base, const Complex* f, int count,
                                      const Factors& factors) {
    constexpr int half = 1 << L;
    constexpr int spanBits = spanBitsOf(L);
    FourAmplitudes v[4];
    int oddAt[4][4];
    int evenAt[4][4];
    for (int g = 0; g < 4; ++g) {
        for (int t = 0; t < 4; ++t) {
            oddAt[g][t] = oddOffset(L, 4 * g + t);
            evenAt[g][t] = oddAt[g][t] - half;
        }
        v[g] = load4(base, oddAt[g]);
    }
    for (int c = 0; c < count; ++c) {
        for (int g = 0; g < 4; ++g)
            multiply4(v[g], f[c]);
    }
    for (int k = spanBits - 1; k >= 0; --k) {
        const Complex factor = factors.byDistance[k + 1];
        for (int g = 0; g < 4; ++g) {
            // Lane t of vector g belongs to run r0 + ((4g + t) >> L).
            int lanesWithBit = 0;
            for (int t = 0; t < 4; ++t)
                lanesWithBit += (((4 * g + t) >> L) >> k) & 1;
            if (lanesWithBit == 4) {
                multiply4(v[g], factor);
            } else if (lanesWithBit > 0) {
                for (int t = 0; t < 4; ++t) {
                    if (((((4 * g + t) >> L) >> k) & 1) != 0) multiplyLane(v[g], t, factor);
                }
            }
        }
    }
    for (int g = 0; g < 4; ++g)
        butterfly4(base, evenAt[g], base, oddAt[g], v[g]);
}

// The list of factors of a run, kept as a stack while the run number q
// counts up: the entries of the lowest set bits are on top, so q -> q + 1
// pops the entries of its trailing one bits and pushes that of the next bit.
// Bit k of q stands for distance k + distanceOfBit0.
class RunFactors {
  public:
    RunFactors(const Complex* prefix, int prefixCount, const Factors& factors, int distanceOfBit0)
        : factors_(factors), distanceOfBit0_(distanceOfBit0), count_(prefixCount) {
        for (int c = 0; c < prefixCount; ++c)
            list_[c] = prefix[c];
    }
    // Moves from run q - 1 to run q (q >= 1).
    void advanceTo(std::uint64_t q) {
        const int trailing = lowestBit(q);
        count_ -= trailing;
        list_[count_++] = factors_.byDistance[trailing + distanceOfBit0_];
    }
    const Complex* list() const { return list_; }
    int count() const { return count_; }

  private:
    const Factors& factors_;
    int distanceOfBit0_;
    int count_;
    Complex list_[maxFactors];
};

// Stage `l` on a contiguous array of 2^m amplitudes. Each odd member first
// gets the `prefixCount` factors of `prefix` (bits above the array, common to
// all), then the factors of its own set bits above l, descending.
QREG_KERNEL_VARIANTS void stageInArray(Complex* a, int m, int l, const Complex* prefix,
                                       int prefixCount, const Factors& factors) {
    const std::uint64_t half = sizeOf(l);
    const std::uint64_t runs = sizeOf(m - l - 1);
    const int spanBits = spanBitsOf(l);
    if (m < 5) {
        // Too few pairs for a group of sixteen: every run of pairs, one pair
        // at a time.
        RunFactors run(prefix, prefixCount, factors, 1);
        for (std::uint64_t r = 0; r < runs; ++r) {
            if (r > 0) run.advanceTo(r);
            Complex* even = a + (r << (l + 1));
            for (std::uint64_t t = 0; t < half; ++t) {
                rotateAndButterflyOne(even + t, even + half + t, run.list(), run.count());
            }
        }
        return;
    }
    RunFactors group(prefix, prefixCount, factors, spanBits + 1);
    const std::uint64_t groups = runs >> spanBits;
    // Every group of 16 pairs, with the factor list of its runs.
    for (std::uint64_t q = 0; q < groups; ++q) {
        if (q > 0) group.advanceTo(q);
        Complex* base = a + ((q << spanBits) << (l + 1));
        switch (l) {
            case 0:
                lowStageGroup<0>(base, group.list(), group.count(), factors);
                break;
            case 1:
                lowStageGroup<1>(base, group.list(), group.count(), factors);
                break;
            case 2:
                lowStageGroup<2>(base, group.list(), group.count(), factors);
                break;
            case 3:
                lowStageGroup<3>(base, group.list(), group.count(), factors);
                break;
            default:
                // Every 16 consecutive pairs of the run.
                for (std::uint64_t t = 0; t < half; t += 16) {
                    rotateAndButterfly<4>(base + t, base + half + t, group.list(), group.count());
                }
        }
    }
}

QREG_ALWAYS_INLINE void butterflyInRegisters(FourAmplitudes& even, FourAmplitudes& odd) {
    butterflyParts(even.re, even.im, odd.re, odd.im);
}

QREG_ALWAYS_INLINE void store4(Complex* a, const FourAmplitudes& v) {
    for (int t = 0; t < 4; ++t)
        a[t] = Complex{v.re[t], v.im[t]};
}

// Stages l and l - 1 on 8 consecutive quadruples (p00[t], p01[t], p10[t],
// p11[t]), whose indices differ in bits l (p1.) and l - 1 (p.1), without
// storing in between. Stage l: p10 and p11 get the factors `upper`, then the
// butterflies (p00, p10) and (p01, p11). Stage l - 1: p01 and p11 get the
// factors `lower` (the bits above l, at their distances from l - 1), p11
// then also the factor of bit l (distance 1, the last in descending order),
// then the butterflies (p00, p01) and (p10, p11).
QREG_ALWAYS_INLINE void twoStagesOnLanes(Complex* p00, std::uint64_t quarter, const Complex* upper,
                                         int upperCount, const Complex* lower, int lowerCount,
                                         Complex bitL) {
    constexpr int groups = 2;
    Complex* p01 = p00 + quarter;
    Complex* p10 = p01 + quarter;
    Complex* p11 = p10 + quarter;
    FourAmplitudes a00[groups], a01[groups], a10[groups], a11[groups];
    for (int g = 0; g < groups; ++g) {
        a10[g] = load4(p10 + 4 * g, firstFour);
        a11[g] = load4(p11 + 4 * g, firstFour);
    }
    for (int c = 0; c < upperCount; ++c) {
        for (int g = 0; g < groups; ++g) {
            multiply4(a10[g], upper[c]);
            multiply4(a11[g], upper[c]);
        }
    }
    for (int g = 0; g < groups; ++g) {
        a00[g] = load4(p00 + 4 * g, firstFour);
        a01[g] = load4(p01 + 4 * g, firstFour);
        butterflyInRegisters(a00[g], a10[g]);
        butterflyInRegisters(a01[g], a11[g]);
    }
    for (int c = 0; c < lowerCount; ++c) {
        for (int g = 0; g < groups; ++g) {
            multiply4(a01[g], lower[c]);
            multiply4(a11[g], lower[c]);
        }
    }
    for (int g = 0; g < groups; ++g) {
        multiply4(a11[g], bitL);
        butterflyInRegisters(a00[g], a01[g]);
        butterflyInRegisters(a10[g], a11[g]);
        store4(p00 + 4 * g, a00[g]);
        store4(p01 + 4 * g, a01[g]);
        store4(p10 + 4 * g, a10[g]);
        store4(p11 + 4 * g, a11[g]);
    }
}

// Stages l and l - 1 (l >= 4) on a contiguous array of 2^m amplitudes in one
// pass; the prefixes are the factors of the bits above the array, at their
// distances from l and from l - 1.
QREG_KERNEL_VARIANTS void twoStagesInArray(Complex* a, int m, int l, const Complex* upperPrefix,
                                           int upperPrefixCount, const Complex* lowerPrefix,
                                           int lowerPrefixCount, const Factors& factors) {
    const std::uint64_t quarter = sizeOf(l - 1);
    const std::uint64_t quads = sizeOf(m - l - 1);
    // Bit k of the quadruple run number is bit l + 1 + k of the index.
    RunFactors upper(upperPrefix, upperPrefixCount, factors, 1);
    RunFactors lower(lowerPrefix, lowerPrefixCount, factors, 2);
    // Every run of quadruples: its index bits above l select the factors.
    for (std::uint64_t r = 0; r < quads; ++r) {
        if (r > 0) {
            upper.advanceTo(r);
            lower.advanceTo(r);
        }
        Complex* base = a + (r << (l + 1));
        // Every 8 consecutive quadruples of the run.
        for (std::uint64_t t = 0; t < quarter; t += 8) {
            twoStagesOnLanes(base + t, quarter, upper.list(), upper.count(), lower.list(),
                             lower.count(), factors.byDistance[1]);
        }
    }
}

// Stages top down to `lowest` of a contiguous array of 2^m amplitudes, two at
// a time where the runs are long enough. prefixOf(l, list) writes the factors
// of the bits above the array for stage l and returns their number.
template <typename PrefixOf>
void runStages(Complex* a, int m, int top, int lowest, const Factors& factors,
               PrefixOf&& prefixOf) {
    Complex upper[maxFactors];
    Complex lower[maxFactors];
    int l = top;
    while (l >= lowest) {
        const int upperCount = prefixOf(l, upper);
        if (l >= 4 && l - 1 >= lowest) {
            const int lowerCount = prefixOf(l - 1, lower);
            twoStagesInArray(a, m, l, upper, upperCount, lower, lowerCount, factors);
            l -= 2;
        } else {
            stageInArray(a, m, l, upper, upperCount, factors);
            l -= 1;
        }
    }
}

int noPrefix(int, Complex*) {
    return 0;
}

// Stages m-1 down to `lowest` of the transform on bits 0..m-1 of a contiguous
// array of 2^m amplitudes, blocked as described at the top of the file.
void stagesInArray(Complex* a, int m, int lowest, const Factors& factors) {
    if (lowest >= m) return;
    if (m <= blockBits) {
        runStages(a, m, m - 1, lowest, factors, noPrefix);
        return;
    }
    const int rowBits = m - blockBits;
    const std::uint64_t rows = sizeOf(rowBits);
    const std::uint64_t columns = sizeOf(tileColumnBits);
    const int tileBits = rowBits + tileColumnBits;
    const int highestOfTiles = lowest > blockBits ? lowest : blockBits;
    // The tiles are disjoint, so the threads take ranges of them, each
    // thread with a tile buffer of its own (allocated before they start).
    const ChunkPlan tilePlan(sizeOf(blockBits) / columns, 1, sizeOf(m));
    std::unique_ptr<Complex[]> tileBuffers(
        new Complex[sizeOf(tileBits) * static_cast<std::size_t>(tilePlan.workers())]);
    runChunks(tilePlan, [&](int worker, int, std::uint64_t first, std::uint64_t last) {
        Complex* tile = tileBuffers.get() + sizeOf(tileBits) * static_cast<std::size_t>(worker);
        // Every tile of the range: all rows (the bits above blockBits) x 8
        // consecutive low values.
        for (std::uint64_t offset = first * columns; offset < last * columns; offset += columns) {
            for (std::uint64_t row = 0; row < rows; ++row) {
                const Complex* source = a + (row << blockBits) + offset;
                for (std::uint64_t c = 0; c < columns; ++c)
                    tile[row * columns + c] = source[c];
            }
            // Global stage j is stage j - blockBits + tileColumnBits of the tile.
            runStages(tile, tileBits, tileBits - 1, highestOfTiles - blockBits + tileColumnBits,
                      factors, noPrefix);
            for (std::uint64_t row = 0; row < rows; ++row) {
                Complex* target = a + (row << blockBits) + offset;
                for (std::uint64_t c = 0; c < columns; ++c)
                    target[c] = tile[row * columns + c];
            }
        }
    });
    if (lowest >= blockBits) return;
    // Every block of 2^blockBits consecutive amplitudes, with the factors of
    // its fixed high bits; the blocks are disjoint.
    forEachChunk(rows, 1, sizeOf(m), [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t block = first; block < last; ++block) {
            // The block number holds bits blockBits .. m-1, common to the block.
            auto blockFactors = [&](int l, Complex* list) {
                int count = 0;
                for (int i = m - 1; i >= blockBits; --i) {
                    if (((block >> (i - blockBits)) & 1) != 0)
                        list[count++] = factors.byDistance[i - l];
                }
                return count;
            };
            runStages(a + (block << blockBits), blockBits, blockBits - 1, lowest, factors,
                      blockFactors);
        }
    });
}

}  // namespace

void fourier(Complex* amp, int qubits, int inverse) {
    stagesInArray(amp, qubits, 0, makeFactors(inverse));
    bitReverse(amp, qubits);
}

void fourierRange(Complex* amp, int qubits, int inverse, int first, int last) {
    const Factors factors = makeFactors(inverse);
    const std::uint64_t block = sizeOf(last);
    const std::uint64_t blocks = sizeOf(qubits - last);
    if (last > blockBits) {
        // Every block of 2^last amplitudes (the bits above the range are its
        // own), one after another, each split over the threads inside.
        for (std::uint64_t base = 0; base < sizeOf(qubits); base += block)
            stagesInArray(amp + base, last, first, factors);
    } else {
        // Blocks of at most 2^blockBits, which need no buffer: the threads
        // take ranges of them.
        forEachChunk(blocks, 1, sizeOf(qubits),
                     [&](std::uint64_t firstBlock, std::uint64_t lastBlock) {
                         for (std::uint64_t b = firstBlock; b < lastBlock; ++b)
                             stagesInArray(amp + b * block, last, first, factors);
                     });
    }
    bitReverseRange(amp, qubits, first, last);
}

}  // namespace qreg::detail
