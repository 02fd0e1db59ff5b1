// Read-out kernels over raw amplitude arrays (contracts in contracts.hpp): the
// sums (the probabilities of a qubit, the cumulative distribution of the
// outcomes, the expectation values of Pauli strings) and the collapses of a
// measurement.
//
// Every sum runs sequentially in ascending index order on purpose, written
// out rather than through the enumerators of index_runs.hpp: a sum must add
// its terms in that one order, whatever the enumerators do with the visits
// of the elementwise kernels. The collapses are elementwise and do run on
// the enumerators.
#include <algorithm>
#include <cstdint>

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
/// over i ascending, for Y = yCount mod 4 fixed at compile time.
template <int Y>
double flippedSum(const Complex* amp, int qubits, std::uint64_t flips, std::uint64_t signs) {
    double sum = 0.0;
    for (std::uint64_t i = 0; i < sizeOf(qubits); ++i) {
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
// (parallel.hpp); the sums below stay on the calling thread.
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
    const std::uint64_t half = sizeOf(q);
    double sumZero = 0.0;
    double sumOne = 0.0;
    // Each block of 2^(q+1) indices: its half with bit q clear, then the other.
    for (std::uint64_t start = 0; start < sizeOf(qubits); start += 2 * half) {
        for (std::uint64_t k = start; k < start + half; ++k)
            sumZero = sumZero + probabilityOf(amp[k]);
        for (std::uint64_t k = start + half; k < start + 2 * half; ++k)
            sumOne = sumOne + probabilityOf(amp[k]);
    }
    zero = sumZero;
    one = sumOne;
}

double probabilityOfSet(const Complex* amp, int qubits, int q) {
    const std::uint64_t half = sizeOf(q);
    double sum = 0.0;
    // The half of each block of 2^(q+1) indices that has bit q set.
    for (std::uint64_t start = half; start < sizeOf(qubits); start += 2 * half)
        for (std::uint64_t k = start; k < start + half; ++k)
            sum = sum + probabilityOf(amp[k]);
    return sum;
}

double totalProbability(const Complex* amp, int qubits) {
    double sum = 0.0;
    for (std::uint64_t i = 0; i < sizeOf(qubits); ++i)
        sum = sum + probabilityOf(amp[i]);
    return sum;
}

std::uint64_t firstIndexAbove(const Complex* amp, int qubits, double threshold) {
    double sum = 0.0;
    for (std::uint64_t i = 0; i < sizeOf(qubits); ++i) {
        sum = sum + probabilityOf(amp[i]);
        if (sum > threshold) return i;
    }
    return sizeOf(qubits);
}

int samplingBlockQubits(int qubits) {
    return qubits < 6 ? qubits : 6;
}

void samplingBlockEnds(const Complex* amp, int qubits, double* ends) {
    const std::uint64_t block = sizeOf(samplingBlockQubits(qubits));
    double sum = 0.0;
    for (std::uint64_t i = 0; i < sizeOf(qubits); ++i) {
        sum = sum + probabilityOf(amp[i]);
        if ((i & (block - 1)) == block - 1) ends[i / block] = sum;
    }
}

std::uint64_t firstIndexAboveInBlocks(const Complex* amp, int qubits, const double* ends,
                                      double threshold) {
    const int blockQubits = samplingBlockQubits(qubits);
    const std::uint64_t blocks = sizeOf(qubits - blockQubits);
    // The sums never decrease (each adds p >= 0), so the first index above
    // the threshold lies in the first block whose end is above it.
    const std::uint64_t b =
        static_cast<std::uint64_t>(std::upper_bound(ends, ends + blocks, threshold) - ends);
    if (b == blocks) return sizeOf(qubits);
    const std::uint64_t start = b << blockQubits;
    double sum = b == 0 ? 0.0 : ends[b - 1];
    for (std::uint64_t i = start; i < start + sizeOf(blockQubits); ++i) {
        sum = sum + probabilityOf(amp[i]);
        if (sum > threshold) return i;
    }
    return start + sizeOf(blockQubits) - 1;  // not reached: ends[b] > threshold
}

double pauliExpectation(const Complex* amp, int qubits, std::uint64_t flips, std::uint64_t signs,
                        int yCount) {
    if (flips == 0) {
        // Only I and Z: the signed probabilities.
        double sum = 0.0;
        for (std::uint64_t i = 0; i < sizeOf(qubits); ++i) {
            const double p = probabilityOf(amp[i]);
            sum = (__builtin_parityll(i & signs) != 0) ? sum - p : sum + p;
        }
        return sum;
    }
    switch (yCount & 3) {
        case 0:
            return flippedSum<0>(amp, qubits, flips, signs);
        case 1:
            return flippedSum<1>(amp, qubits, flips, signs);
        case 2:
            return flippedSum<2>(amp, qubits, flips, signs);
        default:
            return flippedSum<3>(amp, qubits, flips, signs);
    }
}

}  // namespace qreg::detail
