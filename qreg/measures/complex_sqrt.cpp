#include "qreg/measures/complex_sqrt.hpp"

#include <cmath>

namespace qreg {

Complex complexSqrt(Complex z) {
    // On the real axis (a negative zero compares equal to zero) the root is
    // either purely real or purely imaginary.
    if (z.im == 0.0) {
        if (z.re < 0.0) return Complex{0.0, std::sqrt(-z.re)};
        return Complex{std::sqrt(z.re), 0.0};
    }
    const double r = std::sqrt(z.re * z.re + z.im * z.im);
    // For z.re < 0, z.re + r would cancel; |z.im| / sqrt(2 (r - z.re)) is the
    // same value without the loss of digits.
    const double x =
        z.re >= 0.0 ? std::sqrt((z.re + r) * 0.5) : std::fabs(z.im) / std::sqrt(2.0 * (r - z.re));
    return Complex{x, z.im / (2.0 * x)};
}

}  // namespace qreg
