// Kernels of the general gates: Pauli X, Y, Z, S, SWAP, the x and y
// rotations and the (controlled) 2x2 matrix (contracts in kernels.hpp; T and
// the z rotation use multiplyMasked and zRotation of gate_kernels.cpp). Each
// kernel visits only the amplitudes it changes, through the enumerators of
// index_runs.hpp; the work on one index (or one disjoint pair) depends on
// nothing else, so the order of the visits changes no bit.
#include <cstdint>

#include "qreg/kernels/arithmetic.hpp"
#include "qreg/kernels/bits.hpp"
#include "qreg/kernels/dispatch.hpp"
#include "qreg/kernels/index_runs.hpp"
#include "qreg/kernels/kernels.hpp"

namespace qreg::detail {
namespace {

// The pairs of qubit 0 are neighbours, (k, k + 1), inside every run of the
// control bits.
template <typename PairOp>
QREG_ALWAYS_INLINE void forEachNeighbourPair(Complex* amp, int qubits, std::uint64_t controls,
                                             PairOp&& op) {
    forEachMaskedRun(qubits, controls, [&](std::uint64_t start, std::uint64_t length) {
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
__attribute__((noinline)) void forEachNeighbourPairBaseline(Complex* amp, int qubits,
                                                            std::uint64_t controls, PairOp op) {
    forEachNeighbourPair(amp, qubits, controls, op);
}

// op(zero, one) on every pair (bit q clear, bit q set) of qubit q whose
// indices have every bit of `controls` set; the pairs of qubit 0 in the
// baseline instruction set when `baselineOnQubit0`. pre: q valid, controls
// without bit q.
template <bool baselineOnQubit0, typename PairOp>
QREG_ALWAYS_INLINE void forEachControlledPair(Complex* amp, int qubits, std::uint64_t controls,
                                              int q, PairOp&& op) {
    const std::uint64_t half = bitOf(q);
    if (q == 0) {
        if constexpr (baselineOnQubit0) {
            forEachNeighbourPairBaseline(amp, qubits, controls, op);
        } else {
            forEachNeighbourPair(amp, qubits, controls, op);
        }
        return;
    }
    if ((controls & 1) != 0) {
        // A control on bit 0 would make runs of length 1: take the runs of
        // the other controls and step through their odd entries instead.
        forEachControlledPairRun(qubits, controls & ~std::uint64_t{1}, q,
                                 [&](std::uint64_t start, std::uint64_t length) {
                                     for (std::uint64_t k = start + 1; k < start + length; k += 2)
                                         op(amp[k], amp[k + half]);
                                 });
        return;
    }
    // Every run of pairs, against its partner run 2^q places further.
    forEachControlledPairRun(qubits, controls, q, [&](std::uint64_t start, std::uint64_t length) {
        Complex* __restrict zero = amp + start;
        Complex* __restrict one = amp + start + half;
        for (std::uint64_t k = 0; k < length; ++k)
            op(zero[k], one[k]);
    });
}

// op(entry) on every amplitude whose index has every bit of mask set.
// pre: mask < 2^qubits.
template <typename EntryOp>
QREG_ALWAYS_INLINE void forEachMaskedEntry(Complex* amp, int qubits, std::uint64_t mask,
                                           EntryOp&& op) {
    if ((mask & 1) != 0) {
        // With bit 0 in the mask the runs have length 1: take the runs of the
        // other bits and step through their odd entries instead.
        forEachMaskedRun(qubits, mask & ~std::uint64_t{1},
                         [&](std::uint64_t start, std::uint64_t length) {
                             for (std::uint64_t k = start + 1; k < start + length; k += 2)
                                 op(amp[k]);
                         });
        return;
    }
    // Every run of indices with all mask bits set.
    forEachMaskedRun(qubits, mask, [&](std::uint64_t start, std::uint64_t length) {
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
QREG_KERNEL_VARIANTS void pauliXVariants(Complex* amp, int qubits, int q) {
    forEachControlledPair<true>(amp, qubits, 0, q,
                                [](Complex& x0, Complex& x1) { exchange(x0, x1); });
}

QREG_KERNEL_VARIANTS void pauliYVariants(Complex* amp, int qubits, int q) {
    forEachControlledPair<true>(amp, qubits, 0, q,
                                [](Complex& x0, Complex& x1) { pauliYPair(x0, x1); });
}

QREG_KERNEL_VARIANTS void negateMaskedVariants(Complex* amp, int qubits, std::uint64_t mask) {
    forEachMaskedEntry(amp, qubits, mask, [](Complex& a) {
        a.re = -a.re;
        a.im = -a.im;
    });
}

QREG_KERNEL_VARIANTS void multiplyByIMaskedVariants(Complex* amp, int qubits, std::uint64_t mask,
                                                    int inverse) {
    if (inverse == 0) {
        // times i: (re, im) -> (-im, re)
        forEachMaskedEntry(amp, qubits, mask, [](Complex& a) { a = Complex{-a.im, a.re}; });
    } else {
        // times -i: (re, im) -> (im, -re)
        forEachMaskedEntry(amp, qubits, mask, [](Complex& a) { a = Complex{a.im, -a.re}; });
    }
}

QREG_KERNEL_VARIANTS void rotateXVariants(Complex* amp, int qubits, int q, double c, double s) {
    forEachControlledPair<true>(amp, qubits, 0, q,
                                [=](Complex& x0, Complex& x1) { rotateXPair(x0, x1, c, s); });
}

QREG_KERNEL_VARIANTS void rotateYVariants(Complex* amp, int qubits, int q, double c, double s) {
    forEachControlledPair<true>(amp, qubits, 0, q,
                                [=](Complex& x0, Complex& x1) { rotateYPair(x0, x1, c, s); });
}

QREG_KERNEL_VARIANTS void swapQubitsVariants(Complex* amp, int qubits, int a, int b) {
    const std::uint64_t ma = bitOf(a);
    const std::uint64_t mb = bitOf(b);
    // Every run g .. g + length - 1 with both bits set stands for the pair of
    // runs (bit a set, bit b clear) = g - mb and (a clear, b set) = g - ma.
    forEachMaskedRun(qubits, ma | mb, [&](std::uint64_t g, std::uint64_t length) {
        Complex* __restrict aSet = amp + (g - mb);
        Complex* __restrict bSet = amp + (g - ma);
        for (std::uint64_t k = 0; k < length; ++k)
            exchange(aSet[k], bSet[k]);
    });
}

QREG_KERNEL_VARIANTS void applyControlledMatrixVariants(Complex* amp, int qubits,
                                                        std::uint64_t controls, int q, Complex m0,
                                                        Complex m1, Complex m2, Complex m3) {
    forEachControlledPair<false>(amp, qubits, controls, q, [=](Complex& x0, Complex& x1) {
        matrixPair(x0, x1, m0, m1, m2, m3);
    });
}

}  // namespace

// The kernels of kernels.hpp: each calls the variants of its loop.
void pauliX(Complex* amp, int qubits, int q) {
    pauliXVariants(amp, qubits, q);
}

void pauliY(Complex* amp, int qubits, int q) {
    pauliYVariants(amp, qubits, q);
}

void negateMasked(Complex* amp, int qubits, std::uint64_t mask) {
    negateMaskedVariants(amp, qubits, mask);
}

void multiplyByIMasked(Complex* amp, int qubits, std::uint64_t mask, int inverse) {
    multiplyByIMaskedVariants(amp, qubits, mask, inverse);
}

void rotateX(Complex* amp, int qubits, int q, double c, double s) {
    rotateXVariants(amp, qubits, q, c, s);
}

void rotateY(Complex* amp, int qubits, int q, double c, double s) {
    rotateYVariants(amp, qubits, q, c, s);
}

void swapQubits(Complex* amp, int qubits, int a, int b) {
    swapQubitsVariants(amp, qubits, a, b);
}

void applyControlledMatrix(Complex* amp, int qubits, std::uint64_t controls, int q,
                           const Complex* m) {
    applyControlledMatrixVariants(amp, qubits, controls, q, m[0], m[1], m[2], m[3]);
}

}  // namespace qreg::detail
