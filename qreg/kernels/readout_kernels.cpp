// Read-out kernels over raw amplitude arrays (contracts in contracts.hpp): the
// sums (the probabilities of a qubit, the cumulative distribution of the
// outcomes, the expectation values of Pauli strings) and the collapses of a
// measurement.
//
// Every sum adds its terms in one fixed order, written out rather than
// through the enumerators of index_runs.hpp (whatever those do with the
// visits of the elementwise kernels): the total of norm() in ascending index
// order on the calling thread; the sums of measurement, sampling and
// expectation values as blocked sums, whose blocks are summed on threads
// (contracts.hpp). The collapses are elementwise and run on the enumerators.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "qreg/core/internal/parallel.hpp"
#include "qreg/kernels/bits.hpp"
#include "qreg/kernels/contracts.hpp"
#include "qreg/kernels/dispatch.hpp"
#include "qreg/kernels/index_runs.hpp"

namespace qreg::detail {
namespace {

/// re*re + im*im, the probability of one amplitude (the term of norm()).
inline double probabilityOf(Complex a) {
    return a.re * a.re + a.im * a.im;
}

/// The sum of Re(i^Y conj(amp[i ^ flips]) amp[i]) (-1)^parity(i & signs)
/// over i = first .. last-1 ascending, for Y = yCount mod 4 fixed at compile
/// time.
template <int Y>
double flippedSum(const Complex* amp, std::uint64_t first, std::uint64_t last, std::uint64_t flips,
                  std::uint64_t signs) {
    double sum = 0.0;
    for (std::uint64_t i = first; i < last; ++i) {
        const Complex a = amp[i];
        const Complex b = amp[i ^ flips];
        // conj(b) a = (b.re a.re + b.im a.im) + i(b.re a.im - b.im a.re), times i^Y.
        double term;
        if constexpr (Y == 0) {
            term = b.re * a.re + b.im * a.im;
        } else if constexpr (Y == 1) {
            term = b.im * a.re - b.re * a.im;
        } else if constexpr (Y == 2) {
            term = -(b.re * a.re + b.im * a.im);
        } else {
            term = b.re * a.im - b.im * a.re;
        }
        sum = (__builtin_parityll(i & signs) != 0) ? sum - term : sum + term;
    }
    return sum;
}

/// The sum of the signed probabilities (-1)^parity(i & signs) p_i over
/// i = first .. last-1 ascending.
double signedSum(const Complex* amp, std::uint64_t first, std::uint64_t last, std::uint64_t signs) {
    double sum = 0.0;
    for (std::uint64_t i = first; i < last; ++i) {
        const double p = probabilityOf(amp[i]);
        sum = (__builtin_parityll(i & signs) != 0) ? sum - p : sum + p;
    }
    return sum;
}

/// The blocked sum (contracts.hpp) of blockSum over the register's indices.
template <typename BlockSum>
double blockedSumOver(int qubits, BlockSum&& blockSum) {
    return blockedSum(sizeOf(qubits), sizeOf(qubits), blockSum);
}

/// run[k] * scale, real and imaginary parts apart, for every k < length.
QREG_ALWAYS_INLINE void scaleRun(Complex* run, std::uint64_t length, double scale) {
    for (std::uint64_t k = 0; k < length; ++k) {
        run[k].re = run[k].re * scale;
        run[k].im = run[k].im * scale;
    }
}

/// run[k] = 0 for every k < length.
QREG_ALWAYS_INLINE void zeroRun(Complex* run, std::uint64_t length) {
    for (std::uint64_t k = 0; k < length; ++k)
        run[k] = Complex{0.0, 0.0};
}

QREG_KERNEL_VARIANTS void collapseQubitVariants(Complex* amp, int qubits, int q, int outcome,
                                                double scale, std::uint64_t first,
                                                std::uint64_t last) {
    if (q == 0) {
        // The pairs of qubit 0 are neighbours: one loop over the pairs
        // first .. last-1 rather than runs of length 1.
        const std::uint64_t kept = outcome != 0 ? 1 : 0;
        for (std::uint64_t k = 2 * first; k < 2 * last; k += 2) {
            Complex& keep = amp[k + kept];
            keep.re = keep.re * scale;
            keep.im = keep.im * scale;
            amp[k + (1 - kept)] = Complex{0.0, 0.0};
        }
        return;
    }
    // Every run of the pairs first .. last-1 of qubit q: the kept half
    // scaled, the other zeroed.
    const std::uint64_t half = sizeOf(q);
    forEachPairRunIn(qubits, q, first, last, [&](std::uint64_t start, std::uint64_t length) {
        Complex* zero = amp + start;
        Complex* one = amp + start + half;
        scaleRun(outcome != 0 ? one : zero, length, scale);
        zeroRun(outcome != 0 ? zero : one, length);
    });
}

QREG_KERNEL_VARIANTS void zeroRangeVariants(Complex* amp, std::uint64_t first, std::uint64_t last) {
    zeroRun(amp + first, last - first);
}

QREG_KERNEL_VARIANTS void scaleRangeVariants(Complex* amp, std::uint64_t first, std::uint64_t last,
                                             double scale) {
    scaleRun(amp + first, last - first, scale);
}

}  // namespace

// The collapses hand disjoint ranges of pairs or indices to the threads
// (parallel.hpp).
void collapseQubit(Complex* amp, int qubits, int q, int outcome, double scale) {
    forEachChunk(sizeOf(qubits) / 2, 1, sizeOf(qubits),
                 [&](std::uint64_t first, std::uint64_t last) {
                     collapseQubitVariants(amp, qubits, q, outcome, scale, first, last);
                 });
}

void collapseToIndex(Complex* amp, int qubits, std::uint64_t index, double scale) {
    const Complex kept = amp[index];
    forEachChunk(sizeOf(qubits), 1, sizeOf(qubits), [&](std::uint64_t first, std::uint64_t last) {
        zeroRangeVariants(amp, first, last);
    });
    amp[index] = Complex{kept.re * scale, kept.im * scale};
}

void scaleAmplitudes(Complex* amp, int qubits, double factor) {
    forEachChunk(sizeOf(qubits), 1, sizeOf(qubits), [&](std::uint64_t first, std::uint64_t last) {
        scaleRangeVariants(amp, first, last, factor);
    });
}

void qubitProbabilities(const Complex* amp, int qubits, int q, double& zero, double& one) {
    // Both blocked sums in one pass: each block's two sums kept, then each
    // kind added in ascending block order (the blockedSum order).
    const std::uint64_t half = sizeOf(q);
    const std::uint64_t size = sizeOf(qubits);
    const std::uint64_t block = sizeOf(std::min(qubits, sumBlockQubits));
    const std::uint64_t blocks = size / block;
    std::unique_ptr<double[]> sums(new double[2 * blocks]);
    forEachChunk(blocks, 1, size, [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t b = first; b < last; ++b) {
            double sumZero = 0.0;
            double sumOne = 0.0;
            for (std::uint64_t i = b * block; i < (b + 1) * block; ++i) {
                if ((i & half) != 0) {
                    sumOne = sumOne + probabilityOf(amp[i]);
                } else {
                    sumZero = sumZero + probabilityOf(amp[i]);
                }
            }
            sums[2 * b] = sumZero;
            sums[2 * b + 1] = sumOne;
        }
    });
    if (blocks == 1) {
        zero = sums[0];
        one = sums[1];
        return;
    }
    zero = 0.0;
    one = 0.0;
    for (std::uint64_t b = 0; b < blocks; ++b) {
        zero = zero + sums[2 * b];
        one = one + sums[2 * b + 1];
    }
}

double probabilityOfSet(const Complex* amp, int qubits, int q) {
    const std::uint64_t half = sizeOf(q);
    return blockedSumOver(qubits, [&](std::uint64_t first, std::uint64_t last) {
        double sum = 0.0;
        // The indices of [first, last) with bit q set, ascending.
        for (std::uint64_t start = first; start < last; start += 2 * half) {
            // The run of 2^q indices with bit q set in the pair block at start
            // (a sum block holds whole pair blocks or lies inside one).
            const std::uint64_t blockStart = start & ~(2 * half - 1);
            const std::uint64_t from = std::max(start, blockStart + half);
            const std::uint64_t to = std::min(last, blockStart + 2 * half);
            for (std::uint64_t k = from; k < to; ++k)
                sum = sum + probabilityOf(amp[k]);
        }
        return sum;
    });
}

double totalProbability(const Complex* amp, int qubits) {
    double sum = 0.0;
    for (std::uint64_t i = 0; i < sizeOf(qubits); ++i)
        sum = sum + probabilityOf(amp[i]);
    return sum;
}

int samplingBlockQubits(int qubits) {
    return qubits < 6 ? qubits : 6;
}

void samplingTable(const Complex* amp, int qubits, double* local, double* before) {
    const int sampling = samplingBlockQubits(qubits);
    const int sumQubits = std::min(qubits, sumBlockQubits);
    const std::uint64_t block = sizeOf(sampling);
    const std::uint64_t sumBlocks = sizeOf(qubits - sumQubits);
    // Every sum block: its running sum from 0, kept at each sampling block's
    // end; the sum blocks are independent, so the threads take ranges of them.
    forEachChunk(sumBlocks, 1, sizeOf(qubits), [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t g = first; g < last; ++g) {
            double sum = 0.0;
            for (std::uint64_t i = g << sumQubits; i < (g + 1) << sumQubits; ++i) {
                sum = sum + probabilityOf(amp[i]);
                if ((i & (block - 1)) == block - 1) local[i >> sampling] = sum;
            }
        }
    });
    // The sums before each block, in ascending block order.
    const std::uint64_t lastOfBlock = sizeOf(sumQubits - sampling) - 1;
    before[0] = 0.0;
    for (std::uint64_t g = 1; g < sumBlocks; ++g)
        before[g] = before[g - 1] + local[((g - 1) << (sumQubits - sampling)) + lastOfBlock];
}

namespace {

/// c_i at the end of sampling block b.
double samplingEnd(int qubits, const double* local, const double* before, std::uint64_t b) {
    const int perSumBlock = std::min(qubits, sumBlockQubits) - samplingBlockQubits(qubits);
    return before[b >> perSumBlock] + local[b];
}

}  // namespace

double samplingTotal(int qubits, const double* local, const double* before) {
    return samplingEnd(qubits, local, before, sizeOf(qubits - samplingBlockQubits(qubits)) - 1);
}

std::uint64_t firstIndexAboveInTable(const Complex* amp, int qubits, const double* local,
                                     const double* before, double threshold) {
    const int blockQubits = samplingBlockQubits(qubits);
    const int perSumBlock = std::min(qubits, sumBlockQubits) - blockQubits;
    const std::uint64_t blocks = sizeOf(qubits - blockQubits);
    // The sums never decrease (each adds p >= 0 to a sum that starts where
    // the block before ended), so the first index above the threshold lies
    // in the first sampling block whose end is above it.
    std::uint64_t low = 0;
    std::uint64_t high = blocks;
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        if (samplingEnd(qubits, local, before, middle) > threshold) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    const std::uint64_t b = low;
    if (b == blocks) return sizeOf(qubits);
    const std::uint64_t start = b << blockQubits;
    const double offset = before[b >> perSumBlock];
    // The running sum of the sum block, continued from the sampling block
    // before (0 at the start of a sum block).
    double sum = (b & (sizeOf(perSumBlock) - 1)) == 0 ? 0.0 : local[b - 1];
    for (std::uint64_t i = start; i < start + sizeOf(blockQubits); ++i) {
        sum = sum + probabilityOf(amp[i]);
        if (offset + sum > threshold) return i;
    }
    return start + sizeOf(blockQubits) - 1;  // not reached: the block's end exceeds threshold
}

double pauliExpectation(const Complex* amp, int qubits, std::uint64_t flips, std::uint64_t signs,
                        int yCount) {
    return blockedSumOver(qubits, [&](std::uint64_t first, std::uint64_t last) {
        // Only I and Z: the signed probabilities.
        if (flips == 0) return signedSum(amp, first, last, signs);
        switch (yCount & 3) {
            case 0:
                return flippedSum<0>(amp, first, last, flips, signs);
            case 1:
                return flippedSum<1>(amp, first, last, flips, signs);
            case 2:
                return flippedSum<2>(amp, first, last, flips, signs);
            default:
                return flippedSum<3>(amp, first, last, flips, signs);
        }
    });
}

}  // namespace qreg::detail
