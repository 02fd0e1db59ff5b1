// The straightforward loops of the gates and transforms, kept as the oracle
// for the optimised kernels of qreg/gates: each function is the literal
// algorithm (every index visited in ascending order and tested against the
// mask, the Fourier transforms gate by gate, the bit reversal recomputing each
// partner bit by bit). Guards are those of the register members.
#pragma once

#include <cstdint>

#include "qreg/core/complex.hpp"

namespace qreg::reference {

void hadamard(Complex* amp, int qubits, int q);
void controlledRotation(Complex* amp, int qubits, int low, int high, int inverse);
void controlledNot(Complex* amp, int qubits, int target, int control);
void phaseShift(Complex* amp, int qubits, int q, Complex factor);
void controlledPhaseShift(Complex* amp, int qubits, int a, int b, Complex factor);
void doublyControlledPhaseShift(Complex* amp, int qubits, int a, int b, int c, Complex factor);
void controlledPhaseCircuit(Complex* amp, int qubits, int a, int b, int c, Complex factor);
void zRotation(Complex* amp, int qubits, int q, Complex factor);
void xxRotation(Complex* amp, int qubits, int a, int b, double cosFactor, double sinFactor);
void multiplyPhases(Complex* amp, int qubits, const Complex* factors);

void bitReverse(Complex* amp, int qubits);
void bitReverseRange(Complex* amp, int qubits, int first, int last);
void transposeGrid(Complex* amp, int qubits, int rowQubits);
void fourier(Complex* amp, int qubits, int inverse);
void fourierRange(Complex* amp, int qubits, int inverse, int first, int last);
void fourierRows(Complex* amp, int qubits, int rowQubits);
void toPhaseSpaceGrid(Complex* amp, int qubits, int rowQubits);

}  // namespace qreg::reference
