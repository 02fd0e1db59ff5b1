#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <utility>

#include "qreg/core/quantum_register.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

constexpr double mismatch = 9.999e99;

QuantumRegister normalizedRandom(int n, std::uint32_t seed) {
    QuantumRegister reg = test::randomRegister(n, seed);
    reg.normalize();
    return reg;
}

/// Register of `size` amplitudes with probability p[i] at index i (real
/// amplitudes sqrt(p[i])).
QuantumRegister withProbabilities(int n, std::initializer_list<std::pair<int, double>> p) {
    QuantumRegister reg(n);
    reg.clear();
    for (const auto& [index, probability] : p)
        reg.amp[index] = Complex{std::sqrt(probability), 0};
    return reg;
}

// ---- comparisons of two registers -----------------------------------------

TEST(Comparisons, MismatchedRegistersGiveTheFixedResults) {
    const QuantumRegister three = normalizedRandom(3, 1);
    const QuantumRegister four = normalizedRandom(4, 2);
    for (const auto& [a, b] : {std::pair{&three, &four}, std::pair{&four, &three}}) {
        EXPECT_EQ(a->maxDeviation(*b), mismatch);
        EXPECT_EQ(a->distance(*b), mismatch);
        EXPECT_EQ(a->overlapSquared(*b), 0.0);
    }
}

TEST(Comparisons, RegisterAgainstItself) {
    const QuantumRegister reg = normalizedRandom(5, 3);
    EXPECT_EQ(reg.maxDeviation(reg), 0.0);
    EXPECT_EQ(reg.distance(reg), 0.0);
    EXPECT_NEAR(reg.overlapSquared(reg), 1.0, 1e-14);
}

// A global phase moves every amplitude but leaves the overlap at 1; the
// deviation of each amplitude is |1 - e^(i phi)| |a_i|.
TEST(Comparisons, GlobalPhase) {
    const QuantumRegister reg = normalizedRandom(4, 4);
    const double phi = 0.3;
    const Complex phase{std::cos(phi), std::sin(phi)};
    QuantumRegister turned(reg);
    double largest = 0.0;
    for (int i = 0; i < reg.size; ++i) {
        turned.amp[i] = multiply(phase, reg.amp[i]);
        largest = std::fmax(largest, std::hypot(reg.amp[i].re, reg.amp[i].im));
    }
    const double factor = 2.0 * std::sin(phi / 2);  // |1 - e^(i phi)|
    EXPECT_NEAR(reg.overlapSquared(turned), 1.0, 1e-14);
    EXPECT_NEAR(reg.maxDeviation(turned), factor * largest, 1e-14);
    EXPECT_NEAR(reg.distance(turned), factor, 1e-14);
}

// Values for two small hand-made states, and the same value whichever of
// the two registers the comparison is called on.
TEST(Comparisons, HandMadeStatesAndSymmetry) {
    QuantumRegister a(1), b(1);
    a.amp[0] = {0.6, 0};
    a.amp[1] = {0, 0.8};
    b.amp[0] = {0, 0.6};
    b.amp[1] = {0.8, 0};
    // a - b = (0.6, -0.6), (-0.8, 0.8); S = conj(a).b = 0.36i - 0.64i = -0.28i.
    for (const auto& [x, y] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        EXPECT_NEAR(x->maxDeviation(*y), 0.8 * std::sqrt(2.0), 1e-15);
        EXPECT_NEAR(x->distance(*y), std::sqrt(2.0), 1e-15);
        EXPECT_NEAR(x->overlapSquared(*y), 0.28 * 0.28, 1e-15);
    }
}

TEST(Comparisons, NotANumberNeverBecomesTheMaximum) {
    QuantumRegister a(2), b(2);
    a.amp[0] = {std::numeric_limits<double>::quiet_NaN(), 0};
    a.amp[2] = {0.25, 0};
    EXPECT_EQ(a.maxDeviation(b), 0.25);
    EXPECT_TRUE(std::isnan(a.distance(b)));
}

// ---- probability measures ---------------------------------------------------

TEST(InverseParticipation, BasisUniformAndZero) {
    EXPECT_EQ(QuantumRegister(3, 5).inverseParticipation(), 1.0);
    QuantumRegister uniform(4);
    for (int i = 0; i < uniform.size; ++i)
        uniform.amp[i] = {0.25, 0};  // p = 1/16 exactly
    EXPECT_EQ(uniform.inverseParticipation(), 16.0);
    QuantumRegister zero(3);
    zero.clear();
    EXPECT_EQ(zero.inverseParticipation(), std::numeric_limits<double>::infinity());
}

TEST(MeanPosition, BasisStatesAndNoNormalisation) {
    for (int k : {0, 1, 6, 7})
        EXPECT_EQ(QuantumRegister(3, k).meanPosition(), k);
    QuantumRegister reg(3);
    reg.clear();
    reg.amp[3] = {0, 2};  // p = 4 is not divided by the norm
    EXPECT_EQ(reg.meanPosition(), 12.0);
}

TEST(PositionSpread, BasisStateHasNoSpread) {
    for (int k : {0, 3, 7})
        EXPECT_EQ(QuantumRegister(3, k).positionSpread(), 0.0);
}

// p_0 = 0.9, p_7 = 0.1 on a ring of 8: the mean is 0.7 and index 7 sits at
// offset -1.7, not 6.3, which gives 0.73 rather than 4.41. The mirrored state
// checks the correction in the other direction.
TEST(PositionSpread, OffsetsWrapAroundTheRing) {
    const QuantumRegister low = withProbabilities(3, {{0, 0.9}, {7, 0.1}});
    EXPECT_NEAR(low.meanPosition(), 0.7, 1e-14);
    EXPECT_NEAR(low.positionSpread(), 0.73, 1e-14);
    const QuantumRegister high = withProbabilities(3, {{7, 0.9}, {0, 0.1}});
    EXPECT_NEAR(high.meanPosition(), 6.3, 1e-14);
    EXPECT_NEAR(high.positionSpread(), 0.73, 1e-14);
}

TEST(ZeroRegister, MomentsAndCountsAreZero) {
    QuantumRegister zero(4);
    zero.clear();
    EXPECT_EQ(zero.meanPosition(), 0.0);
    EXPECT_EQ(zero.positionSpread(), 0.0);
    EXPECT_EQ(zero.countAbove(0), 0);
}

TEST(CountAbove, ZeroLevelCountsNonzeroAmplitudes) {
    QuantumRegister reg = test::randomRegister(4, 5);
    for (int i : {1, 4, 5, 11})
        reg.amp[i] = {0, 0};
    reg.amp[7] = {0, -1e-200};  // p underflows to 0: not counted
    reg.amp[9] = {1e-160, 0};   // p = 1e-320, subnormal but positive
    EXPECT_EQ(reg.countAbove(0), 16 - 5);
}

TEST(CountAbove, BasisStateAtLevelOne) {
    EXPECT_EQ(QuantumRegister(0).countAbove(1), 0);  // p = 1 equals 1*1/1
    for (int n : {1, 2, 5})
        EXPECT_EQ(QuantumRegister(n, (1 << n) - 1).countAbove(1), 1) << n;
}

// The threshold is level*level/size and equality does not count: the uniform
// state of 4 amplitudes has p = 0.25 exactly.
TEST(CountAbove, ThresholdIsLevelSquaredOverSize) {
    QuantumRegister uniform(2);
    for (int i = 0; i < 4; ++i)
        uniform.amp[i] = {0, 0.5};
    EXPECT_EQ(uniform.countAbove(1.0), 0);
    EXPECT_EQ(uniform.countAbove(0.999), 4);
    EXPECT_EQ(uniform.countAbove(-0.999), 4);
    EXPECT_EQ(uniform.countAbove(2.0), 0);
}

// ---- wave packets -------------------------------------------------------------

QuantumRegister packet(int n, double center, double momentum, double width) {
    QuantumRegister reg(n);
    reg.clear();
    reg.addWavePacket(center, momentum, width);
    return reg;
}

double probabilitySum(const QuantumRegister& reg) {
    double sum = 0.0;
    for (int i = 0; i < reg.size; ++i)
        sum += reg.amp[i].re * reg.amp[i].re + reg.amp[i].im * reg.amp[i].im;
    return sum;
}

// Centred at 0 without momentum: real positive amplitudes, symmetric around
// the ring (index N-1 lies at offset -1), and norm 1 for 1 << width << N^2.
TEST(WavePacket, CentredPacketIsRealSymmetricAndNormalised) {
    const QuantumRegister reg = packet(6, 0, 0, 4);
    const int n = reg.size;
    for (int i = 0; i < n; ++i) {
        EXPECT_GT(reg.amp[i].re, 0.0) << i;
        EXPECT_EQ(reg.amp[i].im, 0.0) << i;
    }
    for (int i = 1; i < n; ++i) {
        EXPECT_EQ(std::memcmp(&reg.amp[n - i], &reg.amp[i], sizeof(Complex)), 0) << i;
    }
    EXPECT_NEAR(probabilitySum(reg), 1.0, 2e-15);
    EXPECT_EQ(reg.amp[0].re, 1.0 / std::sqrt(std::sqrt(4 * 6.283185307179586)));
}

// The envelope follows the ring offset from the centre: at centre 60 of 64,
// index 2 (offset 6 after wrapping) and index 54 (offset -6) carry the same
// amplitude.
TEST(WavePacket, EnvelopeWrapsAroundTheRing) {
    const QuantumRegister reg = packet(6, 60, 0, 4);
    EXPECT_EQ(reg.amp[2].re, reg.amp[54].re);
    EXPECT_GT(reg.amp[2].re, 0.0);
    EXPECT_EQ(reg.amp[63].re, reg.amp[57].re);
}

// Mean and variance of the probability profile are centre and width, and the
// momentum sets the phase -momentum * i of every amplitude without changing
// the profile.
TEST(WavePacket, MomentsAndPhase) {
    const double center = 20, width = 4, momentum = 0.7;
    const QuantumRegister still = packet(6, center, 0, width);
    const QuantumRegister moving = packet(6, center, momentum, width);
    EXPECT_NEAR(moving.meanPosition(), center, 1e-12);
    EXPECT_NEAR(moving.positionSpread(), width, 1e-12);
    for (int i = 0; i < moving.size; ++i) {
        const Complex a = moving.amp[i];
        EXPECT_NEAR(a.re, still.amp[i].re * std::cos(momentum * i), 1e-15) << i;
        EXPECT_NEAR(a.im, -still.amp[i].re * std::sin(momentum * i), 1e-15) << i;
    }
}

TEST(WavePacket, SecondPacketIsAddedNotReplaced) {
    QuantumRegister twice = packet(5, 7, 0.4, 3);
    twice.addWavePacket(7, 0.4, 3);
    const QuantumRegister once = packet(5, 7, 0.4, 3);
    for (int i = 0; i < once.size; ++i) {
        EXPECT_EQ(twice.amp[i].re, 2 * once.amp[i].re) << i;
        EXPECT_EQ(twice.amp[i].im, 2 * once.amp[i].im) << i;
    }
    QuantumRegister onBasis(5, 3);
    onBasis.addWavePacket(7, 0.4, 3);
    EXPECT_EQ(onBasis.amp[3].re, 1.0 + once.amp[3].re);
}

}  // namespace
}  // namespace qreg
