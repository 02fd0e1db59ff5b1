// The phase-space map as the literal algorithm: a temporary register of
// c + 3 qubits per row, the whole forward Fourier gate sequence on it (the
// plain gate loops of tests/reference/gates: every index visited, the bit
// reversal recomputed bit by bit), and every 8th bin kept. The library's map
// is compared against it bit for bit.
#pragma once

#include "qreg/core/quantum_register.hpp"

namespace qreg::reference {

void toPhaseSpace(QuantumRegister& reg);

}  // namespace qreg::reference
