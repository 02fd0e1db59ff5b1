// Permutations and Fourier transforms: worked values, the transforms against
// an O(N^2) DFT, the permutations against their index maps, and the
// identities between the operations.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "dense_reference.hpp"
#include "qreg/core/quantum_register.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

using test::Dense;

// Real parts 0 .. size-1 tag every amplitude with its original index.
QuantumRegister taggedRegister(int n, int rowQubits) {
    // The row setting only splits the index into row and column; the tags do not depend on it.
    // Small integers are exact in a double, so the tests can compare them with ==.
    QuantumRegister reg(n);
    reg.setRowQubits(rowQubits);
    for (int i = 0; i < reg.size; ++i)
        reg.amp[i] = Complex{static_cast<double>(i), 0.0};
    return reg;
}

// Only the real parts are returned, in index order, so entry i tells which original amplitude now
// sits at i.
std::vector<double> tags(const QuantumRegister& reg) {
    std::vector<double> result;
    for (int i = 0; i < reg.size; ++i)
        result.push_back(reg.amp[i].re);
    return result;
}

TEST(Fourier, TwoQubitBasisStateOneGivesQuarterTurns) {
    // (1, i, -1, -i)/2; s = 0.7071067811865476 applied twice rounds 1/2 up to
    // 0.5000000000000001 in every nonzero part.
    const double half = 0.7071067811865476 * 0.7071067811865476;
    // The expected values depend on this exact rounding, so the test stops here if the platform's
    // arithmetic gives another product.
    ASSERT_EQ(half, 0.5000000000000001);
    for (int inverse : {0, 1}) {
        QuantumRegister reg(2, 1);
        reg.fourier(inverse);
        // The inverse transform uses the conjugate phases, which for this input only negates the
        // imaginary parts at indices 1 and 3.
        const double sign = inverse ? -1.0 : 1.0;
        const double expected[4][2] = {{half, 0}, {0, sign * half}, {-half, 0}, {0, -sign * half}};
        for (int i = 0; i < 4; ++i) {
            // The zeros are compared exactly too. A quarter turn taken from cos(M_PI / 2), about
            // 6e-17, would leave a residue and fail, while a zero of either sign is accepted.
            EXPECT_EQ(reg.amp[i].re, expected[i][0]) << inverse << " " << i;
            EXPECT_EQ(reg.amp[i].im, expected[i][1]) << inverse << " " << i;
        }
    }
}

TEST(Fourier, RangesMatchTheDiscreteTransform) {
    for (int n = 0; n <= 5; ++n) {
        for (int first = 0; first <= n; ++first) {
            // Ranges are half-open, so starting last at first includes the empty range, and last =
            // n reaches the top qubit.
            for (int last = first; last <= n; ++last) {
                for (int inverse : {0, 1}) {
                    SCOPED_TRACE("n=" + std::to_string(n) + " range " + std::to_string(first) +
                                 ".." + std::to_string(last) + " inverse " +
                                 std::to_string(inverse));
                    QuantumRegister reg = test::randomRegister(n, 100u + n);
                    // The reference is computed before the call because the register is
                    // transformed in place. The last argument is the sign of the exponent, +1
                    // forward and -1 inverse.
                    const std::vector<Dense> expected =
                        test::denseFourier(test::denseState(reg), first, last, inverse ? -1 : 1);
                    reg.fourierRange(inverse, first, last);
                    test::expectNear(reg, expected);
                }
            }
        }
    }
}

TEST(Fourier, WholeRegisterMatchesDiscreteTransformAndRange) {
    for (int n = 0; n <= 9; ++n) {
        for (int inverse : {0, 1}) {
            QuantumRegister whole = test::randomRegister(n, 200u + n);
            QuantumRegister range = whole;
            const std::vector<Dense> expected =
                test::denseFourier(test::denseState(whole), 0, n, inverse ? -1 : 1);
            whole.fourier(inverse);
            range.fourierRange(inverse, 0, n);
            test::expectNear(whole, expected);
            // Nearness to the reference is not enough here: both calls must round alike in every
            // operation to agree bit for bit.
            EXPECT_TRUE(test::bitIdentical(whole, range)) << n << " " << inverse;
        }
    }
}

// Each direction carries its own factor 1/sqrt(N), so the pair restores the state without a
// rescaling by 1024.
TEST(Fourier, InverseUndoesForward) {
    QuantumRegister reg = test::randomRegister(10, 300);
    const std::vector<Dense> start = test::denseState(reg);
    reg.fourier(0);
    reg.fourier(1);
    test::expectNear(reg, start, 1e-13);
}

TEST(Fourier, RowsEqualLowQubitsBitForBit) {
    for (int n = 0; n <= 10; ++n) {
        for (int rows = 0; rows <= n; ++rows) {
            QuantumRegister byRows = test::randomRegister(n, 400u + n);
            byRows.setRowQubits(rows);
            // The copy is made after setRowQubits, so both registers have the same split. The
            // extremes are a single row holding the whole register (rows = 0) and rows of one
            // amplitude each (rows = n).
            QuantumRegister byRange = byRows;
            byRows.fourierRows();
            byRange.fourierLowQubits();
            EXPECT_TRUE(test::bitIdentical(byRows, byRange)) << n << " " << rows;
        }
    }
}

// New amplitude at z*C + y: (N R)^(-1/2) sum_x a[x] e^(2 pi i x y / C) K(x - z C),
// K(d) = sum_{u < R} e^(2 pi i u d / N).
std::vector<Dense> phaseSpaceGridClosedForm(const std::vector<Dense>& a, int n, int r) {
    // Two limits show the formula at work. With r = 0 the kernel is 1 and the result is the
    // ordinary Fourier transform. With r = n there is one column, the kernel is N where x = z and
    // 0 elsewhere, and dividing by sqrt(N N) returns the input unchanged.
    const std::int64_t size = std::int64_t{1} << n;
    const std::int64_t rows = std::int64_t{1} << r;
    const std::int64_t columns = size / rows;
    std::vector<Dense> result(a.size());
    for (std::int64_t z = 0; z < rows; ++z) {
        for (std::int64_t y = 0; y < columns; ++y) {
            Dense sum = 0;
            for (std::int64_t x = 0; x < size; ++x) {
                // The remainder of a negative number is negative in C++, so size is added and the
                // remainder taken again. For size 8, columns 4, x = 1 and z = 1, the difference -3
                // becomes 5.
                const std::int64_t d = ((x - z * columns) % size + size) % size;
                Dense kernel = 0;
                for (std::int64_t u = 0; u < rows; ++u) {
                    // The product is reduced as an integer before the conversion to double, which
                    // keeps the angle below a full turn and its rounding error small.
                    kernel += std::polar(1.0, 2.0 * M_PI * static_cast<double>(u * d % size) /
                                                  static_cast<double>(size));
                }
                sum += a[x] *
                       std::polar(1.0, 2.0 * M_PI * static_cast<double>(x * y % columns) /
                                           static_cast<double>(columns)) *
                       kernel;
            }
            result[z * columns + y] = sum / std::sqrt(static_cast<double>(size * rows));
        }
    }
    return result;
}

TEST(PhaseSpaceGrid, KeepsNormAndMatchesClosedForm) {
    for (int n = 0; n <= 6; ++n) {
        for (int r = 0; r <= n; ++r) {
            SCOPED_TRACE("n=" + std::to_string(n) + " rowQubits=" + std::to_string(r));
            QuantumRegister reg = test::randomRegister(n, 500u + n);
            reg.setRowQubits(r);
            // The norm is compared with its value before the call, so the random state need not be
            // normalised.
            const double norm = reg.norm();
            const std::vector<Dense> expected =
                phaseSpaceGridClosedForm(test::denseState(reg), n, r);
            reg.toPhaseSpaceGrid();
            EXPECT_NEAR(reg.norm(), norm, 1e-13);
            EXPECT_EQ(reg.rowQubits, r);
            // The tolerance is wider because the closed form itself sums up to N R = 4096 rounded
            // terms for each amplitude.
            test::expectNear(reg, expected, 1e-11);
        }
    }
}

TEST(Permutations, TransposeGridExamples) {
    QuantumRegister two = taggedRegister(3, 2);
    two.transposeGrid();
    EXPECT_EQ(tags(two), (std::vector<double>{0, 4, 1, 5, 2, 6, 3, 7}));
    QuantumRegister one = taggedRegister(3, 1);
    one.transposeGrid();
    EXPECT_EQ(tags(one), (std::vector<double>{0, 2, 4, 6, 1, 3, 5, 7}));
    // With 0 or 3 row qubits one side of the grid has length 1, so no amplitude may move.
    for (int rows : {0, 3}) {
        QuantumRegister same = taggedRegister(3, rows);
        same.transposeGrid();
        EXPECT_EQ(tags(same), tags(taggedRegister(3, rows)));
    }
}

TEST(Permutations, TransposeGridRotatesIndexBits) {
    for (int n = 0; n <= 7; ++n) {
        for (int r = 0; r <= n; ++r) {
            QuantumRegister reg = taggedRegister(n, r);
            reg.transposeGrid();
            const std::uint64_t mask = (std::uint64_t{1} << n) - 1;
            for (std::uint64_t i = 0; i <= mask; ++i) {
                // The low r bits of the old index became the high bits.
                const std::uint64_t moved = ((i << (n - r)) | (i >> r)) & mask;
                // For n = 4 and r = 1, index 3 (0011) moves to 9 (1001): its lowest bit goes to
                // the top and the others shift down by one.
                EXPECT_EQ(reg.amp[moved].re, static_cast<double>(i)) << n << " " << r;
            }
        }
    }
}

TEST(Permutations, BitReverseRangeOneToThreeSwapsBitsOneAndTwo) {
    QuantumRegister reg = taggedRegister(4, 2);
    reg.bitReverseRange(1, 3);
    for (int i = 0; i < 16; ++i) {
        // The range 1 to 3 excludes bit 3, so the mask 1001 keeps bits 0 and 3 while bits 1 and 2
        // change places: 2 becomes 4, and 11 becomes 13.
        const int swapped = (i & 0b1001) | ((i & 2) << 1) | ((i & 4) >> 1);
        EXPECT_EQ(reg.amp[i].re, swapped) << i;
    }
}

TEST(Permutations, BitReverseRangeMatchesIndexMapAndFullReverse) {
    for (int n = 0; n <= 7; ++n) {
        for (int first = 0; first <= n; ++first) {
            for (int last = first; last <= n; ++last) {
                QuantumRegister reg = taggedRegister(n, 0);
                reg.bitReverseRange(first, last);
                for (int i = 0; i < reg.size; ++i) {
                    int expected = i;
                    for (int k = first; k < last; ++k) {
                        // Bits mirror about the middle of the range: for first = 1 and last = 4,
                        // bit 1 pairs with bit 3 and bit 2 with itself.
                        const int mirror = first + last - 1 - k;
                        // The source bit is read from i, not from expected, whose lower bits have
                        // already been replaced by earlier passes.
                        expected = (expected & ~(1 << k)) | (((i >> mirror) & 1) << k);
                    }
                    EXPECT_EQ(reg.amp[i].re, expected) << n << " " << first << " " << last;
                }
            }
        }
        // Random amplitudes replace the tags here, so the imaginary parts are checked as well.
        QuantumRegister full = test::randomRegister(n, 600u + n);
        QuantumRegister range = full;
        full.bitReverse();
        range.bitReverseRange(0, n);
        EXPECT_TRUE(test::bitIdentical(full, range)) << n;
    }
}

}  // namespace
}  // namespace qreg
