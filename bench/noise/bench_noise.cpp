// The noisy Fourier transform and the Fourier transform with imperfections:
// plain gate-by-gate versions against the library's, at 20 to 23 qubits,
// with one streaming pass over the register as the yardstick. After the
// Google Benchmark table a summary prints the plain and optimised times and
// their ratio for each case.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "qreg/noise/imperfections.hpp"
#include "qreg/noise/noisy_gates.hpp"
#include "qreg/noise/random_source.hpp"
#include "tests/noise/reference/plain_noise.hpp"

namespace {

using qreg::Complex;
using qreg::QuantumRegister;

QuantumRegister randomState(int n) {
    std::mt19937 engine(12345);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    QuantumRegister reg(n);
    for (int i = 0; i < reg.size; ++i)
        reg.amp[i] = Complex{uniform(engine), uniform(engine)};
    reg.normalize();
    return reg;
}

/// One register per size, made once: building 2^23 random amplitudes is
/// slower than some of the operations measured.
const QuantumRegister& stateOf(int n) {
    static std::map<int, QuantumRegister> states;
    auto found = states.find(n);
    if (found == states.end()) found = states.emplace(n, randomState(n)).first;
    return found->second;
}

enum class Model { detuningOnly, detuningAndCouplings };

void setUpModel(QuantumRegister& reg, Model model) {
    qreg::resetSeeds();
    reg.setupImperfections(0.01, model == Model::detuningOnly ? 0.0 : 0.002, 5);
}

// Streaming pass: every amplitude read, multiplied by a constant, written.
void streamingPass(benchmark::State& state) {
    QuantumRegister reg = stateOf(static_cast<int>(state.range(0)));
    const Complex factor{0.6, 0.8};
    for (auto _ : state) {
        for (int i = 0; i < reg.size; ++i)
            reg.amp[i] = qreg::multiply(reg.amp[i], factor);
        benchmark::DoNotOptimize(reg.amp);
        benchmark::ClobberMemory();
    }
}

template <bool optimised>
void noisyFourier(benchmark::State& state) {
    QuantumRegister reg = stateOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        qreg::resetSeeds();
        if (optimised) {
            reg.noisyFourier(0, 0.01);
        } else {
            qreg::reference::noisyFourier(reg, 0, 0.01);
        }
        benchmark::ClobberMemory();
    }
}

template <bool optimised, Model model>
void fourierWithImperfections(benchmark::State& state) {
    QuantumRegister reg = stateOf(static_cast<int>(state.range(0)));
    setUpModel(reg, model);
    for (auto _ : state) {
        if (optimised) {
            reg.fourierWithImperfections(0);
        } else {
            qreg::reference::fourierWithImperfections(reg, 0);
        }
        benchmark::ClobberMemory();
    }
    qreg::freeStepPhases();
}

// The plain versions take seconds at these sizes: one iteration is enough.
void sizes(benchmark::internal::Benchmark* b, int from, int to, bool once) {
    for (int n = from; n <= to; ++n)
        b->Arg(n);
    b->Unit(benchmark::kMillisecond);
    if (once) b->Iterations(1);
}

BENCHMARK(streamingPass)->Apply([](auto* b) { sizes(b, 20, 23, false); });
BENCHMARK(noisyFourier<false>)->Name("noisyFourier/plain")->Apply([](auto* b) {
    sizes(b, 20, 23, true);
});
BENCHMARK(noisyFourier<true>)->Name("noisyFourier/optimised")->Apply([](auto* b) {
    sizes(b, 20, 23, false);
});
BENCHMARK(fourierWithImperfections<false, Model::detuningOnly>)
    ->Name("fourierWithImperfections.detuning/plain")
    ->Apply([](auto* b) { sizes(b, 20, 23, true); });
BENCHMARK(fourierWithImperfections<true, Model::detuningOnly>)
    ->Name("fourierWithImperfections.detuning/optimised")
    ->Apply([](auto* b) { sizes(b, 20, 23, false); });
// With couplings the plain version makes about 2n passes per gate; 20 and
// 21 qubits keep the run within minutes.
BENCHMARK(fourierWithImperfections<false, Model::detuningAndCouplings>)
    ->Name("fourierWithImperfections.couplings/plain")
    ->Apply([](auto* b) { sizes(b, 20, 21, true); });
BENCHMARK(fourierWithImperfections<true, Model::detuningAndCouplings>)
    ->Name("fourierWithImperfections.couplings/optimised")
    ->Apply([](auto* b) { sizes(b, 20, 21, true); });

/// Keeps every run's time (in milliseconds) by name, for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            // Keyed without the "/iterations:1" suffix of the plain runs.
            times[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;
};

void printSummary(const std::map<std::string, double>& times) {
    std::printf("\n%-34s %5s %12s %12s %8s %10s\n", "case", "n", "plain ms", "optimised ms",
                "ratio", "passes");
    const char* cases[] = {"noisyFourier", "fourierWithImperfections.detuning",
                           "fourierWithImperfections.couplings"};
    for (const char* name : cases) {
        for (int n = 20; n <= 23; ++n) {
            const std::string suffix = "/" + std::to_string(n);
            const auto plain = times.find(std::string(name) + "/plain" + suffix);
            const auto fast = times.find(std::string(name) + "/optimised" + suffix);
            const auto pass = times.find("streamingPass" + suffix);
            if (plain == times.end() || fast == times.end()) continue;
            std::printf("%-34s %5d %12.1f %12.1f %7.1fx %10.1f\n", name, n, plain->second,
                        fast->second, plain->second / fast->second,
                        pass == times.end() ? 0.0 : fast->second / pass->second);
        }
    }
    std::printf("(passes: optimised time in streaming passes over the register)\n");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter.times);
    benchmark::Shutdown();
    return 0;
}
