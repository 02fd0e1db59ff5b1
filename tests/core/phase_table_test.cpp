// The controlled-rotation phase factors against oracles of their own: the
// three stored constants, a closed form of every other angle, and what
// exp(i*pi/2^k) must satisfy whatever the computation (unit modulus, the
// square of entry k is entry k - 1, the argument is pi/2^k).
#include <gtest/gtest.h>

#include <cmath>

#include "qreg/core/phase_table.hpp"
#include "qreg/core/quantum_register.hpp"

namespace qreg {
namespace {

constexpr double ulp = 0x1p-52;  // the spacing of doubles in [1, 2)

class PhaseTable : public ::testing::Test {
  protected:
    void SetUp() override {
        const QuantumRegister reg(1);  // the first allocation builds the table
        ASSERT_EQ(phaseTableReady, 1);
        ASSERT_NE(phaseTable, nullptr);
    }
};

TEST_F(PhaseTable, FirstThreeEntriesAreTheStoredConstants) {
    EXPECT_EQ(phaseTable[0].re, -1.0);
    EXPECT_EQ(phaseTable[0].im, 0.0);
    EXPECT_EQ(phaseTable[1].re, 0.0);
    EXPECT_EQ(phaseTable[1].im, 1.0);
    EXPECT_EQ(phaseTable[2].re, 0.7071067811865476);
    EXPECT_EQ(phaseTable[2].im, 0.7071067811865476);
}

// pi/8 rounded to a double, halved k - 3 times: every halving is exact in
// binary, so the closed form gives the angle each entry must be made from.
TEST_F(PhaseTable, EntriesThreeToTwentyThreeAreCosAndSinOfPiOverEightHalved) {
    for (int k = 3; k <= 23; ++k) {
        const double theta = std::ldexp(0.39269908169872414, 3 - k);
        EXPECT_EQ(phaseTable[k].re, std::cos(theta)) << k;
        EXPECT_EQ(phaseTable[k].im, std::sin(theta)) << k;
    }
}

TEST_F(PhaseTable, EveryEntryIsExpOfIPiOverTwoToTheK) {
    for (int k = 0; k <= 23; ++k) {
        SCOPED_TRACE(k);
        const Complex e = phaseTable[k];
        EXPECT_NEAR(e.re * e.re + e.im * e.im, 1.0, 2 * ulp);  // unit modulus
        const double angle = std::ldexp(M_PI, -k);
        EXPECT_NEAR(std::atan2(e.im, e.re), angle, 2 * ulp * angle);
        if (k > 0) {  // squaring doubles the angle: entry k - 1
            const Complex before = phaseTable[k - 1];
            EXPECT_NEAR(e.re * e.re - e.im * e.im, before.re, 4 * ulp);
            EXPECT_NEAR(2 * e.re * e.im, before.im, 4 * ulp);
        }
    }
}

TEST_F(PhaseTable, EntriesPastTwentyThreeAreZero) {
    for (int k = 24; k < phaseTableEntries; ++k) {
        EXPECT_EQ(phaseTable[k].re, 0.0) << k;
        EXPECT_EQ(phaseTable[k].im, 0.0) << k;
    }
}

TEST_F(PhaseTable, LaterAllocationsLeaveItUntouched) {
    const Complex* table = phaseTable;
    Complex entries[phaseTableEntries];
    for (int k = 0; k < phaseTableEntries; ++k)
        entries[k] = phaseTable[k];
    QuantumRegister second(7);
    QuantumRegister third(second);
    EXPECT_EQ(phaseTable, table);
    for (int k = 0; k < phaseTableEntries; ++k) {
        EXPECT_EQ(phaseTable[k].re, entries[k].re) << k;
        EXPECT_EQ(phaseTable[k].im, entries[k].im) << k;
    }
}

}  // namespace
}  // namespace qreg
