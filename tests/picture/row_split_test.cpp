// The two-dimensional view operations with a rowQubits field set by hand
// outside 0..qubits, down to INT_MIN and up to INT_MAX: they work on the
// limited split (as setRowQubits would store it) and never reach outside the
// array nor overflow (the sanitizer build checks); fourierRows then changes
// nothing, like the column range of fourierLowQubits.
#include <gtest/gtest.h>

#include <climits>

#include "qreg/core/quantum_register.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

TEST(RowSplitOutOfRange, ViewOperationsUseTheLimitedSplit) {
    for (const int bad : {INT_MIN, -1, -40, 6, 40, INT_MAX}) {
        const int limited = bad < 0 ? 0 : 5;
        QuantumRegister handSet = test::randomRegister(5, 11);
        QuantumRegister proper(handSet);
        handSet.rowQubits = bad;
        proper.rowQubits = limited;

        QuantumRegister mapped(handSet), expected(proper);
        mapped.toPhaseSpace();
        expected.toPhaseSpace();
        EXPECT_TRUE(test::bitIdentical(mapped, expected)) << bad;

        test::TempDir dir;
        handSet.writePicture(dir.file("a.fig"), 1);
        proper.writePicture(dir.file("b.fig"), 1);
        EXPECT_EQ(test::readFile(dir.file("a.fig")), test::readFile(dir.file("b.fig"))) << bad;
        handSet.writeDensityGrid(dir.file("a.grid"));
        proper.writeDensityGrid(dir.file("b.grid"));
        EXPECT_EQ(test::readFile(dir.file("a.grid")), test::readFile(dir.file("b.grid"))) << bad;

        QuantumRegister rows(handSet), low(handSet);
        rows.fourierRows();
        low.fourierLowQubits();
        EXPECT_TRUE(test::bitIdentical(rows, handSet)) << bad;
        EXPECT_TRUE(test::bitIdentical(low, handSet)) << bad;
    }
}

}  // namespace
}  // namespace qreg
