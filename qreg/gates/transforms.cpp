// Index permutations and Fourier transforms of QuantumRegister. Every
// transform is the fixed sequence of controlled rotations and Hadamard gates
// followed by a bit reversal; the kernels live in qreg/kernels/contracts.hpp.
//
// Ranges: bitReverseRange and fourierRange reject a range with first < 0 or
// last > qubits as a whole (nothing changes), as they do an empty range
// (isValidQubitRange).
#include "qreg/core/quantum_register.hpp"
#include "qreg/core/qubit_guards.hpp"
#include "qreg/kernels/contracts.hpp"

namespace qreg {

void QuantumRegister::bitReverse() {
    detail::bitReverse(amp, qubits);
}

void QuantumRegister::bitReverseRange(int first, int last) {
    if (!isValidQubitRange(first, last, qubits)) return;
    detail::bitReverseRange(amp, qubits, first, last);
}

void QuantumRegister::transposeGrid() {
    // A split set by hand outside 0..qubits stands for the nearest one, 0 or
    // qubits, which leaves the grid as it is.
    detail::transposeGrid(amp, qubits, viewRowQubits(*this));
}

void QuantumRegister::fourier(int inverse) {
    detail::fourier(amp, qubits, inverse);
}

void QuantumRegister::fourierRange(int inverse, int first, int last) {
    if (!isValidQubitRange(first, last, qubits)) return;
    detail::fourierRange(amp, qubits, inverse, first, last);
}

void QuantumRegister::fourierLowQubits() {
    // A split set by hand outside 0..qubits gives a column range that
    // fourierRange rejects; it is rejected here before qubits - rowQubits
    // could overflow.
    if (rowQubits < 0 || rowQubits > qubits) return;
    fourierRange(0, 0, qubits - rowQubits);
}

// Each row is an array of C consecutive amplitudes on which the whole-register
// transform runs in place; its gates touch exactly the amplitudes and in the
// order of fourierLowQubits, so both give the same bits. The rows' stages and
// then their bit reversals run as those of the column range, which splits
// them over the threads without a buffer per row.
void QuantumRegister::fourierRows() {
    // A split set by hand outside 0..qubits changes nothing, exactly as the
    // column range it stands for does in fourierLowQubits.
    if (rowQubits < 0 || rowQubits > qubits) return;
    const int columnQubits = qubits - rowQubits;
    // A row of one amplitude is its own transform.
    if (columnQubits == 0) return;
    detail::fourierRange(amp, qubits, 0, 0, columnQubits);
}

void QuantumRegister::toPhaseSpaceGrid() {
    fourier(0);
    fourierRange(1, 0, rowQubits);
    transposeGrid();
}

}  // namespace qreg
