// The process-wide table of controlled-rotation phase factors.
#pragma once

#include "qreg/core/complex.hpp"

namespace qreg {

/// Number of entries of phaseTable: entry k = exp(i*pi/2^k) for k = 0..23,
/// entries 24..32 zero.
constexpr int phaseTableEntries = 33;

/// 0 until the first register allocation of the process, 1 afterwards.
extern int phaseTableReady;

/// Points to the 33 entries once built; null before the first allocation.
/// Built once, never changed or released.
extern Complex* phaseTable;

/// Fills phaseTable. Called by QuantumRegister::allocate on first use.
void buildPhaseTable();

}  // namespace qreg
