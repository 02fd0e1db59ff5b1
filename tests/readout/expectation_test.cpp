// Expectation values: Pauli strings against the dense Kronecker product of
// their letters on random states, the identities between the calls, and the
// sign conventions of the rotations read through them.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "qreg/core/error.hpp"
#include "qreg/core/quantum_register.hpp"
#include "tests/gates/dense_reference.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

using test::Dense;
using test::DenseMatrix;

DenseMatrix letterMatrix(char letter) {
    const Dense i1(0.0, 1.0);
    switch (letter) {
        case 'X':
            return {{0.0, 1.0}, {1.0, 0.0}};
        case 'Y':
            return {{0.0, -i1}, {i1, 0.0}};
        case 'Z':
            return {{1.0, 0.0}, {0.0, -1.0}};
        default:
            return {{1.0, 0.0}, {0.0, 1.0}};
    }
}

// The Kronecker product of the letters: bit k of the sub-index is letter k.
DenseMatrix stringMatrix(const std::string& paulis) {
    const std::size_t d = std::size_t{1} << paulis.size();
    DenseMatrix m(d, std::vector<Dense>(d, 1.0));
    for (std::size_t r = 0; r < d; ++r)
        for (std::size_t c = 0; c < d; ++c)
            for (std::size_t k = 0; k < paulis.size(); ++k)
                m[r][c] *= letterMatrix(paulis[k])[(r >> k) & 1][(c >> k) & 1];
    return m;
}

// <psi|P|psi> through the dense product; its imaginary part must vanish.
double denseExpectation(const QuantumRegister& reg, const std::string& paulis,
                        const std::vector<int>& qubits) {
    const std::vector<Dense> psi = test::denseState(reg);
    const std::vector<Dense> image = test::applyDense(stringMatrix(paulis), qubits, psi);
    Dense sum = 0;
    for (std::size_t i = 0; i < psi.size(); ++i)
        sum += std::conj(psi[i]) * image[i];
    EXPECT_NEAR(sum.imag(), 0.0, 1e-12) << paulis;
    return sum.real();
}

TEST(Expectation, PauliStringsMatchTheDenseProduct) {
    std::mt19937 engine(2024);
    for (int n = 1; n <= 8; ++n) {
        const QuantumRegister reg = test::randomRegister(n, 700u + n);
        // Every string of up to three letters on the top, bottom and middle qubit.
        std::vector<int> few{n - 1, 0, n / 2};
        few.resize(static_cast<std::size_t>(std::min(n, 3)));
        std::vector<std::pair<std::string, std::vector<int>>> cases;
        for (std::uint32_t code = 0; code < (1u << (2 * few.size())); ++code) {
            std::string paulis;
            for (std::size_t k = 0; k < few.size(); ++k)
                paulis += "IXYZ"[(code >> (2 * k)) & 3];
            cases.push_back({paulis, few});
        }
        // Random strings on random orderings of all qubits.
        for (int repeat = 0; repeat < 20; ++repeat) {
            std::vector<int> qubits(static_cast<std::size_t>(n));
            for (int k = 0; k < n; ++k)
                qubits[k] = k;
            std::shuffle(qubits.begin(), qubits.end(), engine);
            qubits.resize(1 + engine() % static_cast<unsigned>(n));
            std::string paulis;
            for (std::size_t k = 0; k < qubits.size(); ++k)
                paulis += "IXYZ"[engine() % 4];
            cases.push_back({paulis, qubits});
        }
        for (const auto& [paulis, qubits] : cases) {
            SCOPED_TRACE(std::to_string(n) + " qubits, " + paulis);
            EXPECT_NEAR(reg.expectationPauli(paulis, qubits), denseExpectation(reg, paulis, qubits),
                        1e-12);
        }
        for (int q = 0; q < n; ++q)
            EXPECT_NEAR(reg.expectationZ(q), denseExpectation(reg, "Z", {q}), 1e-12) << q;
    }
}

// The same operator spelt differently gives the same bits: Z alone, Z among
// identities, the letters in another order; the identity is the ascending
// sum of the probabilities.
TEST(Expectation, OneOperatorOneValue) {
    const QuantumRegister reg = test::randomRegister(5, 9);
    for (int q = 0; q < 5; ++q) {
        const double z = reg.expectationZ(q);
        EXPECT_EQ(test::toBits(reg.expectationPauli("Z", {q})), test::toBits(z));
        EXPECT_EQ(test::toBits(reg.expectationPauli("IZI", {(q + 1) % 5, q, (q + 3) % 5})),
                  test::toBits(z));
    }
    EXPECT_EQ(test::toBits(reg.expectationPauli("XYZ", {0, 3, 4})),
              test::toBits(reg.expectationPauli("ZXY", {4, 0, 3})));
    double sum = 0.0;
    for (int i = 0; i < reg.size; ++i)
        sum = sum + (reg.amp[i].re * reg.amp[i].re + reg.amp[i].im * reg.amp[i].im);
    EXPECT_EQ(test::toBits(reg.expectationPauli("", {})), test::toBits(sum));
    EXPECT_EQ(test::toBits(reg.expectationPauli("II", {2, 0})), test::toBits(sum));
}

// States whose expectation values are known in closed form: they fix the
// sign of every rotation (exp(-i theta P / 2)) and of Y.
TEST(Expectation, RotationSignsAndKnownStates) {
    const double theta = 0.8;
    struct Known {
        const char* name;
        std::function<void(QuantumRegister&)> prepare;
        const char* paulis;
        double value;
    };
    const std::vector<Known> known = {
        {"ry|0>: <Z>", [&](QuantumRegister& r) { r.rotateY(0, theta); }, "Z", std::cos(theta)},
        {"ry|0>: <X>", [&](QuantumRegister& r) { r.rotateY(0, theta); }, "X", std::sin(theta)},
        {"rx|0>: <Z>", [&](QuantumRegister& r) { r.rotateX(0, theta); }, "Z", std::cos(theta)},
        {"rx|0>: <Y>", [&](QuantumRegister& r) { r.rotateX(0, theta); }, "Y", -std::sin(theta)},
        {"rz|+>: <X>",
         [&](QuantumRegister& r) {
             r.hadamard(0);
             r.rotateZ(0, theta);
         },
         "X", std::cos(theta)},
        {"rz|+>: <Y>",
         [&](QuantumRegister& r) {
             r.hadamard(0);
             r.rotateZ(0, theta);
         },
         "Y", std::sin(theta)},
        {"S|+>: <Y>",
         [](QuantumRegister& r) {
             r.hadamard(0);
             r.sGate(0, 0);
         },
         "Y", 1.0},
        {"T|+>: <X>",
         [](QuantumRegister& r) {
             r.hadamard(0);
             r.tGate(0, 0);
         },
         "X", std::sqrt(0.5)},
        {"T^-1|+>: <Y>",
         [](QuantumRegister& r) {
             r.hadamard(0);
             r.tGate(0, 1);
         },
         "Y", -std::sqrt(0.5)},
        {"X|0>: <Z>", [](QuantumRegister& r) { r.pauliX(0); }, "Z", -1.0},
        {"Y|0>: <Z>", [](QuantumRegister& r) { r.pauliY(0); }, "Z", -1.0},
    };
    for (const Known& k : known) {
        QuantumRegister reg(1);
        k.prepare(reg);
        EXPECT_NEAR(reg.expectationPauli(k.paulis, {0}), k.value, 1e-15) << k.name;
    }
    // GHZ on 4 qubits: X X X X and Z Z on any two read +1, a lone Z reads 0,
    // and Y Y X X reads -1 (two factors of i on |1111>, two of -i on |0000>).
    QuantumRegister ghz(4);
    ghz.hadamard(0);
    for (int q = 1; q < 4; ++q)
        ghz.controlledNot(q, 0);
    EXPECT_NEAR(ghz.expectationPauli("XXXX", {0, 1, 2, 3}), 1.0, 1e-15);
    EXPECT_NEAR(ghz.expectationPauli("ZZ", {3, 1}), 1.0, 1e-15);
    EXPECT_NEAR(ghz.expectationZ(2), 0.0, 1e-15);
    EXPECT_NEAR(ghz.expectationPauli("YYXX", {0, 1, 2, 3}), -1.0, 1e-15);
    EXPECT_NEAR(ghz.expectationPauli("YXXX", {0, 1, 2, 3}), 0.0, 1e-15);
}

TEST(Expectation, RefusedArgumentsThrowAndChangeNothing) {
    struct Refused {
        std::string paulis;
        std::vector<int> qubits;
        const char* message;
    };
    const std::vector<Refused> cases = {
        {"XZ",
         {0},
         "QuantumRegister::expectationPauli: paulis has 2 letters but qubits has 1 "
         "entries"},
        {"Z", {0, 1}, "paulis has 1 letters but qubits has 2"},
        {"XQ", {0, 1}, "paulis[1] = 'Q' is not one of I, X, Y, Z"},
        {"x", {0}, "paulis[0] = 'x' is not one of I, X, Y, Z"},
        {std::string("Z\0", 2), {0, 1}, "paulis[1] = character code 0 is not one of"},
        {"XY", {2, 2}, "qubits qubits[0] and qubits[1] are both 2; they must differ"},
        {"XY", {0, 3}, "qubit qubits[1] = 3 is not a qubit of this 3-qubit register"},
        {"I", {-1}, "qubit qubits[0] = -1 is not a qubit"},
    };
    QuantumRegister reg = test::randomRegister(3, 8);
    const QuantumRegister before = reg;
    for (const Refused& refused : cases) {
        test::expectArgumentError([&] { reg.expectationPauli(refused.paulis, refused.qubits); },
                                  refused.message, refused.message);
    }
    EXPECT_THROW(reg.expectationZ(3), ArgumentError);
    EXPECT_THROW(reg.expectationZ(-1), ArgumentError);
    EXPECT_TRUE(test::bitIdentical(reg, before));
}

}  // namespace
}  // namespace qreg
