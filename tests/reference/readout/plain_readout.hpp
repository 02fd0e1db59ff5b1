// The literal read-out rules of the measurement members
// (qreg/readout/measurement.cpp), kept as the oracle of their draws: every
// sum a plain loop over all indices with a bit test, in blocks of 4096
// indices added in order, every outcome found by a linear scan, every draw r = randomStep() /
// 2147483647 from the process-wide random source. The arguments must be valid and the state
// drawable (the members refuse the others before they draw).
#pragma once

#include <vector>

#include "qreg/core/complex.hpp"

namespace qreg::reference {

/// One draw r; outcome 1 when r < p1 / (p0 + p1), the two sums in blocks
/// of 4096 indices, each block summed from 0 and the block sums added in
/// order; the other half set to zero, the kept half multiplied by
/// 1 / sqrt(p_outcome).
int measureQubit(Complex* amp, int qubits, int q);

/// One draw r; the first i whose blocked cumulative sum (below) exceeds
/// r * total; that amplitude multiplied by 1 / sqrt(p_i), every other one set
/// to zero.
int measureAll(Complex* amp, int qubits);

/// The cumulative sums of p_i in the blocked order of sampling: in each
/// block of 4096 indices the running sum from 0, plus the sum of the blocks
/// before it (the block sums added in ascending order). For at most 4096
/// amplitudes they are the running sums of measureAll.
std::vector<double> blockedCumulativeSums(const Complex* amp, int qubits);

/// `shots` outcomes, each the first index whose blocked cumulative sum
/// exceeds r * total (a linear scan per shot), the state left as it is.
std::vector<int> sampleOutcomes(const Complex* amp, int qubits, int shots);

}  // namespace qreg::reference
