// Kernels of the general gates: Pauli X, Y, Z, S, SWAP, the x and y
// rotations and the (controlled) 2x2 matrix (contracts in contracts.hpp; T and
// the z rotation use multiplyMasked and zRotation of gate_kernels.cpp). Each
// kernel visits only the amplitudes it changes, through the enumerators of
// index_runs.hpp; the work on one index (or one disjoint pair) depends on
// nothing else, so neither the order of the visits nor the split of the
// items over threads (parallel.hpp) changes a bit.
#include <cstdint>

#include "qreg/core/internal/parallel.hpp"
#include "qreg/kernels/arithmetic.hpp"
#include "qreg/kernels/bits.hpp"
#include "qreg/kernels/contracts.hpp"
#include "qreg/kernels/dispatch.hpp"
#include "qreg/kernels/index_runs.hpp"

namespace qreg::detail {
namespace {

// Every kernel below works on a range first .. last-1 of its items, the
// masked indices of index_runs.hpp, that one thread is given (parallel.hpp);
// the kernels at the end of the file hand out the ranges. The items of a
// pair kernel are the members of its pairs that have bit q set (or, for
// qubit 0, the indices with the controls set, two per pair), so that every
// pair lies in one range.

// The pairs of qubit 0 are neighbours, (k, k + 1), inside every run of the
// control bits: the masked indices first .. last-1 of `controls` (bit 0 not
// among them, the range cut between pairs: first and last even).
template <typename PairOp>
QREG_ALWAYS_INLINE void forEachNeighbourPairIn(Complex* amp, int qubits, std::uint64_t controls,
                                               std::uint64_t first, std::uint64_t last,
                                               PairOp&& op) {
    forEachMaskedRunIn(qubits, controls, first, last,
                       [&](std::uint64_t start, std::uint64_t length) {
                           for (std::uint64_t k = start; k < start + length; k += 2)
                               op(amp[k], amp[k + 1]);
                       });
}

// The same loop built for the baseline instruction set only (noinline, and
// so never part of a QREG_KERNEL_VARIANTS variant), as the Hadamard gate's
// loop on qubit 0 is: for the gates that mostly move parts (X, Y and the
// rotations), pairing the halves of a 32-byte vector costs AVX2
// lane-crossing shuffles that measured slower than the 16-byte operations
// (at 23 qubits 1.20 and 1.24 streaming passes for Y and the y rotation,
// against 1.03 and 0.97); the general matrix, with four products per part,
// measured faster in its AVX2 variant.
template <typename PairOp>
__attribute__((noinline)) void forEachNeighbourPairBaselineIn(Complex* amp, int qubits,
                                                              std::uint64_t controls,
                                                              std::uint64_t first,
                                                              std::uint64_t last, PairOp op) {
    forEachNeighbourPairIn(amp, qubits, controls, first, last, op);
}

// The items of the pairs of qubit q whose indices have every bit of
// `controls` set: `mask` is enumerated by forEachMaskedRunIn, `grain` keeps
// the two items of a pair in one range. pre: q valid, controls without bit q.
struct PairItems {
    std::uint64_t mask;
    std::uint64_t grain;
};

QREG_ALWAYS_INLINE PairItems controlledPairItems(std::uint64_t controls, int q) {
    // Qubit 0: the indices with the controls set, pairs of neighbours.
    if (q == 0) return PairItems{controls, 2};
    // A control on bit 0 would make runs of length 1: the indices with bit q
    // and the other controls set, of which the odd ones are the items.
    if ((controls & 1) != 0) return PairItems{(controls & ~std::uint64_t{1}) | bitOf(q), 2};
    // The members with bit q set of the pair runs.
    return PairItems{controls | bitOf(q), 1};
}

// op(zero, one) on every pair (bit q clear, bit q set) of qubit q whose
// indices have every bit of `controls` set, among the items first .. last-1
// of controlledPairItems(controls, q); the pairs of qubit 0 in the baseline
// instruction set when `baselineOnQubit0`. pre: q valid, controls without
// bit q, the range cut on multiples of the grain.
template <bool baselineOnQubit0, typename PairOp>
QREG_ALWAYS_INLINE void forEachControlledPairIn(Complex* amp, int qubits, std::uint64_t controls,
                                                int q, std::uint64_t first, std::uint64_t last,
                                                PairOp&& op) {
    const std::uint64_t half = bitOf(q);
    const PairItems items = controlledPairItems(controls, q);
    if (q == 0) {
        if constexpr (baselineOnQubit0) {
            forEachNeighbourPairBaselineIn(amp, qubits, items.mask, first, last, op);
        } else {
            forEachNeighbourPairIn(amp, qubits, items.mask, first, last, op);
        }
        return;
    }
    if ((controls & 1) != 0) {
        // The odd entries of every run (runs and range pieces start even),
        // against their partners 2^q places lower.
        forEachMaskedRunIn(qubits, items.mask, first, last,
                           [&](std::uint64_t start, std::uint64_t length) {
                               for (std::uint64_t k = start + 1; k < start + length; k += 2)
                                   op(amp[k - half], amp[k]);
                           });
        return;
    }
    // Every run with bit q set, against its partner run 2^q places lower.
    forEachMaskedRunIn(qubits, items.mask, first, last,
                       [&](std::uint64_t start, std::uint64_t length) {
                           Complex* __restrict zero = amp + (start - half);
                           Complex* __restrict one = amp + start;
                           for (std::uint64_t k = 0; k < length; ++k)
                               op(zero[k], one[k]);
                       });
}

// The items of forEachMaskedEntryIn for mask: the indices with the mask set,
// or with bit 0 in the mask those with the other bits set, two per entry.
QREG_ALWAYS_INLINE PairItems maskedEntryItems(std::uint64_t mask) {
    if ((mask & 1) != 0) return PairItems{mask & ~std::uint64_t{1}, 2};
    return PairItems{mask, 1};
}

// op(entry) on every amplitude whose index has every bit of mask set, among
// the items first .. last-1 of maskedEntryItems(mask). pre: mask < 2^qubits,
// the range cut on multiples of the grain.
template <typename EntryOp>
QREG_ALWAYS_INLINE void forEachMaskedEntryIn(Complex* amp, int qubits, std::uint64_t mask,
                                             std::uint64_t first, std::uint64_t last,
                                             EntryOp&& op) {
    const PairItems items = maskedEntryItems(mask);
    if ((mask & 1) != 0) {
        // With bit 0 in the mask the runs have length 1: take the runs of the
        // other bits and step through their odd entries instead (runs and
        // range pieces start even).
        forEachMaskedRunIn(qubits, items.mask, first, last,
                           [&](std::uint64_t start, std::uint64_t length) {
                               for (std::uint64_t k = start + 1; k < start + length; k += 2)
                                   op(amp[k]);
                           });
        return;
    }
    // Every run of indices with all mask bits set.
    forEachMaskedRunIn(qubits, mask, first, last, [&](std::uint64_t start, std::uint64_t length) {
        Complex* run = amp + start;
        for (std::uint64_t k = 0; k < length; ++k)
            op(run[k]);
    });
}

QREG_ALWAYS_INLINE void exchange(Complex& x0, Complex& x1) {
    const Complex a = x0;
    x0 = x1;
    x1 = a;
}

// The pair operations are passed as lambdas, never as the functions
// themselves: a function pointer would reach the loops as a call per pair
// (the noinline loop of qubit 0 cannot see through it).
QREG_KERNEL_VARIANTS void pauliXVariants(Complex* amp, int qubits, int q, std::uint64_t first,
                                         std::uint64_t last) {
    forEachControlledPairIn<true>(amp, qubits, 0, q, first, last,
                                  [](Complex& x0, Complex& x1) { exchange(x0, x1); });
}

QREG_KERNEL_VARIANTS void pauliYVariants(Complex* amp, int qubits, int q, std::uint64_t first,
                                         std::uint64_t last) {
    forEachControlledPairIn<true>(amp, qubits, 0, q, first, last,
                                  [](Complex& x0, Complex& x1) { pauliYPair(x0, x1); });
}

QREG_KERNEL_VARIANTS void negateMaskedVariants(Complex* amp, int qubits, std::uint64_t mask,
                                               std::uint64_t first, std::uint64_t last) {
    forEachMaskedEntryIn(amp, qubits, mask, first, last, [](Complex& a) {
        a.re = -a.re;
        a.im = -a.im;
    });
}

QREG_KERNEL_VARIANTS void multiplyByIMaskedVariants(Complex* amp, int qubits, std::uint64_t mask,
                                                    int inverse, std::uint64_t first,
                                                    std::uint64_t last) {
    if (inverse == 0) {
        // times i: (re, im) -> (-im, re)
        forEachMaskedEntryIn(amp, qubits, mask, first, last, [](Complex& a) {
            a = Complex{-a.im, a.re};
        });
    } else {
        // times -i: (re, im) -> (im, -re)
        forEachMaskedEntryIn(amp, qubits, mask, first, last, [](Complex& a) {
            a = Complex{a.im, -a.re};
        });
    }
}

QREG_KERNEL_VARIANTS void rotateXVariants(Complex* amp, int qubits, int q, double c, double s,
                                          std::uint64_t first, std::uint64_t last) {
    forEachControlledPairIn<true>(amp, qubits, 0, q, first, last,
                                  [=](Complex& x0, Complex& x1) { rotateXPair(x0, x1, c, s); });
}

QREG_KERNEL_VARIANTS void rotateYVariants(Complex* amp, int qubits, int q, double c, double s,
                                          std::uint64_t first, std::uint64_t last) {
    forEachControlledPairIn<true>(amp, qubits, 0, q, first, last,
                                  [=](Complex& x0, Complex& x1) { rotateYPair(x0, x1, c, s); });
}

QREG_KERNEL_VARIANTS void swapQubitsVariants(Complex* amp, int qubits, int a, int b,
                                             std::uint64_t first, std::uint64_t last) {
    const std::uint64_t ma = bitOf(a);
    const std::uint64_t mb = bitOf(b);
    // Every run g .. g + length - 1 with both bits set stands for the pair of
    // runs (bit a set, bit b clear) = g - mb and (a clear, b set) = g - ma.
    forEachMaskedRunIn(qubits, ma | mb, first, last, [&](std::uint64_t g, std::uint64_t length) {
        Complex* __restrict aSet = amp + (g - mb);
        Complex* __restrict bSet = amp + (g - ma);
        for (std::uint64_t k = 0; k < length; ++k)
            exchange(aSet[k], bSet[k]);
    });
}

QREG_KERNEL_VARIANTS void applyControlledMatrixVariants(Complex* amp, int qubits,
                                                        std::uint64_t controls, int q, Complex m0,
                                                        Complex m1, Complex m2, Complex m3,
                                                        std::uint64_t first, std::uint64_t last) {
    forEachControlledPairIn<false>(
        amp, qubits, controls, q, first, last,
        [=](Complex& x0, Complex& x1) { matrixPair(x0, x1, m0, m1, m2, m3); });
}

// Hands the items of the pairs of qubit q with the controls set to the
// threads: body(first, last) on each range.
template <typename Body>
void forEachPairChunk(int qubits, std::uint64_t controls, int q, Body&& body) {
    const PairItems items = controlledPairItems(controls, q);
    forEachChunk(maskedCount(qubits, items.mask), items.grain, sizeOf(qubits), body);
}

// The same for the entries with every bit of mask set.
template <typename Body>
void forEachEntryChunk(int qubits, std::uint64_t mask, Body&& body) {
    const PairItems items = maskedEntryItems(mask);
    forEachChunk(maskedCount(qubits, items.mask), items.grain, sizeOf(qubits), body);
}

}  // namespace

// The kernels of contracts.hpp: each hands the ranges of its items to the
// threads (parallel.hpp) and calls the variants of its loop on them (the
// parallel region stays outside the variants, index_runs.hpp).
void pauliX(Complex* amp, int qubits, int q) {
    forEachPairChunk(qubits, 0, q, [&](std::uint64_t first, std::uint64_t last) {
        pauliXVariants(amp, qubits, q, first, last);
    });
}

void pauliY(Complex* amp, int qubits, int q) {
    forEachPairChunk(qubits, 0, q, [&](std::uint64_t first, std::uint64_t last) {
        pauliYVariants(amp, qubits, q, first, last);
    });
}

void negateMasked(Complex* amp, int qubits, std::uint64_t mask) {
    forEachEntryChunk(qubits, mask, [&](std::uint64_t first, std::uint64_t last) {
        negateMaskedVariants(amp, qubits, mask, first, last);
    });
}

void multiplyByIMasked(Complex* amp, int qubits, std::uint64_t mask, int inverse) {
    forEachEntryChunk(qubits, mask, [&](std::uint64_t first, std::uint64_t last) {
        multiplyByIMaskedVariants(amp, qubits, mask, inverse, first, last);
    });
}

void rotateX(Complex* amp, int qubits, int q, double c, double s) {
    forEachPairChunk(qubits, 0, q, [&](std::uint64_t first, std::uint64_t last) {
        rotateXVariants(amp, qubits, q, c, s, first, last);
    });
}

void rotateY(Complex* amp, int qubits, int q, double c, double s) {
    forEachPairChunk(qubits, 0, q, [&](std::uint64_t first, std::uint64_t last) {
        rotateYVariants(amp, qubits, q, c, s, first, last);
    });
}

void swapQubits(Complex* amp, int qubits, int a, int b) {
    forEachChunk(maskedCount(qubits, bitOf(a) | bitOf(b)), 1, sizeOf(qubits),
                 [&](std::uint64_t first, std::uint64_t last) {
                     swapQubitsVariants(amp, qubits, a, b, first, last);
                 });
}

void applyControlledMatrix(Complex* amp, int qubits, std::uint64_t controls, int q,
                           const Complex* m) {
    // The entries are read once, before any thread starts.
    const Complex m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3];
    forEachPairChunk(qubits, controls, q, [&](std::uint64_t first, std::uint64_t last) {
        applyControlledMatrixVariants(amp, qubits, controls, q, m0, m1, m2, m3, first, last);
    });
}

}  // namespace qreg::detail
