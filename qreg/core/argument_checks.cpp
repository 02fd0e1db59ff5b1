// The refusal messages of internal/argument_checks.hpp.
#include "qreg/core/internal/argument_checks.hpp"

#include "qreg/core/error.hpp"
#include "qreg/core/qubit_guards.hpp"

namespace qreg::detail {

namespace {

/// " of this <n>-qubit register (<allowed>)", or "(it has none)" for 0 qubits.
std::string ofThisRegister(int qubits, const std::string& allowed) {
    // Callers build the range text before the count is known to be nonzero: for 0 qubits
    // requireQubit passes "0 .. -1", which is dropped here.
    return " of this " + std::to_string(qubits) + "-qubit register (" +
           (qubits == 0 ? std::string("it has none") : allowed) + ")";
}

std::string entryName(const char* name, std::size_t k) {
    return std::string(name) + "[" + std::to_string(k) + "]";
}

/// The one text of two qubits that must differ and do not.
[[noreturn]] void refuseEqualQubits(const char* call, const std::string& nameA,
                                    const std::string& nameB, int q) {
    refuseArgument(call, "qubits " + nameA + " and " + nameB + " are both " + std::to_string(q) +
                             "; they must differ");
}

}  // namespace

// The other refusals in this file end here, so the "<call>: " prefix is added in one place and
// callers pass only the part after it.
void refuseArgument(const char* call, const std::string& what) {
    throw ArgumentError(std::string(call) + ": " + what);
}

void requireQubit(const char* call, const char* name, int q, int qubits) {
    // Returning first keeps a valid qubit free of any string building.
    if (isValidQubit(q, qubits)) return;
    refuseArgument(call, std::string("qubit ") + name + " = " + std::to_string(q) +
                             " is not a qubit" +
                             ofThisRegister(qubits, "0 .. " + std::to_string(qubits - 1)));
}

void requireDistinctQubits(const char* call, const char* nameA, int a, const char* nameB, int b,
                           int qubits) {
    // The order decides the message: when both qubits are out of range, the first one named is
    // reported.
    requireQubit(call, nameA, a, qubits);
    requireQubit(call, nameB, b, qubits);
    // Both are known to be valid here, so a refusal means a == b, and passing a alone gives the
    // value of both.
    if (!areDistinctValidQubits(a, b, qubits)) refuseEqualQubits(call, nameA, nameB, a);
}

void requireOrderedQubits(const char* call, const char* lowName, int low, const char* highName,
                          int high, int qubits) {
    requireQubit(call, lowName, low, qubits);
    requireQubit(call, highName, high, qubits);
    // Equal qubits are refused here too: low = 3 and high = 3 are reported as out of order.
    if (areOrderedValidQubits(low, high, qubits)) return;
    refuseArgument(call, std::string("qubits ") + lowName + " = " + std::to_string(low) + " and " +
                             highName + " = " + std::to_string(high) + " are out of order; " +
                             lowName + " must be below " + highName);
}

// `last` is one past the final qubit, so it may equal `qubits` and cannot go through requireQubit.
// With 3 qubits, 0 .. 3 covers the whole register, while 2 .. 2 is empty and refused.
void requireQubitRange(const char* call, int first, int last, int qubits) {
    if (isValidQubitRange(first, last, qubits)) return;
    refuseArgument(call,
                   "range first = " + std::to_string(first) + " .. last = " + std::to_string(last) +
                       " is not a nonempty range of qubits" +
                       ofThisRegister(qubits, "0 <= first < last <= " + std::to_string(qubits)));
}

// An empty list passes and gives mask 0; {0, 3} gives 1 + 8 = 9.
std::uint64_t requireQubitList(const char* call, const char* name, const std::vector<int>& list,
                               int qubits, const char* otherName, int other) {
    std::uint64_t mask = 0;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const std::string entry = entryName(name, k);
        const int q = list[k];
        // Must come before the shift below, which is undefined for a negative q or one of 64 and
        // above.
        requireQubit(call, entry.c_str(), q, qubits);
        if (otherName != nullptr && q == other) refuseEqualQubits(call, entry, otherName, q);
        const std::uint64_t bit = std::uint64_t{1} << q;
        if ((mask & bit) != 0) {
            std::size_t first = 0;
            // Needs no bounds check: the bit was set by an earlier entry, so the search stops
            // before k. For {4, 1, 4} the mask is 18 at k = 2, bit 16 is already in it, and
            // entries [0] and [2] are named.
            while (list[first] != q)
                ++first;
            refuseEqualQubits(call, entryName(name, first), entry, q);
        }
        mask |= bit;
    }
    return mask;
}

void requireSameQubitCount(const char* call, int qubits, int otherQubits) {
    if (qubits == otherQubits) return;
    refuseArgument(call, "the registers hold " + std::to_string(qubits) + " and " +
                             std::to_string(otherQubits) + " qubits; they must hold as many");
}

}  // namespace qreg::detail
