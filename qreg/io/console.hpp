// Console output and input of single complex numbers.
//
// The listing of a whole register is the member QuantumRegister::print.
#pragma once

#include "qreg/core/complex.hpp"

namespace qreg {

/// Prints z on standard output as one line "%24.15lf + i * %24.15lf\n".
void printComplex(Complex z);

/// Prompts "Realteil:      " and "Imaginaerteil: " on standard output and reads
/// one number for each part with "%lf" from standard input. A part whose number
/// cannot be read (bad input, end of input) stays 0, and unread input remains
/// in the stream.
Complex readComplex();

}  // namespace qreg
