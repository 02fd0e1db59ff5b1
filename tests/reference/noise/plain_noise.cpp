/*
 * Runs the Fourier gate sequence either with random errors in each gate or with exact gates, each
 * followed by an imperfection step. The noisy gates draw from the shared random source, so the
 * order of gates and draws decides the result. The imperfection steps read shared detuning and
 * coupling tables, which must be set beforehand.
 */
#include "tests/reference/noise/plain_noise.hpp"

#include <cmath>
#include <cstdint>
#include <memory>

#include "qreg/core/phase_table.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/noise/imperfections.hpp"
#include "qreg/noise/noisy_gates.hpp"
#include "tests/reference/gates/plain_gates.hpp"

namespace qreg::reference {

namespace {

constexpr double s = 0.7071067811865476;

// The rotation angles u1, u2 of one noisy gate, drawn in pairs until they
// fall in the disc of radius w / 2, and c = sqrt(1 - u1^2 - u2^2).
struct Perturbation {
    double u1, u2, c;
};

// Rejection sampling: a pair outside the disc is dropped whole and both values are drawn again, so
// the number of draws varies, up to maxPerturbationAttempts pairs before the throw.
Perturbation drawPerturbation(double w) {
    const double limit = w * w * 0.25;
    double u1, u2;
    int attempts = 0;
    do {
        if (attempts++ == maxPerturbationAttempts) throw StuckRandomSource("reference");
        u1 = uniformNoise(w);
        u2 = uniformNoise(w);
    } while (u1 * u1 + u2 * u2 > limit);
    return Perturbation{u1, u2, std::sqrt(1.0 - (u1 * u1 + u2 * u2))};
}

void noisyRotation(QuantumRegister& reg, int low, int high, int inverse, double w) {
    Complex f = phaseTable[high - low];
    if (inverse != 0) f = conj(f);
    const double u = uniformNoise(w);
    const Complex r{std::cos(u), std::sin(u)};
    controlledPhaseShift(reg.amp, reg.qubits, low, high, multiply(f, r));
}

void imperfectionStep(QuantumRegister& reg, const Complex* phases) {
    if (detuning[0] != 0.0) multiplyPhases(reg.amp, reg.qubits, phases);
    // Entry 0 would be the pair (0, 0), which the loops below never reach, so it serves as the
    // switch for the whole coupling part.
    if (coupling[0] == 0.0) return;
    for (int j = 0; j < reg.qubits; ++j) {
        for (int k = 0; k < j; ++k) {
            const int index = j * maxModelQubits + k;
            if (coupling[index] != 0.0)
                xxRotation(reg.amp, reg.qubits, j, k, couplingCos[index], -couplingSin[index]);
        }
    }
}

}  // namespace

void noisyHadamard(QuantumRegister& reg, int q, double w) {
    const Perturbation p = drawPerturbation(w);
    const double u1 = p.u1;
    // With u1 = u2 = 0 both factors equal s and the gate is the exact Hadamard; otherwise a^2 +
    // b^2 + u1^2 = 1 keeps the norm.
    const double a = (p.c + p.u2) * s, b = (p.c - p.u2) * s;
    const std::uint64_t bit = std::uint64_t{1} << q;
    for (std::uint64_t low = 0; low < bit; ++low) {
        for (std::uint64_t high = 0; high < (static_cast<std::uint64_t>(reg.size) >> (q + 1));
             ++high) {
            // Bit q is inserted as 0 between low and high: q = 1, low = 1, high = 2 gives the pair
            // 9 and 11.
            const std::uint64_t m = low + high * (bit << 1), n = m + bit;
            const Complex x0 = reg.amp[m], x1 = reg.amp[n];
            reg.amp[m].re = a * x1.re + u1 * x1.im + b * x0.re;
            reg.amp[m].im = a * x1.im - u1 * x1.re + b * x0.im;
            reg.amp[n].re = a * x0.re - u1 * x0.im - b * x1.re;
            reg.amp[n].im = a * x0.im + u1 * x0.re - b * x1.im;
        }
    }
}

void noisyControlledNot(QuantumRegister& reg, int target, int control, double w) {
    const Perturbation p = drawPerturbation(w);
    const double u1 = p.u1, u2 = p.u2, c = p.c;
    const std::uint64_t targetBit = std::uint64_t{1} << target;
    const std::uint64_t mask = targetBit | (std::uint64_t{1} << control);
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(reg.size); ++i) {
        if ((i & mask) != mask) continue;
        // Copied first, as each new value needs both old ones. For target 0 and control 1, i = 3
        // updates amplitudes 2 and 3; zero angles just swap them.
        const Complex x0 = reg.amp[i - targetBit], x1 = reg.amp[i];
        reg.amp[i - targetBit].re = c * x1.re + u1 * x1.im + u2 * x0.re;
        reg.amp[i - targetBit].im = c * x1.im - u1 * x1.re + u2 * x0.im;
        reg.amp[i].re = c * x0.re - u1 * x0.im - u2 * x1.re;
        reg.amp[i].im = c * x0.im + u1 * x0.re - u2 * x1.im;
    }
}

// Three qubits give H2, R(1,2), H1, R(0,2), R(0,1), H0, with the draws in this order; the closing
// bit reversal takes no noise.
void noisyFourier(QuantumRegister& reg, int inverse, double w) {
    for (int j = reg.qubits - 1; j >= 0; --j) {
        for (int i = reg.qubits - 1; i > j; --i)
            noisyRotation(reg, j, i, inverse, w);
        noisyHadamard(reg, j, w);
    }
    bitReverse(reg.amp, reg.qubits);
}

void fourierWithImperfections(QuantumRegister& reg, int inverse) {
    // Built once for a single step and reused after each gate, six times for three qubits; the bit
    // reversal gets no step.
    const std::unique_ptr<Complex[]> phases = reg.makeStepPhases(1);
    for (int j = reg.qubits - 1; j >= 0; --j) {
        for (int i = reg.qubits - 1; i > j; --i) {
            controlledRotation(reg.amp, reg.qubits, j, i, inverse);
            imperfectionStep(reg, phases.get());
        }
        hadamard(reg.amp, reg.qubits, j);
        imperfectionStep(reg, phases.get());
    }
    bitReverse(reg.amp, reg.qubits);
}

}  // namespace qreg::reference
