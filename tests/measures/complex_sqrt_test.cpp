#include "qreg/measures/complex_sqrt.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace qreg {
namespace {

struct RootCase {
    Complex z;
    Complex root;
};

// Every root below is exact in double arithmetic, so equality is exact.
TEST(ComplexSqrt, TableOfExactRoots) {
    const RootCase cases[] = {
        {{4, 0}, {2, 0}},   {{-4, 0}, {0, 2}},   {{-4, -0.0}, {0, 2}}, {{0, 2}, {1, 1}},
        {{-3, 4}, {1, 2}},  {{-3, -4}, {1, -2}}, {{3, 4}, {2, 1}},     {{0, 0}, {0, 0}},
        {{3, -4}, {2, -1}}, {{0, -2}, {1, -1}},
    };
    for (const RootCase& c : cases) {
        const Complex root = complexSqrt(c.z);
        EXPECT_EQ(root.re, c.root.re) << "z = (" << c.z.re << ", " << c.z.im << ")";
        EXPECT_EQ(root.im, c.root.im) << "z = (" << c.z.re << ", " << c.z.im << ")";
    }
}

// On the negative real axis a negative zero imaginary part must not flip the
// root to the lower half-plane.
TEST(ComplexSqrt, NegativeZeroStaysOnThePrincipalBranch) {
    const Complex root = complexSqrt(Complex{-4, -0.0});
    EXPECT_FALSE(std::signbit(root.im));
    EXPECT_FALSE(std::signbit(root.re));
}

// Near the negative real axis z.re + r cancels completely; the root must
// still come out to full relative precision.
TEST(ComplexSqrt, NoCancellationNearTheNegativeAxis) {
    const Complex root = complexSqrt(Complex{-1e10, 1e-5});
    EXPECT_NEAR(root.re, 5e-11, 5e-11 * 1e-14);
    EXPECT_NEAR(root.im, 1e5, 1e5 * 1e-14);
}

// The root squared gives z back, with re >= 0 and the sign of z.im kept.
TEST(ComplexSqrt, SquaresBackInEveryQuadrant) {
    std::mt19937 engine(7);
    std::uniform_real_distribution<double> uniform(-10.0, 10.0);
    for (int n = 0; n < 200; ++n) {
        const Complex z{uniform(engine), uniform(engine)};
        const Complex root = complexSqrt(z);
        const Complex square = multiply(root, root);
        const double scale = std::hypot(z.re, z.im);
        EXPECT_GE(root.re, 0.0);
        EXPECT_EQ(std::signbit(root.im), std::signbit(z.im));
        EXPECT_NEAR(square.re, z.re, 1e-14 * scale);
        EXPECT_NEAR(square.im, z.im, 1e-14 * scale);
    }
}

}  // namespace
}  // namespace qreg
