// The general gates of QuantumRegister: Pauli X, Y, Z, S, T, the rotations
// about x, y and z, SWAP and the (controlled) 2x2 matrix. Each member checks
// its arguments (qreg/core/internal/argument_checks.hpp, throwing
// ArgumentError before anything changes) and hands the amplitudes to its
// kernel (qreg/kernels/contracts.hpp). The conventions are those of
// docs/general-gates.md.
#include "qreg/core/internal/argument_checks.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/gates/internal/gate_factors.hpp"
#include "qreg/kernels/bits.hpp"
#include "qreg/kernels/contracts.hpp"

namespace qreg {

using detail::bitOf;
using detail::HalfAngle;
using detail::halfAngle;
using detail::requireQubit;

void QuantumRegister::pauliX(int q) {
    requireQubit("QuantumRegister::pauliX", "q", q, qubits);
    detail::pauliX(amp, qubits, q);
}

void QuantumRegister::pauliY(int q) {
    requireQubit("QuantumRegister::pauliY", "q", q, qubits);
    detail::pauliY(amp, qubits, q);
}

void QuantumRegister::pauliZ(int q) {
    requireQubit("QuantumRegister::pauliZ", "q", q, qubits);
    detail::negateMasked(amp, qubits, bitOf(q));
}

void QuantumRegister::sGate(int q, int inverse) {
    requireQubit("QuantumRegister::sGate", "q", q, qubits);
    detail::multiplyByIMasked(amp, qubits, bitOf(q), inverse);
}

void QuantumRegister::tGate(int q, int inverse) {
    requireQubit("QuantumRegister::tGate", "q", q, qubits);
    detail::multiplyMasked(amp, qubits, bitOf(q), detail::tGateFactor(inverse));
}

void QuantumRegister::rotateX(int q, double theta) {
    requireQubit("QuantumRegister::rotateX", "q", q, qubits);
    const HalfAngle h = halfAngle(theta);
    detail::rotateX(amp, qubits, q, h.c, h.s);
}

void QuantumRegister::rotateY(int q, double theta) {
    requireQubit("QuantumRegister::rotateY", "q", q, qubits);
    const HalfAngle h = halfAngle(theta);
    detail::rotateY(amp, qubits, q, h.c, h.s);
}

void QuantumRegister::rotateZ(int q, double theta) {
    requireQubit("QuantumRegister::rotateZ", "q", q, qubits);
    const HalfAngle h = halfAngle(theta);
    // zRotation: bit q set times (c + i s) = exp(i theta/2), clear times its conjugate.
    detail::zRotation(amp, qubits, q, Complex{h.c, h.s});
}

void QuantumRegister::swapQubits(int a, int b) {
    detail::requireDistinctQubits("QuantumRegister::swapQubits", "a", a, "b", b, qubits);
    detail::swapQubits(amp, qubits, a, b);
}

void QuantumRegister::applyMatrix(int q, const std::array<Complex, 4>& m) {
    requireQubit("QuantumRegister::applyMatrix", "q", q, qubits);
    detail::applyControlledMatrix(amp, qubits, 0, q, m.data());
}

void QuantumRegister::applyControlledMatrix(const std::vector<int>& controls, int q,
                                            const std::array<Complex, 4>& m) {
    requireQubit("QuantumRegister::applyControlledMatrix", "q", q, qubits);
    const std::uint64_t mask = detail::requireQubitList("QuantumRegister::applyControlledMatrix",
                                                        "controls", controls, qubits, "q", q);
    detail::applyControlledMatrix(amp, qubits, mask, q, m.data());
}

}  // namespace qreg
