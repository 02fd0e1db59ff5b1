// Exact gates of QuantumRegister: thin wrappers around the array kernels of
// qreg/kernels/kernels.hpp, which hold the guards and the arithmetic.
#include "qreg/core/quantum_register.hpp"
#include "qreg/kernels/kernels.hpp"

namespace qreg {
namespace {

bool inRange(int q, int qubits) {
    return q >= 0 && q < qubits;
}

}  // namespace

void QuantumRegister::hadamard(int q) {
    detail::hadamard(amp, qubits, q);
}

void QuantumRegister::controlledRotation(int low, int high, int inverse) {
    detail::controlledRotation(amp, qubits, low, high, inverse);
}

void QuantumRegister::controlledNot(int target, int control) {
    detail::controlledNot(amp, qubits, target, control);
}

void QuantumRegister::phaseShift(int q, Complex factor) {
    if (!inRange(q, qubits)) return;
    detail::multiplyMasked(amp, qubits, detail::bitOf(q), factor);
}

void QuantumRegister::controlledPhaseShift(int a, int b, Complex factor) {
    if (!inRange(a, qubits) || !inRange(b, qubits)) return;
    detail::multiplyMasked(amp, qubits, detail::bitOf(a) | detail::bitOf(b), factor);
}

void QuantumRegister::doublyControlledPhaseShift(int a, int b, int c, Complex factor) {
    if (!inRange(a, qubits) || !inRange(b, qubits) || !inRange(c, qubits)) return;
    const std::uint64_t mask = detail::bitOf(a) | detail::bitOf(b) | detail::bitOf(c);
    detail::multiplyMasked(amp, qubits, mask, factor);
}

// CNOT(b, c), CPS(a, b, conj f), CNOT(b, c), CPS(a, b, f), CPS(a, c, f). Net
// effect for distinct qubits: states with bit a set get
// factor^(xb + xc) * conj(factor)^(xb XOR xc). The kernel applies the five
// steps in one pass with each amplitude's products in the order of the steps.
void QuantumRegister::controlledPhaseCircuit(int a, int b, int c, Complex factor) {
    detail::controlledPhaseCircuit(amp, qubits, a, b, c, factor);
}

void QuantumRegister::zRotation(int q, Complex factor) {
    detail::zRotation(amp, qubits, q, factor);
}

void QuantumRegister::xxRotation(int a, int b, double cosFactor, double sinFactor) {
    detail::xxRotation(amp, qubits, a, b, cosFactor, sinFactor);
}

void QuantumRegister::multiplyPhases(const Complex* factors) {
    detail::multiplyPhases(amp, qubits, factors);
}

}  // namespace qreg
