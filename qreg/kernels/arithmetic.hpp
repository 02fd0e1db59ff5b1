// The arithmetic of every kernel, written once: the complex product, the
// Hadamard butterfly, the mixing matrices of the noisy and coupling gates, the
// vector type of four lanes and the always-inline marker.
//
// The arithmetic-order rule, kept by every kernel, every instruction-set
// variant (dispatch.hpp) and every vector width:
//   - a complex product is (x + iy)(u + iv) = (xu - yv) + i(xv + yu), both
//     parts formed from the old values, the operands in that order;
//   - nothing is fused: no multiply-add contraction (-ffp-contract=off), no
//     fast-math, no reassociation, no fused instruction in the instruction
//     set (cmake/QregCompileOptions.cmake);
//   - a sum over many indices runs in ascending index order.
//
// The shape of the products. Every part below is written as a sum of
// products, a difference as the sum with the negated coefficient:
// xu - yv as xu + y(-v). That is the same IEEE result (negation is exact,
// and a - b is a + (-b) by definition), but every lane of a vector then does
// the same operation. GCC 12's vectoriser fuses a product into a pair of
// lanes that subtract and add (vfmaddsub) wherever the instruction set has
// such an instruction, -ffp-contract=off notwithstanding; the build takes
// those instructions away, but an AVX-512 variant brings them back
// (dispatch.hpp), and there the shape is what leaves nothing to fuse.
//
// Under this rule an elementwise kernel may visit its indices in any order
// and at any vector width without changing a bit: each lane is one IEEE
// operation on the same operands. The plain loops under tests/*/reference
// follow the same formulas and are compared with the kernels by memcmp.
//
// The helpers are templates over the part type T: double for one amplitude,
// Lanes for four amplitudes held as a vector of real and one of imaginary
// parts. Both give the same bits lane by lane.
#pragma once

#include "qreg/core/complex.hpp"
#include "qreg/kernels/dispatch.hpp"

namespace qreg::detail {

/// 0.7071067811865476, the double nearest to 1/sqrt 2: the Hadamard gate
/// multiplies the sum and the difference of a pair by it.
constexpr double hadamardScale = 0.7071067811865476;

/// Four doubles as one vector of the compiler (GCC and Clang vector
/// extensions): elementwise IEEE operations, so the bits do not depend on
/// whether the compiler emits two SSE2, one AVX or two NEON instructions.
typedef double Lanes __attribute__((vector_size(32)));

/// (re + i im) * f, the product of the rule: re f.re - im f.im, re f.im + im f.re
/// (the product of qreg::multiply).
template <typename T>
QREG_ALWAYS_INLINE void multiplyParts(T& re, T& im, Complex f) {
    const T x = re;
    const T y = im;
    const double minusIm = -f.im;
    re = x * f.re + y * minusIm;
    im = x * f.im + y * f.re;
}

/// a = a * f in place.
QREG_ALWAYS_INLINE void multiplyInPlace(Complex& a, Complex f) {
    multiplyParts(a.re, a.im, f);
}

/// The two halves of the Hadamard butterfly on one part:
/// sum = (x0 + x1) s and difference = (x0 - x1) s.
template <typename T>
QREG_ALWAYS_INLINE void butterflyHalves(const T& x0, const T& x1, T& sum, T& difference) {
    const T a = x0;
    const T b = x1;
    sum = (a + b) * hadamardScale;
    difference = (a - b) * hadamardScale;
}

/// The sum half alone, for a caller that never reads the difference.
QREG_ALWAYS_INLINE double butterflySum(double x0, double x1) {
    double sum;
    double difference;
    butterflyHalves(x0, x1, sum, difference);
    return sum;
}

/// The Hadamard butterfly on the pair (a0, a1) given by parts:
/// a0 = (a0 + a1) s, a1 = (a0 - a1) s, real and imaginary parts apart.
template <typename T>
QREG_ALWAYS_INLINE void butterflyParts(T& re0, T& im0, T& re1, T& im1) {
    butterflyHalves(re0, re1, re0, re1);
    butterflyHalves(im0, im1, im0, im1);
}

/// butterflyParts on two amplitudes.
QREG_ALWAYS_INLINE void butterfly(Complex& a0, Complex& a1) {
    butterflyParts(a0.re, a0.im, a1.re, a1.im);
}

/// The mixing matrix [d, o - iu; o + iu, -d] on the pair (x0, x1), each part
/// formed left to right as written:
///   x0 = (o x1.re + u x1.im + d x0.re) + i(o x1.im - u x1.re + d x0.im)
///   x1 = (o x0.re - u x0.im - d x1.re) + i(o x0.im + u x0.re - d x1.im)
/// The noisy Hadamard gate has (o, d) = (A, B), the noisy controlled NOT
/// (o, d) = (c, u2); both with u = u1 (noise/noisy_gates.hpp).
QREG_ALWAYS_INLINE void mixPair(Complex& x0, Complex& x1, double o, double d, double u) {
    const Complex a = x0;
    const Complex b = x1;
    const double minusU = -u;
    const double minusD = -d;
    x0.re = o * b.re + u * b.im + d * a.re;
    x0.im = o * b.im + minusU * b.re + d * a.im;
    x1.re = o * a.re + minusU * a.im + minusD * b.re;
    x1.im = o * a.im + u * a.re + minusD * b.im;
}

/// exp(i theta X X) on one pair for c = cos theta, s = sin theta:
/// p = c p + i s q and q = c q + i s p, that is
/// p = (c p.re - s q.im) + i(c p.im + s q.re), and q alike.
QREG_ALWAYS_INLINE void xxPair(Complex& p, Complex& q, double c, double s) {
    const Complex a = p;
    const Complex b = q;
    const double minusS = -s;
    p.re = c * a.re + minusS * b.im;
    p.im = c * a.im + s * b.re;
    q.re = c * b.re + minusS * a.im;
    q.im = c * b.im + s * a.re;
}

// ---- the pairs of the general one-qubit gates ---------------------------
// (x0, x1) is the pair (bit q clear, bit q set), read before either is
// written. The Pauli and S gates only move parts and flip signs (exact: no
// product by 0 or +-1 that would change a sign of zero or a NaN); the
// rotations and the general matrix multiply as written.

/// Pauli Y, [0, -i; i, 0]: x0 = (x1.im, -x1.re), x1 = (-x0.im, x0.re).
QREG_ALWAYS_INLINE void pauliYPair(Complex& x0, Complex& x1) {
    const Complex a = x0;
    const Complex b = x1;
    x0.re = b.im;
    x0.im = -b.re;
    x1.re = -a.im;
    x1.im = a.re;
}

/// exp(-i theta X / 2) = [c, -i s; -i s, c] for c = cos(theta/2), s = sin(theta/2):
///   x0 = (c x0.re + s x1.im) + i(c x0.im - s x1.re)
///   x1 = (c x1.re + s x0.im) + i(c x1.im - s x0.re)
QREG_ALWAYS_INLINE void rotateXPair(Complex& x0, Complex& x1, double c, double s) {
    const Complex a = x0;
    const Complex b = x1;
    const double minusS = -s;
    x0.re = c * a.re + s * b.im;
    x0.im = c * a.im + minusS * b.re;
    x1.re = c * b.re + s * a.im;
    x1.im = c * b.im + minusS * a.re;
}

/// exp(-i theta Y / 2) = [c, -s; s, c] for c = cos(theta/2), s = sin(theta/2),
/// each part apart: x0 = c x0 - s x1, x1 = s x0 + c x1.
QREG_ALWAYS_INLINE void rotateYPair(Complex& x0, Complex& x1, double c, double s) {
    const Complex a = x0;
    const Complex b = x1;
    const double minusS = -s;
    x0.re = c * a.re + minusS * b.re;
    x0.im = c * a.im + minusS * b.im;
    x1.re = s * a.re + c * b.re;
    x1.im = s * a.im + c * b.im;
}

/// The row-major matrix [m0, m1; m2, m3]: x0 = x0 m0 + x1 m1, x1 = x0 m2 + x1 m3,
/// each product the one of multiplyParts (amplitude first), the product with
/// the old x0 added first:
///   x0.re = (x0.re m0.re - x0.im m0.im) + (x1.re m1.re - x1.im m1.im)
///   x0.im = (x0.re m0.im + x0.im m0.re) + (x1.re m1.im + x1.im m1.re)
/// and x1 alike with m2, m3.
QREG_ALWAYS_INLINE void matrixPair(Complex& x0, Complex& x1, Complex m0, Complex m1, Complex m2,
                                   Complex m3) {
    const Complex a = x0;
    const Complex b = x1;
    const double minusIm0 = -m0.im;
    const double minusIm1 = -m1.im;
    const double minusIm2 = -m2.im;
    const double minusIm3 = -m3.im;
    x0.re = (a.re * m0.re + a.im * minusIm0) + (b.re * m1.re + b.im * minusIm1);
    x0.im = (a.re * m0.im + a.im * m0.re) + (b.re * m1.im + b.im * m1.re);
    x1.re = (a.re * m2.re + a.im * minusIm2) + (b.re * m3.re + b.im * minusIm3);
    x1.im = (a.re * m2.im + a.im * m2.re) + (b.re * m3.im + b.im * m3.re);
}

}  // namespace qreg::detail
