// The noisy Fourier transform and the Fourier transform with imperfections:
// the plain gate-by-gate versions of tests/reference/noise against the
// library's, at 20 to 23 qubits, with the streaming pass over the register as
// the yardstick. The table after the runs gives the plain and optimised times,
// their ratio and the optimised time in streaming passes.
#include <string>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/noise/imperfections.hpp"
#include "qreg/noise/noisy_gates.hpp"
#include "tests/reference/noise/plain_noise.hpp"

namespace {

using qreg::QuantumRegister;
using qreg::bench::Variant;

enum class Model { none, detuningOnly, detuningAndCouplings };

struct Case {
    std::string name;
    Model model;
    int largest;  ///< sizes 20 to largest
};

// With couplings the plain version makes about 2n passes per gate; 20 and 21
// qubits keep the run within minutes.
const Case cases[] = {
    {"noisyFourier", Model::none, 23},
    {"fourierWithImperfections.detuning", Model::detuningOnly, 23},
    {"fourierWithImperfections.couplings", Model::detuningAndCouplings, 21},
};

void setUpModel(QuantumRegister& reg, Model model) {
    qreg::resetSeeds();
    if (model != Model::none) {
        reg.setupImperfections(0.01, model == Model::detuningOnly ? 0.0 : 0.002, 5);
    }
}

void runOptimised(benchmark::State& state, const Case& c, int n) {
    QuantumRegister reg = qreg::bench::sharedRandomState(n);
    setUpModel(reg, c.model);
    if (c.model == Model::none) {
        qreg::bench::timeAgainstStreamingPass(
            state, reg, [](QuantumRegister& r) { r.noisyFourier(0, 0.01); },
            [](QuantumRegister&) { qreg::resetSeeds(); });
    } else {
        qreg::bench::timeAgainstStreamingPass(
            state, reg, [](QuantumRegister& r) { r.fourierWithImperfections(0); });
        qreg::freeStepPhases();
    }
}

void runPlain(benchmark::State& state, const Case& c, int n) {
    QuantumRegister reg = qreg::bench::sharedRandomState(n);
    setUpModel(reg, c.model);
    for (auto _ : state) {
        if (c.model == Model::none) {
            qreg::resetSeeds();
            qreg::reference::noisyFourier(reg, 0, 0.01);
        } else {
            qreg::reference::fourierWithImperfections(reg, 0);
        }
        benchmark::ClobberMemory();
    }
    if (c.model != Model::none) qreg::freeStepPhases();
}

std::vector<qreg::bench::Table> summarise(const qreg::bench::Recorder& times) {
    using namespace qreg::bench;
    Table table("Noise and imperfections: optimised against the plain gate sequences",
                {"case", "qubits", "plain ms", "optimised ms", "ratio", "x stream"});
    for (const Case& c : cases) {
        for (int n = 20; n <= c.largest; ++n) {
            const std::string optimisedName = benchmarkName(c.name, Variant::optimised, n);
            const double plain = times.milliseconds(benchmarkName(c.name, Variant::plain, n));
            const double fast = times.milliseconds(optimisedName);
            if (plain < 0 || fast < 0) continue;
            table.addRow({c.name, std::to_string(n), decimal(plain, 1), decimal(fast, 1),
                          ratio(plain, fast, 1),
                          decimal(times.counter(optimisedName, "x_stream"), 1)});
        }
    }
    return {table};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qreg::bench;
    for (int n = 20; n <= 23; ++n)
        registerStreamingPass(n);
    for (const Case& c : cases) {
        for (int n = 20; n <= c.largest; ++n) {
            // The plain versions take seconds at these sizes: one iteration
            // is enough; so it is for the optimised version with couplings.
            benchmark::RegisterBenchmark(
                benchmarkName(c.name, Variant::plain, n).c_str(),
                [&c, n](benchmark::State& state) { runPlain(state, c, n); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
            auto* optimised = benchmark::RegisterBenchmark(
                benchmarkName(c.name, Variant::optimised, n).c_str(),
                [&c, n](benchmark::State& state) { runOptimised(state, c, n); });
            optimised->UseManualTime()->Unit(benchmark::kMillisecond);
            if (c.model == Model::detuningAndCouplings) optimised->Iterations(1);
        }
    }
    return runAndSummarise(argc, argv, summarise);
}
