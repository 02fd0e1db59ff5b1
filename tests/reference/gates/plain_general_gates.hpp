// The straightforward loops of the general gates (qreg/gates/general_gates.cpp),
// kept as the oracle of their kernels and the baseline of their benchmarks:
// every index visited in ascending order and tested bit by bit, each pair
// updated with the formula of docs/general-gates.md written out. The
// arguments are those of the register members, which refuse bad ones before
// they reach a kernel: here they must be valid (q in range, a != b, controls
// distinct, in range and without q).
#pragma once

#include <array>
#include <vector>

#include "qreg/core/complex.hpp"

namespace qreg::reference {

void pauliX(Complex* amp, int qubits, int q);
void pauliY(Complex* amp, int qubits, int q);
void pauliZ(Complex* amp, int qubits, int q);
void sGate(Complex* amp, int qubits, int q, int inverse);
void tGate(Complex* amp, int qubits, int q, int inverse);
void rotateX(Complex* amp, int qubits, int q, double theta);
void rotateY(Complex* amp, int qubits, int q, double theta);
void rotateZ(Complex* amp, int qubits, int q, double theta);
void swapQubits(Complex* amp, int qubits, int a, int b);
void applyControlledMatrix(Complex* amp, int qubits, const std::vector<int>& controls, int q,
                           const std::array<Complex, 4>& m);

}  // namespace qreg::reference
