#include <gtest/gtest.h>

#include <cmath>

#include "qreg/core/phase_table.hpp"
#include "qreg/core/quantum_register.hpp"

namespace qreg {
namespace {

TEST(PhaseTable, BuiltOnFirstAllocationWithExactEntries) {
    QuantumRegister reg(1);
    ASSERT_EQ(phaseTableReady, 1);
    ASSERT_NE(phaseTable, nullptr);
    EXPECT_EQ(phaseTable[0].re, -1.0);
    EXPECT_EQ(phaseTable[0].im, 0.0);
    EXPECT_EQ(phaseTable[1].re, 0.0);
    EXPECT_EQ(phaseTable[1].im, 1.0);
    EXPECT_EQ(phaseTable[2].re, 0.7071067811865476);
    EXPECT_EQ(phaseTable[2].im, 0.7071067811865476);
    // Entries 3..23 follow the halving recurrence from pi/8.
    double theta = 0.39269908169872414;
    for (int k = 3; k <= 23; ++k, theta *= 0.5) {
        EXPECT_EQ(phaseTable[k].re, std::cos(theta)) << k;
        EXPECT_EQ(phaseTable[k].im, std::sin(theta)) << k;
    }
    EXPECT_NEAR(phaseTable[23].im, std::sin(M_PI / 8388608.0), 1e-22);
    for (int k = 24; k < phaseTableEntries; ++k) {
        EXPECT_EQ(phaseTable[k].re, 0.0);
        EXPECT_EQ(phaseTable[k].im, 0.0);
    }
}

TEST(PhaseTable, LaterAllocationsLeaveItUntouched) {
    QuantumRegister first(2);
    const Complex* table = phaseTable;
    const Complex entry5 = phaseTable[5];
    QuantumRegister second(7);
    QuantumRegister third(second);
    EXPECT_EQ(phaseTable, table);
    EXPECT_EQ(phaseTable[5].re, entry5.re);
}

}  // namespace
}  // namespace qreg
