// Complex amplitude type shared by every subsystem.
#pragma once

namespace qreg {

/// A complex number as two doubles, real part first. Arrays of Complex are
/// contiguous, 16 bytes per element, so on a little-endian machine an array
/// is byte for byte the image of a raw state file.
///
/// Products are always formed as (x + iy)(u + iv) = (xu - yv) + i(xv + yu)
/// with both parts computed from the old values before either is stored; the
/// helpers below keep that order so that every build gives the same bits.
struct Complex {
    double re = 0.0;
    double im = 0.0;
};

static_assert(sizeof(Complex) == 16, "Complex must be two packed doubles");

/// (a.re*b.re - a.im*b.im) + i(a.re*b.im + a.im*b.re), evaluated left to right.
inline Complex multiply(Complex a, Complex b) {
    return Complex{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

inline Complex conj(Complex a) {
    return Complex{a.re, -a.im};
}

}  // namespace qreg
