// The argument checks of internal/argument_checks.hpp.
#include "qreg/core/internal/argument_checks.hpp"

#include "qreg/core/error.hpp"
#include "qreg/core/qubit_guards.hpp"

namespace qreg::detail {

namespace {

/// "<name> = <q> is not a qubit of this <n>-qubit register (0 .. n-1)".
std::string notAQubit(const std::string& name, int q, int qubits) {
    std::string text = name + " = " + std::to_string(q) + " is not a qubit of this " +
                       std::to_string(qubits) + "-qubit register";
    if (qubits == 0) return text + " (it has none)";
    return text + " (0 .. " + std::to_string(qubits - 1) + ")";
}

}  // namespace

void refuseArgument(const char* call, const std::string& what) {
    throw ArgumentError(std::string("QuantumRegister::") + call + ": " + what);
}

void requireQubit(const char* call, const char* name, int q, int qubits) {
    if (!isValidQubit(q, qubits))
        refuseArgument(call, notAQubit("qubit " + std::string(name), q, qubits));
}

void requireDistinctQubits(const char* call, const char* nameA, int a, const char* nameB, int b,
                           int qubits) {
    requireQubit(call, nameA, a, qubits);
    requireQubit(call, nameB, b, qubits);
    if (!areDistinctValidQubits(a, b, qubits)) {
        refuseArgument(call, std::string("qubits ") + nameA + " and " + nameB + " are both " +
                                 std::to_string(a) + "; they must differ");
    }
}

std::uint64_t requireQubitList(const char* call, const char* name, const std::vector<int>& list,
                               int qubits, const char* otherName, int other) {
    std::uint64_t mask = 0;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const std::string entry = std::string(name) + "[" + std::to_string(k) + "]";
        const int q = list[k];
        if (!isValidQubit(q, qubits)) refuseArgument(call, notAQubit(entry, q, qubits));
        if (otherName != nullptr && q == other) {
            refuseArgument(call, entry + " = " + std::to_string(q) + " is the " + otherName +
                                     " too; they must differ");
        }
        const std::uint64_t bit = std::uint64_t{1} << q;
        if ((mask & bit) != 0) {
            std::size_t first = 0;
            while (list[first] != q)
                ++first;
            refuseArgument(call, entry + " = " + std::to_string(q) + " repeats " + name + "[" +
                                     std::to_string(first) + "]; the qubits must differ");
        }
        mask |= bit;
    }
    return mask;
}

}  // namespace qreg::detail
