// Plain, literal versions of the noisy Fourier transform and of the Fourier
// transform with imperfections: every gate a separate pass with the
// straightforward loops (the noiseless gates are those of
// tests/reference/gates/plain_gates). The optimised library versions must give
// the same bits and draw the same random values in the same order.
#pragma once

#include "qreg/core/quantum_register.hpp"

namespace qreg::reference {

/// The noisy Hadamard gate and the noisy controlled-NOT with the plain loops
/// (the caller has checked the qubits).
void noisyHadamard(QuantumRegister& reg, int q, double w);
void noisyControlledNot(QuantumRegister& reg, int target, int control, double w);

/// The gate sequence of noisyFourier, one noisy gate after the other.
void noisyFourier(QuantumRegister& reg, int inverse, double w);

/// The gate sequence of fourier with one imperfection step (detuning phases
/// from the one-step array, then every coupling rotation) after every gate.
void fourierWithImperfections(QuantumRegister& reg, int inverse);

}  // namespace qreg::reference
