// Plain read-out rules; see plain_readout.hpp.
#include "tests/reference/readout/plain_readout.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qreg/core/random_source.hpp"

namespace qreg::reference {
namespace {

std::uint64_t sizeOf(int qubits) {
    return std::uint64_t{1} << qubits;
}

double probability(Complex a) {
    return a.re * a.re + a.im * a.im;
}

// Takes one value from the random source per call, so callers must keep the number and order of
// their draws.
double draw() {
    return static_cast<double>(randomStep()) / 2147483647.0;
}

// The first index whose blocked cumulative sum exceeds r * total, the last
// index when none does.
int firstAbove(const std::vector<double>& sums, double r) {
    // The threshold scales with the last sum, so the state need not be normalised, but sums must
    // not be empty. The strict test below skips zero probabilities: sums 0.25, 0.25, 1 with r =
    // 0.25 give index 2.
    const double threshold = r * sums.back();
    for (std::size_t i = 0; i < sums.size(); ++i) {
        if (sums[i] > threshold) return static_cast<int>(i);
    }
    return static_cast<int>(sums.size()) - 1;
}

}  // namespace

// Floating-point addition depends on grouping, so each block is summed from 0 before the earlier
// blocks are added; a single running sum could differ in the last bits. Entry 4097 is the sum of
// block 0 plus the probabilities at 4096 and 4097.
std::vector<double> blockedCumulativeSums(const Complex* amp, int qubits) {
    std::vector<double> sums(sizeOf(qubits));
    const std::uint64_t block = 4096;
    double before = 0.0;
    for (std::uint64_t start = 0; start < sizeOf(qubits); start += block) {
        double local = 0.0;
        for (std::uint64_t i = start; i < start + block && i < sizeOf(qubits); ++i) {
            local = local + probability(amp[i]);
            sums[i] = before + local;
        }
        before = before + local;
    }
    return sums;
}

int measureQubit(Complex* amp, int qubits, int q) {
    // Blocks of 4096 indices, each summed from 0, the block sums added in order.
    double p0 = 0.0;
    double p1 = 0.0;
    for (std::uint64_t start = 0; start < sizeOf(qubits); start += 4096) {
        double block0 = 0.0;
        double block1 = 0.0;
        for (std::uint64_t i = start; i < start + 4096 && i < sizeOf(qubits); ++i) {
            if (((i >> q) & 1) != 0) {
                block1 = block1 + probability(amp[i]);
            } else {
                block0 = block0 + probability(amp[i]);
            }
        }
        p0 = p0 + block0;
        p1 = p1 + block1;
    }
    const double r = draw();
    // Dividing by p0 + p1 allows an unnormalised state: p0 = 0.3 and p1 = 0.1 give the limit 0.25,
    // so r = 0.2 yields 1.
    const int outcome = r < p1 / (p0 + p1) ? 1 : 0;
    const double scale = 1.0 / std::sqrt(outcome != 0 ? p1 : p0);
    for (std::uint64_t i = 0; i < sizeOf(qubits); ++i) {
        if (static_cast<int>((i >> q) & 1) == outcome) {
            amp[i].re = amp[i].re * scale;
            amp[i].im = amp[i].im * scale;
        } else {
            amp[i] = Complex{0.0, 0.0};
        }
    }
    return outcome;
}

int measureAll(Complex* amp, int qubits) {
    const int outcome = firstAbove(blockedCumulativeSums(amp, qubits), draw());
    // Dividing by the modulus keeps the phase: 0.6i becomes i.
    const double scale = 1.0 / std::sqrt(probability(amp[outcome]));
    for (std::uint64_t i = 0; i < sizeOf(qubits); ++i) {
        if (i == static_cast<std::uint64_t>(outcome)) {
            amp[i].re = amp[i].re * scale;
            amp[i].im = amp[i].im * scale;
        } else {
            amp[i] = Complex{0.0, 0.0};
        }
    }
    return outcome;
}

// Leaves the state as it is, so one table of sums serves all shots. Each shot costs one draw, and
// a count of 0 or less gives an empty list without drawing.
std::vector<int> sampleOutcomes(const Complex* amp, int qubits, int shots) {
    const std::vector<double> sums = blockedCumulativeSums(amp, qubits);
    std::vector<int> outcomes;
    for (int shot = 0; shot < shots; ++shot)
        outcomes.push_back(firstAbove(sums, draw()));
    return outcomes;
}

}  // namespace qreg::reference
