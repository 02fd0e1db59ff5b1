// The plain text state file reader and writer, one printf or fscanf call per
// number: the reference that the block formatter and parser are checked and
// timed against.
#pragma once

#include <string>

#include "qreg/core/quantum_register.hpp"

namespace qreg::reference {

/// Header "%d %d\n", then "%25.17le %25.17le\n" per amplitude, through fprintf.
void writeText(const QuantumRegister& reg, const std::string& path);

/// fscanf "%lf" per number; the header numbers get 0.1 added and are
/// truncated. Throws std::runtime_error naming the index of the first number
/// that could not be read.
void readText(QuantumRegister& reg, const std::string& path);

}  // namespace qreg::reference
