// The block table of sampling (qreg/kernels/readout_kernels.cpp) against the
// linear scan of measureAll: for every threshold at, just below and just
// above each cumulative sum, on states whose zero stretches make equal sums
// across block boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "qreg/kernels/bits.hpp"
#include "qreg/kernels/contracts.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

using namespace qreg::detail;

TEST(SamplingBlocks, FindTheIndexOfTheLinearScanForEveryThreshold) {
    for (int n : {0, 1, 5, 6, 7, 9}) {
        QuantumRegister reg = test::randomRegister(n, 40u + n);
        const std::uint64_t size = sizeOf(n);
        // Zero weight: the whole second block, and a stretch across the end of
        // the fourth one.
        for (std::uint64_t i = 0; i < size; ++i) {
            if ((i >= 64 && i < 128) || (i >= 250 && i < 262)) reg.amp[i] = Complex{0.0, 0.0};
        }
        // The cumulative sums, literally.
        std::vector<double> c(size);
        double sum = 0.0;
        for (std::uint64_t i = 0; i < size; ++i) {
            sum = sum + (reg.amp[i].re * reg.amp[i].re + reg.amp[i].im * reg.amp[i].im);
            c[i] = sum;
        }
        const int blockQubits = samplingBlockQubits(n);
        EXPECT_EQ(blockQubits, n < 6 ? n : 6);
        std::vector<double> ends(sizeOf(n - blockQubits));
        samplingBlockEnds(reg.amp, n, ends.data());
        for (std::uint64_t b = 0; b < ends.size(); ++b)
            ASSERT_EQ(test::toBits(ends[b]), test::toBits(c[((b + 1) << blockQubits) - 1]))
                << n << " qubits, block " << b;

        std::vector<double> thresholds{-1.0, 0.0, std::numeric_limits<double>::infinity()};
        for (double x : c) {
            thresholds.push_back(x);
            thresholds.push_back(std::nextafter(x, -1.0));
            thresholds.push_back(std::nextafter(x, 2.0));
        }
        for (double t : thresholds) {
            std::uint64_t expected = size;
            for (std::uint64_t i = 0; i < size; ++i) {
                if (c[i] > t) {
                    expected = i;
                    break;
                }
            }
            ASSERT_EQ(firstIndexAbove(reg.amp, n, t), expected) << n << " qubits, threshold " << t;
            ASSERT_EQ(firstIndexAboveInBlocks(reg.amp, n, ends.data(), t), expected)
                << n << " qubits, threshold " << t;
        }
    }
}

}  // namespace
}  // namespace qreg
