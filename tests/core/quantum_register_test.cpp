/*
 * Tests the register's storage from construction to release: how many amplitudes it holds, which
 * arguments it refuses, and who owns the array after copies, assignments and moves. Arrays are
 * compared byte by byte and by address, so a needless reallocation, a shared array or a write
 * beyond the amplitudes shows up. Further tests cover the conversion to and from std::complex, the
 * common base class of the library's exceptions, and the norm.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "qreg/core/error.hpp"
#include "qreg/core/phase_table.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/noise/imperfections.hpp"
#include "qreg/noise/noisy_gates.hpp"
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
    // The bytes are compared, so a negative zero in a spare entry would fail as well.
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(std::memcmp(&reg.amp[i], "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
    EXPECT_EQ(reg.norm(), 1.0);
}

TEST_F(RegisterTest, DefaultRowQubitsIsHalfRoundedUp) {
    // Pairs of qubit count and expected row qubits, (n + 1) / 2 in integers: 3 gives 2 and 23
    // gives 12.
    const int cases[][2] = {{1, 1}, {2, 1}, {3, 2}, {10, 5}, {23, 12}};
    for (const auto& c : cases)
        EXPECT_EQ(QuantumRegister(c[0]).rowQubits, c[1]) << c[0];
}

TEST_F(RegisterTest, WrongQubitCountsEndWithTheFixedMessage) {
    // 24 is one more than the largest count used in the test above. The smallest int is written as
    // a difference because 2147483648 does not fit an int.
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
    // The index must lie in 0 .. 2^n - 1: up to 7 for three qubits, and only 0 for a register
    // without qubits.
    EXPECT_THROW(QuantumRegister(3, 8), ArgumentError);
    EXPECT_THROW(QuantumRegister(3, -1), ArgumentError);
    EXPECT_THROW(QuantumRegister(0, 1), ArgumentError);
    // The qubit count is checked first, with its own message.
    EXPECT_EQ(fatalText([] { QuantumRegister(24, 99); }),
              "nbq  =  24   is a wrong qubit-number !!\n");
}

TEST_F(RegisterTest, ArrayConstructorCopiesSizeEntries) {
    const Complex source[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    QuantumRegister reg(2, source);
    EXPECT_EQ(std::memcmp(reg.amp, source, sizeof source), 0);
    EXPECT_EQ(reg.rowQubits, 1);
}

// Values outside 0 .. qubits are pulled to the nearer end instead of being refused: -3 becomes 0,
// and 11 becomes 6 on six qubits.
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
    // A write to the copy must not reach the source, which it would if the two shared one array.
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
    // With equal qubit counts the values are copied into the existing array, so a pointer to amp
    // taken earlier stays valid.
    const Complex* array = same.amp;
    same = small;
    EXPECT_EQ(same.amp, array);
    EXPECT_TRUE(test::bitIdentical(same, small));

    QuantumRegister before(small);
    // Assigning a register to itself must keep its contents. Releasing the old array before
    // copying would lose them.
    QuantumRegister& self = small;
    small = self;
    EXPECT_TRUE(test::bitIdentical(small, before));
}

TEST_F(RegisterTest, ClearAndBulkCopyLeaveSparesAlone) {
    QuantumRegister reg = test::randomRegister(2, 4);
    // Two qubits have amplitudes 0 .. 3, so entry 4 is the first spare. The 9 must survive
    // clear(), which covers only the first size entries.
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

/// The bytes of every entry of the array, spares included.
std::string arrayBytes(const QuantumRegister& reg) {
    // The array holds size + 5 entries, so a three-qubit register gives the bytes of 13 entries.
    return std::string(reinterpret_cast<const char*>(reg.amp),
                       sizeof(Complex) * (static_cast<std::size_t>(reg.size) + 5));
}

TEST_F(RegisterTest, CountedBulkCopiesRefuseShortArraysAndChangeNothing) {
    const QuantumRegister source = test::randomRegister(3, 5);
    const std::vector<Complex> full = source.getAmplitudes();
    ASSERT_EQ(full.size(), 8u);
    EXPECT_EQ(std::memcmp(full.data(), source.amp, sizeof(Complex) * 8), 0);

    // Exactly size entries, or more, are accepted; the first size are used.
    std::vector<Complex> longer = full;
    // The ninth entry is surplus and must not appear in the registers built from this vector.
    longer.push_back(Complex{9, 9});
    EXPECT_TRUE(test::bitIdentical(QuantumRegister(3, full.data(), 8), source));
    EXPECT_TRUE(test::bitIdentical(QuantumRegister(3, longer), source));
    QuantumRegister reg(3);
    reg.setAmplitudes(longer);
    EXPECT_TRUE(test::bitIdentical(reg, source));
    Complex out[8];
    source.getAmplitudes(out, 8);
    EXPECT_EQ(std::memcmp(out, source.amp, sizeof out), 0);

    // A short array is refused before a single entry is read or written; the
    // vectors are exactly as long as their counts, so an overread shows under
    // the sanitizers.
    reg.amp[8] = Complex{7, 7};  // a spare entry
    // Taken with a marked spare entry, so the comparison at the end catches a changed amplitude as
    // well as a write past them.
    const std::string before = arrayBytes(reg);
    const std::vector<Complex> seven(full.begin(), full.begin() + 7);
    Complex untouched[7] = {};
    struct Case {
        std::function<void()> action;
        std::string message;
    };
    // Each refusal names the member called, the count given and the size needed. Null pointers
    // come with count 0, which is too short even for zero qubits since their size is 1, so the
    // count has to be tested before the pointer is used.
    const std::vector<Case> cases = {
        {[&] { QuantumRegister(3, seven.data(), 7); },
         "QuantumRegister::QuantumRegister: count 7 is below the register's size 8"},
        {[&] { QuantumRegister(3, seven); },
         "QuantumRegister::QuantumRegister: count 7 is below the register's size 8"},
        {[&] { QuantumRegister(0, nullptr, 0); },
         "QuantumRegister::QuantumRegister: count 0 is below the register's size 1"},
        {[&] { reg.setAmplitudes(seven.data(), 7); },
         "QuantumRegister::setAmplitudes: count 7 is below the register's size 8"},
        {[&] { reg.setAmplitudes(seven); },
         "QuantumRegister::setAmplitudes: count 7 is below the register's size 8"},
        {[&] { reg.setAmplitudes(nullptr, 0); },
         "QuantumRegister::setAmplitudes: count 0 is below the register's size 8"},
        {[&] { reg.getAmplitudes(untouched, 7); },
         "QuantumRegister::getAmplitudes: count 7 is below the register's size 8"},
    };
    for (const Case& c : cases) {
        try {
            c.action();
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const ArgumentError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // The refused calls ran on reg itself, so this shows that none of them stored part of its
    // input before throwing.
    EXPECT_EQ(arrayBytes(reg), before);
    EXPECT_EQ(reg.qubits, 3);
    for (const Complex& entry : untouched)
        EXPECT_EQ(entry.re, 0.0);
}

/// A register left by a move: the 0-qubit basis state 0 in 6 entries.
void expectEmpty(const QuantumRegister& reg) {
    EXPECT_EQ(reg.qubits, 0);
    EXPECT_EQ(reg.size, 1);
    EXPECT_EQ(reg.rowQubits, 0);
    // A null array ends this helper here, before memcmp would read through it. The caller carries
    // on, as ASSERT leaves only the function it stands in.
    ASSERT_NE(reg.amp, nullptr);
    // Only the first entry is written out; the other five are zero by aggregate initialisation.
    const Complex expected[6] = {{1.0, 0.0}};
    EXPECT_EQ(std::memcmp(reg.amp, expected, sizeof expected), 0);
}

TEST_F(RegisterTest, MovesTakeTheArrayAndLeaveAnEmptyRegister) {
    // std::vector moves its elements when it grows only if their move constructor cannot throw,
    // and otherwise copies copyable ones. The growth test further down depends on this.
    static_assert(std::is_nothrow_move_constructible_v<QuantumRegister>);
    static_assert(std::is_nothrow_move_assignable_v<QuantumRegister>);
    QuantumRegister source = test::randomRegister(4, 6);
    source.setRowQubits(1);
    const QuantumRegister expected(source);
    const Complex* array = source.amp;

    QuantumRegister moved(std::move(source));
    // The same address proves that the array changed owner and was not copied.
    EXPECT_EQ(moved.amp, array);
    EXPECT_EQ(moved.qubits, 4);
    EXPECT_EQ(moved.size, 16);
    EXPECT_EQ(moved.rowQubits, 1);
    EXPECT_TRUE(test::bitIdentical(moved, expected));
    expectEmpty(source);

    QuantumRegister target(2);
    target = std::move(moved);
    EXPECT_EQ(target.amp, array);
    EXPECT_EQ(target.rowQubits, 1);
    EXPECT_TRUE(test::bitIdentical(target, expected));
    expectEmpty(moved);

    // Moving a register onto itself must neither release its array nor leave it empty.
    QuantumRegister& alias = target;
    target = std::move(alias);
    EXPECT_EQ(target.amp, array);
    EXPECT_TRUE(test::bitIdentical(target, expected));

    // A moved-from register is an ordinary 0-qubit register: it can be moved
    // on (the new owner gets entries of its own), written, copied, assigned
    // to and moved into, and it is released without freeing anything twice.
    QuantumRegister second(std::move(source));
    expectEmpty(second);
    expectEmpty(source);
    // The entries of an empty register lie inside the object, so a move cannot hand over their
    // address. If it did, the write to second below would show up in source.
    EXPECT_NE(second.amp, source.amp);
    second.amp[0] = Complex{0.0, 1.0};
    expectEmpty(source);
    const QuantumRegister copy(second);
    EXPECT_NE(copy.amp, second.amp);
    EXPECT_TRUE(test::bitIdentical(copy, second));
    moved = copy;  // same qubit count: into the entries inside `moved`
    EXPECT_TRUE(test::bitIdentical(moved, copy));
    source = expected;  // another count: the inner entries are given up
    EXPECT_TRUE(test::bitIdentical(source, expected));
    // second gives up its inner entries and takes over the array that began in source.
    second = std::move(target);
    EXPECT_EQ(second.amp, array);
}

TEST_F(RegisterTest, VectorGrowthMovesRegistersAndCopiesStayDeep) {
    std::vector<QuantumRegister> regs;
    std::vector<const Complex*> arrays;
    int reallocations = 0;
    for (int k = 0; k < 20; ++k) {
        const QuantumRegister* data = regs.data();
        // Each register has 1 to 5 qubits, none being empty, so its address in amp is expected to
        // survive a move.
        regs.push_back(test::randomRegister(k % 5 + 1, static_cast<std::uint32_t>(k)));
        // data() is read before and after the push. The first push is not counted, since there
        // were no elements to move.
        if (k > 0 && regs.data() != data) ++reallocations;
        arrays.push_back(regs.back().amp);
    }
    // Without a reallocation nothing would have been moved, and the address checks below would
    // prove nothing.
    ASSERT_GT(reallocations, 0);
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(regs[k].amp, arrays[k]) << k;  // moved, not copied
        EXPECT_TRUE(test::bitIdentical(
            regs[k], test::randomRegister(k % 5 + 1, static_cast<std::uint32_t>(k))));
    }
    // Copying the vector copies each register, so the contents must agree while the addresses
    // differ.
    const std::vector<QuantumRegister> copies = regs;
    for (int k = 0; k < 20; ++k) {
        EXPECT_NE(copies[k].amp, regs[k].amp);
        EXPECT_TRUE(test::bitIdentical(copies[k], regs[k]));
    }
}

TEST(ComplexTest, ConvertsToAndFromStdComplexBitForBit) {
    const std::uint64_t patterns[] = {
        0x0000000000000000,  // +0
        0x8000000000000000,  // -0
        0x3ff0000000000000,  // 1
        0x0000000000000001,  // smallest subnormal
        0xfff0000000000000,  // -infinity
        0x7ff8000000000123,  // quiet NaN with a payload
        0xfff4000000000abc,  // signalling NaN, sign set, with a payload
    };
    // Every pattern is tried as real and as imaginary part. Bits are compared, not values, because
    // a NaN is unequal to itself and -0 equals +0.
    for (std::uint64_t re : patterns) {
        for (std::uint64_t im : patterns) {
            const Complex c{test::fromBits(re), test::fromBits(im)};
            const std::complex<double> z = c;
            EXPECT_EQ(test::toBits(z.real()), re);
            EXPECT_EQ(test::toBits(z.imag()), im);
            const Complex back = toComplex(z);
            EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0) << std::hex << re << " " << im;
        }
    }
    // The aggregate forms still work, and the conversions are constant
    // expressions.
    static_assert(toComplex(std::complex<double>(1.5, -2.0)).im == -2.0);
    static_assert(std::complex<double>(Complex{3.0}).imag() == 0.0);
    const QuantumRegister reg = test::randomRegister(2, 8);
    // The range constructor converts each amplitude in turn, so a register can fill a standard
    // vector without a loop.
    const std::vector<std::complex<double>> view(reg.amp, reg.amp + reg.size);
    EXPECT_EQ(std::memcmp(view.data(), reg.amp, sizeof(Complex) * 4), 0);
}

/// Is the error of the given type?
template <typename T>
bool is(const Error& error) {
    // The pointer form of dynamic_cast gives null on a mismatch where the reference form would
    // throw. Instances such as is<FileError> serve as the function pointers in the table below.
    return dynamic_cast<const T*>(&error) != nullptr;
}

TEST_F(RegisterTest, EveryLibraryExceptionIsAQregError) {
    static_assert(std::is_base_of_v<std::runtime_error, Error>);
    test::TempDir dir;
    const std::string badText = dir.file("bad.txt");
    // The first two lines are numbers and the third is not, so the file opens and the failure
    // comes from reading its content.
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
        {"short bulk copy", [&] { reg.setAmplitudes(nullptr, 0); }, is<ArgumentError>},
        {"picture size",
         [] { detail::pictureGeometry(2, 1, 0, std::numeric_limits<double>::infinity(), 16); },
         is<ArgumentError>},
        {"palette size", [] { detail::ColourScale(1.0, 0, 4); }, is<ArgumentError>},
        {"step count", [] { StepPhaseCache(8).store(0, nullptr); }, is<ArgumentError>},
        {"stuck random source",
         [&] {
             // Both seeds at zero leave the random source stuck. They are global, so resetSeeds()
             // after the loop must restore them for later tests.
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
    // The amplitudes 3 and 4i give sqrt(9 + 16), which is exactly 5, so no tolerance is needed.
    EXPECT_EQ(reg.norm(), 5.0);
    reg.normalize();
    // Multiplying by the rounded reciprocal is not the same as dividing: 3 * (1.0 / 5.0) is
    // 0.6000000000000001 in doubles, while 3 / 5 is 0.6. The exact comparison tells the two apart.
    const double f = 1.0 / 5.0;
    EXPECT_EQ(reg.amp[0].re, 3.0 * f);
    EXPECT_EQ(reg.amp[1].im, 4.0 * f);
}

TEST_F(RegisterTest, NormalizingZeroGivesNaN) {
    QuantumRegister reg(2);
    reg.clear();
    // The norm is 0, so its reciprocal is infinite, and 0 times infinity is NaN. Normalizing a
    // zero state thus throws nothing and marks every amplitude.
    reg.normalize();
    for (int i = 0; i < reg.size; ++i) {
        EXPECT_TRUE(std::isnan(reg.amp[i].re));
        EXPECT_TRUE(std::isnan(reg.amp[i].im));
    }
}

}  // namespace
}  // namespace qreg
