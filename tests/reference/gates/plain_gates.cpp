// Plain reference loops; see plain_gates.hpp.
#include "tests/reference/gates/plain_gates.hpp"

#include <cmath>
#include <cstring>
#include <memory>

#include "qreg/core/phase_table.hpp"

namespace qreg::reference {
namespace {

// Callers test this before shifting, since a shift by a negative count or by 64 and more is
// undefined.
bool inRange(int q, int qubits) {
    return q >= 0 && q < qubits;
}
std::uint64_t bit(int q) {
    return std::uint64_t{1} << q;
}
std::uint64_t sizeOf(int qubits) {
    return std::uint64_t{1} << qubits;
}

void multiplyMasked(Complex* amp, int qubits, std::uint64_t mask, Complex f) {
    for (std::uint64_t i = 0; i < sizeOf(qubits); ++i) {
        // All bits of the mask must be set, so a qubit named twice counts once: a controlled phase
        // with a == b acts as a phase shift on that qubit.
        if ((i & mask) == mask) {
            // The old value is kept because the imaginary part still needs the real part that the
            // next line overwrites.
            const Complex a = amp[i];
            amp[i].re = a.re * f.re - a.im * f.im;
            amp[i].im = a.re * f.im + a.im * f.re;
        }
    }
}

void exchange(Complex* amp, std::uint64_t i, std::uint64_t j) {
    const Complex t = amp[i];
    amp[i] = amp[j];
    amp[j] = t;
}

}  // namespace

void hadamard(Complex* amp, int qubits, int q) {
    if (!inRange(q, qubits)) return;
    const double s = 0.7071067811865476;
    for (std::uint64_t l = 0; l < bit(q); ++l) {
        for (std::uint64_t h = 0; h < sizeOf(qubits - q - 1); ++h) {
            // `l` supplies the bits below q and `h` those above, which leaves bit q clear in m and
            // set in n. For 3 qubits and q = 1, m runs through 0, 4, 1, 5 with partners 2, 6, 3,
            // 7.
            const std::uint64_t m = l + h * bit(q + 1);
            const std::uint64_t n = m + bit(q);
            const Complex a0 = amp[m];
            const Complex a1 = amp[n];
            amp[m].re = (a0.re + a1.re) * s;
            amp[m].im = (a0.im + a1.im) * s;
            amp[n].re = (a0.re - a1.re) * s;
            amp[n].im = (a0.im - a1.im) * s;
        }
    }
}

void controlledRotation(Complex* amp, int qubits, int low, int high, int inverse) {
    // Requiring low < high also keeps the table index below at 1 or more.
    if (!inRange(low, qubits) || !inRange(high, qubits) || low >= high) return;
    // The table is shared state filled on first use, so this must come before the lookup.
    if (phaseTableReady == 0) buildPhaseTable();
    Complex f = phaseTable[high - low];
    // Conjugating the factor turns the rotation the other way, which undoes the forward gate for a
    // factor of modulus 1.
    if (inverse != 0) f.im = -f.im;
    multiplyMasked(amp, qubits, bit(low) | bit(high), f);
}

void controlledNot(Complex* amp, int qubits, int target, int control) {
    if (!inRange(target, qubits) || !inRange(control, qubits) || target == control) return;
    const std::uint64_t mask = bit(target) | bit(control);
    for (std::uint64_t i = 0; i < sizeOf(qubits); ++i) {
        // Only the index with the target set passes the test, so each pair is exchanged once;
        // matching both members would swap them back. With target 0 and control 1, index 3 trades
        // with 2.
        if ((i & mask) == mask) exchange(amp, i, i & ~bit(target));
    }
}

void phaseShift(Complex* amp, int qubits, int q, Complex factor) {
    if (!inRange(q, qubits)) return;
    multiplyMasked(amp, qubits, bit(q), factor);
}

void controlledPhaseShift(Complex* amp, int qubits, int a, int b, Complex factor) {
    if (!inRange(a, qubits) || !inRange(b, qubits)) return;
    multiplyMasked(amp, qubits, bit(a) | bit(b), factor);
}

void doublyControlledPhaseShift(Complex* amp, int qubits, int a, int b, int c, Complex factor) {
    if (!inRange(a, qubits) || !inRange(b, qubits) || !inRange(c, qubits)) return;
    multiplyMasked(amp, qubits, bit(a) | bit(b) | bit(c), factor);
}

void controlledPhaseCircuit(Complex* amp, int qubits, int a, int b, int c, Complex factor) {
    // For a factor f of modulus 1 the five steps multiply by f * f where a, b and c are all set,
    // and by 1 elsewhere. With all three set, b is cleared here, the conjugate is skipped, and f
    // comes in twice at the end. With only a and b set, the conjugate and one f cancel.
    controlledNot(amp, qubits, b, c);
    controlledPhaseShift(amp, qubits, a, b, Complex{factor.re, -factor.im});
    // Repeating the controlled NOT restores b, which the next phase must read in its original
    // value.
    controlledNot(amp, qubits, b, c);
    controlledPhaseShift(amp, qubits, a, b, factor);
    controlledPhaseShift(amp, qubits, a, c, factor);
}

void zRotation(Complex* amp, int qubits, int q, Complex factor) {
    if (!inRange(q, qubits)) return;
    for (std::uint64_t i = 0; i < sizeOf(qubits); ++i) {
        const Complex f = (i & bit(q)) != 0 ? factor : Complex{factor.re, -factor.im};
        const Complex a = amp[i];
        amp[i].re = a.re * f.re - a.im * f.im;
        amp[i].im = a.re * f.im + a.im * f.re;
    }
}

void xxRotation(Complex* amp, int qubits, int a, int b, double c, double s) {
    if (!inRange(a, qubits) || !inRange(b, qubits) || a == b) return;
    const std::uint64_t ma = bit(a);
    const std::uint64_t mb = bit(b);
    // Within a run as long as the lower of the two bits, neither bit changes, so a single test of
    // the run's start covers the whole run.
    const std::uint64_t blockLength = bit(a < b ? a : b);
    auto update = [&](std::uint64_t P, std::uint64_t Q) {
        // Both amplitudes are copied because each new value mixes the two old ones: P becomes c p
        // + i s q, and Q becomes c q + i s p.
        const Complex p = amp[P];
        const Complex q = amp[Q];
        amp[P].re = c * p.re - s * q.im;
        amp[P].im = c * p.im + s * q.re;
        amp[Q].re = c * q.re - s * p.im;
        amp[Q].im = c * q.im + s * p.re;
    };
    for (std::uint64_t k = 0; k < sizeOf(qubits) / blockLength; ++k) {
        const std::uint64_t g = k * blockLength;
        // Only runs with both bits set go on, so the subtractions below never borrow and each
        // group of four is handled once. With a = 0, b = 2 and g = 5, the pairs are (0, 5) and (1,
        // 4).
        if ((g & ma) == 0 || (g & mb) == 0) continue;
        for (std::uint64_t j = 0; j < blockLength; ++j)
            update(g - ma - mb + j, g + j);
        for (std::uint64_t j = 0; j < blockLength; ++j)
            update(g - mb + j, g - ma + j);
    }
}

void multiplyPhases(Complex* amp, int qubits, const Complex* factors) {
    for (std::uint64_t i = 0; i < sizeOf(qubits); ++i) {
        const Complex a = amp[i];
        const Complex f = factors[i];
        amp[i].re = a.re * f.re - a.im * f.im;
        amp[i].im = a.re * f.im + a.im * f.re;
    }
}

void bitReverse(Complex* amp, int qubits) {
    for (std::uint64_t i = 0; i < sizeOf(qubits); ++i) {
        std::uint64_t rest = i;
        std::uint64_t b = 0;
        for (int k = 0; k < qubits; ++k) {
            // Bits leave `rest` from the low end and enter `b` from the low end, which reverses
            // them: for 3 qubits, 1 becomes 4.
            b = 2 * b + (rest & 1);
            rest >>= 1;
        }
        // Reversal is its own inverse, so i < b swaps each pair once and skips indices that map to
        // themselves.
        if (i < b) exchange(amp, i, b);
    }
}

// Out-of-register ranges are rejected, like empty ones.
void bitReverseRange(Complex* amp, int qubits, int first, int last) {
    if (first < 0 || last > qubits || first >= last) return;
    // Builds the mask of the bits outside [first, last): ones for the upper qubits, a gap of last
    // - first zeros, then ones for the lower qubits. With 5 qubits, first = 1 and last = 3 it goes
    // 3, 12, 25 (11001).
    std::uint64_t mask = 0;
    for (int k = last; k < qubits; ++k)
        mask = 2 * mask + 1;
    mask <<= last - first;
    for (int k = 0; k < first; ++k)
        mask = 2 * mask + 1;
    for (std::uint64_t i = 0; i < sizeOf(qubits); ++i) {
        std::uint64_t rest = i >> first;
        std::uint64_t reversed = 0;
        for (int k = first; k < last; ++k) {
            reversed = 2 * reversed + (rest & 1);
            rest >>= 1;
        }
        // Reversed bits return to their place beside the untouched ones. With the mask 25 above, i
        // = 10 (01010) gives r = 12 (01100).
        const std::uint64_t r = (reversed << first) | (i & mask);
        if (i < r) exchange(amp, i, r);
    }
}

void transposeGrid(Complex* amp, int qubits, int rowQubits) {
    const std::uint64_t size = sizeOf(qubits);
    const std::uint64_t rows = sizeOf(rowQubits);
    const std::uint64_t columns = sizeOf(qubits - rowQubits);
    // When the grid is not square the move is no longer a set of pairwise swaps, so the source is
    // copied whole.
    std::unique_ptr<Complex[]> copy(new Complex[size]);
    std::memcpy(copy.get(), amp, size * sizeof(Complex));
    // The low `rowQubits` bits of i become the row number. With 3 qubits and rowQubits = 1,
    // element 3 moves to 1 * 4 + 1 = 5.
    for (std::uint64_t i = 0; i < size; ++i)
        amp[(i % rows) * columns + i / rows] = copy[i];
}

void fourier(Complex* amp, int qubits, int inverse) {
    for (int j = qubits - 1; j >= 0; --j) {
        // The rotations on j must precede its Hadamard, which mixes the amplitudes they act on.
        // For the inverse only the phases are conjugated, since the Hadamard and the reversal are
        // real.
        for (int i = qubits - 1; i > j; --i)
            controlledRotation(amp, qubits, j, i, inverse);
        hadamard(amp, qubits, j);
    }
    bitReverse(amp, qubits);
}

void fourierRange(Complex* amp, int qubits, int inverse, int first, int last) {
    if (first < 0 || last > qubits) return;
    // The angles depend only on i - j, so the range transforms like a register of its own. An
    // empty range runs no gate, and bitReverseRange rejects it too.
    for (int j = last - 1; j >= first; --j) {
        for (int i = last - 1; i > j; --i)
            controlledRotation(amp, qubits, j, i, inverse);
        hadamard(amp, qubits, j);
    }
    bitReverseRange(amp, qubits, first, last);
}

void fourierRows(Complex* amp, int qubits, int rowQubits) {
    const int columnQubits = qubits - rowQubits;
    for (std::uint64_t r = 0; r < sizeOf(rowQubits); ++r) {
        // Each row is a contiguous stretch of 2^columnQubits amplitudes, so it can be passed on as
        // a smaller register.
        fourier(amp + r * sizeOf(columnQubits), columnQubits, 0);
    }
}

void toPhaseSpaceGrid(Complex* amp, int qubits, int rowQubits) {
    fourier(amp, qubits, 0);
    // Undoes the transform on the low `rowQubits` qubits only, while they are still the low bits;
    // the transposition afterwards turns them into the row index.
    fourierRange(amp, qubits, 1, 0, rowQubits);
    transposeGrid(amp, qubits, rowQubits);
}

}  // namespace qreg::reference
