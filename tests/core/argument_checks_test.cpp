/*
 * Checks the argument checks twice over: a table fixes the full text of each kind of refusal, and
 * a sweep over small registers compares acceptance with the guard predicates. Both go through
 * refusal(), which turns a check into its error text, with an empty string standing for
 * acceptance. The last test covers what accepted calls give back, above all the bit mask of a
 * qubit list.
 */
#include "qreg/core/internal/argument_checks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qreg/core/error.hpp"
#include "qreg/core/qubit_guards.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

using namespace detail;

/// The message of the ArgumentError that check throws, or "" when it throws none.
std::string refusal(const std::function<void()>& check) {
    return test::errorText<ArgumentError>(check);
}

// One text per rule, in full: the caller's name, the argument's name and
// value, the register's qubits (or that it has none).
TEST(ArgumentChecks, EachRuleRefusesWithItsOneMessage) {
    // Each list breaks one rule at a known position, which the message must name: repeated has its
    // duplicate at entries 0 and 2, outside has its bad entry at 1, and hitsTarget clashes at
    // entry 1 with the separate qubit 0. The lambdas hold these lists by reference, so they must
    // outlive the loop below.
    const std::vector<int> repeated = {2, 0, 2};
    const std::vector<int> outside = {0, 3};
    const std::vector<int> hitsTarget = {1, 0};
    // Several rows also fix which rule speaks first. The pair -2, -2 is both equal and outside,
    // and the message is about the range. In the ordered check, equal qubits count as out of order
    // and get no message of their own.
    const struct {
        std::function<void()> check;
        const char* message;
    } cases[] = {
        {[] { requireQubit("QuantumRegister::pauliX", "q", 3, 3); },
         "QuantumRegister::pauliX: qubit q = 3 is not a qubit of this 3-qubit register (0 .. 2)"},
        {[] { requireQubit("hadamard", "q", -1, 3); },
         "hadamard: qubit q = -1 is not a qubit of this 3-qubit register (0 .. 2)"},
        {[] { requireQubit("hadamard", "q", 0, 0); },
         "hadamard: qubit q = 0 is not a qubit of this 0-qubit register (it has none)"},
        {[] { requireDistinctQubits("controlled_not", "target", 1, "control", 1, 3); },
         "controlled_not: qubits target and control are both 1; they must differ"},
        {[] { requireDistinctQubits("controlled_not", "target", 1, "control", 5, 3); },
         "controlled_not: qubit control = 5 is not a qubit of this 3-qubit register (0 .. 2)"},
        {[] { requireDistinctQubits("controlled_not", "target", -2, "control", -2, 3); },
         "controlled_not: qubit target = -2 is not a qubit of this 3-qubit register (0 .. 2)"},
        {[] { requireOrderedQubits("controlled_rotation", "low", 2, "high", 1, 3); },
         "controlled_rotation: qubits low = 2 and high = 1 are out of order; low must be below "
         "high"},
        {[] { requireOrderedQubits("controlled_rotation", "low", 1, "high", 1, 3); },
         "controlled_rotation: qubits low = 1 and high = 1 are out of order; low must be below "
         "high"},
        {[] { requireOrderedQubits("controlled_rotation", "low", 0, "high", 3, 3); },
         "controlled_rotation: qubit high = 3 is not a qubit of this 3-qubit register (0 .. 2)"},
        {[] { requireQubitRange("fourier_range", 2, 2, 3); },
         "fourier_range: range first = 2 .. last = 2 is not a nonempty range of qubits of this "
         "3-qubit register (0 <= first < last <= 3)"},
        {[] { requireQubitRange("fourier_range", -1, 2, 3); },
         "fourier_range: range first = -1 .. last = 2 is not a nonempty range of qubits of this "
         "3-qubit register (0 <= first < last <= 3)"},
        {[] { requireQubitRange("bit_reverse_range", 0, 1, 0); },
         "bit_reverse_range: range first = 0 .. last = 1 is not a nonempty range of qubits of "
         "this 0-qubit register (it has none)"},
        {[&] {
             requireQubitList("QuantumRegister::applyControlledMatrix", "controls", outside, 3);
         },
         "QuantumRegister::applyControlledMatrix: qubit controls[1] = 3 is not a qubit of this "
         "3-qubit register (0 .. 2)"},
        {[&] { requireQubitList("expectation", "qubits", repeated, 3); },
         "expectation: qubits qubits[0] and qubits[2] are both 2; they must differ"},
        {[&] { requireQubitList("gate", "controls", hitsTarget, 3, "q", 0); },
         "gate: qubits controls[1] and q are both 0; they must differ"},
        {[] { requireSameQubitCount("distance", 4, 3); },
         "distance: the registers hold 4 and 3 qubits; they must hold as many"},
    };
    for (const auto& refused : cases)
        EXPECT_EQ(refusal(refused.check), refused.message);
}

// Each check refuses exactly what its guard predicate refuses, on every
// argument near the edges of registers of 0 to 4 qubits.
TEST(ArgumentChecks, RefuseExactlyWhatTheGuardsRefuse) {
    // Starting at -2 and ending at n + 1 crosses both edges: n - 1 is the last valid qubit, while
    // n is still valid as the end of a range and n + 1 is not. With n = 0 the loops still run, and
    // no qubit may be accepted.
    for (int n = 0; n <= 4; ++n) {
        for (int a = -2; a <= n + 1; ++a) {
            // An empty text means the check accepted, so the two sides must be equal as booleans.
            EXPECT_EQ(refusal([&] { requireQubit("c", "q", a, n); }).empty(), isValidQubit(a, n))
                << a << " of " << n;
            for (int b = -2; b <= n + 1; ++b) {
                const std::string pair = std::to_string(a) + ", " + std::to_string(b);
                EXPECT_EQ(refusal([&] { requireDistinctQubits("c", "a", a, "b", b, n); }).empty(),
                          areDistinctValidQubits(a, b, n))
                    << pair << " of " << n;
                EXPECT_EQ(refusal([&] { requireOrderedQubits("c", "l", a, "h", b, n); }).empty(),
                          areOrderedValidQubits(a, b, n))
                    << pair << " of " << n;
                // Here a and b are first and last with last exclusive, so for n = 3 the pair 0, 3
                // is accepted and 2, 2 is not.
                EXPECT_EQ(refusal([&] { requireQubitRange("c", a, b, n); }).empty(),
                          isValidQubitRange(a, b, n))
                    << pair << " of " << n;
            }
        }
    }
}

TEST(ArgumentChecks, AnAcceptedQubitListGivesItsMask) {
    // The mask has one bit per listed qubit, whatever their order: 4, 0 and 2 give 16 + 1 + 4 =
    // 21. The separate qubit q = 1 is checked against the list but leaves no bit in the mask.
    EXPECT_EQ(requireQubitList("c", "controls", {4, 0, 2}, 5, "q", 1), std::uint64_t{0b10101});
    // An empty list is accepted even by a register without qubits, and its mask is 0.
    EXPECT_EQ(requireQubitList("c", "qubits", {}, 0), std::uint64_t{0});
    EXPECT_EQ(refusal([] { requireSameQubitCount("c", 3, 3); }), "");
}

}  // namespace
}  // namespace qreg
