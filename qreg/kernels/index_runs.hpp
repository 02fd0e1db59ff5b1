// Enumerators of the index sets of the gates, as runs of consecutive indices.
//
// The gates change only the indices that have a set of bits (a mask) set. Such
// indices come in runs of 2^(lowest mask bit) consecutive indices, so a kernel
// that walks the runs touches only the memory it changes and gets contiguous
// inner loops that the compiler vectorises. The runs are visited in ascending
// order.
#pragma once

#include <cstdint>

namespace qreg::detail {

/// Number of trailing zero bits of a nonzero value.
inline int lowestBit(std::uint64_t value) {
    return __builtin_ctzll(value);
}

// Worked example: qubits 4, mask 0b0110 gives the runs (6, 2) and (14, 2):
// the indices 6, 7, 14, 15, all with bits 1 and 2 set.

/// Calls visitRun(start, length) for every run of consecutive indices below
/// 2^qubits that have all bits of `mask` set, in ascending order; length is
/// 2^(lowest bit of mask), or 2^qubits for an empty mask. The mask lies
/// within the qubits.
template <typename VisitRun>
void forEachMaskedRun(int qubits, std::uint64_t mask, VisitRun&& visitRun) {
    const std::uint64_t size = std::uint64_t{1} << qubits;
    if (mask == 0) {
        visitRun(std::uint64_t{0}, size);
        return;
    }
    const int low = lowestBit(mask);
    const std::uint64_t length = std::uint64_t{1} << low;
    // The free bits: those above `low` that are not in the mask. Their subsets
    // are enumerated in ascending order by free = (free - freeBits) & freeBits.
    const std::uint64_t freeBits = (size - 1) & ~(length - 1) & ~mask;
    std::uint64_t free = 0;
    do {
        visitRun(free | mask, length);
        free = (free - freeBits) & freeBits;
    } while (free != 0);
}

/// Calls visitPairs(start, length) for every run of the pairs of qubit q,
/// 0 <= q < qubits: the indices start .. start + length - 1 have bit q clear
/// and their partners are length = 2^q places further. Runs ascend. The pair
/// gates (Hadamard, their noisy variants) need only this enumeration.
template <typename VisitPairs>
void forEachPairRun(int qubits, int q, VisitPairs&& visitPairs) {
    const std::uint64_t size = std::uint64_t{1} << qubits;
    const std::uint64_t half = std::uint64_t{1} << q;
    for (std::uint64_t start = 0; start < size; start += 2 * half)
        visitPairs(start, half);
}

}  // namespace qreg::detail
