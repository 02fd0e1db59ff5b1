// The guards of the gate arguments, one definition for every gate.
//
// A gate whose guard refuses its arguments returns without changing the
// register (and a noisy gate without drawing). The exact and the noisy gates
// check these predicates before they call a kernel (qreg/kernels/contracts.hpp
// states that rule); a caller that must tell beforehand whether a gate would
// act asks the same ones, and one that reports a refused argument as an error
// asks them through the checks of qreg/core/internal/argument_checks.hpp,
// which hold the one message of each rule.
#pragma once

namespace qreg {

/// 0 <= q < qubits: the guard of the one-qubit gates (hadamard, phaseShift,
/// zRotation), applied to each qubit of controlledPhaseShift and
/// doublyControlledPhaseShift, which accept repeated qubits.
constexpr bool isValidQubit(int q, int qubits) {
    return q >= 0 && q < qubits;
}

/// Both valid and a != b: the guard of controlledNot and xxRotation.
constexpr bool areDistinctValidQubits(int a, int b, int qubits) {
    return isValidQubit(a, qubits) && isValidQubit(b, qubits) && a != b;
}

/// 0 <= low < high < qubits: the guard of controlledRotation.
constexpr bool areOrderedValidQubits(int low, int high, int qubits) {
    return low >= 0 && low < high && high < qubits;
}

/// 0 <= first < last <= qubits: a nonempty range of qubits inside the
/// register, the guard of bitReverseRange and fourierRange (an empty range
/// and a range reaching outside the register both change nothing).
constexpr bool isValidQubitRange(int first, int last, int qubits) {
    return first >= 0 && first < last && last <= qubits;
}

}  // namespace qreg
