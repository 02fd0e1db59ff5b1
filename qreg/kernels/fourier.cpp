// The Fourier gate sequence, fused and blocked for the cache (contracts in
// kernels.hpp).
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
// The two hot loops are compiled for AVX2 and for the baseline instruction
// set (target_clones); the lanes are elementwise IEEE operations without
// contraction, so both give the same bits.
#include <cstdint>
#include <memory>

#include "qreg/core/phase_table.hpp"
#include "qreg/kernels/kernels.hpp"

namespace qreg::detail {
namespace {

constexpr int blockBits = 13;      // 2^13 amplitudes = 128 KiB
constexpr int tileColumnBits = 3;  // tiles of 8 consecutive low values
constexpr int maxFactors = 64;

std::uint64_t sizeOf(int bits) {
    return std::uint64_t{1} << bits;
}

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

// Four doubles as one vector of the compiler (GCC and Clang vector
// extensions): elementwise IEEE operations, so the bits do not depend on
// whether the compiler emits two SSE2 or one AVX instruction for them.
typedef double Lanes __attribute__((vector_size(32)));

#define QREG_INLINE inline __attribute__((always_inline))

// The real and the imaginary parts of four amplitudes.
struct FourAmplitudes {
    Lanes re;
    Lanes im;
};

QREG_INLINE FourAmplitudes load4(const Complex* a, const int* at) {
    return FourAmplitudes{Lanes{a[at[0]].re, a[at[1]].re, a[at[2]].re, a[at[3]].re},
                          Lanes{a[at[0]].im, a[at[1]].im, a[at[2]].im, a[at[3]].im}};
}

// (re + i im) * f with the plain complex product: (re fr - im fi, re fi + im fr).
QREG_INLINE void multiply4(FourAmplitudes& v, Complex f) {
    const Lanes r = v.re * f.re - v.im * f.im;
    const Lanes i = v.re * f.im + v.im * f.re;
    v.re = r;
    v.im = i;
}

// even = (e + o) s and odd = (e - o) s, part by part, with o the rotated
// lanes; lane t pairs even[evenAt[t]] with odd[oddAt[t]].
QREG_INLINE void butterfly4(Complex* even, const int* evenAt, Complex* odd, const int* oddAt,
                            const FourAmplitudes& o) {
    const double s = hadamardScale;
    for (int t = 0; t < 4; ++t) {
        const Complex e = even[evenAt[t]];
        even[evenAt[t]].re = (e.re + o.re[t]) * s;
        even[evenAt[t]].im = (e.im + o.im[t]) * s;
        odd[oddAt[t]].re = (e.re - o.re[t]) * s;
        odd[oddAt[t]].im = (e.im - o.im[t]) * s;
    }
}

constexpr int firstFour[4] = {0, 1, 2, 3};

// Pairs (even[t], odd[t]) for t < 4 * Groups: odd[t] times f[0], f[1], ...
// in order, then the butterfly. The lanes stay in registers through the
// whole list of factors, and the groups are independent chains of products.
template <int Groups>
QREG_INLINE void rotateAndButterfly(Complex* even, Complex* odd, const Complex* f, int count) {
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

// One pair, for arrays too small to fill the lanes.
QREG_INLINE void rotateAndButterflyOne(Complex* even, Complex* odd, const Complex* f, int count) {
    const double s = hadamardScale;
    double re = odd->re;
    double im = odd->im;
    for (int c = 0; c < count; ++c) {
        const double r = re * f[c].re - im * f[c].im;
        const double i = re * f[c].im + im * f[c].re;
        re = r;
        im = i;
    }
    const Complex e = *even;
    even->re = (e.re + re) * s;
    even->im = (e.im + im) * s;
    odd->re = (e.re - re) * s;
    odd->im = (e.im - im) * s;
}

QREG_INLINE void multiplyLane(FourAmplitudes& v, int t, Complex f) {
    const double r = v.re[t] * f.re - v.im[t] * f.im;
    const double i = v.re[t] * f.im + v.im[t] * f.re;
    v.re[t] = r;
    v.im[t] = i;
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
QREG_INLINE void lowStageGroup(Complex* base, const Complex* f, int count, const Factors& factors) {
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
        const int trailing = __builtin_ctzll(q);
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
__attribute__((target_clones("avx2", "default"))) void stageInArray(Complex* a, int m, int l,
                                                                    const Complex* prefix,
                                                                    int prefixCount,
                                                                    const Factors& factors) {
    const std::uint64_t half = sizeOf(l);
    const std::uint64_t runs = sizeOf(m - l - 1);
    const int spanBits = spanBitsOf(l);
    if (m < 5) {
        // Too few pairs for a group of sixteen: one pair at a time.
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
                for (std::uint64_t t = 0; t < half; t += 16) {
                    rotateAndButterfly<4>(base + t, base + half + t, group.list(), group.count());
                }
        }
    }
}

QREG_INLINE void butterflyInRegisters(FourAmplitudes& even, FourAmplitudes& odd) {
    const double s = hadamardScale;
    const Lanes re = even.re;
    const Lanes im = even.im;
    even.re = (re + odd.re) * s;
    even.im = (im + odd.im) * s;
    odd.re = (re - odd.re) * s;
    odd.im = (im - odd.im) * s;
}

QREG_INLINE void store4(Complex* a, const FourAmplitudes& v) {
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
QREG_INLINE void twoStagesOnLanes(Complex* p00, std::uint64_t quarter, const Complex* upper,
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
__attribute__((target_clones("avx2", "default"))) void twoStagesInArray(
    Complex* a, int m, int l, const Complex* upperPrefix, int upperPrefixCount,
    const Complex* lowerPrefix, int lowerPrefixCount, const Factors& factors) {
    const std::uint64_t quarter = sizeOf(l - 1);
    const std::uint64_t quads = sizeOf(m - l - 1);
    // Bit k of the quadruple run number is bit l + 1 + k of the index.
    RunFactors upper(upperPrefix, upperPrefixCount, factors, 1);
    RunFactors lower(lowerPrefix, lowerPrefixCount, factors, 2);
    for (std::uint64_t r = 0; r < quads; ++r) {
        if (r > 0) {
            upper.advanceTo(r);
            lower.advanceTo(r);
        }
        Complex* base = a + (r << (l + 1));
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
    std::unique_ptr<Complex[]> tile(new Complex[sizeOf(tileBits)]);
    for (std::uint64_t offset = 0; offset < sizeOf(blockBits); offset += columns) {
        for (std::uint64_t row = 0; row < rows; ++row) {
            const Complex* source = a + (row << blockBits) + offset;
            for (std::uint64_t c = 0; c < columns; ++c)
                tile[row * columns + c] = source[c];
        }
        // Global stage j is stage j - blockBits + tileColumnBits of the tile.
        runStages(tile.get(), tileBits, tileBits - 1, highestOfTiles - blockBits + tileColumnBits,
                  factors, noPrefix);
        for (std::uint64_t row = 0; row < rows; ++row) {
            Complex* target = a + (row << blockBits) + offset;
            for (std::uint64_t c = 0; c < columns; ++c)
                target[c] = tile[row * columns + c];
        }
    }
    if (lowest >= blockBits) return;
    for (std::uint64_t block = 0; block < rows; ++block) {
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
}

}  // namespace

void fourierStage(Complex* amp, int qubits, int j, int last, int inverse) {
    if (j < 0 || j >= last || last > qubits) return;
    const Factors factors = makeFactors(inverse);
    const std::uint64_t block = sizeOf(last);
    for (std::uint64_t base = 0; base < sizeOf(qubits); base += block) {
        stageInArray(amp + base, last, j, nullptr, 0, factors);
    }
}

void fourier(Complex* amp, int qubits, int inverse) {
    stagesInArray(amp, qubits, 0, makeFactors(inverse));
    bitReverse(amp, qubits);
}

void fourierRange(Complex* amp, int qubits, int inverse, int first, int last) {
    if (first < 0 || last > qubits || first >= last) return;
    const Factors factors = makeFactors(inverse);
    const std::uint64_t block = sizeOf(last);
    for (std::uint64_t base = 0; base < sizeOf(qubits); base += block) {
        stagesInArray(amp + base, last, first, factors);
    }
    bitReverseRange(amp, qubits, first, last);
}

}  // namespace qreg::detail
