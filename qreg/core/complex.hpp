// Complex amplitude type shared by every subsystem.
#pragma once

#include <complex>
#include <type_traits>

namespace qreg {

/// A complex number as two doubles, real part first. Arrays of Complex are
/// contiguous, 16 bytes per element, so on a little-endian machine an array
/// is byte for byte the image of a raw state file.
///
/// Products are always formed as (x + iy)(u + iv) = (xu - yv) + i(xv + yu)
/// with both parts computed from the old values before either is stored; the
/// helpers below keep that order so that every build gives the same bits.
///
/// Complex stays an aggregate (Complex{re, im}, Complex{} for zero) and
/// converts to std::complex<double> implicitly; toComplex goes back. Both
/// directions copy the two doubles unchanged, signs of zero and NaN payloads
/// included.
struct Complex {
    double re = 0.0;
    double im = 0.0;

    constexpr operator std::complex<double>() const { return {re, im}; }
};

static_assert(sizeof(Complex) == 16, "Complex must be two packed doubles");
static_assert(std::is_aggregate_v<Complex> && std::is_trivially_copyable_v<Complex> &&
                  std::is_standard_layout_v<Complex>,
              "Complex must stay a plain pair of doubles");

/// The Complex with the real and imaginary parts of z.
constexpr Complex toComplex(std::complex<double> z) {
    return Complex{z.real(), z.imag()};
}

/// (a.re*b.re - a.im*b.im) + i(a.re*b.im + a.im*b.re), evaluated left to right.
inline Complex multiply(Complex a, Complex b) {
    return Complex{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

inline Complex conj(Complex a) {
    return Complex{a.re, -a.im};
}

}  // namespace qreg
