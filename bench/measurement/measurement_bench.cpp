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
//   bench_measurement [--benchmark_filter=REGEX] [--qreg_sizes=16,20,23]
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/noise/random_source.hpp"
#include "tests/reference/measurement/plain_readout.hpp"

namespace {

using qreg::Complex;
using qreg::QuantumRegister;
using qreg::bench::Variant;

/// One register per size, made once: building 2^23 random amplitudes is
/// slower than the operations measured.
const QuantumRegister& stateOf(int n) {
    static std::map<int, QuantumRegister> states;
    auto found = states.find(n);
    if (found == states.end()) found = states.emplace(n, qreg::bench::randomState(n)).first;
    return found->second;
}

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
    const QuantumRegister& start = stateOf(n);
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
    const QuantumRegister& start = stateOf(n);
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

std::vector<int> parseSizes(const std::string& text) {
    std::vector<int> sizes;
    for (const char* p = text.c_str(); *p != '\0';) {
        char* end = nullptr;
        sizes.push_back(static_cast<int>(std::strtol(p, &end, 10)));
        if (end == p) break;
        p = (*end == ',') ? end + 1 : end;
    }
    return sizes;
}

std::vector<qreg::bench::Table> summarise(const qreg::bench::Recorder& times,
                                          const std::vector<int>& sizes) {
    using namespace qreg::bench;
    Table table("Read-out: optimised against the plain rules",
                {"operation", "qubits", "optimised ms", "plain ms", "x stream", "speed-up"});
    for (int n : sizes) {
        const double stream = times.milliseconds(streamingPassName(n));
        if (stream > 0) {
            table.addRow({"streaming pass (reference)", std::to_string(n), decimal(stream, 3), "",
                          "1.00", ""});
        }
        for (const Target& target : targets(n)) {
            const std::string optimisedName = benchmarkName(target.name, Variant::optimised, n);
            const double optimised = times.milliseconds(optimisedName);
            if (optimised < 0) continue;
            const double plain = times.milliseconds(benchmarkName(target.name, Variant::plain, n));
            table.addRow({target.name, std::to_string(n), decimal(optimised, 3),
                          plain < 0 ? "" : decimal(plain, 3),
                          decimal(times.counter(optimisedName, "x_stream"), 2),
                          plain < 0 ? "" : ratio(plain, optimised, 1)});
        }
    }
    return {table};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qreg::bench;
    const auto sizesOption = takeOption(argc, argv, "qreg_sizes");
    const std::vector<int> sizes =
        sizesOption ? parseSizes(*sizesOption) : std::vector<int>{16, 20, 23};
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
    return runAndSummarise(argc, argv,
                           [&](const Recorder& times) { return summarise(times, sizes); });
}
