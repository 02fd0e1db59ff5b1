// The table of sampling (qreg/kernels/readout_kernels.cpp) against the
// literal blocked cumulative sums and a linear scan: for every threshold at,
// just below and just above each cumulative sum, on states whose zero
// stretches make equal sums across sampling-block and sum-block boundaries,
// below and above one sum block of 4096 amplitudes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "qreg/core/internal/parallel.hpp"
#include "qreg/kernels/bits.hpp"
#include "qreg/kernels/contracts.hpp"
#include "tests/reference/readout/plain_readout.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

using namespace qreg::detail;

TEST(SamplingTable, FindsTheIndexOfTheLinearScanForEveryThreshold) {
    for (int n : {0, 1, 5, 6, 7, 9, 13}) {
        QuantumRegister reg = test::randomRegister(n, 40u + n);
        const std::uint64_t size = sizeOf(n);
        // Zero weight: the whole second sampling block, a stretch across the
        // end of the fourth one, and one across the end of the first sum block.
        for (std::uint64_t i = 0; i < size; ++i) {
            if ((i >= 64 && i < 128) || (i >= 250 && i < 262) || (i >= 4090 && i < 4200))
                reg.amp[i] = Complex{0.0, 0.0};
        }
        const std::vector<double> c = reference::blockedCumulativeSums(reg.amp, n);
        const int blockQubits = samplingBlockQubits(n);
        EXPECT_EQ(blockQubits, n < 6 ? n : 6);
        std::vector<double> local(sizeOf(n - blockQubits));
        std::vector<double> before(sizeOf(n - std::min(n, sumBlockQubits)));
        samplingTable(reg.amp, n, local.data(), before.data());
        ASSERT_EQ(test::toBits(samplingTotal(n, local.data(), before.data())),
                  test::toBits(c.back()));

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
            ASSERT_EQ(firstIndexAboveInTable(reg.amp, n, local.data(), before.data(), t), expected)
                << n << " qubits, threshold " << t;
        }
    }
}

}  // namespace
}  // namespace qreg
