// Enumerators of the index sets of the kernels: the subsets of a set of bits,
// the runs of consecutive indices that have a mask set, the pair runs of a
// qubit (with or without control bits), the set bits of a mask from the
// highest down.
//
// The gates change only the indices that have a set of bits (a mask) set.
// Such indices come in runs of 2^(lowest mask bit) consecutive indices, so a
// kernel that walks the runs touches only the memory it changes and gets
// contiguous inner loops that the compiler vectorises. Every enumerator
// visits in ascending order.
#pragma once

#include <cstdint>

#include "qreg/kernels/arithmetic.hpp"
#include "qreg/kernels/bits.hpp"

namespace qreg::detail {

/// Calls visit(subset) for every subset of `bits`, in ascending order, the
/// empty one first: bits 0b1010 gives 0b0000, 0b0010, 0b1000, 0b1010. The
/// step subset -> (subset - bits) & bits adds one in the positions of `bits`
/// (borrowing through the positions outside it).
template <typename Visit>
QREG_ALWAYS_INLINE void forEachSubset(std::uint64_t bits, Visit&& visit) {
    std::uint64_t subset = 0;
    do {
        visit(subset);
        subset = (subset - bits) & bits;
    } while (subset != 0);
}

/// Calls visitRun(start, length) for every run of consecutive indices below
/// 2^qubits that have all bits of `mask` set, in ascending order; length is
/// 2^(lowest bit of mask), or 2^qubits for an empty mask. The mask lies
/// within the qubits. Qubits 4, mask 0b0110 gives the runs (6, 2) and
/// (14, 2): the indices 6, 7, 14, 15, all with bits 1 and 2 set.
template <typename VisitRun>
QREG_ALWAYS_INLINE void forEachMaskedRun(int qubits, std::uint64_t mask, VisitRun&& visitRun) {
    if (mask == 0) {
        visitRun(std::uint64_t{0}, sizeOf(qubits));
        return;
    }
    const std::uint64_t length = sizeOf(lowestBit(mask));
    // The free bits: those above the run that are not in the mask.
    const std::uint64_t freeBits = lowBits(qubits) & ~(length - 1) & ~mask;
    forEachSubset(freeBits, [&](std::uint64_t free) { visitRun(free | mask, length); });
}

/// Calls visitPairs(start, length) for every run of the pairs of qubit q,
/// 0 <= q < qubits: the indices start .. start + length - 1 have bit q clear
/// and their partners are length = 2^q places further. Qubits 3, q = 1 gives
/// (0, 2) and (4, 2): the pairs (0, 2), (1, 3), (4, 6), (5, 7).
template <typename VisitPairs>
QREG_ALWAYS_INLINE void forEachPairRun(int qubits, int q, VisitPairs&& visitPairs) {
    const std::uint64_t size = sizeOf(qubits);
    const std::uint64_t half = sizeOf(q);
    for (std::uint64_t start = 0; start < size; start += 2 * half)
        visitPairs(start, half);
}

/// Calls visitPairs(start, length) for every run of the pairs of qubit q
/// whose indices have every bit of `controls` set, in ascending order: the
/// indices start .. start + length - 1 have bit q clear and every control bit
/// set, and their partners (bit q set) are 2^q places further. length is
/// 2^min(q, lowest control bit). pre: 0 <= q < qubits, controls < 2^qubits
/// without bit q. Without controls these are the runs of forEachPairRun.
/// Qubits 3, q = 0, controls 0b100 gives (4, 1) and (6, 1): the pairs (4, 5)
/// and (6, 7); qubits 3, q = 2, controls 0b010 gives (2, 2): the pairs
/// (2, 6) and (3, 7).
template <typename VisitPairs>
QREG_ALWAYS_INLINE void forEachControlledPairRun(int qubits, std::uint64_t controls, int q,
                                                 VisitPairs&& visitPairs) {
    const std::uint64_t targetBit = bitOf(q);
    const std::uint64_t lowestControl = controls & (~controls + 1);
    const std::uint64_t length =
        (controls != 0 && lowestControl < targetBit) ? lowestControl : targetBit;
    // The free bits: those above the run that are neither the target nor a control.
    const std::uint64_t freeBits = lowBits(qubits) & ~(length - 1) & ~controls & ~targetBit;
    forEachSubset(freeBits, [&](std::uint64_t free) { visitPairs(free | controls, length); });
}

/// Calls apply(k) for every set bit k of mask, the highest first:
/// mask 0b1011 gives 3, 1, 0. The Fourier stages take a qubit's rotation
/// partners in this order.
template <typename Apply>
QREG_ALWAYS_INLINE void forEachSetBitDescending(std::uint64_t mask, Apply&& apply) {
    while (mask != 0) {
        const int top = highestBit(mask);
        mask ^= bitOf(top);
        apply(top);
    }
}

}  // namespace qreg::detail
