// The refusal messages of qubit arguments, one text per rule, used by every
// caller that reports a refused argument as an error: the general gates,
// measurement, sampling and expectation values of the library, and every
// argument check of the Python module. Each check asks the guard predicate of
// qreg/core/qubit_guards.hpp and, when it refuses, throws ArgumentError
// (qreg/core/error.hpp) whose what() is "<call>: <what>", naming the argument
// and its value; it does nothing else. `call` is the caller's own name
// ("QuantumRegister::pauliX" in C++, "pauli_x" in Python). The callers run
// every check before they change or draw anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qreg::detail {

/// Throws ArgumentError "<call>: <what>".
[[noreturn]] void refuseArgument(const char* call, const std::string& what);

/// Unless 0 <= q < qubits: "<call>: qubit <name> = <q> is not a qubit of this
/// <n>-qubit register (0 .. n-1)", or "... (it has none)" for 0 qubits.
void requireQubit(const char* call, const char* name, int q, int qubits);

/// Both qubits valid (as requireQubit) and different: "<call>: qubits
/// <nameA> and <nameB> are both <a>; they must differ".
void requireDistinctQubits(const char* call, const char* nameA, int a, const char* nameB, int b,
                           int qubits);

/// Both qubits valid (as requireQubit) and low < high: "<call>: qubits
/// <lowName> = <low> and <highName> = <high> are out of order; <lowName> must
/// be below <highName>".
void requireOrderedQubits(const char* call, const char* lowName, int low, const char* highName,
                          int high, int qubits);

/// 0 <= first < last <= qubits, a nonempty range of qubits: "<call>: range
/// first = <first> .. last = <last> is not a nonempty range of qubits of this
/// <n>-qubit register (0 <= first < last <= n)", or "... (it has none)".
void requireQubitRange(const char* call, int first, int last, int qubits);

/// Every entry of `list` valid (as requireQubit, named <name>[k]), no two
/// equal, and none equal to `other` (named otherName) when otherName is not
/// null: two equal qubits are refused as requireDistinctQubits refuses them.
/// Returns the mask of the listed qubits.
std::uint64_t requireQubitList(const char* call, const char* name, const std::vector<int>& list,
                               int qubits, const char* otherName = nullptr, int other = -1);

/// Two registers of as many qubits: "<call>: the registers hold <qubits> and
/// <otherQubits> qubits; they must hold as many".
void requireSameQubitCount(const char* call, int qubits, int otherQubits);

}  // namespace qreg::detail
