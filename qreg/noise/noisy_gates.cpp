// Noisy gates and the noisy circuits built from them.
#include "qreg/noise/noisy_gates.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "qreg/core/phase_table.hpp"
#include "qreg/kernels/index_runs.hpp"
#include "qreg/kernels/kernels.hpp"
#include "qreg/kernels/blocked_circuit.hpp"
#include "qreg/noise/random_source.hpp"

namespace qreg {

namespace {

using detail::hadamardScale;

/// The random part of a mixing gate: u1 is the imaginary part of the
/// off-diagonal entries, u2 the diagonal shift, c = sqrt(1 - u1^2 - u2^2).
struct MixingPerturbation {
    double u1;
    double u2;
    double c;
};

bool inRange(int q, int qubits) {
    return q >= 0 && q < qubits;
}

std::uint64_t bitOf(int q) {
    return std::uint64_t{1} << q;
}

MixingPerturbation drawMixingPerturbation(double w, const char* gate) {
    const double limit = w * w * 0.25;
    for (int attempt = 0; attempt < maxPerturbationAttempts; ++attempt) {
        const double u1 = uniformNoise(w);
        const double u2 = uniformNoise(w);
        const double radiusSquared = u1 * u1 + u2 * u2;
        // Written as "not outside" so that a NaN strength is accepted at once
        // instead of being drawn again for ever.
        if (!(radiusSquared > limit))
            return MixingPerturbation{u1, u2, std::sqrt(1.0 - radiusSquared)};
    }
    throw StuckRandomSource(std::string(gate) + ": random source stuck at seeds " +
                            std::to_string(seed1) + " " + std::to_string(seed2) +
                            ": no perturbation pair for w = " + std::to_string(w) + " after " +
                            std::to_string(maxPerturbationAttempts) + " attempts");
}

/// The factor of a noisy controlled rotation: the table entry (conjugated
/// for the inverse) times one random phase, which is never conjugated.
Complex noisyRotationFactor(int low, int high, int inverse, double w) {
    Complex f = phaseTable[high - low];
    if (inverse != 0) f = conj(f);
    return multiply(f, randomPhase(w));
}

/// The entries A = (c + u2) s and B = (c - u2) s of the noisy Hadamard matrix.
struct NoisyHadamardEntries {
    double a;
    double b;
    double u1;
};

NoisyHadamardEntries drawNoisyHadamard(double w) {
    const MixingPerturbation p = drawMixingPerturbation(w, "noisyHadamard");
    return NoisyHadamardEntries{(p.c + p.u2) * hadamardScale, (p.c - p.u2) * hadamardScale, p.u1};
}

}  // namespace

Complex randomPhase(double w) {
    const double u = uniformNoise(w);
    return Complex{std::cos(u), std::sin(u)};
}

void QuantumRegister::noisyHadamard(int q, double w) {
    if (!inRange(q, qubits)) return;
    const NoisyHadamardEntries entries = drawNoisyHadamard(w);
    const double a = entries.a;
    const double b = entries.b;
    const double u1 = entries.u1;

    // Every pair (m, m + 2^q) with bit q of m clear, visited once; the
    // pairs are disjoint, so the order of the visits changes nothing.
    detail::noisyHadamardPairs(amp, static_cast<std::uint64_t>(size), q, a, b, u1);
}

void QuantumRegister::noisyControlledRotation(int low, int high, int inverse, double w) {
    if (!inRange(low, qubits) || !inRange(high, qubits) || low >= high) return;
    detail::multiplyMasked(amp, qubits, bitOf(low) | bitOf(high),
                           noisyRotationFactor(low, high, inverse, w));
}

void QuantumRegister::noisyControlledNot(int target, int control, double w) {
    if (!inRange(target, qubits) || !inRange(control, qubits) || target == control) return;
    const MixingPerturbation p = drawMixingPerturbation(w, "noisyControlledNot");
    const double c = p.c;
    const double u1 = p.u1;
    const double u2 = p.u2;

    // Visit the member with the target bit set of every pair whose control
    // bit is set (runs of consecutive indices, ascending); its partner has the
    // target bit clear.
    const std::uint64_t targetBit = bitOf(target);
    detail::forEachMaskedRun(qubits, targetBit | bitOf(control),
                             [&](std::uint64_t start, std::uint64_t length) {
                                 for (std::uint64_t i = start; i < start + length; ++i) {
                                     const std::uint64_t partner = i - targetBit;
                                     const Complex x0 = amp[partner];
                                     const Complex x1 = amp[i];
                                     amp[partner].re = c * x1.re + u1 * x1.im + u2 * x0.re;
                                     amp[partner].im = c * x1.im - u1 * x1.re + u2 * x0.im;
                                     amp[i].re = c * x0.re - u1 * x0.im - u2 * x1.re;
                                     amp[i].im = c * x0.im + u1 * x0.re - u2 * x1.im;
                                 }
                             });
}

void QuantumRegister::noisyPhaseShift(int q, Complex factor, double w) {
    if (!inRange(q, qubits)) return;
    const Complex g = multiply(factor, randomPhase(w));
    detail::multiplyMasked(amp, qubits, bitOf(q), g);
}

void QuantumRegister::noisyControlledPhaseShift(int a, int b, Complex factor, double w) {
    if (!inRange(a, qubits) || !inRange(b, qubits)) return;
    const Complex g = multiply(factor, randomPhase(w));
    detail::multiplyMasked(amp, qubits, bitOf(a) | bitOf(b), g);
}

void QuantumRegister::noisyFourier(int inverse, double w) {
    // The perturbations do not depend on the amplitudes: all of them are
    // drawn first, in gate order, and the gates then run block by block.
    detail::BlockedCircuit circuit;
    try {
        for (int j = qubits - 1; j >= 0; --j) {
            for (int i = qubits - 1; i > j; --i) {
                circuit.addMaskedPhase(bitOf(j) | bitOf(i), noisyRotationFactor(j, i, inverse, w));
            }
            const NoisyHadamardEntries entries = drawNoisyHadamard(w);
            circuit.addNoisyHadamard(j, entries.a, entries.b, entries.u1);
        }
    } catch (const StuckRandomSource&) {
        // Leave the register as the gate-by-gate sequence would: every gate
        // before the stuck one applied.
        circuit.run(*this, nullptr);
        throw;
    }
    circuit.run(*this, nullptr);
    bitReverse();
}

void QuantumRegister::noisyControlledPhaseCircuit(int a, int b, int c, Complex factor, double w) {
    noisyControlledNot(b, c, w);
    noisyControlledPhaseShift(a, b, conj(factor), w);
    noisyControlledNot(b, c, w);
    noisyControlledPhaseShift(a, b, factor, w);
    noisyControlledPhaseShift(a, c, factor, w);
}

}  // namespace qreg
