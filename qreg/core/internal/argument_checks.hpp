// The argument checks of the operations that report a refused argument as an
// error (the general gates, measurement, sampling and expectation values),
// built on the guard predicates of qreg/core/qubit_guards.hpp. Each check
// throws ArgumentError (qreg/core/error.hpp) whose what() names the call, the
// argument and its value, and does nothing else; the callers run every check
// before they change or draw anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qreg::detail {

/// Throws "QuantumRegister::<call>: qubit <name> = <q> is not a qubit of
/// this <n>-qubit register (0 .. n-1)" unless 0 <= q < qubits.
void requireQubit(const char* call, const char* name, int q, int qubits);

/// Both qubits valid (as requireQubit) and different: "... qubits <nameA>
/// and <nameB> are both <a>; they must differ".
void requireDistinctQubits(const char* call, const char* nameA, int a, const char* nameB, int b,
                           int qubits);

/// Every entry of `list` valid (named <name>[k]), no two equal, and none
/// equal to `other` (named otherName) when otherName is not null. Returns the
/// mask of the listed qubits.
std::uint64_t requireQubitList(const char* call, const char* name, const std::vector<int>& list,
                               int qubits, const char* otherName = nullptr, int other = -1);

/// Throws "QuantumRegister::<call>: <what>".
[[noreturn]] void refuseArgument(const char* call, const std::string& what);

}  // namespace qreg::detail
