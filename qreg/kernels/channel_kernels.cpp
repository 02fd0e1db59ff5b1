// Kernels of the decoherence channels (contracts in contracts.hpp): the
// reduced density matrices of one and two qubits, as blocked sums, and the
// updates of a quantum-jump step that the general gates do not already
// provide (the scaled halves and the jump of the damping channels, the 4x4
// matrix of a two-qubit Kraus operator).
//
// The sums keep the order of the contract whatever the threads do: every
// block's sums are computed by one thread in ascending index order, kept in
// a table, and the table is added up in ascending block order on the calling
// thread. The blocks whose indices all have a channel bit set hold no term;
// they are left out of the work (so that every thread gets its share of the
// terms) and of the final sums, where they would add +0 to a sum that is
// never -0 (it starts at +0 and round-to-nearest gives x + (-x) = +0).
#include <algorithm>
#include <cstdint>
#include <memory>

#include "qreg/core/internal/parallel.hpp"
#include "qreg/kernels/arithmetic.hpp"
#include "qreg/kernels/bits.hpp"
#include "qreg/kernels/contracts.hpp"
#include "qreg/kernels/dispatch.hpp"
#include "qreg/kernels/index_runs.hpp"

namespace qreg::detail {
namespace {

/// The blocks of the sums over the indices with the bits of `channelMask`
/// clear: 2^blockQubits indices each; the blocks that hold such indices are
/// numbered 0 .. count-1 in ascending order.
struct TermBlocks {
    int blockQubits;
    std::uint64_t highMask;  ///< the channel bits above the block, shifted to block numbers
    std::uint64_t count;

    TermBlocks(int qubits, std::uint64_t channelMask)
        : blockQubits(std::min(qubits, sumBlockQubits)),
          highMask(channelMask >> blockQubits),
          count(sizeOf(qubits - blockQubits - countBits(highMask))) {}

    /// The first index of block `item`: the item's bits spread over the
    /// block-number bits outside highMask.
    std::uint64_t start(std::uint64_t item) const {
        return depositBits(item, ~highMask) << blockQubits;
    }
};

/// sums(item, first, last, out) for every block item with its index range,
/// on threads, `width` results per block; then the ascending sum of each of
/// the `width` results over the blocks into total.
template <int width, typename BlockSums>
void blockedSumsOver(int qubits, std::uint64_t channelMask, double* total, BlockSums&& sums) {
    const TermBlocks blocks(qubits, channelMask);
    const std::uint64_t length = sizeOf(blocks.blockQubits);
    std::unique_ptr<double[]> table(new double[blocks.count * width]);
    forEachChunk(blocks.count, 1, sizeOf(qubits), [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t item = first; item < last; ++item) {
            const std::uint64_t start = blocks.start(item);
            sums(start, start + length, table.get() + item * width);
        }
    });
    for (int k = 0; k < width; ++k)
        total[k] = 0.0;
    for (std::uint64_t item = 0; item < blocks.count; ++item) {
        for (int k = 0; k < width; ++k)
            total[k] = total[k] + table[item * width + k];
    }
}

/// The next index after i with every bit of mask clear (i has them clear):
/// mask 0b0110 gives 0, 1, 8, 9, 16, ...
QREG_ALWAYS_INLINE std::uint64_t nextClear(std::uint64_t i, std::uint64_t mask) {
    return ((i | mask) + 1) & ~mask;
}

QREG_ALWAYS_INLINE double probabilityOf(Complex a) {
    return a.re * a.re + a.im * a.im;
}

/// a conj(b), the term of the off-diagonal entries (multiplyParts, a first).
QREG_ALWAYS_INLINE Complex timesConjugate(Complex a, Complex b) {
    double re = a.re;
    double im = a.im;
    multiplyParts(re, im, Complex{b.re, -b.im});
    return Complex{re, im};
}

/// The four running sums of qubitDensityMatrix.
struct QubitDensitySums {
    double zero = 0.0, one = 0.0, re = 0.0, im = 0.0;

    QREG_ALWAYS_INLINE void add(double p0, double p1, double productRe, double productIm) {
        zero = zero + p0;
        one = one + p1;
        re = re + productRe;
        im = im + productIm;
    }
};

/// Adds the terms of the pairs (x0[stride k], x1[stride k]), k = 0 .. count-1,
/// in ascending k. The terms of a group of pairs are computed first, apart
/// from the sums, so that they can be computed side by side; the sums then
/// take them one by one in pair order, so they are those of the pair-by-pair
/// loop, bit for bit.
template <std::uint64_t stride>
QREG_ALWAYS_INLINE void addQubitDensityTerms(const Complex* x0, const Complex* x1,
                                             std::uint64_t count, QubitDensitySums& sums) {
    constexpr int group = 4;
    std::uint64_t k = 0;
    for (; k + group <= count; k += group) {
        double p0[group], p1[group], productRe[group], productIm[group];
        for (int j = 0; j < group; ++j) {
            const Complex a0 = x0[stride * (k + j)];
            const Complex a1 = x1[stride * (k + j)];
            p0[j] = probabilityOf(a0);
            p1[j] = probabilityOf(a1);
            const Complex product = timesConjugate(a0, a1);
            productRe[j] = product.re;
            productIm[j] = product.im;
        }
        for (int j = 0; j < group; ++j)
            sums.add(p0[j], p1[j], productRe[j], productIm[j]);
    }
    for (; k < count; ++k) {
        const Complex a0 = x0[stride * k];
        const Complex a1 = x1[stride * k];
        const Complex product = timesConjugate(a0, a1);
        sums.add(probabilityOf(a0), probabilityOf(a1), product.re, product.im);
    }
}

/// The four sums of qubitDensityMatrix over the pairs whose lower index lies
/// in first .. last-1 (a block of TermBlocks: its indices with bit q clear
/// come in runs of 2^q, or make one run when the block is no wider than
/// 2^q), in ascending index order.
QREG_KERNEL_VARIANTS void qubitDensityBlock(const Complex* amp, int q, std::uint64_t first,
                                            std::uint64_t last, double* out) {
    const std::uint64_t half = bitOf(q);
    QubitDensitySums sums;
    if (q == 0) {
        // Neighbours: one run of pairs with a stride of 2.
        addQubitDensityTerms<2>(amp + first, amp + first + 1, (last - first) / 2, sums);
    } else {
        const std::uint64_t run = std::min(half, last - first);
        for (std::uint64_t start = first; start < last; start = nextClear(start + run - 1, half))
            addQubitDensityTerms<1>(amp + start, amp + start + half, run, sums);
    }
    out[0] = sums.zero;
    out[1] = sums.one;
    out[2] = sums.re;
    out[3] = sums.im;
}

/// The entries j <= k of pairDensityMatrix, in the order (0,0), (0,1), ...
/// (3,3), as 20 parts: for each entry its real and imaginary sums (a
/// diagonal entry's imaginary sum stays 0), over the quadruples whose lowest
/// index lies in first .. last-1.
constexpr int pairEntries = 10;
constexpr int pairParts = 2 * pairEntries;

void pairDensityBlock(const Complex* amp, std::uint64_t ma, std::uint64_t mb, std::uint64_t first,
                      std::uint64_t last, double* out) {
    double sums[pairParts] = {};
    for (std::uint64_t m = first; m < last; m = nextClear(m, ma | mb)) {
        const Complex x[4] = {amp[m], amp[m + ma], amp[m + mb], amp[m + ma + mb]};
        int entry = 0;
        for (int j = 0; j < 4; ++j) {
            sums[2 * entry] = sums[2 * entry] + probabilityOf(x[j]);
            ++entry;
            for (int k = j + 1; k < 4; ++k) {
                const Complex product = timesConjugate(x[j], x[k]);
                sums[2 * entry] = sums[2 * entry] + product.re;
                sums[2 * entry + 1] = sums[2 * entry + 1] + product.im;
                ++entry;
            }
        }
    }
    std::copy(sums, sums + pairParts, out);
}

/// op(x0, x1) on the pairs of qubit q numbered first .. last-1 (ascending by
/// their lower index).
template <typename PairOp>
QREG_ALWAYS_INLINE void forEachPairIn(Complex* amp, int qubits, int q, std::uint64_t first,
                                      std::uint64_t last, PairOp&& op) {
    if (q == 0) {
        // The pairs of qubit 0 are neighbours: one loop rather than runs of 1.
        for (std::uint64_t k = 2 * first; k < 2 * last; k += 2)
            op(amp[k], amp[k + 1]);
        return;
    }
    const std::uint64_t half = sizeOf(q);
    forEachPairRunIn(qubits, q, first, last, [&](std::uint64_t start, std::uint64_t length) {
        Complex* __restrict zero = amp + start;
        Complex* __restrict one = amp + start + half;
        for (std::uint64_t k = 0; k < length; ++k)
            op(zero[k], one[k]);
    });
}

QREG_ALWAYS_INLINE void scaleParts(Complex& a, double scale) {
    a.re = a.re * scale;
    a.im = a.im * scale;
}

QREG_KERNEL_VARIANTS void scaleQubitHalvesVariants(Complex* amp, int qubits, int q, double s0,
                                                   double s1, std::uint64_t first,
                                                   std::uint64_t last) {
    forEachPairIn(amp, qubits, q, first, last, [=](Complex& x0, Complex& x1) {
        scaleParts(x0, s0);
        scaleParts(x1, s1);
    });
}

QREG_KERNEL_VARIANTS void jumpQubitVariants(Complex* amp, int qubits, int q, int from, double scale,
                                            std::uint64_t first, std::uint64_t last) {
    if (from != 0) {
        forEachPairIn(amp, qubits, q, first, last, [=](Complex& x0, Complex& x1) {
            x0 = Complex{x1.re * scale, x1.im * scale};
            x1 = Complex{0.0, 0.0};
        });
    } else {
        forEachPairIn(amp, qubits, q, first, last, [=](Complex& x0, Complex& x1) {
            x1 = Complex{x0.re * scale, x0.im * scale};
            x0 = Complex{0.0, 0.0};
        });
    }
}

/// One row of applyTwoQubitMatrix: the sum of x_k m[k] for k = 0 .. 3, in
/// that order.
QREG_ALWAYS_INLINE Complex matrixRow(const Complex (&x)[4], const Complex* m) {
    double re = x[0].re;
    double im = x[0].im;
    multiplyParts(re, im, m[0]);
    for (int k = 1; k < 4; ++k) {
        double termRe = x[k].re;
        double termIm = x[k].im;
        multiplyParts(termRe, termIm, m[k]);
        re = re + termRe;
        im = im + termIm;
    }
    return Complex{re, im};
}

QREG_KERNEL_VARIANTS void applyTwoQubitMatrixVariants(Complex* amp, int qubits, std::uint64_t ma,
                                                      std::uint64_t mb, const Complex* m,
                                                      std::uint64_t first, std::uint64_t last) {
    Complex local[16];
    std::copy(m, m + 16, local);
    // Every run g .. g + length - 1 with both bits set stands for the four
    // runs of its quadruples: g - ma - mb, g - mb, g - ma and g.
    forEachMaskedRunIn(qubits, ma | mb, first, last, [&](std::uint64_t g, std::uint64_t length) {
        Complex* __restrict x0 = amp + (g - ma - mb);
        Complex* __restrict x1 = amp + (g - mb);
        Complex* __restrict x2 = amp + (g - ma);
        Complex* __restrict x3 = amp + g;
        for (std::uint64_t k = 0; k < length; ++k) {
            const Complex x[4] = {x0[k], x1[k], x2[k], x3[k]};
            x0[k] = matrixRow(x, local);
            x1[k] = matrixRow(x, local + 4);
            x2[k] = matrixRow(x, local + 8);
            x3[k] = matrixRow(x, local + 12);
        }
    });
}

}  // namespace

void qubitDensityMatrix(const Complex* amp, int qubits, int q, double* out) {
    blockedSumsOver<4>(qubits, bitOf(q), out,
                       [&](std::uint64_t first, std::uint64_t last, double* sums) {
                           qubitDensityBlock(amp, q, first, last, sums);
                       });
}

void pairDensityMatrix(const Complex* amp, int qubits, int a, int b, Complex* out) {
    const std::uint64_t ma = bitOf(a);
    const std::uint64_t mb = bitOf(b);
    double sums[pairParts];
    blockedSumsOver<pairParts>(qubits, ma | mb, sums,
                               [&](std::uint64_t first, std::uint64_t last, double* block) {
                                   pairDensityBlock(amp, ma, mb, first, last, block);
                               });
    int entry = 0;
    for (int j = 0; j < 4; ++j) {
        for (int k = j; k < 4; ++k) {
            out[4 * j + k] = Complex{sums[2 * entry], sums[2 * entry + 1]};
            if (k != j) out[4 * k + j] = Complex{sums[2 * entry], -sums[2 * entry + 1]};
            ++entry;
        }
    }
}

void scaleQubitHalves(Complex* amp, int qubits, int q, double s0, double s1) {
    forEachChunk(sizeOf(qubits) / 2, 1, sizeOf(qubits),
                 [&](std::uint64_t first, std::uint64_t last) {
                     scaleQubitHalvesVariants(amp, qubits, q, s0, s1, first, last);
                 });
}

void jumpQubit(Complex* amp, int qubits, int q, int from, double scale) {
    forEachChunk(sizeOf(qubits) / 2, 1, sizeOf(qubits),
                 [&](std::uint64_t first, std::uint64_t last) {
                     jumpQubitVariants(amp, qubits, q, from, scale, first, last);
                 });
}

void applyTwoQubitMatrix(Complex* amp, int qubits, int a, int b, const Complex* m) {
    const std::uint64_t ma = bitOf(a);
    const std::uint64_t mb = bitOf(b);
    // The entries are read once, before any thread starts.
    Complex entries[16];
    std::copy(m, m + 16, entries);
    forEachChunk(maskedCount(qubits, ma | mb), 1, sizeOf(qubits),
                 [&](std::uint64_t first, std::uint64_t last) {
                     applyTwoQubitMatrixVariants(amp, qubits, ma, mb, entries, first, last);
                 });
}

}  // namespace qreg::detail
