// Expectation values of QuantumRegister: Z on one qubit and Pauli strings,
// each one ascending pass of the read-out kernel pauliExpectation, without a
// copy of the register.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include "qreg/core/internal/argument_checks.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/kernels/bits.hpp"
#include "qreg/kernels/contracts.hpp"

namespace qreg {

namespace {

/// The letter as the message shows it: 'Q', or its code when not printable.
std::string describeLetter(char letter) {
    char text[32];
    const unsigned char code = static_cast<unsigned char>(letter);
    if (std::isprint(code) != 0) {
        std::snprintf(text, sizeof text, "'%c'", letter);
    } else {
        std::snprintf(text, sizeof text, "character code %u", static_cast<unsigned>(code));
    }
    return text;
}

}  // namespace

double QuantumRegister::expectationZ(int q) const {
    detail::requireQubit("QuantumRegister::expectationZ", "q", q, qubits);
    return detail::pauliExpectation(amp, qubits, 0, detail::bitOf(q), 0);
}

double QuantumRegister::expectationPauli(const std::string& paulis,
                                         const std::vector<int>& qubitList) const {
    const char* call = "QuantumRegister::expectationPauli";
    if (paulis.size() != qubitList.size()) {
        detail::refuseArgument(call, "paulis has " + std::to_string(paulis.size()) +
                                         " letters but qubits has " +
                                         std::to_string(qubitList.size()) +
                                         " entries; there must be one qubit per letter");
    }
    for (std::size_t k = 0; k < paulis.size(); ++k) {
        const char letter = paulis[k];
        if (letter != 'I' && letter != 'X' && letter != 'Y' && letter != 'Z') {
            detail::refuseArgument(call, "paulis[" + std::to_string(k) + "] = " +
                                             describeLetter(letter) + " is not one of I, X, Y, Z");
        }
    }
    detail::requireQubitList(call, "qubits", qubitList, qubits);
    // P|i> = i^yCount (-1)^parity(i & signs) |i ^ flips>.
    std::uint64_t flips = 0;
    std::uint64_t signs = 0;
    int yCount = 0;
    for (std::size_t k = 0; k < paulis.size(); ++k) {
        const std::uint64_t bit = detail::bitOf(qubitList[k]);
        const char letter = paulis[k];
        if (letter == 'X' || letter == 'Y') flips |= bit;
        if (letter == 'Y' || letter == 'Z') signs |= bit;
        if (letter == 'Y') ++yCount;
    }
    return detail::pauliExpectation(amp, qubits, flips, signs, yCount);
}

}  // namespace qreg
