// Bit helpers of the kernels. Indices and masks are 64-bit unsigned and every
// shift starts from std::uint64_t{1}, so that no shift of a 23-qubit index
// overflows an int. Each helper carries a worked example.
#pragma once

#include <cstdint>

namespace qreg::detail {

/// 2^bits, the number of indices of `bits` qubits: sizeOf(3) = 8.
constexpr std::uint64_t sizeOf(int bits) {
    return std::uint64_t{1} << bits;
}

/// The bit of qubit q as a mask: bitOf(3) = 0b1000 = 8.
constexpr std::uint64_t bitOf(int q) {
    return std::uint64_t{1} << q;
}

/// The lowest `count` bits set, none for count <= 0:
/// lowBits(3) = 0b111 = 7, lowBits(0) = 0.
constexpr std::uint64_t lowBits(int count) {
    return count <= 0 ? 0 : (std::uint64_t{1} << count) - 1;
}

/// Position of the lowest set bit of a nonzero value: lowestBit(0b10100) = 2.
inline int lowestBit(std::uint64_t value) {
    return __builtin_ctzll(value);
}

/// Position of the highest set bit of a nonzero value: highestBit(0b10100) = 4.
inline int highestBit(std::uint64_t value) {
    return 63 - __builtin_clzll(value);
}

/// Number of set bits: countBits(0b10110) = 3.
inline int countBits(std::uint64_t value) {
    return __builtin_popcountll(value);
}

/// The lowest `count` bits of value in reverse order, the others dropped:
/// reverseBits(0b0011, 4) = 0b1100, reverseBits(0b110, 3) = 0b011.
inline std::uint64_t reverseBits(std::uint64_t value, int count) {
    std::uint64_t reversed = 0;
    for (int k = 0; k < count; ++k) {
        reversed = (reversed << 1) | (value & 1);
        value >>= 1;
    }
    return reversed;
}

/// table[i] = reverseBits(i, bits) for every i < 2^bits (0 <= bits <= 32),
/// each entry from the one of i / 2: for bits = 3 the table is
/// 0, 4, 2, 6, 1, 5, 3, 7.
inline void fillBitReversalTable(std::uint32_t* table, int bits) {
    const std::uint64_t count = sizeOf(bits);
    table[0] = 0;
    for (std::uint64_t i = 1; i < count; ++i) {
        table[i] = static_cast<std::uint32_t>((table[i >> 1] >> 1) | ((i & 1) << (bits - 1)));
    }
}

/// Position of qubit q among the set bits of mask, q being one of them:
/// localBit(0b101100, 5) = 2 (bit 5 is the third set bit).
inline int localBit(std::uint64_t mask, int q) {
    return countBits(mask & lowBits(q));
}

/// The bits of value that lie in mask, packed down to their positions among
/// the set bits of mask: compressBits(0b100100, 0b101100) = 0b101 (bits 2 and
/// 5 of value are set bits 0 and 2 of the mask; bit 3 of the mask is clear in
/// value).
inline std::uint64_t compressBits(std::uint64_t value, std::uint64_t mask) {
    std::uint64_t packed = 0;
    int position = 0;
    for (std::uint64_t rest = mask; rest != 0; rest &= rest - 1) {
        if ((value & rest & ~(rest - 1)) != 0) packed |= bitOf(position);
        ++position;
    }
    return packed;
}

/// The inverse of compressBits: the low bits of value spread out to the
/// positions of the set bits of mask, in order. depositBits(0b101, 0b101100)
/// = 0b100100 (bits 0 and 2 of value go to bits 2 and 5 of the mask). The
/// k-th subset of a mask in ascending order is depositBits(k, mask).
inline std::uint64_t depositBits(std::uint64_t value, std::uint64_t mask) {
    std::uint64_t spread = 0;
    for (std::uint64_t rest = mask; rest != 0 && value != 0; rest &= rest - 1) {
        if ((value & 1) != 0) spread |= rest & ~(rest - 1);
        value >>= 1;
    }
    return spread;
}

}  // namespace qreg::detail
