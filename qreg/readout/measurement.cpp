// Measurement and sampling of QuantumRegister: probabilityOfOne,
// measureQubit, measureAll and sampleOutcomes, and countOutcomes.
//
// Every draw is one step of the process-wide random source, scaled to
// r = randomStep() / 2147483647 in [0, 1) (2147483646 / 2147483647 at most).
// The probabilities are the blocked sums of the read-out kernels (blocks of
// 4096 indices summed on threads, the block sums added in ascending order,
// docs/threads.md), so a run that starts from the same seeds and the same
// state takes the same draws and gives the same outcomes and amplitudes bit
// for bit, at every thread count. The arguments and
// the state are checked before the first draw.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "qreg/core/internal/argument_checks.hpp"
#include "qreg/core/internal/parallel.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/kernels/contracts.hpp"
#include "qreg/readout/outcome_counts.hpp"

namespace qreg {

namespace {

/// One step of the random source as r = step / 2147483647, in [0, 1).
double unitDraw() {
    return static_cast<double>(randomStep()) / static_cast<double>(randomModulus);
}

/// Refuses a state whose total probability gives nothing to draw from: zero,
/// infinite or not a number.
void requireDrawableTotal(const char* call, double total) {
    if (total > 0.0 && !std::isinf(total)) return;
    char text[160];
    std::snprintf(text, sizeof text,
                  "the state has no outcome to draw: its total probability (the sum of "
                  "|amp|^2) is %.17g",
                  total);
    detail::refuseArgument(call, text);
}

}  // namespace

double QuantumRegister::probabilityOfOne(int q) const {
    detail::requireQubit("QuantumRegister::probabilityOfOne", "q", q, qubits);
    return detail::probabilityOfSet(amp, qubits, q);
}

int QuantumRegister::measureQubit(int q) {
    const char* call = "QuantumRegister::measureQubit";
    detail::requireQubit(call, "q", q, qubits);
    double zero = 0.0;
    double one = 0.0;
    detail::qubitProbabilities(amp, qubits, q, zero, one);
    const double total = zero + one;
    requireDrawableTotal(call, total);
    const double r = unitDraw();
    const int outcome = r < one / total ? 1 : 0;
    // The kept half has a positive sum: one > r * total >= 0 for outcome 1,
    // and zero = 0 would make one / total = 1 > r for outcome 0.
    const double kept = outcome != 0 ? one : zero;
    detail::collapseQubit(amp, qubits, q, outcome, 1.0 / std::sqrt(kept));
    return outcome;
}

namespace {

/// The cumulative sums of measureAll and sampleOutcomes (the read-out
/// kernels' samplingTable): at the end of every block of 64 indices, 1 MiB
/// at 23 qubits, summed on threads in the blocked order.
class CumulativeTable {
  public:
    CumulativeTable(const Complex* amp, int qubits)
        : amp_(amp),
          qubits_(qubits),
          local_(new double[std::size_t{1} << (qubits - detail::samplingBlockQubits(qubits))]),
          before_(
              new double[std::size_t{1} << (qubits - std::min(qubits, detail::sumBlockQubits))]) {
        detail::samplingTable(amp, qubits, local_.get(), before_.get());
    }

    double total() const { return detail::samplingTotal(qubits_, local_.get(), before_.get()); }

    /// The first index whose cumulative sum exceeds threshold, clamped to
    /// the last index (threshold <= total * (1 - 2^-31) < total, so some
    /// index qualifies; the clamp only keeps the index inside the array).
    std::uint64_t outcomeFor(double threshold) const {
        const std::uint64_t found =
            detail::firstIndexAboveInTable(amp_, qubits_, local_.get(), before_.get(), threshold);
        const std::uint64_t last = (std::uint64_t{1} << qubits_) - 1;
        return std::min(found, last);
    }

  private:
    const Complex* amp_;
    int qubits_;
    std::unique_ptr<double[]> local_;
    std::unique_ptr<double[]> before_;
};

}  // namespace

int QuantumRegister::measureAll() {
    const CumulativeTable table(amp, qubits);
    const double total = table.total();
    requireDrawableTotal("QuantumRegister::measureAll", total);
    const std::uint64_t outcome = table.outcomeFor(unitDraw() * total);
    // The chosen index has p > 0: its cumulative sum exceeds the previous one.
    const Complex a = amp[outcome];
    detail::collapseToIndex(amp, qubits, outcome, 1.0 / std::sqrt(a.re * a.re + a.im * a.im));
    return static_cast<int>(outcome);
}

std::vector<int> QuantumRegister::sampleOutcomes(int shots) const {
    const char* call = "QuantumRegister::sampleOutcomes";
    if (shots < 0) {
        detail::refuseArgument(call, "shots = " + std::to_string(shots) + " is below 0");
    }
    std::vector<int> outcomes;
    if (shots == 0) return outcomes;
    // One table for every shot; each shot searches it, then sums inside one
    // block of 64 indices, as measureAll does for its one draw.
    const CumulativeTable table(amp, qubits);
    const double total = table.total();
    requireDrawableTotal(call, total);
    outcomes.reserve(static_cast<std::size_t>(shots));
    for (int shot = 0; shot < shots; ++shot)
        outcomes.push_back(static_cast<int>(table.outcomeFor(unitDraw() * total)));
    return outcomes;
}

std::map<int, int> countOutcomes(const std::vector<int>& outcomes) {
    std::map<int, int> counts;
    for (int outcome : outcomes)
        ++counts[outcome];
    return counts;
}

}  // namespace qreg
