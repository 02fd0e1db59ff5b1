// Times the read-out members (probabilities, measurement, sampling and
// expectation values) at 16, 20 and 23 qubits, next to the streaming pass
// over a register of the same size (timed right after every call, see
// timeAgainstStreamingPass) and, where tests/reference/measurement has one,
// next to the plain literal rule. Every call starts from the same random
// state: a measurement's collapse is undone, untimed, before the next call.
// The table after the runs gives, for each operation and size, the optimised
// time, the plain time, the optimised time in streaming passes and the
// speed-up over the plain rule.
//
//   bench_readout [--benchmark_filter=REGEX] [--qreg_sizes=16,20,23]
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "qreg/core/quantum_register.hpp"
#include "tests/reference/readout/plain_readout.hpp"

namespace {

using qreg::Complex;
using qreg::QuantumRegister;
using qreg::bench::Variant;

/// The plain rule's shots: a linear scan of the register each.
const int plainShots = 10;
/// Enough shots for their binary searches to cost about as much as the
/// cumulative table at 23 qubits.
const int manyShots = 100000;

using Target = qreg::bench::StateTarget;

std::vector<Target> targets(int n) {
    const int low = 0;
    const int mid = n / 2;
    const int high = n - 1;
    namespace reference = qreg::reference;
    return {
        {"probabilityOfOne(mid)",
         false,
         [=](QuantumRegister& r) { benchmark::DoNotOptimize(r.probabilityOfOne(mid)); },
         {}},
        {"measureQubit(low)", true,
         [=](QuantumRegister& r) { benchmark::DoNotOptimize(r.measureQubit(low)); },
         [=](Complex* a, int q) { benchmark::DoNotOptimize(reference::measureQubit(a, q, low)); }},
        {"measureQubit(mid)", true,
         [=](QuantumRegister& r) { benchmark::DoNotOptimize(r.measureQubit(mid)); },
         [=](Complex* a, int q) { benchmark::DoNotOptimize(reference::measureQubit(a, q, mid)); }},
        {"measureAll", true, [](QuantumRegister& r) { benchmark::DoNotOptimize(r.measureAll()); },
         [](Complex* a, int q) { benchmark::DoNotOptimize(reference::measureAll(a, q)); }},
        {"sampleOutcomes(" + std::to_string(plainShots) + ")", false,
         [](QuantumRegister& r) { benchmark::DoNotOptimize(r.sampleOutcomes(plainShots)); },
         [](Complex* a, int q) {
             benchmark::DoNotOptimize(reference::sampleOutcomes(a, q, plainShots));
         }},
        {"sampleOutcomes(" + std::to_string(manyShots) + ")",
         false,
         [](QuantumRegister& r) { benchmark::DoNotOptimize(r.sampleOutcomes(manyShots)); },
         {}},
        {"expectationZ(mid)",
         false,
         [=](QuantumRegister& r) { benchmark::DoNotOptimize(r.expectationZ(mid)); },
         {}},
        {"expectationPauli(ZZZ)",
         false,
         [=](QuantumRegister& r) {
             benchmark::DoNotOptimize(r.expectationPauli("ZZZ", {low, mid, high}));
         },
         {}},
        {"expectationPauli(XYZ)",
         false,
         [=](QuantumRegister& r) {
             benchmark::DoNotOptimize(r.expectationPauli("XYZ", {low, mid, high}));
         },
         {}},
    };
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qreg::bench;
    const std::vector<int> sizes = takeSizes(argc, argv, {16, 20, 23});
    for (int n : sizes) {
        registerStreamingPass(n);
        for (const Target& target : targets(n))
            registerStateTarget(target, n);
    }
    return runAndSummarise(argc, argv, [&](const Recorder& times) {
        return std::vector<Table>{
            optimisedAgainstPlain("Read-out: optimised against the plain rules", times, sizes,
                                  [](int n) { return namesOf(targets(n)); })};
    });
}
