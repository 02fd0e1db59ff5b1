// Gate and transform kernels over raw amplitude arrays (see
// internal/kernels.hpp for the contract of each).
#include "qreg/gates/internal/kernels.hpp"

#include <cstdint>
#include <cstring>
#include <memory>

#include "qreg/core/phase_table.hpp"

namespace qreg::detail {
namespace {

bool inRange(int q, int qubits) {
    return q >= 0 && q < qubits;
}

// The shift is done in 64 bits, so qubits must lie in 0..63; hadamard reaches the lower end when q
// is the top qubit, which gives a highCount of 1.
std::uint64_t sizeOf(int qubits) {
    return std::uint64_t{1} << qubits;
}

}  // namespace

void hadamard(Complex* amp, int qubits, int q) {
    if (!inRange(q, qubits)) return;
    const double s = hadamardScale;
    const std::uint64_t lowCount = bitOf(q);
    const std::uint64_t highCount = sizeOf(qubits - q - 1);
    for (std::uint64_t l = 0; l < lowCount; ++l) {
        for (std::uint64_t h = 0; h < highCount; ++h) {
            // l supplies the bits below q and h those above it, so m has bit q clear and n is its
            // partner with bit q set. With 3 qubits and q = 1, l = 1 and h = 1 give m = 1 + 4 = 5
            // and n = 7.
            const std::uint64_t m = l + (h << (q + 1));
            const std::uint64_t n = m + lowCount;
            const Complex a0 = amp[m];
            const Complex a1 = amp[n];
            amp[m].re = (a0.re + a1.re) * s;
            amp[m].im = (a0.im + a1.im) * s;
            amp[n].re = (a0.re - a1.re) * s;
            amp[n].im = (a0.im - a1.im) * s;
        }
    }
}

// Multiplies the amplitudes whose index has every mask bit set. A mask of 0 selects all of them,
// and a mask bit at or above qubits selects none.
void multiplyMasked(Complex* amp, int qubits, std::uint64_t mask, Complex factor) {
    const std::uint64_t size = sizeOf(qubits);
    for (std::uint64_t i = 0; i < size; ++i) {
        if ((i & mask) == mask) amp[i] = multiply(amp[i], factor);
    }
}

void controlledRotation(Complex* amp, int qubits, int low, int high, int inverse) {
    // Arguments with low >= high change nothing, so callers must pass the lower qubit first; the
    // table index below is then at least 1.
    if (!inRange(low, qubits) || !inRange(high, qubits) || low >= high) return;
    if (phaseTableReady == 0) buildPhaseTable();
    Complex f = phaseTable[high - low];
    if (inverse != 0) f = conj(f);
    multiplyMasked(amp, qubits, bitOf(low) | bitOf(high), f);
}

void controlledNot(Complex* amp, int qubits, int target, int control) {
    if (!inRange(target, qubits) || !inRange(control, qubits) || target == control) return;
    const std::uint64_t size = sizeOf(qubits);
    const std::uint64_t targetBit = bitOf(target);
    const std::uint64_t mask = targetBit | bitOf(control);
    for (std::uint64_t i = 0; i < size; ++i) {
        // Only the index with both bits set starts an exchange. Acting on its partner too would
        // swap each pair back.
        if ((i & mask) != mask) continue;
        const Complex t = amp[i];
        amp[i] = amp[i & ~targetBit];
        amp[i & ~targetBit] = t;
    }
}

void zRotation(Complex* amp, int qubits, int q, Complex factor) {
    if (!inRange(q, qubits)) return;
    const std::uint64_t size = sizeOf(qubits);
    const std::uint64_t bit = bitOf(q);
    const Complex conjugate = conj(factor);
    for (std::uint64_t i = 0; i < size; ++i) {
        amp[i] = multiply(amp[i], (i & bit) != 0 ? factor : conjugate);
    }
}

namespace {

// (p, q) -> (c*p + i*s*q, c*q + i*s*p), both from the old values.
void xxPairUpdate(Complex* amp, std::uint64_t P, std::uint64_t Q, double c, double s) {
    const Complex p = amp[P];
    const Complex q = amp[Q];
    amp[P].re = c * p.re - s * q.im;
    amp[P].im = c * p.im + s * q.re;
    amp[Q].re = c * q.re - s * p.im;
    amp[Q].im = c * q.im + s * p.re;
}

}  // namespace

void xxRotation(Complex* amp, int qubits, int a, int b, double cosFactor, double sinFactor) {
    if (!inRange(a, qubits) || !inRange(b, qubits) || a == b) return;
    const std::uint64_t ma = bitOf(a);
    const std::uint64_t mb = bitOf(b);
    // Blocks are as long as the lower of the two bits, so both bits are constant within a block
    // and g alone decides them. For a = 0, b = 2 and 3 qubits, g = 5 updates the pairs (0, 5) and
    // (1, 4), and g = 7 updates (2, 7) and (3, 6).
    const std::uint64_t blockLength = bitOf(a < b ? a : b);
    const std::uint64_t blocks = sizeOf(qubits) / blockLength;
    for (std::uint64_t k = 0; k < blocks; ++k) {
        const std::uint64_t g = k * blockLength;
        if ((g & ma) == 0 || (g & mb) == 0) continue;
        for (std::uint64_t j = 0; j < blockLength; ++j) {
            xxPairUpdate(amp, g - ma - mb + j, g + j, cosFactor, sinFactor);
        }
        for (std::uint64_t j = 0; j < blockLength; ++j) {
            xxPairUpdate(amp, g - mb + j, g - ma + j, cosFactor, sinFactor);
        }
    }
}

// factors must hold 2^qubits entries, one for each amplitude.
void multiplyPhases(Complex* amp, int qubits, const Complex* factors) {
    const std::uint64_t size = sizeOf(qubits);
    for (std::uint64_t i = 0; i < size; ++i)
        amp[i] = multiply(amp[i], factors[i]);
}

namespace {

void exchange(Complex* amp, std::uint64_t i, std::uint64_t j) {
    const Complex t = amp[i];
    amp[i] = amp[j];
    amp[j] = t;
}

// Bits at or above count are dropped, which lets bitReverseRange pass an index that still carries
// higher bits. The value 6 (110) with count 3 gives 3 (011).
std::uint64_t reverseLowBits(std::uint64_t value, int count) {
    std::uint64_t b = 0;
    for (int k = 0; k < count; ++k) {
        b = 2 * b + (value & 1);
        value >>= 1;
    }
    return b;
}

}  // namespace

void bitReverse(Complex* amp, int qubits) {
    const std::uint64_t size = sizeOf(qubits);
    for (std::uint64_t i = 0; i < size; ++i) {
        const std::uint64_t b = reverseLowBits(i, qubits);
        // Reversal is its own inverse, so i < b exchanges each pair once and skips indices that
        // read the same both ways.
        if (i < b) exchange(amp, i, b);
    }
}

void bitReverseRange(Complex* amp, int qubits, int first, int last) {
    if (first < 0 || last > qubits || first >= last) return;
    const int width = last - first;
    const std::uint64_t rangeMask = (sizeOf(width) - 1) << first;
    const std::uint64_t keepMask = (sizeOf(qubits) - 1) & ~rangeMask;
    const std::uint64_t size = sizeOf(qubits);
    for (std::uint64_t i = 0; i < size; ++i) {
        // Only bits first..last-1 are reversed. With 4 qubits, first = 1 and last = 3, keepMask is
        // 9 and i = 3 gives (2 << 1) | 1 = 5.
        const std::uint64_t r = (reverseLowBits(i >> first, width) << first) | (i & keepMask);
        if (i < r) exchange(amp, i, r);
    }
}

// The rotations must precede the Hadamard gate on j, since they do not commute with it. For j =
// last - 1 there are none.
void fourierStage(Complex* amp, int qubits, int j, int last, int inverse) {
    for (int i = last - 1; i > j; --i)
        controlledRotation(amp, qubits, j, i, inverse);
    hadamard(amp, qubits, j);
}

void fourier(Complex* amp, int qubits, int inverse) {
    // Stages run from the top qubit down, so stage j rotates against qubits whose own stage is
    // done. They leave the result in bit-reversed order, which the final permutation undoes.
    for (int j = qubits - 1; j >= 0; --j)
        fourierStage(amp, qubits, j, qubits, inverse);
    bitReverse(amp, qubits);
}

void fourierRange(Complex* amp, int qubits, int inverse, int first, int last) {
    if (first < 0 || last > qubits || first >= last) return;
    for (int j = last - 1; j >= first; --j)
        fourierStage(amp, qubits, j, last, inverse);
    bitReverseRange(amp, qubits, first, last);
}

void transposeGrid(Complex* amp, int qubits, int rowQubits) {
    // With 0 or qubits row bits the grid is a single line, whose transpose is the same array.
    if (rowQubits <= 0 || rowQubits >= qubits) return;
    const std::uint64_t size = sizeOf(qubits);
    const std::uint64_t rows = sizeOf(rowQubits);
    const std::uint64_t columns = sizeOf(qubits - rowQubits);
    // The moves form cycles across the array, so they read from a full second copy. It is
    // allocated before amp is written, so a failed allocation leaves amp unchanged.
    std::unique_ptr<Complex[]> copy(new Complex[size]);
    std::memcpy(copy.get(), amp, size * sizeof(Complex));
    // With 3 qubits and rowQubits = 1 there are 2 rows and 4 columns, and entry 5 moves to (5 % 2)
    // * 4 + 5 / 2 = 6.
    for (std::uint64_t i = 0; i < size; ++i)
        amp[(i % rows) * columns + i / rows] = copy[i];
}

}  // namespace qreg::detail
