#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "qreg/core/quantum_register.hpp"
#include "qreg/picture/internal/phase_space_window.hpp"
#include "tests/reference/picture/plain_phase_space.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

double magnitude(Complex a) {
    return std::hypot(a.re, a.im);
}

TEST(PhaseSpaceWindow, OneColumnWindowSitsOnItsCentre) {
    // The values to the digits they are usually quoted with.
    const std::vector<double> expected = {4e-21, 5e-12, 1.7e-05, 0.14, 2.8, 0.14, 1.7e-05, 5e-12};
    const std::vector<double> window = detail::phaseSpaceWindow(1);
    ASSERT_EQ(window.size(), expected.size());
    for (std::size_t k = 0; k < window.size(); ++k) {
        EXPECT_NEAR(window[k] / expected[k], 1.0, 0.1) << "k = " << k << ": " << window[k];
    }
}

TEST(PhaseSpaceWindow, SquaresSumToTheWindowLength) {
    for (int columns : {1, 2, 8, 64, 1024}) {
        const std::vector<double> window = detail::phaseSpaceWindow(columns);
        ASSERT_EQ(window.size(), 8u * columns);
        double sum = 0;
        for (double w : window)
            sum += w * w;
        EXPECT_NEAR(sum, 8.0 * columns, 1e-12 * columns) << columns;
        // Symmetric about its centre k = 4C.
        for (int d = 1; d < 4 * columns; ++d) {
            EXPECT_DOUBLE_EQ(window[4 * columns - d], window[4 * columns + d]);
        }
    }
}

/// The map straight from its closed form: entry (r, j) is
/// sum_k exp(2 pi i k j / C) w[k] a[(start_r + k) mod N] (the common factor
/// 1/sqrt(L) drops out), normalised to norm 1.
std::vector<std::complex<double>> directMap(const QuantumRegister& reg) {
    const std::int64_t n = reg.size;
    const std::int64_t columns = n >> reg.rowQubits;
    const std::int64_t length = 8 * columns;
    const std::vector<double> w = detail::phaseSpaceWindow(static_cast<int>(columns));
    const double pi = 3.14159265358979323846;
    std::vector<std::complex<double>> map(static_cast<std::size_t>(n));
    double sum = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t r = i / columns;
        const std::int64_t j = i % columns;
        const std::int64_t start = n + r * columns + columns / 2 - length / 2;
        std::complex<double> entry = 0;
        for (std::int64_t k = 0; k < length; ++k) {
            const std::int64_t x = ((start + k) % n + n) % n;
            const double angle = 2 * pi * static_cast<double>((k * j) % columns) / columns;
            entry += std::polar(w[k], angle) * std::complex<double>(reg.amp[x].re, reg.amp[x].im);
        }
        map[i] = entry;
        sum += std::norm(entry);
    }
    for (auto& entry : map)
        entry /= std::sqrt(sum);
    return map;
}

TEST(PhaseSpaceMap, MatchesItsClosedFormOnSmallRegisters) {
    // 0, 1 and 2 qubits included: their windows wrap around the ring several
    // times (the sanitizer build catches any access outside the array).
    for (int n = 0; n <= 7; ++n) {
        for (int rows = 0; rows <= n; ++rows) {
            QuantumRegister reg = test::randomRegister(n, 100 + n);
            reg.setRowQubits(rows);
            const std::vector<std::complex<double>> expected = directMap(reg);
            reg.toPhaseSpace();
            for (int i = 0; i < reg.size; ++i) {
                EXPECT_NEAR(reg.amp[i].re, expected[i].real(), 1e-12)
                    << n << "/" << rows << " " << i;
                EXPECT_NEAR(reg.amp[i].im, expected[i].imag(), 1e-12)
                    << n << "/" << rows << " " << i;
            }
        }
    }
}

TEST(PhaseSpaceMap, BasisStatePeaksInTheRowAroundIt) {
    QuantumRegister reg(6, 21);
    reg.setRowQubits(3);
    reg.toPhaseSpace();
    const int columns = 8;
    for (int r = 0; r < 8; ++r) {
        for (int j = 1; j < columns; ++j) {
            EXPECT_NEAR(magnitude(reg.amp[r * columns + j]), magnitude(reg.amp[r * columns]),
                        1e-15);
        }
        if (r != 2) {
            EXPECT_LT(magnitude(reg.amp[r * columns]), magnitude(reg.amp[2 * columns])) << r;
        }
    }
    EXPECT_NEAR(magnitude(reg.amp[2 * columns]), 0.35, 0.01);
    EXPECT_EQ(reg.qubits, 6);
    EXPECT_EQ(reg.rowQubits, 3);
}

TEST(PhaseSpaceMap, PlaneWavePeaksInItsMirrorColumn) {
    const int n = 6;
    const int columns = 8;
    const int m = 3;
    QuantumRegister reg(n);
    reg.setRowQubits(3);
    const double pi = 3.14159265358979323846;
    for (int x = 0; x < reg.size; ++x) {
        const double angle = 2 * pi * x * m / columns;
        reg.amp[x] = Complex{std::cos(angle) / 8, std::sin(angle) / 8};
    }
    reg.toPhaseSpace();
    for (int r = 0; r < 8; ++r) {
        const Complex* row = reg.amp + r * columns;
        EXPECT_NEAR(magnitude(row[5]), 0.35, 0.01) << "row " << r;
        EXPECT_NEAR(magnitude(row[4]), 0.01, 0.01) << "row " << r;
        EXPECT_NEAR(magnitude(row[6]), 0.01, 0.01) << "row " << r;
        for (int j : {0, 1, 2, 3, 7})
            EXPECT_LT(magnitude(row[j]), magnitude(row[4])) << r;
    }
}

TEST(PhaseSpaceMap, ResultHasNormOneWhateverTheInputNorm) {
    // 1e-170 and 1e200: probabilities whose plain sum underflows to 0 or
    // overflows; 1e-320: parts that are subnormal themselves.
    for (double scale : {1e-320, 1e-170, 1e-150, 0.01, 1.0, 7.5, 1e150, 1e200, 1e300}) {
        QuantumRegister reg = test::randomRegister(9, 3);
        for (int i = 0; i < reg.size; ++i) {
            reg.amp[i].re *= scale;
            reg.amp[i].im *= scale;
        }
        reg.toPhaseSpace();
        EXPECT_NEAR(reg.norm(), 1.0, 1e-14) << scale;
    }
}

// Scaling by a power of two changes no bit of the normalised map; a state
// whose plain sum underflows to 0 or overflows is scaled that way first, so
// it maps to exactly what the state itself maps to.
TEST(PhaseSpaceMap, TinyAndHugeStatesMapLikeTheStateItself) {
    const QuantumRegister state = test::randomRegister(7, 8);
    QuantumRegister expected(state);
    expected.toPhaseSpace();
    for (int exponent : {-1000, -600, -565, 520, 664, 1000}) {
        QuantumRegister reg(state);
        for (int i = 0; i < reg.size; ++i) {
            reg.amp[i] = Complex{std::ldexp(state.amp[i].re, exponent),
                                 std::ldexp(state.amp[i].im, exponent)};
        }
        reg.toPhaseSpace();
        EXPECT_TRUE(test::bitIdentical(reg, expected)) << exponent;
    }
}

TEST(PhaseSpaceMap, AllZeroStateBecomesNotANumber) {
    QuantumRegister reg(4);
    reg.clear();
    reg.toPhaseSpace();
    for (int i = 0; i < reg.size; ++i) {
        EXPECT_TRUE(std::isnan(reg.amp[i].re) && std::isnan(reg.amp[i].im)) << i;
    }
}

class PhaseSpaceFatal : public test::FatalSinkTest {};

TEST_F(PhaseSpaceFatal, TransformOfMoreThan23QubitsIsRefused) {
    // 21 column qubits need a transform register of 24 qubits.
    QuantumRegister reg = test::randomRegister(21, 9);
    reg.setRowQubits(0);
    const QuantumRegister before(reg);
    EXPECT_EQ(test::fatalText([&] { reg.toPhaseSpace(); }),
              "nbq  =  24   is a wrong qubit-number !!\n");
    EXPECT_TRUE(test::bitIdentical(reg, before));
    // 20 column qubits are the most a row's transform can take.
    QuantumRegister widest = test::randomRegister(20, 9);
    widest.setRowQubits(0);
    widest.toPhaseSpace();
    EXPECT_NEAR(widest.norm(), 1.0, 1e-12);
}

/// The library's map against the literal algorithm, bit for bit, for every
/// row split of a register size.
class PhaseSpaceAgainstPlain : public ::testing::TestWithParam<int> {};

TEST_P(PhaseSpaceAgainstPlain, IdenticalBitsForEveryRowSplit) {
    const int n = GetParam();
    for (int rows = 0; rows <= n; ++rows) {
        QuantumRegister fast = test::randomRegister(n, 1000 + 31 * n + rows);
        fast.setRowQubits(rows);
        QuantumRegister plain(fast);
        fast.toPhaseSpace();
        reference::toPhaseSpace(plain);
        EXPECT_TRUE(test::bitIdentical(fast, plain)) << n << " qubits, rowQubits " << rows;
    }
}

INSTANTIATE_TEST_SUITE_P(Qubits, PhaseSpaceAgainstPlain, ::testing::Range(0, 15));

TEST(PhaseSpaceAgainstPlainLarge, IdenticalBitsOnLargerRegisters) {
    struct Case {
        int qubits, rowQubits;
    };
    for (const Case c : {Case{18, 9}, Case{19, 19}, Case{20, 16}}) {
        QuantumRegister fast = test::randomRegister(c.qubits, 77 + c.qubits);
        fast.setRowQubits(c.rowQubits);
        QuantumRegister plain(fast);
        fast.toPhaseSpace();
        reference::toPhaseSpace(plain);
        EXPECT_TRUE(test::bitIdentical(fast, plain)) << c.qubits << "/" << c.rowQubits;
    }
}

TEST(PhaseSpaceAgainstPlainLarge, SpecialValuesFollowTheSameOperations) {
    // Zeros of both signs, infinities and NaNs go through the same arithmetic.
    QuantumRegister fast = test::randomRegister(8, 5);
    fast.amp[3] = Complex{-0.0, 0.0};
    fast.amp[40] = Complex{1e308, -1e308};
    fast.amp[77] = Complex{std::nan(""), 1.0};
    QuantumRegister plain(fast);
    fast.toPhaseSpace();
    reference::toPhaseSpace(plain);
    EXPECT_TRUE(test::bitIdentical(fast, plain));
}

}  // namespace
}  // namespace qreg
