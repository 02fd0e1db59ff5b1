// Exact gate kernels over raw amplitude arrays (contracts in
// kernels.hpp). Each gate enumerates only the indices it changes, as
// runs of consecutive indices (index_runs.hpp), so that the inner
// loops are contiguous and vectorise; every amplitude still gets exactly the
// products and sums of the plain loop, and since the gates act on each index
// (or disjoint pair) independently the order of the visits changes no bit.
#include <cstdint>

#include "qreg/core/phase_table.hpp"
#include "qreg/kernels/index_runs.hpp"
#include "qreg/kernels/kernels.hpp"

#define QREG_INLINE inline __attribute__((always_inline))

namespace qreg::detail {
namespace {

bool inRange(int q, int qubits) {
    return q >= 0 && q < qubits;
}

std::uint64_t sizeOf(int qubits) {
    return std::uint64_t{1} << qubits;
}

// amp[i] * f for i in [0, length), as two doubles per entry.
QREG_INLINE void multiplyRun(Complex* run, std::uint64_t length, Complex f) {
    for (std::uint64_t k = 0; k < length; ++k) {
        const double re = run[k].re;
        const double im = run[k].im;
        run[k].re = re * f.re - im * f.im;
        run[k].im = re * f.im + im * f.re;
    }
}

// Pairs (a0, a1) -> ((a0 + a1) s, (a0 - a1) s) over two runs of `length`,
// real and imaginary parts alike.
QREG_INLINE void butterflyRuns(Complex* zero, Complex* one, std::uint64_t length) {
    const double s = hadamardScale;
    for (std::uint64_t k = 0; k < length; ++k) {
        const Complex a0 = zero[k];
        const Complex a1 = one[k];
        zero[k].re = (a0.re + a1.re) * s;
        zero[k].im = (a0.im + a1.im) * s;
        one[k].re = (a0.re - a1.re) * s;
        one[k].im = (a0.im - a1.im) * s;
    }
}

// Hadamard on qubit 0: the pairs are neighbours, (amp[2k], amp[2k+1]).
QREG_INLINE void hadamardLowest(Complex* amp, std::uint64_t size) {
    const double s = hadamardScale;
    for (std::uint64_t m = 0; m < size; m += 2) {
        const Complex a0 = amp[m];
        const Complex a1 = amp[m + 1];
        amp[m].re = (a0.re + a1.re) * s;
        amp[m].im = (a0.im + a1.im) * s;
        amp[m + 1].re = (a0.re - a1.re) * s;
        amp[m + 1].im = (a0.im - a1.im) * s;
    }
}

QREG_INLINE void swapRuns(Complex* a, Complex* b, std::uint64_t length) {
    for (std::uint64_t k = 0; k < length; ++k) {
        const Complex t = a[k];
        a[k] = b[k];
        b[k] = t;
    }
}

}  // namespace

void hadamard(Complex* amp, int qubits, int q) {
    if (!inRange(q, qubits)) return;
    if (q == 0) {
        hadamardLowest(amp, sizeOf(qubits));
        return;
    }
    forEachPairRun(qubits, q, [&](std::uint64_t start, std::uint64_t length) {
        butterflyRuns(amp + start, amp + start + length, length);
    });
}

void multiplyMasked(Complex* amp, int qubits, std::uint64_t mask, Complex factor) {
    // A mask bit above the register: no index has it, as in the plain loop.
    if ((mask >> qubits) != 0) return;
    // With the lowest mask bit at 0 the runs have length 1: take the runs of
    // the other bits and step through their odd entries instead.
    if ((mask & 1) != 0) {
        forEachMaskedRun(qubits, mask & ~std::uint64_t{1},
                         [&](std::uint64_t start, std::uint64_t length) {
                             Complex* run = amp + (start & ~std::uint64_t{1});
                             for (std::uint64_t k = 1; k < length; k += 2) {
                                 const double re = run[k].re;
                                 const double im = run[k].im;
                                 run[k].re = re * factor.re - im * factor.im;
                                 run[k].im = re * factor.im + im * factor.re;
                             }
                         });
        return;
    }
    forEachMaskedRun(qubits, mask, [&](std::uint64_t start, std::uint64_t length) {
        multiplyRun(amp + start, length, factor);
    });
}

void controlledRotation(Complex* amp, int qubits, int low, int high, int inverse) {
    if (!inRange(low, qubits) || !inRange(high, qubits) || low >= high) return;
    if (phaseTableReady == 0) buildPhaseTable();
    Complex f = phaseTable[high - low];
    if (inverse != 0) f = conj(f);
    multiplyMasked(amp, qubits, bitOf(low) | bitOf(high), f);
}

void controlledNot(Complex* amp, int qubits, int target, int control) {
    if (!inRange(target, qubits) || !inRange(control, qubits) || target == control) return;
    const std::uint64_t targetBit = bitOf(target);
    if (target == 0) {
        // Neighbouring pairs (i - 1, i) inside the runs of the control bit.
        forEachMaskedRun(qubits, bitOf(control), [&](std::uint64_t start, std::uint64_t length) {
            for (std::uint64_t k = start; k < start + length; k += 2)
                swapRuns(amp + k, amp + k + 1, 1);
        });
        return;
    }
    forEachMaskedRun(qubits, targetBit | bitOf(control),
                     [&](std::uint64_t start, std::uint64_t length) {
                         swapRuns(amp + start, amp + (start & ~targetBit), length);
                     });
}

namespace {

// amp[k] * first, then * second, for k in [0, length).
QREG_INLINE void multiplyRunTwice(Complex* run, std::uint64_t length, Complex first,
                                  Complex second) {
    for (std::uint64_t k = 0; k < length; ++k) {
        double re = run[k].re;
        double im = run[k].im;
        const double re1 = re * first.re - im * first.im;
        const double im1 = re * first.im + im * first.re;
        re = re1 * second.re - im1 * second.im;
        im = re1 * second.im + im1 * second.re;
        run[k].re = re;
        run[k].im = im;
    }
}

}  // namespace

void controlledPhaseCircuit(Complex* amp, int qubits, int a, int b, int c, Complex factor) {
    const bool distinct = a != b && a != c && b != c;
    if (!distinct || !inRange(a, qubits) || !inRange(b, qubits) || !inRange(c, qubits)) {
        // Repeated or refused qubits: the five steps with their own guards.
        controlledNot(amp, qubits, b, c);
        if (inRange(a, qubits) && inRange(b, qubits)) {
            multiplyMasked(amp, qubits, bitOf(a) | bitOf(b), conj(factor));
        }
        controlledNot(amp, qubits, b, c);
        if (inRange(a, qubits) && inRange(b, qubits)) {
            multiplyMasked(amp, qubits, bitOf(a) | bitOf(b), factor);
        }
        if (inRange(a, qubits) && inRange(c, qubits)) {
            multiplyMasked(amp, qubits, bitOf(a) | bitOf(c), factor);
        }
        return;
    }
    // Distinct qubits, following each amplitude through the five steps: with
    // bit a set, (b, c) = (1, 0) gets conj(factor) in step 2 and factor in
    // step 4; (0, 1) is moved to (1, 1) for step 2 (conj(factor)), moved
    // back, and gets factor in step 5; (1, 1) gets factor in steps 4 and 5.
    // Everything else is moved twice or not at all and keeps its value.
    const std::uint64_t ma = bitOf(a);
    const std::uint64_t mb = bitOf(b);
    const std::uint64_t mc = bitOf(c);
    const Complex conjugate = conj(factor);
    forEachMaskedRun(qubits, ma | mb | mc, [&](std::uint64_t all, std::uint64_t length) {
        multiplyRunTwice(amp + (all - mc), length, conjugate, factor);
        multiplyRunTwice(amp + (all - mb), length, conjugate, factor);
        multiplyRunTwice(amp + all, length, factor, factor);
    });
}

void zRotation(Complex* amp, int qubits, int q, Complex factor) {
    if (!inRange(q, qubits)) return;
    const std::uint64_t size = sizeOf(qubits);
    const std::uint64_t half = bitOf(q);
    const Complex conjugate = conj(factor);
    if (q == 0) {
        for (std::uint64_t i = 0; i < size; i += 2) {
            multiplyRun(amp + i, 1, conjugate);
            multiplyRun(amp + i + 1, 1, factor);
        }
        return;
    }
    for (std::uint64_t base = 0; base < size; base += 2 * half) {
        multiplyRun(amp + base, half, conjugate);
        multiplyRun(amp + base + half, half, factor);
    }
}

namespace {

// (p, q) -> (c*p + i*s*q, c*q + i*s*p) for the pairs (P[k], Q[k]).
QREG_INLINE void xxRuns(Complex* P, Complex* Q, std::uint64_t length, double c, double s) {
    for (std::uint64_t k = 0; k < length; ++k) {
        const Complex p = P[k];
        const Complex q = Q[k];
        P[k].re = c * p.re - s * q.im;
        P[k].im = c * p.im + s * q.re;
        Q[k].re = c * q.re - s * p.im;
        Q[k].im = c * q.im + s * p.re;
    }
}

}  // namespace

void xxRotation(Complex* amp, int qubits, int a, int b, double cosFactor, double sinFactor) {
    if (!inRange(a, qubits) || !inRange(b, qubits) || a == b) return;
    const std::uint64_t ma = bitOf(a);
    const std::uint64_t mb = bitOf(b);
    // Each run g .. g + B - 1 with both bits set stands for its group of four
    // runs: (g - ma - mb, g) and (g - mb, g - ma) are the pairs of the gate.
    forEachMaskedRun(qubits, ma | mb, [&](std::uint64_t g, std::uint64_t length) {
        xxRuns(amp + (g - ma - mb), amp + g, length, cosFactor, sinFactor);
        xxRuns(amp + (g - mb), amp + (g - ma), length, cosFactor, sinFactor);
    });
}

void multiplyPhases(Complex* amp, int qubits, const Complex* factors) {
    const std::uint64_t size = sizeOf(qubits);
    for (std::uint64_t i = 0; i < size; ++i) {
        const double re = amp[i].re;
        const double im = amp[i].im;
        const Complex f = factors[i];
        amp[i].re = re * f.re - im * f.im;
        amp[i].im = re * f.im + im * f.re;
    }
}

}  // namespace qreg::detail
