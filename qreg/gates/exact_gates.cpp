// Exact gates of QuantumRegister: each member checks its guard
// (qreg/core/qubit_guards.hpp) and hands the amplitudes to its array kernel
// (qreg/kernels/contracts.hpp), which holds the arithmetic.
#include "qreg/core/quantum_register.hpp"
#include "qreg/core/qubit_guards.hpp"
#include "qreg/kernels/bits.hpp"
#include "qreg/kernels/contracts.hpp"

namespace qreg {

using detail::bitOf;

void QuantumRegister::hadamard(int q) {
    if (!isValidQubit(q, qubits)) return;
    detail::hadamard(amp, qubits, q);
}

void QuantumRegister::controlledRotation(int low, int high, int inverse) {
    if (!areOrderedValidQubits(low, high, qubits)) return;
    detail::controlledRotation(amp, qubits, low, high, inverse);
}

void QuantumRegister::controlledNot(int target, int control) {
    if (!areDistinctValidQubits(target, control, qubits)) return;
    detail::controlledNot(amp, qubits, target, control);
}

void QuantumRegister::phaseShift(int q, Complex factor) {
    if (!isValidQubit(q, qubits)) return;
    detail::multiplyMasked(amp, qubits, bitOf(q), factor);
}

void QuantumRegister::controlledPhaseShift(int a, int b, Complex factor) {
    if (!isValidQubit(a, qubits) || !isValidQubit(b, qubits)) return;
    detail::multiplyMasked(amp, qubits, bitOf(a) | bitOf(b), factor);
}

void QuantumRegister::doublyControlledPhaseShift(int a, int b, int c, Complex factor) {
    if (!isValidQubit(a, qubits) || !isValidQubit(b, qubits) || !isValidQubit(c, qubits)) return;
    detail::multiplyMasked(amp, qubits, bitOf(a) | bitOf(b) | bitOf(c), factor);
}

// CNOT(b, c), CPS(a, b, conj f), CNOT(b, c), CPS(a, b, f), CPS(a, c, f). Net
// effect for distinct qubits: states with bit a set get
// factor^(xb + xc) * conj(factor)^(xb XOR xc). For distinct valid qubits the
// kernel applies the five steps in one pass with each amplitude's products in
// the order of the steps; otherwise the steps run one by one, each with its
// own guard.
void QuantumRegister::controlledPhaseCircuit(int a, int b, int c, Complex factor) {
    if (areDistinctValidQubits(a, b, qubits) && areDistinctValidQubits(a, c, qubits) &&
        areDistinctValidQubits(b, c, qubits)) {
        detail::controlledPhaseCircuit(amp, qubits, a, b, c, factor);
        return;
    }
    controlledNot(b, c);
    controlledPhaseShift(a, b, conj(factor));
    controlledNot(b, c);
    controlledPhaseShift(a, b, factor);
    controlledPhaseShift(a, c, factor);
}

void QuantumRegister::zRotation(int q, Complex factor) {
    if (!isValidQubit(q, qubits)) return;
    detail::zRotation(amp, qubits, q, factor);
}

void QuantumRegister::xxRotation(int a, int b, double cosFactor, double sinFactor) {
    if (!areDistinctValidQubits(a, b, qubits)) return;
    detail::xxRotation(amp, qubits, a, b, cosFactor, sinFactor);
}

void QuantumRegister::multiplyPhases(const Complex* factors) {
    detail::multiplyPhases(amp, qubits, factors);
}

}  // namespace qreg
