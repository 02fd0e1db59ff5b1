// Busy machine: the default thread count against one thread on workloads of
// gates and transforms, for a run while every core also runs another
// process (bench/run.sh starts one bounded spinning process per core around
// this program). Each workload is timed in turn on one thread and with the
// default count, three times each, alternating, so that a change of the
// machine's load touches both alike; the best of each is kept. The state
// after the default run is checked against the one-thread state bit for bit.
//
// Names: "<workload>" (one run each, the times in its counters).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/core/threads.hpp"

namespace {

using qreg::QuantumRegister;

struct Workload {
    std::string name;
    int qubits;
    int repeats;
    std::function<void(QuantumRegister&, int)> call;  ///< the k-th of the repeats
};

std::vector<Workload> workloads() {
    const auto hadamards = [](QuantumRegister& r, int k) { r.hadamard(k % r.qubits); };
    const auto fouriers = [](QuantumRegister& r, int k) { r.fourier(k % 2); };
    return {
        {"2000 x hadamard at 14 qubits", 14, 2000, hadamards},
        {"500 x hadamard at 16 qubits", 16, 500, hadamards},
        {"100 x hadamard at 20 qubits", 20, 100, hadamards},
        {"20 x fourier at 18 qubits", 18, 20, fouriers},
        {"2 x fourier at 23 qubits", 23, 2, fouriers},
    };
}

/// Seconds of one batch of the workload on `threads` threads (0: the
/// default), from `start`; the final state in `result`.
double timeBatch(const Workload& w, const QuantumRegister& start, int threads,
                 QuantumRegister& result) {
    result = start;
    qreg::setThreadCount(threads);
    const auto begin = std::chrono::steady_clock::now();
    for (int k = 0; k < w.repeats; ++k)
        w.call(result, k);
    const auto end = std::chrono::steady_clock::now();
    qreg::setThreadCount(0);
    return std::chrono::duration<double>(end - begin).count();
}

void timeWorkload(benchmark::State& state, const Workload& w) {
    const QuantumRegister& start = qreg::bench::sharedRandomState(w.qubits);
    QuantumRegister one(0);
    QuantumRegister fallback(0);
    double bestOne = 1e30;
    double bestDefault = 1e30;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            bestOne = std::min(bestOne, timeBatch(w, start, 1, one));
            bestDefault = std::min(bestDefault, timeBatch(w, start, 0, fallback));
        }
        state.SetIterationTime(bestDefault);
    }
    if (std::memcmp(one.amp, fallback.amp, sizeof(qreg::Complex) * one.size) != 0)
        state.SkipWithError("the default count gave other bits than one thread");
    state.counters["one_s"] = bestOne;
    state.counters["default_s"] = bestDefault;
    state.counters["threads"] = qreg::threadCount();
}

std::vector<qreg::bench::Table> summarise(const qreg::bench::Recorder& times) {
    using namespace qreg::bench;
    Table table(
        "Busy machine: the default thread count against one thread, best of 3 each, "
        "while every core runs a spinning process",
        {"workload", "1 thread s", "default s", "default / 1 thread", "default threads"});
    for (const Workload& w : workloads()) {
        const double one = times.counter(w.name, "one_s");
        const double fallback = times.counter(w.name, "default_s");
        table.addRow({w.name, decimal(one, 3), decimal(fallback, 3), ratio(fallback, one, 2),
                      decimal(times.counter(w.name, "threads"), 0)});
    }
    return {table};
}

}  // namespace

int main(int argc, char** argv) {
    for (const Workload& w : workloads()) {
        benchmark::RegisterBenchmark(w.name.c_str(),
                                     [w](benchmark::State& s) { timeWorkload(s, w); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
    return qreg::bench::runAndSummarise(argc, argv, summarise);
}
