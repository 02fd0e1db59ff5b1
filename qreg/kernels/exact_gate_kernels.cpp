// Exact and noisy gate kernels over raw amplitude arrays (contracts in
// contracts.hpp). Each gate enumerates only the indices it changes, as runs of
// consecutive indices (index_runs.hpp), so that the inner loops are
// contiguous and vectorise; every amplitude still gets exactly the products
// and sums of the plain loop (arithmetic.hpp), and since the gates act on
// each index (or disjoint pair) independently the order of the visits
// changes no bit.
#include <cstdint>

#include "qreg/core/internal/parallel.hpp"
#include "qreg/core/phase_table.hpp"
#include "qreg/kernels/arithmetic.hpp"
#include "qreg/kernels/bits.hpp"
#include "qreg/kernels/contracts.hpp"
#include "qreg/kernels/dispatch.hpp"
#include "qreg/kernels/index_runs.hpp"

namespace qreg::detail {
namespace {

// run[k] * f for every k < length.
QREG_ALWAYS_INLINE void multiplyRun(Complex* run, std::uint64_t length, Complex f) {
    for (std::uint64_t k = 0; k < length; ++k)
        multiplyInPlace(run[k], f);
}

// run[k] * first, then * second, for every k < length.
QREG_ALWAYS_INLINE void multiplyRunTwice(Complex* run, std::uint64_t length, Complex first,
                                         Complex second) {
    for (std::uint64_t k = 0; k < length; ++k) {
        Complex a = run[k];
        multiplyInPlace(a, first);
        multiplyInPlace(a, second);
        run[k] = a;
    }
}

// The butterflies (zero[k], one[k]) for every k < length; the two runs
// never overlap (so for the helpers below).
QREG_ALWAYS_INLINE void butterflyRuns(Complex* __restrict zero, Complex* __restrict one,
                                      std::uint64_t length) {
    for (std::uint64_t k = 0; k < length; ++k)
        butterfly(zero[k], one[k]);
}

// The mixing matrix of arithmetic.hpp on the pairs (zero[k], one[k]) for
// every k < length.
QREG_ALWAYS_INLINE void mixRuns(Complex* __restrict zero, Complex* __restrict one,
                                std::uint64_t length, double o, double d, double u) {
    for (std::uint64_t k = 0; k < length; ++k)
        mixPair(zero[k], one[k], o, d, u);
}

// The pairs (p[k], q[k]) of exp(i theta X X) for every k < length.
QREG_ALWAYS_INLINE void xxRuns(Complex* __restrict p, Complex* __restrict q, std::uint64_t length,
                               double c, double s) {
    for (std::uint64_t k = 0; k < length; ++k)
        xxPair(p[k], q[k], c, s);
}

// The exchanges (a[k], b[k]) for every k < length.
QREG_ALWAYS_INLINE void swapRuns(Complex* __restrict a, Complex* __restrict b,
                                 std::uint64_t length) {
    for (std::uint64_t k = 0; k < length; ++k) {
        const Complex t = a[k];
        a[k] = b[k];
        b[k] = t;
    }
}

// The two loops over neighbouring amplitudes below are built for the
// baseline instruction set only (not QREG_KERNEL_VARIANTS, and never inlined
// into a variant): pairing the two halves of a 32-byte vector costs AVX2
// lane-crossing shuffles, and its variant of these loops measured twice as
// slow as the 16-byte operations of the baseline.
//
// Every loop below takes the range first .. last-1 of its items (pairs or
// masked indices, index_runs.hpp) that one thread works on; the kernels at
// the end of the file hand out the ranges (parallel.hpp).

// Hadamard on qubit 0: the neighbouring pairs (amp[2k], amp[2k+1]) for the
// pairs k = first .. last-1.
__attribute__((noinline)) void hadamardOnQubit0(Complex* amp, std::uint64_t first,
                                                std::uint64_t last) {
    for (std::uint64_t m = 2 * first; m < 2 * last; m += 2)
        butterfly(amp[m], amp[m + 1]);
}

// amp[i] * f for every odd i among the indices with the bits of `mask`
// (bit 0 clear) set, numbered first .. last-1 (both even): multiplyMasked
// for the mask with bit 0 added.
__attribute__((noinline)) void multiplyOddEntries(Complex* amp, int qubits, std::uint64_t mask,
                                                  Complex f, std::uint64_t first,
                                                  std::uint64_t last) {
    // Every run of the other mask bits, its odd entries (runs start even).
    forEachMaskedRunIn(qubits, mask, first, last, [&](std::uint64_t start, std::uint64_t length) {
        Complex* run = amp + start;
        for (std::uint64_t k = 1; k < length; k += 2)
            multiplyInPlace(run[k], f);
    });
}

QREG_KERNEL_VARIANTS void hadamardVariants(Complex* amp, int qubits, int q, std::uint64_t first,
                                           std::uint64_t last) {
    if (q == 0) {
        hadamardOnQubit0(amp, first, last);
        return;
    }
    const std::uint64_t half = sizeOf(q);
    // Every run of pairs of qubit q.
    forEachPairRunIn(qubits, q, first, last, [&](std::uint64_t start, std::uint64_t length) {
        butterflyRuns(amp + start, amp + start + half, length);
    });
}

QREG_KERNEL_VARIANTS void noisyHadamardVariants(Complex* amp, int qubits, int q, double a, double b,
                                                double u1, std::uint64_t first,
                                                std::uint64_t last) {
    const std::uint64_t half = sizeOf(q);
    // Every run of pairs of qubit q, pair by pair.
    forEachPairRunIn(qubits, q, first, last, [&](std::uint64_t start, std::uint64_t length) {
        mixRuns(amp + start, amp + start + half, length, a, b, u1);
    });
}

QREG_KERNEL_VARIANTS void multiplyMaskedVariants(Complex* amp, int qubits, std::uint64_t mask,
                                                 Complex factor, std::uint64_t first,
                                                 std::uint64_t last) {
    // Every run of indices with all mask bits set.
    forEachMaskedRunIn(qubits, mask, first, last, [&](std::uint64_t start, std::uint64_t length) {
        multiplyRun(amp + start, length, factor);
    });
}

QREG_KERNEL_VARIANTS void controlledNotVariants(Complex* amp, int qubits, int target, int control,
                                                std::uint64_t first, std::uint64_t last) {
    const std::uint64_t targetBit = bitOf(target);
    if (target == 0) {
        // Every neighbouring pair (k, k + 1) inside the runs of the control
        // bit (the range cuts between pairs).
        forEachMaskedRunIn(qubits, bitOf(control), first, last,
                           [&](std::uint64_t start, std::uint64_t length) {
                               for (std::uint64_t k = start; k < start + length; k += 2)
                                   swapRuns(amp + k, amp + k + 1, 1);
                           });
        return;
    }
    // Every run with both bits set, against its partner run with the target clear.
    forEachMaskedRunIn(qubits, targetBit | bitOf(control), first, last,
                       [&](std::uint64_t start, std::uint64_t length) {
                           swapRuns(amp + start, amp + (start & ~targetBit), length);
                       });
}

QREG_KERNEL_VARIANTS void noisyControlledNotVariants(Complex* amp, int qubits, int target,
                                                     int control, double c, double u1, double u2,
                                                     std::uint64_t first, std::uint64_t last) {
    const std::uint64_t targetBit = bitOf(target);
    // Every run with both bits set (the members with the target set), each
    // against its partner run with the target bit clear.
    forEachMaskedRunIn(qubits, targetBit | bitOf(control), first, last,
                       [&](std::uint64_t start, std::uint64_t length) {
                           mixRuns(amp + (start - targetBit), amp + start, length, c, u2, u1);
                       });
}

QREG_KERNEL_VARIANTS void controlledPhaseCircuitVariants(Complex* amp, int qubits, int a, int b,
                                                         int c, Complex factor, std::uint64_t first,
                                                         std::uint64_t last) {
    // Following each amplitude through the five steps: with bit a set,
    // (b, c) = (1, 0) gets conj(factor) in step 2 and factor in step 4;
    // (0, 1) is moved to (1, 1) for step 2 (conj(factor)), moved back, and
    // gets factor in step 5; (1, 1) gets factor in steps 4 and 5. Everything
    // else is moved twice or not at all and keeps its value.
    const std::uint64_t ma = bitOf(a);
    const std::uint64_t mb = bitOf(b);
    const std::uint64_t mc = bitOf(c);
    const Complex conjugate = conj(factor);
    // Every run with all three bits set, standing for its three changed runs.
    forEachMaskedRunIn(qubits, ma | mb | mc, first, last,
                       [&](std::uint64_t all, std::uint64_t length) {
                           multiplyRunTwice(amp + (all - mc), length, conjugate, factor);
                           multiplyRunTwice(amp + (all - mb), length, conjugate, factor);
                           multiplyRunTwice(amp + all, length, factor, factor);
                       });
}

QREG_KERNEL_VARIANTS void zRotationVariants(Complex* amp, int qubits, int q, Complex factor,
                                            std::uint64_t first, std::uint64_t last) {
    const Complex conjugate = conj(factor);
    const std::uint64_t half = sizeOf(q);
    // Every run of pairs of qubit q: the half with the bit clear, then the other.
    forEachPairRunIn(qubits, q, first, last, [&](std::uint64_t start, std::uint64_t length) {
        multiplyRun(amp + start, length, conjugate);
        multiplyRun(amp + start + half, length, factor);
    });
}

QREG_KERNEL_VARIANTS void xxRotationVariants(Complex* amp, int qubits, int a, int b,
                                             double cosFactor, double sinFactor,
                                             std::uint64_t first, std::uint64_t last) {
    const std::uint64_t ma = bitOf(a);
    const std::uint64_t mb = bitOf(b);
    // Every run g .. g + length - 1 with both bits set, standing for its group
    // of four runs: (g - ma - mb, g) and (g - mb, g - ma) are the pairs.
    forEachMaskedRunIn(qubits, ma | mb, first, last, [&](std::uint64_t g, std::uint64_t length) {
        xxRuns(amp + (g - ma - mb), amp + g, length, cosFactor, sinFactor);
        xxRuns(amp + (g - mb), amp + (g - ma), length, cosFactor, sinFactor);
    });
}

QREG_KERNEL_VARIANTS void multiplyPhasesVariants(Complex* amp, const Complex* factors,
                                                 std::uint64_t first, std::uint64_t last) {
    // Every index of the range, with its own factor.
    for (std::uint64_t i = first; i < last; ++i)
        multiplyInPlace(amp[i], factors[i]);
}

// The pairs of one qubit, for the pair kernels.
std::uint64_t pairCount(int qubits) {
    return sizeOf(qubits) / 2;
}

}  // namespace

// The kernels of contracts.hpp: each hands the ranges of its items to the
// threads (parallel.hpp) and calls the variants of its loops on them (the
// functions marked QREG_KERNEL_VARIANTS keep internal linkage, dispatch.hpp).
void hadamard(Complex* amp, int qubits, int q) {
    forEachChunk(pairCount(qubits), 1, sizeOf(qubits),
                 [&](std::uint64_t first, std::uint64_t last) {
                     hadamardVariants(amp, qubits, q, first, last);
                 });
}

void noisyHadamard(Complex* amp, int qubits, int q, double a, double b, double u1) {
    forEachChunk(pairCount(qubits), 1, sizeOf(qubits),
                 [&](std::uint64_t first, std::uint64_t last) {
                     noisyHadamardVariants(amp, qubits, q, a, b, u1, first, last);
                 });
}

void multiplyMasked(Complex* amp, int qubits, std::uint64_t mask, Complex factor) {
    if ((mask & 1) != 0) {
        // With the lowest mask bit at 0 the runs have length 1: take the runs
        // of the other bits and step through their odd entries instead, the
        // ranges cut between even and odd entries.
        const std::uint64_t others = mask & ~std::uint64_t{1};
        forEachChunk(maskedCount(qubits, others), 2, sizeOf(qubits),
                     [&](std::uint64_t first, std::uint64_t last) {
                         multiplyOddEntries(amp, qubits, others, factor, first, last);
                     });
        return;
    }
    forEachChunk(maskedCount(qubits, mask), 1, sizeOf(qubits),
                 [&](std::uint64_t first, std::uint64_t last) {
                     multiplyMaskedVariants(amp, qubits, mask, factor, first, last);
                 });
}

void controlledNot(Complex* amp, int qubits, int target, int control) {
    const std::uint64_t mask = target == 0 ? bitOf(control) : bitOf(target) | bitOf(control);
    forEachChunk(maskedCount(qubits, mask), target == 0 ? 2 : 1, sizeOf(qubits),
                 [&](std::uint64_t first, std::uint64_t last) {
                     controlledNotVariants(amp, qubits, target, control, first, last);
                 });
}

void noisyControlledNot(Complex* amp, int qubits, int target, int control, double c, double u1,
                        double u2) {
    forEachChunk(maskedCount(qubits, bitOf(target) | bitOf(control)), 1, sizeOf(qubits),
                 [&](std::uint64_t first, std::uint64_t last) {
                     noisyControlledNotVariants(amp, qubits, target, control, c, u1, u2, first,
                                                last);
                 });
}

void controlledPhaseCircuit(Complex* amp, int qubits, int a, int b, int c, Complex factor) {
    forEachChunk(maskedCount(qubits, bitOf(a) | bitOf(b) | bitOf(c)), 1, sizeOf(qubits),
                 [&](std::uint64_t first, std::uint64_t last) {
                     controlledPhaseCircuitVariants(amp, qubits, a, b, c, factor, first, last);
                 });
}

void zRotation(Complex* amp, int qubits, int q, Complex factor) {
    forEachChunk(pairCount(qubits), 1, sizeOf(qubits),
                 [&](std::uint64_t first, std::uint64_t last) {
                     zRotationVariants(amp, qubits, q, factor, first, last);
                 });
}

void xxRotation(Complex* amp, int qubits, int a, int b, double cosFactor, double sinFactor) {
    forEachChunk(maskedCount(qubits, bitOf(a) | bitOf(b)), 1, sizeOf(qubits),
                 [&](std::uint64_t first, std::uint64_t last) {
                     xxRotationVariants(amp, qubits, a, b, cosFactor, sinFactor, first, last);
                 });
}

void multiplyPhases(Complex* amp, int qubits, const Complex* factors) {
    forEachChunk(sizeOf(qubits), 1, sizeOf(qubits), [&](std::uint64_t first, std::uint64_t last) {
        multiplyPhasesVariants(amp, factors, first, last);
    });
}

Complex controlledRotationFactor(int distance, int inverse) {
    if (phaseTableReady == 0) buildPhaseTable();
    const Complex f = phaseTable[distance];
    return inverse != 0 ? conj(f) : f;
}

void controlledRotation(Complex* amp, int qubits, int low, int high, int inverse) {
    multiplyMasked(amp, qubits, bitOf(low) | bitOf(high),
                   controlledRotationFactor(high - low, inverse));
}

}  // namespace qreg::detail
