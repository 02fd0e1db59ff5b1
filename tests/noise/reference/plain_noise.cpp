/*
 * Applies quantum gates directly to a register's amplitude array with plain index loops, in ideal
 * form, with random perturbation, or followed by a fixed imperfection step. The two Fourier
 * transforms share one gate order, from the highest qubit down, and end in a bit reversal; one
 * draws fresh noise inside each gate, the other runs ideal gates and applies the same imperfection
 * step after each. Gates work in place, so a pair of amplitudes is copied before either is
 * overwritten. The noisy gates consume the random source in call order, so reordering gates or
 * draws changes the result for a given seed.
 */
#include "tests/noise/reference/plain_noise.hpp"

#include <cmath>
#include <cstdint>
#include <memory>

#include "qreg/core/phase_table.hpp"
#include "qreg/noise/imperfections.hpp"
#include "qreg/noise/noisy_gates.hpp"
#include "qreg/noise/random_source.hpp"

namespace qreg::reference {

namespace {

constexpr double s = 0.7071067811865476;

void maskedMultiply(QuantumRegister& reg, std::uint64_t mask, Complex g) {
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(reg.size); ++i) {
        if ((i & mask) == mask) reg.amp[i] = multiply(reg.amp[i], g);
    }
}

// Needs low < high: the difference indexes the phase table, and only amplitudes with both bits set
// are multiplied.
void rotation(QuantumRegister& reg, int low, int high, int inverse) {
    Complex f = phaseTable[high - low];
    if (inverse != 0) f = conj(f);
    maskedMultiply(reg, (std::uint64_t{1} << low) | (std::uint64_t{1} << high), f);
}

void noisyRotation(QuantumRegister& reg, int low, int high, int inverse, double w) {
    Complex f = phaseTable[high - low];
    if (inverse != 0) f = conj(f);
    // One draw serves the whole gate. It is added after the conjugation, so the inverse flips the
    // ideal phase but not the error.
    const double u = uniformNoise(w);
    const Complex r{std::cos(u), std::sin(u)};
    maskedMultiply(reg, (std::uint64_t{1} << low) | (std::uint64_t{1} << high), multiply(f, r));
}

void hadamard(QuantumRegister& reg, int q) {
    const std::uint64_t bit = std::uint64_t{1} << q;
    for (std::uint64_t low = 0; low < bit; ++low) {
        for (std::uint64_t high = 0; high < (static_cast<std::uint64_t>(reg.size) >> (q + 1));
             ++high) {
            // Skips over bit q: with q = 1, low = 1, high = 1 this gives m = 5 and n = 7, which
            // differ only in that bit.
            const std::uint64_t m = low + high * (bit << 1), n = m + bit;
            const Complex a0 = reg.amp[m], a1 = reg.amp[n];
            reg.amp[m] = Complex{(a0.re + a1.re) * s, (a0.im + a1.im) * s};
            reg.amp[n] = Complex{(a0.re - a1.re) * s, (a0.im - a1.im) * s};
        }
    }
}

void plainNoisyHadamard(QuantumRegister& reg, int q, double w) {
    const double limit = w * w * 0.25;
    double u1, u2;
    int attempts = 0;
    do {
        if (attempts++ == maxPerturbationAttempts) throw StuckRandomSource("reference");
        u1 = uniformNoise(w);
        u2 = uniformNoise(w);
    } while (u1 * u1 + u2 * u2 > limit);
    const double c = std::sqrt(1.0 - (u1 * u1 + u2 * u2));
    // a * a + b * b + u1 * u1 equals 1, so the perturbed gate stays unitary; with u1 = u2 = 0 both
    // a and b become s, the ideal Hadamard.
    const double a = (c + u2) * s, b = (c - u2) * s;
    const std::uint64_t bit = std::uint64_t{1} << q;
    for (std::uint64_t low = 0; low < bit; ++low) {
        for (std::uint64_t high = 0; high < (static_cast<std::uint64_t>(reg.size) >> (q + 1));
             ++high) {
            const std::uint64_t m = low + high * (bit << 1), n = m + bit;
            const Complex x0 = reg.amp[m], x1 = reg.amp[n];
            reg.amp[m].re = a * x1.re + u1 * x1.im + b * x0.re;
            reg.amp[m].im = a * x1.im - u1 * x1.re + b * x0.im;
            reg.amp[n].re = a * x0.re - u1 * x0.im - b * x1.re;
            reg.amp[n].im = a * x0.im + u1 * x0.re - b * x1.im;
        }
    }
}

void bitReverse(QuantumRegister& reg) {
    for (int i = 0; i < reg.size; ++i) {
        int b = 0, rest = i;
        for (int k = 0; k < reg.qubits; ++k) {
            b = 2 * b + (rest & 1);
            rest >>= 1;
        }
        // Swaps each pair once: with 3 qubits, 1 and 4 are exchanged at i = 1 and left alone at i
        // = 4.
        if (i < b) {
            const Complex t = reg.amp[i];
            reg.amp[i] = reg.amp[b];
            reg.amp[b] = t;
        }
    }
}

// Mixes amplitudes whose bits a and b are both flipped, adding i * sine times the partner. Needs a
// != b, and c * c + sine * sine = 1 to keep the norm.
void xxRotation(QuantumRegister& reg, int a, int b, double c, double sine) {
    const std::uint64_t ma = std::uint64_t{1} << a, mb = std::uint64_t{1} << b;
    const std::uint64_t block = std::uint64_t{1} << (a < b ? a : b);
    const auto update = [&](std::uint64_t p, std::uint64_t q) {
        const Complex x = reg.amp[p], y = reg.amp[q];
        reg.amp[p].re = c * x.re - sine * y.im;
        reg.amp[p].im = c * x.im + sine * y.re;
        reg.amp[q].re = c * y.re - sine * x.im;
        reg.amp[q].im = c * y.im + sine * x.re;
    };
    for (std::uint64_t k = 0; k < static_cast<std::uint64_t>(reg.size) / block; ++k) {
        const std::uint64_t g = k * block;
        // Keeps block starts with both bits set, so the subtractions below cannot underflow. For a
        // = 2, b = 0, g = 5 the pairs are (0, 5) and (4, 1).
        if ((g & ma) == 0 || (g & mb) == 0) continue;
        for (std::uint64_t j = 0; j < block; ++j)
            update(g - ma - mb + j, g + j);
        for (std::uint64_t j = 0; j < block; ++j)
            update(g - mb + j, g - ma + j);
    }
}

void imperfectionStep(QuantumRegister& reg, const Complex* phases) {
    if (detuning[0] != 0.0) {
        for (int i = 0; i < reg.size; ++i)
            reg.amp[i] = multiply(reg.amp[i], phases[i]);
    }
    // Entry 0 acts as a switch for all couplings; the loop below has k < j and so never reaches it
    // as a pair.
    if (coupling[0] == 0.0) return;
    for (int j = 0; j < reg.qubits; ++j) {
        for (int k = 0; k < j; ++k) {
            const int index = j * maxModelQubits + k;
            if (coupling[index] != 0.0)
                xxRotation(reg, j, k, couplingCos[index], -couplingSin[index]);
        }
    }
}

}  // namespace

void noisyHadamard(QuantumRegister& reg, int q, double w) {
    plainNoisyHadamard(reg, q, w);
}

void noisyControlledNot(QuantumRegister& reg, int target, int control, double w) {
    const double limit = w * w * 0.25;
    double u1, u2;
    int attempts = 0;
    do {
        if (attempts++ == maxPerturbationAttempts) throw StuckRandomSource("reference");
        u1 = uniformNoise(w);
        u2 = uniformNoise(w);
    } while (u1 * u1 + u2 * u2 > limit);
    const double c = std::sqrt(1.0 - (u1 * u1 + u2 * u2));
    const std::uint64_t targetBit = std::uint64_t{1} << target;
    const std::uint64_t mask = targetBit | (std::uint64_t{1} << control);
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(reg.size); ++i) {
        // Visits each pair once, from its member with both bits set; subtracting targetBit then
        // clears just the target. Target 0 and control 1 pair 2 with 3.
        if ((i & mask) != mask) continue;
        const Complex x0 = reg.amp[i - targetBit], x1 = reg.amp[i];
        reg.amp[i - targetBit].re = c * x1.re + u1 * x1.im + u2 * x0.re;
        reg.amp[i - targetBit].im = c * x1.im - u1 * x1.re + u2 * x0.im;
        reg.amp[i].re = c * x0.re - u1 * x0.im - u2 * x1.re;
        reg.amp[i].im = c * x0.im + u1 * x0.re - u2 * x1.im;
    }
}

void noisyFourier(QuantumRegister& reg, int inverse, double w) {
    for (int j = reg.qubits - 1; j >= 0; --j) {
        for (int i = reg.qubits - 1; i > j; --i)
            noisyRotation(reg, j, i, inverse, w);
        plainNoisyHadamard(reg, j, w);
    }
    bitReverse(reg);
}

void fourierWithImperfections(QuantumRegister& reg, int inverse) {
    // Built once and reused after every gate, 6 times for 3 qubits.
    const std::unique_ptr<Complex[]> phases = reg.makeStepPhases(1);
    for (int j = reg.qubits - 1; j >= 0; --j) {
        for (int i = reg.qubits - 1; i > j; --i) {
            rotation(reg, j, i, inverse);
            imperfectionStep(reg, phases.get());
        }
        hadamard(reg, j);
        imperfectionStep(reg, phases.get());
    }
    bitReverse(reg);
}

}  // namespace qreg::reference
