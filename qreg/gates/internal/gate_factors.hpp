// The numbers the general gates derive from their arguments, shared by the
// register's members (qreg/gates/general_gates.cpp) and the circuit executor
// (qreg/circuit/circuit_executor.cpp), so that a recorded gate multiplies by
// the very doubles of the member it records.
#pragma once

#include <cmath>

#include "qreg/core/complex.hpp"
#include "qreg/kernels/arithmetic.hpp"

namespace qreg::detail {

/// cos(theta/2) and sin(theta/2), the coefficients of exp(-i theta P / 2).
struct HalfAngle {
    double c;
    double s;
};

inline HalfAngle halfAngle(double theta) {
    const double half = 0.5 * theta;
    return HalfAngle{std::cos(half), std::sin(half)};
}

/// The factor of T on bit q set: exp(i pi/4) as (s, s) with s the double
/// nearest 1/sqrt 2 (phaseTable[2]); its conjugate for the inverse.
inline Complex tGateFactor(int inverse) {
    const Complex t{hadamardScale, hadamardScale};
    return inverse != 0 ? conj(t) : t;
}

}  // namespace qreg::detail
