// How QuantumRegister::run applies a circuit's operations: the executor that
// groups consecutive gates into cache blocks (circuit_executor.cpp) and the
// one-by-one application of a single record through the register member it
// names (circuit.cpp), which the executor uses for everything it does not
// block.
#pragma once

#include <vector>

#include "qreg/circuit/circuit.hpp"
#include "qreg/core/quantum_register.hpp"

namespace qreg::detail {

/// The operation through the register member it records, with its recorded
/// arguments, when its condition holds on `bits` (a measurement writes its
/// bit there).
void applyRecorded(QuantumRegister& reg, const CircuitOperation& operation, std::vector<int>& bits);

/// Every operation in order, bit for bit as applyRecorded on each would give
/// them: the unconditional gates the executor knows run block by block
/// (qreg/kernels/blocked_circuit.hpp), everything else through applyRecorded,
/// after the gates before it.
void runOperations(QuantumRegister& reg, const std::vector<CircuitOperation>& operations,
                   std::vector<int>& bits);

}  // namespace qreg::detail
