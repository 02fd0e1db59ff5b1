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
//
// Threads. Each enumerator has a range form (...In) that visits only the
// items first .. last-1 of its numbering (the subsets, the masked indices,
// the pairs, each numbered in ascending order), cutting a run where the range
// cuts it: the loop policy of parallel.hpp hands each thread one such range.
// A threaded kernel is written as
//   QREG_KERNEL_VARIANTS void fooVariants(amp, qubits, ..., first, last) {
//       forEachMaskedRunIn(qubits, mask, first, last, [&](start, length) {...});
//   }
//   void foo(amp, qubits, ...) {
//       forEachChunk(maskedCount(qubits, mask), 1, sizeOf(qubits),
//                    [&](first, last) { fooVariants(amp, qubits, ..., first, last); });
//   }
// (the parallel region must stay outside the variant function: its outlined
// body would be built for the baseline instruction set only).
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

/// Calls visit(subset) for the subsets of `bits` numbered first .. last-1 in
/// the ascending order of forEachSubset: bits 0b1010, first 1, last 3 gives
/// 0b0010, 0b1000.
template <typename Visit>
QREG_ALWAYS_INLINE void forEachSubsetIn(std::uint64_t bits, std::uint64_t first, std::uint64_t last,
                                        Visit&& visit) {
    std::uint64_t subset = depositBits(first, bits);
    for (std::uint64_t k = first; k < last; ++k) {
        visit(subset);
        subset = (subset - bits) & bits;
    }
}

/// Number of indices below 2^qubits that have every bit of mask set (the
/// mask within the qubits): maskedCount(4, 0b0110) = 4.
constexpr std::uint64_t maskedCount(int qubits, std::uint64_t mask) {
    int bits = 0;
    for (std::uint64_t rest = mask; rest != 0; rest &= rest - 1)
        ++bits;
    return sizeOf(qubits - bits);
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

/// The runs of forEachMaskedRun restricted to the masked indices numbered
/// first .. last-1 (in ascending order, 0 .. maskedCount - 1), a run cut
/// where the range cuts it. Qubits 4, mask 0b0110, first 1, last 3 gives
/// (7, 1) and (14, 1): the masked indices 7 and 14.
template <typename VisitRun>
QREG_ALWAYS_INLINE void forEachMaskedRunIn(int qubits, std::uint64_t mask, std::uint64_t first,
                                           std::uint64_t last, VisitRun&& visitRun) {
    if (first >= last) return;
    const int lengthBits = mask == 0 ? qubits : lowestBit(mask);
    const std::uint64_t length = sizeOf(lengthBits);
    // The free bits: those above the run that are not in the mask.
    const std::uint64_t freeBits = lowBits(qubits) & ~(length - 1) & ~mask;
    std::uint64_t free = depositBits(first >> lengthBits, freeBits);
    std::uint64_t remaining = last - first;
    const std::uint64_t offset = first & (length - 1);
    if (offset != 0) {
        // The tail of the run the range starts in.
        const std::uint64_t part = length - offset < remaining ? length - offset : remaining;
        visitRun((free | mask) + offset, part);
        remaining -= part;
        free = (free - freeBits) & freeBits;
    }
    // Every whole run, then the head of the run the range ends in.
    for (; remaining >= length; remaining -= length) {
        visitRun(free | mask, length);
        free = (free - freeBits) & freeBits;
    }
    if (remaining != 0) visitRun(free | mask, remaining);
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

/// The pair runs of forEachPairRun restricted to the pairs numbered first ..
/// last-1 (in ascending order of their lower index, 0 .. 2^(qubits-1) - 1),
/// a run cut where the range cuts it: visitPairs(start, length) with
/// length <= 2^q, the partners of start .. start + length - 1 lying 2^q places
/// further. Qubits 3, q = 1, first 1, last 3 gives (1, 1) and (4, 1): the
/// pairs (1, 3) and (4, 6).
template <typename VisitPairs>
QREG_ALWAYS_INLINE void forEachPairRunIn(int qubits, int q, std::uint64_t first, std::uint64_t last,
                                         VisitPairs&& visitPairs) {
    (void)qubits;
    const std::uint64_t half = sizeOf(q);
    // Pair p has the lower index ((p >> q) << (q + 1)) + (p mod 2^q).
    std::uint64_t p = first;
    while (p < last) {
        const std::uint64_t offset = p & (half - 1);
        const std::uint64_t inRun = half - offset;
        const std::uint64_t length = last - p < inRun ? last - p : inRun;
        visitPairs(((p >> q) << (q + 1)) + offset, length);
        p += length;
    }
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
