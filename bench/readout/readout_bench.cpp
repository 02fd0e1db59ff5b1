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
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/core/random_source.hpp"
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

struct Target {
    std::string name;
    bool restores;  ///< the operation changes the state: restore it before every call
    std::function<void(QuantumRegister&)> optimised;
    std::function<void(Complex*, int)> plain;  ///< empty when there is no plain rule
};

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

void restore(QuantumRegister& reg, const QuantumRegister& from) {
    std::memcpy(reg.amp, from.amp, sizeof(Complex) * static_cast<std::size_t>(reg.size));
}

void runOptimised(benchmark::State& state, const Target& target, int n) {
    const QuantumRegister& start = qreg::bench::sharedRandomState(n);
    QuantumRegister reg = start;
    qreg::resetSeeds();
    if (target.restores) {
        qreg::bench::timeAgainstStreamingPass(state, reg, target.optimised,
                                              [&](QuantumRegister& r) { restore(r, start); });
    } else {
        qreg::bench::timeAgainstStreamingPass(state, reg, target.optimised);
    }
}

// The plain rule, timed by hand so that the restore stays out of the time.
void runPlain(benchmark::State& state, const Target& target, int n) {
    using Clock = std::chrono::steady_clock;
    const QuantumRegister& start = qreg::bench::sharedRandomState(n);
    QuantumRegister reg = start;
    qreg::resetSeeds();
    for (auto _ : state) {
        if (target.restores) restore(reg, start);
        const Clock::time_point begin = Clock::now();
        target.plain(reg.amp, reg.qubits);
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qreg::bench;
    const std::vector<int> sizes = takeSizes(argc, argv, {16, 20, 23});
    for (int n : sizes) {
        registerStreamingPass(n);
        for (const Target& target : targets(n)) {
            benchmark::RegisterBenchmark(
                benchmarkName(target.name, Variant::optimised, n).c_str(),
                [n, target](benchmark::State& state) { runOptimised(state, target, n); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            if (target.plain) {
                benchmark::RegisterBenchmark(
                    benchmarkName(target.name, Variant::plain, n).c_str(),
                    [n, target](benchmark::State& state) { runPlain(state, target, n); })
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    return runAndSummarise(argc, argv, [&](const Recorder& times) {
        return std::vector<Table>{
            optimisedAgainstPlain("Read-out: optimised against the plain rules", times, sizes,
                                  [](int n) { return namesOf(targets(n)); })};
    });
}
