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

/// The terms of a block are added in four independent partial sums, so that
/// the additions of neighbouring terms need not wait on each other: term t
/// of the block (t counts the block's indices with the channel bits clear,
/// ascending from 0) goes to lane t mod 4, every lane starts at +0, and the
/// block's sum is (l0 + l1) + (l2 + l3). The lanes are those of a Lanes
/// vector: four neighbouring terms are computed side by side.
QREG_ALWAYS_INLINE double laneTotal(const Lanes& lanes) {
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

/// Four complex numbers, the same member of four neighbouring terms.
struct LaneComplex {
    Lanes re;
    Lanes im;
};

/// sum + |a|^2 lane by lane.
QREG_ALWAYS_INLINE void addProbability(Lanes& sum, const LaneComplex& a) {
    sum = sum + (a.re * a.re + a.im * a.im);
}

/// a conj(b) lane by lane, the product of multiplyParts (a first) with the
/// factor conj(b): (a.re b.re + a.im b.im) + i(a.re (-b.im) + a.im b.re).
QREG_ALWAYS_INLINE LaneComplex timesConjugate(const LaneComplex& a, const LaneComplex& b) {
    const Lanes minusIm = -b.im;
    return LaneComplex{a.re * b.re + a.im * b.im, a.re * minusIm + a.im * b.re};
}

/// The indices of the terms of a block, four at a time: the t-th index with
/// the bits of mask clear is depositBits(t, ~mask), so four neighbours are
/// m, m + o1, m + o2, m + o1 + o2 with o1, o2 the two lowest clear bits.
struct TermGroups {
    std::uint64_t mask;
    std::uint64_t o1;
    std::uint64_t o2;
    std::uint64_t count;  ///< terms in the block

    TermGroups(std::uint64_t channelMask, std::uint64_t first, std::uint64_t last)
        : mask(channelMask),
          o1(~channelMask & (channelMask + 1)),
          o2(~(channelMask | o1) & ((channelMask | o1) + 1)),
          count((last - first) >> countBits(channelMask & (last - first - 1))) {}
};

/// group(base, at) for the groups of four terms of the block first ..
/// last-1, at[j] the index of term 4g + j in base. A block of fewer than
/// four terms (a register of at most 3 qubits, 8 amplitudes) is copied to
/// the front of 16 zeros and is one group whose missing terms lie in the
/// zeros: their terms are +0 and add nothing to a lane, which is never -0.
template <typename Group>
QREG_ALWAYS_INLINE void forEachTermGroup(const Complex* amp, std::uint64_t channelMask,
                                         std::uint64_t first, std::uint64_t last, Group&& group) {
    const TermGroups terms(channelMask, first, last);
    if (terms.count < 4) {
        Complex padded[16] = {};
        std::copy(amp + first, amp + last, padded);
        std::uint64_t at[4] = {8, 8, 8, 8};
        std::uint64_t m = 0;
        for (std::uint64_t t = 0; t < terms.count; ++t, m = nextClear(m, terms.mask))
            at[t] = m;
        group(padded, at);
        return;
    }
    std::uint64_t m = first;
    for (std::uint64_t g = 0; g < terms.count / 4; ++g) {
        const std::uint64_t at[4] = {m, m + terms.o1, m + terms.o2, m + terms.o1 + terms.o2};
        group(amp, at);
        m = nextClear(at[3], terms.mask);
    }
}

/// Member `offset` of the four terms at[0 .. 3].
QREG_ALWAYS_INLINE LaneComplex gather(const Complex* amp, const std::uint64_t (&at)[4],
                                      std::uint64_t offset) {
    const Complex* x = amp + offset;
    return LaneComplex{Lanes{x[at[0]].re, x[at[1]].re, x[at[2]].re, x[at[3]].re},
                       Lanes{x[at[0]].im, x[at[1]].im, x[at[2]].im, x[at[3]].im}};
}

/// The four sums of qubitDensityMatrix over the pairs whose lower index lies
/// in first .. last-1 (a block of TermBlocks), in lanes.
QREG_KERNEL_VARIANTS void qubitDensityBlock(const Complex* amp, int q, std::uint64_t first,
                                            std::uint64_t last, double* out) {
    const std::uint64_t half = bitOf(q);
    Lanes zero = {}, one = {}, re = {}, im = {};
    forEachTermGroup(amp, half, first, last, [&](const Complex* x, const std::uint64_t(&at)[4]) {
        const LaneComplex a0 = gather(x, at, 0);
        const LaneComplex a1 = gather(x, at, half);
        const LaneComplex product = timesConjugate(a0, a1);
        addProbability(zero, a0);
        addProbability(one, a1);
        re = re + product.re;
        im = im + product.im;
    });
    out[0] = laneTotal(zero);
    out[1] = laneTotal(one);
    out[2] = laneTotal(re);
    out[3] = laneTotal(im);
}

/// The entries j <= k of pairDensityMatrix, in the order (0,0), (0,1), ...
/// (3,3), as 20 parts: for each entry its real and imaginary sums (a
/// diagonal entry's imaginary sum stays 0), over the quadruples whose lowest
/// index lies in first .. last-1, in lanes.
constexpr int pairEntries = 10;
constexpr int pairParts = 2 * pairEntries;

QREG_KERNEL_VARIANTS void pairDensityBlock(const Complex* amp, std::uint64_t ma, std::uint64_t mb,
                                           std::uint64_t first, std::uint64_t last, double* out) {
    Lanes sums[pairParts] = {};
    forEachTermGroup(amp, ma | mb, first, last, [&](const Complex* a, const std::uint64_t(&at)[4]) {
        const LaneComplex x[4] = {gather(a, at, 0), gather(a, at, ma), gather(a, at, mb),
                                  gather(a, at, ma + mb)};
        int entry = 0;
        for (int j = 0; j < 4; ++j) {
            addProbability(sums[2 * entry], x[j]);
            ++entry;
            for (int k = j + 1; k < 4; ++k) {
                const LaneComplex product = timesConjugate(x[j], x[k]);
                sums[2 * entry] = sums[2 * entry] + product.re;
                sums[2 * entry + 1] = sums[2 * entry + 1] + product.im;
                ++entry;
            }
        }
    });
    for (int k = 0; k < pairParts; ++k)
        out[k] = laneTotal(sums[k]);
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

/// The columns of a 4x4 matrix, two rows to a vector, as the factors of
/// multiplyParts: byRe[h][c] = (m_rc.re, m_rc.im, m_sc.re, m_sc.im) and
/// byIm[h][c] = (-m_rc.im, m_rc.re, -m_sc.im, m_sc.re) for the rows
/// r = 2h, s = 2h + 1. x_c.re byRe + x_c.im byIm is then the product of
/// multiplyParts for both rows at once, part by part the same operations.
struct RowPairColumns {
    Lanes byRe[2][4];
    Lanes byIm[2][4];

    explicit RowPairColumns(const Complex* m) {
        for (int h = 0; h < 2; ++h) {
            for (int c = 0; c < 4; ++c) {
                const Complex r = m[4 * (2 * h) + c];
                const Complex s = m[4 * (2 * h + 1) + c];
                byRe[h][c] = Lanes{r.re, r.im, s.re, s.im};
                byIm[h][c] = Lanes{-r.im, r.re, -s.im, s.re};
            }
        }
    }
};

/// Rows 2h and 2h + 1 of applyTwoQubitMatrix as (re, im, re, im).
struct RowPair {
    Lanes parts;
};

/// x m for both rows of a column: x.re byRe + x.im byIm.
QREG_ALWAYS_INLINE RowPair productOf(const double* x, const Lanes& byRe, const Lanes& byIm) {
    const Lanes realPart = Lanes{x[0], x[0], x[0], x[0]};
    const Lanes imaginaryPart = Lanes{x[1], x[1], x[1], x[1]};
    return RowPair{realPart * byRe + imaginaryPart * byIm};
}

/// The sum of the products of x_0 .. x_3 (as (re, im) at x[c]) in that
/// order, the first standing alone.
QREG_ALWAYS_INLINE RowPair rowPair(const double* const (&x)[4], const RowPairColumns& m, int h) {
    Lanes sum = productOf(x[0], m.byRe[h][0], m.byIm[h][0]).parts;
    for (int c = 1; c < 4; ++c)
        sum = sum + productOf(x[c], m.byRe[h][c], m.byIm[h][c]).parts;
    return RowPair{sum};
}

QREG_KERNEL_VARIANTS void applyTwoQubitMatrixVariants(Complex* amp, int qubits, std::uint64_t ma,
                                                      std::uint64_t mb, const Complex* m,
                                                      std::uint64_t first, std::uint64_t last) {
    const RowPairColumns columns(m);
    // Every run g .. g + length - 1 with both bits set stands for the four
    // runs of its quadruples: g - ma - mb, g - mb, g - ma and g.
    forEachMaskedRunIn(qubits, ma | mb, first, last, [&](std::uint64_t g, std::uint64_t length) {
        Complex* __restrict x0 = amp + (g - ma - mb);
        Complex* __restrict x1 = amp + (g - mb);
        Complex* __restrict x2 = amp + (g - ma);
        Complex* __restrict x3 = amp + g;
        for (std::uint64_t k = 0; k < length; ++k) {
            // The products read the parts straight from the amplitudes.
            const double* const x[4] = {&x0[k].re, &x1[k].re, &x2[k].re, &x3[k].re};
            const Lanes low = rowPair(x, columns, 0).parts;
            const Lanes high = rowPair(x, columns, 1).parts;
            x0[k] = Complex{low[0], low[1]};
            x1[k] = Complex{low[2], low[3]};
            x2[k] = Complex{high[0], high[1]};
            x3[k] = Complex{high[2], high[3]};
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
