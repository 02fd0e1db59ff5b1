#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "qreg/core/error.hpp"
#include "qreg/core/phase_table.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/noise/imperfections.hpp"
#include "qreg/noise/noisy_gates.hpp"
#include "qreg/noise/random_source.hpp"
#include "qreg/picture/internal/fig_format.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

using test::fatalText;

class RegisterTest : public test::FatalSinkTest {};

TEST_F(RegisterTest, ZeroQubitsHoldsOneAmplitudeAndFiveSpares) {
    QuantumRegister reg(0);
    EXPECT_EQ(reg.qubits, 0);
    EXPECT_EQ(reg.size, 1);
    EXPECT_EQ(reg.rowQubits, 0);
    EXPECT_EQ(reg.amp[0].re, 1.0);
    EXPECT_EQ(reg.amp[0].im, 0.0);
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(std::memcmp(&reg.amp[i], "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
    EXPECT_EQ(reg.norm(), 1.0);
}

TEST_F(RegisterTest, DefaultRowQubitsIsHalfRoundedUp) {
    const int cases[][2] = {{1, 1}, {2, 1}, {3, 2}, {10, 5}, {23, 12}};
    for (const auto& c : cases)
        EXPECT_EQ(QuantumRegister(c[0]).rowQubits, c[1]) << c[0];
}

TEST_F(RegisterTest, WrongQubitCountsEndWithTheFixedMessage) {
    const int counts[] = {24, -1, -2147483647 - 1, 100};
    for (int n : counts) {
        const std::string message =
            "nbq  =  " + std::to_string(n) + "   is a wrong qubit-number !!\n";
        EXPECT_EQ(fatalText([&] { QuantumRegister reg(n); }), message);
        EXPECT_EQ(fatalText([&] { requireValidQubitCount(n); }), message);
    }
    EXPECT_NO_THROW(requireValidQubitCount(0));
    EXPECT_NO_THROW(requireValidQubitCount(maxQubits));
    // The table is built before the count is tested.
    EXPECT_EQ(phaseTableReady, 1);
}

TEST_F(RegisterTest, BasisStateConstructorSetsOneAmplitudeAndRejectsBadIndex) {
    QuantumRegister reg(3, 5);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(reg.amp[i].re, i == 5 ? 1.0 : 0.0);
    EXPECT_THROW(QuantumRegister(3, 8), ArgumentError);
    EXPECT_THROW(QuantumRegister(3, -1), ArgumentError);
    EXPECT_THROW(QuantumRegister(0, 1), ArgumentError);
}

TEST_F(RegisterTest, ArrayConstructorCopiesSizeEntries) {
    const Complex source[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    QuantumRegister reg(2, source);
    EXPECT_EQ(std::memcmp(reg.amp, source, sizeof source), 0);
    EXPECT_EQ(reg.rowQubits, 1);
}

TEST_F(RegisterTest, SetRowQubitsClamps) {
    QuantumRegister reg(6);
    reg.setRowQubits(-3);
    EXPECT_EQ(reg.rowQubits, 0);
    reg.setRowQubits(11);
    EXPECT_EQ(reg.rowQubits, 6);
    reg.setRowQubits(4);
    EXPECT_EQ(reg.rowQubits, 4);
}

TEST_F(RegisterTest, CopiesAreDeepAndCarryRowQubits) {
    QuantumRegister source = test::randomRegister(4, 1);
    source.setRowQubits(0);
    QuantumRegister copy(source);
    EXPECT_TRUE(test::bitIdentical(copy, source));
    EXPECT_EQ(copy.rowQubits, 0);
    copy.amp[3] = Complex{42, 42};
    EXPECT_NE(source.amp[3].re, 42);
}

TEST_F(RegisterTest, AssignmentReallocatesOnlyForOtherCounts) {
    QuantumRegister small = test::randomRegister(3, 2);
    small.setRowQubits(3);
    QuantumRegister big(5);
    big = small;
    EXPECT_EQ(big.qubits, 3);
    EXPECT_EQ(big.size, 8);
    EXPECT_EQ(big.rowQubits, 3);
    EXPECT_TRUE(test::bitIdentical(big, small));

    QuantumRegister same = test::randomRegister(3, 3);
    const Complex* array = same.amp;
    same = small;
    EXPECT_EQ(same.amp, array);
    EXPECT_TRUE(test::bitIdentical(same, small));

    QuantumRegister before(small);
    QuantumRegister& self = small;
    small = self;
    EXPECT_TRUE(test::bitIdentical(small, before));
}

TEST_F(RegisterTest, ClearAndBulkCopyLeaveSparesAlone) {
    QuantumRegister reg = test::randomRegister(2, 4);
    reg.amp[4] = Complex{9, 9};  // a spare entry
    Complex out[4];
    reg.getAmplitudes(out);
    EXPECT_EQ(std::memcmp(out, reg.amp, sizeof out), 0);
    reg.clear();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(reg.amp[i].re, 0.0);
    EXPECT_EQ(reg.amp[4].re, 9.0);
    reg.setAmplitudes(out);
    EXPECT_EQ(std::memcmp(out, reg.amp, sizeof out), 0);
}

/// Is the error of the given type?
template <typename T>
bool is(const Error& error) {
    return dynamic_cast<const T*>(&error) != nullptr;
}

TEST_F(RegisterTest, EveryLibraryExceptionIsAQregError) {
    static_assert(std::is_base_of_v<std::runtime_error, Error>);
    test::TempDir dir;
    const std::string badText = dir.file("bad.txt");
    test::writeFile(badText, "1 0\n0.5 0.5\nword\n");
    QuantumRegister reg(3);
    struct Case {
        const char* what;
        std::function<void()> call;
        bool (*isExpected)(const Error&);
    };
    const std::vector<Case> cases = {
        {"wrong qubit count", [] { QuantumRegister(24); }, is<FatalError>},
        {"missing input", [&] { reg.readText(dir.file("none.txt")); }, is<FatalError>},
        {"unwritable output", [&] { reg.writeRaw(dir.file("no/psi.raw")); }, is<FileError>},
        {"unreadable number", [&] { reg.readText(badText); }, is<FileError>},
        {"basis index", [] { QuantumRegister(3, 8); }, is<ArgumentError>},
        {"picture size",
         [] { detail::pictureGeometry(2, 1, 0, std::numeric_limits<double>::infinity(), 16); },
         is<ArgumentError>},
        {"palette size", [] { detail::ColourScale(1.0, 0, 4); }, is<ArgumentError>},
        {"step count", [] { StepPhaseCache(8).store(0, nullptr); }, is<ArgumentError>},
        {"stuck random source",
         [&] {
             seed1 = 0;
             seed2 = 0;
             reg.noisyHadamard(0, 0.5);
         },
         is<StuckRandomSource>},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << ": nothing thrown";
        } catch (const Error& error) {
            EXPECT_TRUE(c.isExpected(error)) << c.what << ": " << error.what();
            EXPECT_NE(std::string(error.what()), "") << c.what;
        } catch (...) {
            ADD_FAILURE() << c.what << ": not a qreg::Error";
        }
    }
    resetSeeds();
}

TEST_F(RegisterTest, NormAndNormalizeUseTheReciprocal) {
    const Complex source[2] = {{3, 0}, {0, 4}};
    QuantumRegister reg(1, source);
    EXPECT_EQ(reg.norm(), 5.0);
    reg.normalize();
    const double f = 1.0 / 5.0;
    EXPECT_EQ(reg.amp[0].re, 3.0 * f);
    EXPECT_EQ(reg.amp[1].im, 4.0 * f);
}

TEST_F(RegisterTest, NormalizingZeroGivesNaN) {
    QuantumRegister reg(2);
    reg.clear();
    reg.normalize();
    for (int i = 0; i < reg.size; ++i) {
        EXPECT_TRUE(std::isnan(reg.amp[i].re));
        EXPECT_TRUE(std::isnan(reg.amp[i].im));
    }
}

}  // namespace
}  // namespace qreg
