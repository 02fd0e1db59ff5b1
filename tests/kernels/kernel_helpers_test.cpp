// The kernel layer's bit helpers and index enumerators (qreg/kernels/) and the
// guard predicates of the gates (qreg/core/qubit_guards.hpp): the worked
// examples of their comments, then each helper against its literal
// definition on every small input.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qreg/core/qubit_guards.hpp"
#include "qreg/kernels/bits.hpp"
#include "qreg/kernels/index_runs.hpp"

namespace qreg {
namespace {

using namespace qreg::detail;

TEST(KernelBits, WorkedExamples) {
    EXPECT_EQ(sizeOf(3), 8u);
    EXPECT_EQ(sizeOf(23), std::uint64_t{8388608});
    EXPECT_EQ(bitOf(3), 8u);
    EXPECT_EQ(lowBits(3), 7u);
    EXPECT_EQ(lowBits(0), 0u);
    EXPECT_EQ(lowestBit(0b10100), 2);
    EXPECT_EQ(highestBit(0b10100), 4);
    EXPECT_EQ(highestBit(bitOf(63)), 63);
    EXPECT_EQ(countBits(0b10110), 3);
    EXPECT_EQ(reverseBits(0b0011, 4), 0b1100u);
    EXPECT_EQ(reverseBits(0b110, 3), 0b011u);
    EXPECT_EQ(reverseBits(0b1110110, 3), 0b011u);  // bits above the count dropped
    EXPECT_EQ(localBit(0b101100, 5), 2);
    EXPECT_EQ(compressBits(0b100100, 0b101100), 0b101u);
    std::uint32_t table[8];
    fillBitReversalTable(table, 3);
    EXPECT_EQ(std::vector<std::uint32_t>(table, table + 8),
              (std::vector<std::uint32_t>{0, 4, 2, 6, 1, 5, 3, 7}));
}

// Bit k of value, literally.
bool bitSet(std::uint64_t value, int k) {
    return ((value >> k) & 1) != 0;
}

TEST(KernelBits, ReversalTableIsReverseBitsForEveryWidth) {
    for (int bits = 0; bits <= 12; ++bits) {
        std::vector<std::uint32_t> table(sizeOf(bits));
        fillBitReversalTable(table.data(), bits);
        for (std::uint64_t i = 0; i < sizeOf(bits); ++i) {
            std::uint64_t literal = 0;
            for (int k = 0; k < bits; ++k)
                if (bitSet(i, k)) literal |= bitOf(bits - 1 - k);
            ASSERT_EQ(table[i], literal) << bits << " bits, index " << i;
            ASSERT_EQ(reverseBits(i, bits), literal) << bits << " bits, index " << i;
        }
    }
}

// compressBits and localBit against the positions counted one by one, for
// every value and mask of 7 bits.
TEST(KernelBits, CompressAndLocalBitMatchTheirDefinition) {
    for (std::uint64_t mask = 0; mask < 128; ++mask) {
        for (std::uint64_t value = 0; value < 128; ++value) {
            std::uint64_t packed = 0;
            int position = 0;
            for (int k = 0; k < 7; ++k) {
                if (!bitSet(mask, k)) continue;
                if (bitSet(value, k)) packed |= bitOf(position);
                if (value == 0) {
                    ASSERT_EQ(localBit(mask, k), position) << mask << " " << k;
                }
                ++position;
            }
            ASSERT_EQ(compressBits(value, mask), packed) << value << " in " << mask;
        }
    }
}

TEST(KernelIndexRuns, WorkedExamples) {
    std::vector<std::uint64_t> subsets;
    forEachSubset(0b1010, [&](std::uint64_t s) { subsets.push_back(s); });
    EXPECT_EQ(subsets, (std::vector<std::uint64_t>{0b0000, 0b0010, 0b1000, 0b1010}));

    std::vector<std::uint64_t> runs;
    forEachMaskedRun(4, 0b0110, [&](std::uint64_t start, std::uint64_t length) {
        runs.push_back(start);
        runs.push_back(length);
    });
    EXPECT_EQ(runs, (std::vector<std::uint64_t>{6, 2, 14, 2}));

    std::vector<std::uint64_t> pairs;
    forEachPairRun(3, 1, [&](std::uint64_t start, std::uint64_t length) {
        pairs.push_back(start);
        pairs.push_back(length);
    });
    EXPECT_EQ(pairs, (std::vector<std::uint64_t>{0, 2, 4, 2}));

    std::vector<std::uint64_t> controlled;
    forEachControlledPairRun(3, 0b100, 0, [&](std::uint64_t start, std::uint64_t length) {
        controlled.push_back(start);
        controlled.push_back(length);
    });
    forEachControlledPairRun(3, 0b010, 2, [&](std::uint64_t start, std::uint64_t length) {
        controlled.push_back(start);
        controlled.push_back(length);
    });
    EXPECT_EQ(controlled, (std::vector<std::uint64_t>{4, 1, 6, 1, 2, 2}));

    std::vector<int> bits;
    forEachSetBitDescending(0b1011, [&](int k) { bits.push_back(k); });
    EXPECT_EQ(bits, (std::vector<int>{3, 1, 0}));
}

// The runs of every mask on 0 to 7 qubits cover exactly the indices with the
// mask set, each once, in ascending order, each run as long as the lowest
// mask bit allows.
TEST(KernelIndexRuns, MaskedRunsCoverExactlyTheMaskedIndices) {
    for (int qubits = 0; qubits <= 7; ++qubits) {
        for (std::uint64_t mask = 0; mask < sizeOf(qubits); ++mask) {
            std::vector<std::uint64_t> visited;
            forEachMaskedRun(qubits, mask, [&](std::uint64_t start, std::uint64_t length) {
                const std::uint64_t expected = mask == 0 ? sizeOf(qubits) : sizeOf(lowestBit(mask));
                EXPECT_EQ(length, expected) << qubits << " qubits, mask " << mask;
                for (std::uint64_t i = start; i < start + length; ++i)
                    visited.push_back(i);
            });
            std::vector<std::uint64_t> expected;
            for (std::uint64_t i = 0; i < sizeOf(qubits); ++i)
                if ((i & mask) == mask) expected.push_back(i);
            ASSERT_EQ(visited, expected) << qubits << " qubits, mask " << mask;
        }
    }
}

// The controlled pair runs of every target and control set on 1 to 7 qubits
// cover exactly the indices with the target clear and the controls set, each
// once, in ascending order, each run 2^min(q, lowest control) long.
TEST(KernelIndexRuns, ControlledPairRunsCoverExactlyTheControlledPairs) {
    for (int qubits = 1; qubits <= 7; ++qubits) {
        for (int q = 0; q < qubits; ++q) {
            for (std::uint64_t controls = 0; controls < sizeOf(qubits); ++controls) {
                if ((controls & bitOf(q)) != 0) continue;
                const std::uint64_t lowest = controls == 0 ? bitOf(q) : controls & (~controls + 1);
                const std::uint64_t expectedLength = lowest < bitOf(q) ? lowest : bitOf(q);
                std::vector<std::uint64_t> visited;
                forEachControlledPairRun(
                    qubits, controls, q, [&](std::uint64_t start, std::uint64_t length) {
                        EXPECT_EQ(length, expectedLength)
                            << qubits << " qubits, q " << q << ", controls " << controls;
                        for (std::uint64_t i = start; i < start + length; ++i)
                            visited.push_back(i);
                    });
                std::vector<std::uint64_t> expected;
                for (std::uint64_t i = 0; i < sizeOf(qubits); ++i)
                    if (!bitSet(i, q) && (i & controls) == controls) expected.push_back(i);
                ASSERT_EQ(visited, expected)
                    << qubits << " qubits, q " << q << ", controls " << controls;
            }
        }
    }
}

struct GuardCase {
    int a, b, qubits;
    bool aValid, distinct, ordered, range;
};

// Every predicate on the edges of the register: negative, zero, the top
// qubit, one past it, equal and swapped arguments, and the empty register.
TEST(QubitGuards, EveryPredicateOnTheEdges) {
    const GuardCase cases[] = {
        // a   b  qubits  isValid(a) distinct ordered range(a, b)
        {0, 1, 2, true, true, true, true},      {1, 0, 2, true, true, false, false},
        {1, 1, 2, true, false, false, false},   {0, 2, 2, true, false, false, true},
        {-1, 1, 2, false, false, false, false}, {1, 2, 3, true, true, true, true},
        {2, 3, 3, true, false, false, true},    {3, 2, 3, false, false, false, false},
        {0, 0, 0, false, false, false, false},  {0, 1, 1, true, false, false, true},
        {22, 0, 23, true, true, false, false},  {0, 22, 23, true, true, true, true},
        {0, 23, 23, true, false, false, true},  {0, 24, 23, true, false, false, false},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + ", " + std::to_string(c.b) + " of " +
                     std::to_string(c.qubits));
        EXPECT_EQ(isValidQubit(c.a, c.qubits), c.aValid);
        EXPECT_EQ(areDistinctValidQubits(c.a, c.b, c.qubits), c.distinct);
        EXPECT_EQ(areDistinctValidQubits(c.b, c.a, c.qubits), c.distinct);
        EXPECT_EQ(areOrderedValidQubits(c.a, c.b, c.qubits), c.ordered);
        EXPECT_EQ(isValidQubitRange(c.a, c.b, c.qubits), c.range);
    }
}

}  // namespace
}  // namespace qreg
