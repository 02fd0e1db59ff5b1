// The norm of a register and its normalisation, on the read-out kernels.
#include <cmath>

#include "qreg/core/quantum_register.hpp"
#include "qreg/kernels/contracts.hpp"

namespace qreg {

double QuantumRegister::norm() const {
    return std::sqrt(detail::totalProbability(amp, qubits));
}

void QuantumRegister::normalize() {
    // The sum of norm() in ascending order on this thread; the products are
    // independent, so the kernel hands ranges of them to the threads.
    detail::scaleAmplitudes(amp, qubits, 1.0 / norm());
}

}  // namespace qreg
