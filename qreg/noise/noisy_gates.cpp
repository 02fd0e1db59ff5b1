// Noisy gates and the noisy circuits built from them.
#include "qreg/noise/noisy_gates.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "qreg/core/phase_table.hpp"
#include "qreg/core/qubit_guards.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/kernels/arithmetic.hpp"
#include "qreg/kernels/bits.hpp"
#include "qreg/kernels/blocked_circuit.hpp"
#include "qreg/kernels/contracts.hpp"

namespace qreg {

namespace {

using detail::bitOf;
using detail::hadamardScale;

/// The random part of a mixing gate: u1 is the imaginary part of the
/// off-diagonal entries, u2 the diagonal shift, c = sqrt(1 - u1^2 - u2^2).
struct MixingPerturbation {
    double u1;
    double u2;
    double c;
};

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
    if (!isValidQubit(q, qubits)) return;
    const NoisyHadamardEntries entries = drawNoisyHadamard(w);
    detail::noisyHadamard(amp, qubits, q, entries.a, entries.b, entries.u1);
}

void QuantumRegister::noisyControlledRotation(int low, int high, int inverse, double w) {
    if (!areOrderedValidQubits(low, high, qubits)) return;
    detail::multiplyMasked(amp, qubits, bitOf(low) | bitOf(high),
                           noisyRotationFactor(low, high, inverse, w));
}

void QuantumRegister::noisyControlledNot(int target, int control, double w) {
    if (!areDistinctValidQubits(target, control, qubits)) return;
    const MixingPerturbation p = drawMixingPerturbation(w, "noisyControlledNot");
    detail::noisyControlledNot(amp, qubits, target, control, p.c, p.u1, p.u2);
}

void QuantumRegister::noisyPhaseShift(int q, Complex factor, double w) {
    if (!isValidQubit(q, qubits)) return;
    const Complex g = multiply(factor, randomPhase(w));
    detail::multiplyMasked(amp, qubits, bitOf(q), g);
}

void QuantumRegister::noisyControlledPhaseShift(int a, int b, Complex factor, double w) {
    if (!isValidQubit(a, qubits) || !isValidQubit(b, qubits)) return;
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
        circuit.run(amp, qubits, nullptr);
        throw;
    }
    circuit.run(amp, qubits, nullptr);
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
