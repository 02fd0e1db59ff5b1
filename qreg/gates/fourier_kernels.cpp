// The Fourier gate sequence, fused and blocked for the cache (contracts in
// internal/kernels.hpp).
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
// one list of factors. And the stages are blocked: stages j >= blockBits only
// mix amplitudes with equal low bits, so they run on tiles (all high bits x 8
// consecutive low values) gathered into a buffer that stays in cache; stages
// j < blockBits stay inside blocks of 2^blockBits consecutive amplitudes, which
// then run their stages one block at a time.
#include <cstdint>
#include <memory>

#include "qreg/core/phase_table.hpp"
#include "qreg/gates/internal/kernels.hpp"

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

// K pairs (even[t], odd[t]): odd[t] times f[0], f[1], ... in order, then
// ((e + o) s, (e - o) s). The lanes live in local arrays so that the factor
// loop runs in registers.
template <int K>
inline void rotateAndButterfly(Complex* even, Complex* odd, const Complex* f, int count) {
    const double s = hadamardScale;
    double re[K];
    double im[K];
    for (int t = 0; t < K; ++t) {
        re[t] = odd[t].re;
        im[t] = odd[t].im;
    }
    for (int c = 0; c < count; ++c) {
        const double fr = f[c].re;
        const double fi = f[c].im;
        for (int t = 0; t < K; ++t) {
            const double r = re[t] * fr - im[t] * fi;
            const double i = re[t] * fi + im[t] * fr;
            re[t] = r;
            im[t] = i;
        }
    }
    for (int t = 0; t < K; ++t) {
        const Complex e = even[t];
        even[t].re = (e.re + re[t]) * s;
        even[t].im = (e.im + im[t]) * s;
        odd[t].re = (e.re - re[t]) * s;
        odd[t].im = (e.im - im[t]) * s;
    }
}

inline void multiplyLane(double& re, double& im, Complex f) {
    const double r = re * f.re - im * f.im;
    const double i = re * f.im + im * f.re;
    re = r;
    im = i;
}

// Stages 0 and 1 have runs of one or two pairs; four pairs from neighbouring
// runs form the lanes. Their factor lists agree except for the bits just
// above the stage, which come last in the descending order: `f` holds the
// common part, and the last one or two factors go to the lanes that have
// those bits set. Stage 1: lanes from runs r, r+1 (bit 2 set on lanes 2, 3).
// Stage 0: lanes from runs r .. r+3 (bit 2 on lanes 2, 3, bit 1 on 1, 3).
template <int Stage>
inline void lowStageGroup(Complex* base, const Complex* f, int count, const Factors& factors) {
    constexpr int evenAt[2][4] = {{0, 2, 4, 6}, {0, 1, 4, 5}};
    constexpr int half = 1 << Stage;
    const double s = hadamardScale;
    double re[4];
    double im[4];
    for (int t = 0; t < 4; ++t) {
        re[t] = base[evenAt[Stage][t] + half].re;
        im[t] = base[evenAt[Stage][t] + half].im;
    }
    for (int c = 0; c < count; ++c) {
        for (int t = 0; t < 4; ++t)
            multiplyLane(re[t], im[t], f[c]);
    }
    if (Stage == 0) {
        multiplyLane(re[2], im[2], factors.byDistance[2]);
        multiplyLane(re[3], im[3], factors.byDistance[2]);
        multiplyLane(re[1], im[1], factors.byDistance[1]);
        multiplyLane(re[3], im[3], factors.byDistance[1]);
    } else {
        multiplyLane(re[2], im[2], factors.byDistance[1]);
        multiplyLane(re[3], im[3], factors.byDistance[1]);
    }
    for (int t = 0; t < 4; ++t) {
        Complex& even = base[evenAt[Stage][t]];
        Complex& odd = base[evenAt[Stage][t] + half];
        const Complex e = even;
        even.re = (e.re + re[t]) * s;
        even.im = (e.im + im[t]) * s;
        odd.re = (e.re - re[t]) * s;
        odd.im = (e.im - im[t]) * s;
    }
}

// Stage `l` on a contiguous array of 2^m amplitudes. Each odd member first
// gets the `prefixCount` factors of `prefix` (bits above the array, common to
// all), then the factors of its own set bits above l, descending.
void stageInArray(Complex* a, int m, int l, const Complex* prefix, int prefixCount,
                  const Factors& factors) {
    const std::uint64_t half = sizeOf(l);
    const std::uint64_t runs = sizeOf(m - l - 1);
    Complex f[maxFactors];
    for (int c = 0; c < prefixCount; ++c)
        f[c] = prefix[c];
    // Factors of run r: bit k of r is bit l + 1 + k of the index, at distance
    // k + 1 from l. Bits below `skip` are left to the caller.
    auto factorsOfRun = [&](std::uint64_t r, int skip) {
        int count = prefixCount;
        for (int k = m - l - 2; k >= skip; --k) {
            if (((r >> k) & 1) != 0) f[count++] = factors.byDistance[k + 1];
        }
        return count;
    };
    if (half >= 8) {
        for (std::uint64_t r = 0; r < runs; ++r) {
            const int count = factorsOfRun(r, 0);
            Complex* even = a + (r << (l + 1));
            for (std::uint64_t t = 0; t < half; t += 8) {
                rotateAndButterfly<8>(even + t, even + half + t, f, count);
            }
        }
    } else if (half == 4) {
        for (std::uint64_t r = 0; r < runs; ++r) {
            Complex* even = a + (r << (l + 1));
            rotateAndButterfly<4>(even, even + 4, f, factorsOfRun(r, 0));
        }
    } else if (l == 1 && runs >= 2) {
        for (std::uint64_t r = 0; r < runs; r += 2) {
            lowStageGroup<1>(a + (r << 2), f, factorsOfRun(r, 1), factors);
        }
    } else if (l == 0 && runs >= 4) {
        for (std::uint64_t r = 0; r < runs; r += 4) {
            lowStageGroup<0>(a + (r << 1), f, factorsOfRun(r, 2), factors);
        }
    } else {
        for (std::uint64_t r = 0; r < runs; ++r) {
            const int count = factorsOfRun(r, 0);
            Complex* even = a + (r << (l + 1));
            for (std::uint64_t t = 0; t < half; ++t) {
                rotateAndButterfly<1>(even + t, even + half + t, f, count);
            }
        }
    }
}

// Stages m-1 down to `lowest` of the transform on bits 0..m-1 of a contiguous
// array of 2^m amplitudes, blocked as described at the top of the file.
void stagesInArray(Complex* a, int m, int lowest, const Factors& factors) {
    if (lowest >= m) return;
    if (m <= blockBits) {
        for (int l = m - 1; l >= lowest; --l)
            stageInArray(a, m, l, nullptr, 0, factors);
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
        for (int j = m - 1; j >= highestOfTiles; --j) {
            stageInArray(tile.get(), tileBits, j - blockBits + tileColumnBits, nullptr, 0, factors);
        }
        for (std::uint64_t row = 0; row < rows; ++row) {
            Complex* target = a + (row << blockBits) + offset;
            for (std::uint64_t c = 0; c < columns; ++c)
                target[c] = tile[row * columns + c];
        }
    }
    if (lowest >= blockBits) return;
    for (std::uint64_t block = 0; block < rows; ++block) {
        Complex* blockStart = a + (block << blockBits);
        for (int l = blockBits - 1; l >= lowest; --l) {
            Complex prefix[maxFactors];
            int count = 0;
            for (int i = m - 1; i >= blockBits; --i) {
                if (((block >> (i - blockBits)) & 1) != 0)
                    prefix[count++] = factors.byDistance[i - l];
            }
            stageInArray(blockStart, blockBits, l, prefix, count, factors);
        }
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
