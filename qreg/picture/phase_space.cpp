// The phase-space map: a windowed Fourier transform of the state with a
// Gaussian window, sampled on the register's own grid. Row r is the window
// centred on the middle of row r's block of indices (the amplitude index read
// as a ring), column j the frequency j / C.
//
// Each row's transform is the forward Fourier gate sequence on c + 3 qubits
// (L = 8C windowed samples), of which only the bins 0, 8, ..., 8(C - 1) are
// kept. After the final bit reversal those bins are the amplitudes whose top
// three bits are clear, and no gate after a top qubit's Hadamard gate moves an
// amplitude from the half with that bit set into the half with it clear. So:
//  - of the first three Hadamard gates (qubits c+2, c+1, c) only the sums
//    (a0 + a1) * s are ever read: the eight samples x + qC, q = 0..7, fold
//    into one amplitude x < C;
//  - every rotation controlled by one of the top three qubits multiplies only
//    amplitudes that can no longer reach a kept bin, and is skipped;
//  - what remains is exactly the gate sequence of a c-qubit transform on the
//    C folded amplitudes, with the same phase factors, and the bit reversal
//    of c + 3 bits restricted to the kept bins is the bit reversal of c bits.
// Every kept amplitude therefore goes through the very same operations, in
// the same order, as under the full gate sequence: the results are identical
// bit for bit, at an eighth of the samples and without the skipped passes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "qreg/core/complex.hpp"
#include "qreg/core/internal/parallel.hpp"
#include "qreg/core/phase_table.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/kernels/arithmetic.hpp"
#include "qreg/kernels/bits.hpp"
#include "qreg/kernels/dispatch.hpp"
#include "qreg/kernels/index_runs.hpp"
#include "qreg/picture/internal/phase_space_window.hpp"

namespace qreg {

namespace detail {

std::vector<double> phaseSpaceWindow(int columns) {
    const std::int64_t length = std::int64_t{8} * columns;
    const double half = static_cast<double>(length / 2);
    const double c = static_cast<double>(columns) * columns / 12;
    std::vector<double> window(static_cast<std::size_t>(length));
    for (std::int64_t k = 0; k < length; ++k) {
        const double offset = static_cast<double>(k) - half;
        window[k] = std::exp(-(offset * offset) / (4 * c));
    }
    double sum = 0;
    for (double value : window)
        sum = sum + value * value;
    const double factor = std::sqrt(static_cast<double>(length) / sum);
    for (double& value : window)
        value = value * factor;
    return window;
}

}  // namespace detail

namespace {

// The row kernels below are built on the layer's primitives: the butterfly
// and the product of qreg/kernels/arithmetic.hpp on the split parts of a row,
// the enumerators of index_runs.hpp, and the instruction-set variants of
// dispatch.hpp (QREG_KERNEL_VARIANTS), which all give the same bits.
using detail::butterflyParts;
using detail::butterflySum;
using detail::forEachSetBitDescending;
using detail::multiplyParts;

/// The Hadamard gate on one pair held as separate real and imaginary parts.
QREG_ALWAYS_INLINE void hadamardPair(double& re0, double& im0, double& re1, double& im1) {
    butterflyParts(re0, im0, re1, im1);
}

/// amp * factor, the product of the arithmetic rule, on split parts.
QREG_ALWAYS_INLINE void rotate(double& re, double& im, Complex factor) {
    multiplyParts(re, im, factor);
}

/// The non-negative remainder of value modulo n, for n a power of two (the
/// unsigned conversion is arithmetic modulo 2^64, which 2^k divides).
std::int64_t ringIndex(std::int64_t value, std::int64_t n) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(value) &
                                     static_cast<std::uint64_t>(n - 1));
}

/// Indices 0 .. 2^bits - 1 with their lowest `bits` bits reversed.
std::vector<std::uint32_t> bitReversalTable(int bits) {
    std::vector<std::uint32_t> table(detail::sizeOf(bits));
    detail::fillBitReversalTable(table.data(), bits);
    return table;
}

/// A row's transform in progress, real and imaginary parts apart so that the
/// loops run over plain arrays of doubles.
struct RowBuffer {
    explicit RowBuffer(std::int64_t columns)
        : re(static_cast<std::size_t>(columns)), im(static_cast<std::size_t>(columns)) {}
    std::vector<double> re;
    std::vector<double> im;
};

/// The state as it was before the map, row by row, while the map overwrites
/// the register's rows. The rows are split into chunks [first, last), each
/// overwritten in ascending order by one thread. Row r's window reaches from
/// row r-4 to row r+4 on the ring, so a chunk reads
///  - its own rows not yet overwritten: in place;
///  - its own last four overwritten rows: from a ring of four rows that its
///    thread keeps (keep);
///  - the four rows before the chunk and the four after it, which other
///    threads overwrite at any time (or, with one chunk, rows 0..3 reached
///    across the end): from copies made before the threads start. The copy of
///    chunk c holds rows first - 4 .. first + 3 (mod R); the four rows after
///    a chunk lie in the copy of the next chunk (of chunk 0 for the last).
/// That is 12 rows per chunk besides the register instead of a copy of the
/// whole state. With fewer than 16 rows the windows overlap themselves and
/// the whole state is copied.
class OriginalRows {
  public:
    OriginalRows(const Complex* amp, int rowQubits, int columnQubits, const detail::ChunkPlan& plan)
        : amp_(amp),
          plan_(plan),
          rows_(std::int64_t{1} << rowQubits),
          columns_(std::int64_t{1} << columnQubits),
          columnQubits_(columnQubits) {
        const std::int64_t rows = rows_;
        const std::int64_t columns = columns_;
        if (rows < 16) {
            whole_.assign(amp, amp + rows * columns);
            return;
        }
        const std::size_t chunks = static_cast<std::size_t>(plan.chunks());
        const std::size_t rowLength = static_cast<std::size_t>(columns);
        edges_.resize(chunks * 8 * rowLength);
        recent_.resize(chunks * 4 * rowLength);
        // Rows first - 4 .. first + 3 of every chunk, before any is overwritten.
        for (std::size_t c = 0; c < chunks; ++c) {
            const std::int64_t first = static_cast<std::int64_t>(plan.first(static_cast<int>(c)));
            for (std::int64_t k = 0; k < 8; ++k) {
                const Complex* from = amp + ((first - 4 + k) & (rows - 1)) * columns;
                std::copy(from, from + columns, edges_.data() + (c * 8 + k) * rowLength);
            }
        }
    }

    /// Row `row` as it was, seen while row `current` of chunk `chunk` is
    /// being computed (`row` within 4 of `current` on the ring).
    const Complex* row(std::int64_t row, std::int64_t current, int chunk) const {
        if (!whole_.empty()) return whole_.data() + row * columns_;
        const std::int64_t first = static_cast<std::int64_t>(plan_.first(chunk));
        const std::int64_t last = static_cast<std::int64_t>(plan_.last(chunk));
        // The row as current + d with -4 <= d <= 4, without the wrap.
        const std::int64_t linear = current + ((row - current + 4) & (rows_ - 1)) - 4;
        if (linear >= current) {
            if (linear < last) return amp_ + linear * columns_;  // not yet overwritten
            const int next = chunk + 1 == plan_.chunks() ? 0 : chunk + 1;
            return edgeRow(next, linear - last + 4);
        }
        if (linear >= first) return recentRow(chunk, linear & 3);
        return edgeRow(chunk, linear - first + 4);
    }

    /// Keeps row `current` of chunk `chunk` before it is overwritten; it
    /// replaces row current - 4, which no later window of the chunk reaches.
    void keep(std::int64_t current, int chunk) {
        if (!whole_.empty()) return;
        const Complex* from = amp_ + current * columns_;
        std::copy(
            from, from + columns_,
            recent_.data() + (static_cast<std::size_t>(chunk) * 4 + (current & 3)) * columns_);
    }

    std::int64_t rows() const { return rows_; }
    std::int64_t columns() const { return columns_; }
    int columnQubits() const { return columnQubits_; }

  private:
    const Complex* edgeRow(int chunk, std::int64_t k) const {
        return edges_.data() + (static_cast<std::size_t>(chunk) * 8 + k) * columns_;
    }
    const Complex* recentRow(int chunk, std::int64_t k) const {
        return recent_.data() + (static_cast<std::size_t>(chunk) * 4 + k) * columns_;
    }

    const Complex* amp_;
    const detail::ChunkPlan& plan_;
    std::int64_t rows_;
    std::int64_t columns_;
    int columnQubits_;
    std::vector<Complex> whole_;
    std::vector<Complex> edges_;
    std::vector<Complex> recent_;
};

/// The live part of the first three Hadamard stages of a row's transform for
/// `count` entries x: from the windowed samples w[x + q*C] * aq[x],
/// q = 0..7 (window and output already offset to the first entry),
/// combined exactly as the three gates combine them: qubit c+2 pairs q with
/// q+4, qubit c+1 then q with q+2, and qubit c pairs the two halves left.
QREG_KERNEL_VARIANTS void foldWindowedSamples(
    const Complex* __restrict a0, const Complex* __restrict a1, const Complex* __restrict a2,
    const Complex* __restrict a3, const Complex* __restrict a4, const Complex* __restrict a5,
    const Complex* __restrict a6, const Complex* __restrict a7, const double* __restrict w,
    std::int64_t c, std::int64_t count, double* __restrict re, double* __restrict im) {
    // Every entry x of the folded row: the windowed samples x + qC, q = 0..7.
    for (std::int64_t x = 0; x < count; ++x) {
        const double w0 = w[x], w1 = w[x + c], w2 = w[x + 2 * c], w3 = w[x + 3 * c];
        const double w4 = w[x + 4 * c], w5 = w[x + 5 * c], w6 = w[x + 6 * c], w7 = w[x + 7 * c];
        const double top0re = butterflySum(w0 * a0[x].re, w4 * a4[x].re);
        const double top0im = butterflySum(w0 * a0[x].im, w4 * a4[x].im);
        const double top1re = butterflySum(w1 * a1[x].re, w5 * a5[x].re);
        const double top1im = butterflySum(w1 * a1[x].im, w5 * a5[x].im);
        const double top2re = butterflySum(w2 * a2[x].re, w6 * a6[x].re);
        const double top2im = butterflySum(w2 * a2[x].im, w6 * a6[x].im);
        const double top3re = butterflySum(w3 * a3[x].re, w7 * a7[x].re);
        const double top3im = butterflySum(w3 * a3[x].im, w7 * a7[x].im);
        const double next0re = butterflySum(top0re, top2re);
        const double next0im = butterflySum(top0im, top2im);
        const double next1re = butterflySum(top1re, top3re);
        const double next1im = butterflySum(top1im, top3im);
        re[x] = butterflySum(next0re, next1re);
        im[x] = butterflySum(next0im, next1im);
    }
}

/// Folds row r's window, whose samples sit at ring indices
/// (start + k) mod N. Each eighth of the window, k = q*C .. q*C + C-1, is C
/// consecutive ring indices starting at the same column of some row, so it
/// is the tail of one row followed by the head of the next; the fold runs
/// over the tails, then over the heads.
void foldRow(const OriginalRows& original, const double* window, std::int64_t r, int chunk,
             std::int64_t start, RowBuffer& out) {
    const std::int64_t rows = original.rows();
    const std::int64_t columns = original.columns();
    // Rows and columns are powers of two: remainders are masks.
    const std::int64_t firstIndex = ringIndex(start, rows * columns);
    const std::int64_t column = firstIndex & (columns - 1);
    const std::int64_t firstRow = firstIndex >> original.columnQubits();
    const Complex* tails[8];
    const Complex* heads[8];
    for (int q = 0; q < 8; ++q) {
        const std::int64_t row = (firstRow + q) & (rows - 1);
        tails[q] = original.row(row, r, chunk) + column;
        heads[q] = original.row((row + 1) & (rows - 1), r, chunk);
    }
    const std::int64_t split = columns - column;
    const auto fold = [&](const Complex* const* a, std::int64_t first, std::int64_t count) {
        foldWindowedSamples(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], window + first, columns,
                            count, out.re.data() + first, out.im.data() + first);
    };
    fold(tails, 0, split);
    fold(heads, split, columns - split);
}

/// Qubit j's stage of the transform (j >= 0): its rotations, partner i from
/// bits-1 down to j+1, then its Hadamard gate. A rotation multiplies only
/// amplitudes with bits j and i set, and the block of 2^(j+1) indices that
/// holds a Hadamard pair shares every bit above j; so each block's upper half
/// is multiplied by the factors of the block's set bits, in their order, and
/// then paired with its lower half. Every amplitude sees the same products
/// in the same order as under the separate gates.
QREG_KERNEL_VARIANTS void transformStage(RowBuffer& row, int bits, int j) {
    const std::uint64_t stride = detail::sizeOf(j);
    const std::uint64_t count = detail::sizeOf(bits);
    // Every block of 2^(j+1) indices: its lower half pairs with its upper half.
    for (std::uint64_t block = 0; block < count; block += 2 * stride) {
        double* lowRe = row.re.data() + block;
        double* lowIm = row.im.data() + block;
        double* highRe = lowRe + stride;
        double* highIm = lowIm + stride;
        // Bit k of the controls is qubit j + 1 + k: factor phaseTable[k + 1].
        forEachSetBitDescending(block >> (j + 1), [&](int k) {
            const Complex factor = phaseTable[k + 1];
            for (std::uint64_t l = 0; l < stride; ++l)
                rotate(highRe[l], highIm[l], factor);
        });
        for (std::uint64_t l = 0; l < stride; ++l) {
            hadamardPair(lowRe[l], lowIm[l], highRe[l], highIm[l]);
        }
    }
}

/// The stages of qubits 2, 1 and 0 (bits >= 3), one group of 8 consecutive
/// amplitudes at a time: their Hadamard pairs lie inside a group, and the
/// rotation partners above qubit 2 are the group's own index bits, so a
/// group goes through all three stages in registers.
QREG_KERNEL_VARIANTS void lowStagesInGroups(RowBuffer& row, int bits) {
    const std::uint64_t count = detail::sizeOf(bits);
    const Complex f1 = phaseTable[1];
    const Complex f2 = phaseTable[2];
    // Every group of 8 consecutive amplitudes.
    for (std::uint64_t base = 0; base < count; base += 8) {
        double r[8], m[8];
        for (int k = 0; k < 8; ++k) {
            r[k] = row.re[base + k];
            m[k] = row.im[base + k];
        }
        // Bit k of the controls is qubit k + 3.
        const std::uint64_t controls = base >> 3;
        // Qubit 2: partners 3 and up, then the gate.
        forEachSetBitDescending(controls, [&](int k) {
            for (int e : {4, 5, 6, 7})
                rotate(r[e], m[e], phaseTable[k + 1]);
        });
        for (int e : {0, 1, 2, 3})
            hadamardPair(r[e], m[e], r[e + 4], m[e + 4]);
        // Qubit 1: partners 3 and up, then partner 2.
        forEachSetBitDescending(controls, [&](int k) {
            for (int e : {2, 3, 6, 7})
                rotate(r[e], m[e], phaseTable[k + 2]);
        });
        for (int e : {6, 7})
            rotate(r[e], m[e], f1);
        for (int e : {0, 1, 4, 5})
            hadamardPair(r[e], m[e], r[e + 2], m[e + 2]);
        // Qubit 0: partners 3 and up, then partners 2 and 1.
        forEachSetBitDescending(controls, [&](int k) {
            for (int e : {1, 3, 5, 7})
                rotate(r[e], m[e], phaseTable[k + 3]);
        });
        for (int e : {5, 7})
            rotate(r[e], m[e], f2);
        for (int e : {3, 7})
            rotate(r[e], m[e], f1);
        for (int e : {0, 2, 4, 6})
            hadamardPair(r[e], m[e], r[e + 1], m[e + 1]);
        for (int k = 0; k < 8; ++k) {
            row.re[base + k] = r[k];
            row.im[base + k] = m[k];
        }
    }
}

/// The rotations and Hadamard gates of the forward transform on `bits`
/// qubits, without its final bit reversal.
void transformGates(RowBuffer& row, int bits) {
    const int grouped = bits >= 3 ? 3 : 0;
    for (int j = bits - 1; j >= grouped; --j)
        transformStage(row, bits, j);
    if (grouped != 0) lowStagesInGroups(row, bits);
}

/// A finite, nonzero state whose plain sum of probabilities underflows to 0
/// or overflows (parts near 1e-170 or 1e200) would normalise to NaN or 0 and
/// draw blank. Such a state is first multiplied by the power of two that
/// brings its largest part into [1, 2): exact wherever a part stays normal,
/// and the normalised map is the same. Every other state, the zero state
/// included, is left exactly as it is.
void scaleIfSumOutOfRange(Complex* amp, int size) {
    double sum = 0;
    for (int i = 0; i < size; ++i)
        sum = sum + (amp[i].re * amp[i].re + amp[i].im * amp[i].im);
    if (sum != 0 && sum != HUGE_VAL) return;
    double largest = 0;
    for (int i = 0; i < size; ++i) {
        for (const double part : {amp[i].re, amp[i].im}) {
            if (!std::isfinite(part)) return;
            largest = std::max(largest, std::fabs(part));
        }
    }
    if (largest == 0) return;
    const int exponent = std::ilogb(largest);
    for (int i = 0; i < size; ++i)
        amp[i] = Complex{std::scalbn(amp[i].re, -exponent), std::scalbn(amp[i].im, -exponent)};
}

}  // namespace

void QuantumRegister::toPhaseSpace() {
    const int rowBits = viewRowQubits(*this);
    const int columnQubits = qubits - rowBits;
    // Each row's transform runs on c + 3 qubits. A split that needs more than
    // a register can hold ends with the wrong-qubit message of every register,
    // before anything is copied.
    requireValidQubitCount(columnQubits + 3);
    scaleIfSumOutOfRange(amp, size);

    const std::int64_t rows = std::int64_t{1} << rowBits;
    const std::int64_t columns = std::int64_t{1} << columnQubits;
    const std::int64_t length = 8 * columns;
    const std::vector<double> window = detail::phaseSpaceWindow(static_cast<int>(columns));
    const std::vector<std::uint32_t> reversed = bitReversalTable(columnQubits);

    // Every sample is read from the state as it was before the call. The
    // rows are independent: the threads take ranges of at least 64 rows
    // (so that the rows kept per chunk stay a small part of the register),
    // each with a row buffer of its own.
    const detail::ChunkPlan plan(
        static_cast<std::uint64_t>(rows), 1, static_cast<std::uint64_t>(size),
        std::min<std::uint64_t>(static_cast<std::uint64_t>(rows) / 64,
                                2 * static_cast<std::uint64_t>(detail::threadsFor(size))));
    OriginalRows original(amp, rowBits, columnQubits, plan);
    std::vector<RowBuffer> buffers(static_cast<std::size_t>(plan.chunks()), RowBuffer(columns));
    detail::runChunks(plan, [&](int, int chunk, std::uint64_t firstRow, std::uint64_t lastRow) {
        RowBuffer& buffer = buffers[static_cast<std::size_t>(chunk)];
        // Every row of the chunk, ascending: fold, transform, keep the
        // original, write back.
        for (std::int64_t r = static_cast<std::int64_t>(firstRow);
             r < static_cast<std::int64_t>(lastRow); ++r) {
            const std::int64_t start = size + r * columns + columns / 2 - length / 2;
            foldRow(original, window.data(), r, chunk, start, buffer);
            transformGates(buffer, columnQubits);
            original.keep(r, chunk);
            // The bit reversal, restricted to the kept bins, is a gather.
            Complex* row = amp + r * columns;
            for (std::int64_t j = 0; j < columns; ++j)
                row[j] = Complex{buffer.re[reversed[j]], buffer.im[reversed[j]]};
        }
    });
    // The norm summed in ascending index order on this thread, as norm()
    // sums it.
    normalize();
}

}  // namespace qreg
