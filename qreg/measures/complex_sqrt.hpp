// Principal square root of a complex number.
#pragma once

#include "qreg/core/complex.hpp"

namespace qreg {

/// The principal square root of z: the real part is never negative and the
/// imaginary part has the sign of z.im. On the negative real axis the result
/// is (0, +sqrt(|z.re|)) whatever the sign of the zero imaginary part, so
/// (-4, -0) gives (0, 2).
Complex complexSqrt(Complex z);

}  // namespace qreg
