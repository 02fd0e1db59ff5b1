// toPhaseSpace and writePicture on a 23-qubit register with the default row
// split, each against its plain version, with one streaming read-and-write
// pass over the register as the yardstick. After the runs a summary prints
// plain time, optimised time and their ratio.
//
//   bench/run.sh --benchmark_filter=Picture     (or build-bench/bench/picture/bench_picture)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "qreg/core/quantum_register.hpp"
#include "tests/picture/reference/plain_phase_space.hpp"
#include "tests/picture/reference/plain_picture.hpp"

namespace {

constexpr int benchQubits = 23;

/// A reproducible random state, built once: the map's cost does not depend
/// on the values.
const qreg::QuantumRegister& randomState() {
    static const qreg::QuantumRegister state = [] {
        qreg::QuantumRegister reg(benchQubits);
        std::mt19937 engine(2024);
        std::uniform_real_distribution<double> uniform(-1.0, 1.0);
        for (int i = 0; i < reg.size; ++i)
            reg.amp[i] = qreg::Complex{uniform(engine), uniform(engine)};
        return reg;
    }();
    return state;
}

/// The picture of the normalised map, as amp2pic draws it.
const qreg::QuantumRegister& mapState() {
    static const qreg::QuantumRegister map = [] {
        qreg::QuantumRegister reg(randomState());
        reg.toPhaseSpace();
        return reg;
    }();
    return map;
}

void streamingPass(benchmark::State& state) {
    qreg::QuantumRegister reg(randomState());
    for (auto _ : state) {
        for (int i = 0; i < reg.size; ++i) {
            reg.amp[i].re = reg.amp[i].re * 0.5;
            reg.amp[i].im = reg.amp[i].im * 0.5;
        }
        benchmark::DoNotOptimize(reg.amp);
        benchmark::ClobberMemory();
    }
}

void toPhaseSpacePlain(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        qreg::QuantumRegister reg(randomState());
        state.ResumeTiming();
        qreg::reference::toPhaseSpacePlain(reg);
        benchmark::DoNotOptimize(reg.amp);
    }
}

void toPhaseSpace(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        qreg::QuantumRegister reg(randomState());
        state.ResumeTiming();
        reg.toPhaseSpace();
        benchmark::DoNotOptimize(reg.amp);
    }
}

// The pictures go to /dev/null: what is measured is the formatting, not the
// disk (a 23-qubit picture is close to a gigabyte of text).
void writePicturePlain(benchmark::State& state) {
    const qreg::QuantumRegister& reg = mapState();
    for (auto _ : state)
        qreg::reference::writePicturePlain(reg, "/dev/null", 0);
}

void writePicture(benchmark::State& state) {
    const qreg::QuantumRegister& reg = mapState();
    for (auto _ : state)
        reg.writePicture("/dev/null", 0);
}

BENCHMARK(streamingPass)->Name("Picture/streamingPass")->Unit(benchmark::kMillisecond);
BENCHMARK(toPhaseSpacePlain)
    ->Name("Picture/toPhaseSpace/plain")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(toPhaseSpace)->Name("Picture/toPhaseSpace/optimised")->Unit(benchmark::kMillisecond);
BENCHMARK(writePicturePlain)
    ->Name("Picture/writePicture/plain")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(writePicture)->Name("Picture/writePicture/optimised")->Unit(benchmark::kMillisecond);

/// Console output as usual, and each run's time per iteration kept by name.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                seconds_[run.run_name.function_name] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        }
    }

    void printSummary() const {
        std::printf("\n%d qubits, default row split (rowQubits %d)\n", benchQubits,
                    (benchQubits + 1) / 2);
        const auto pass = seconds_.find("Picture/streamingPass");
        if (pass != seconds_.end()) {
            std::printf("  streaming pass           %10.1f ms\n", pass->second * 1e3);
        }
        for (const char* operation : {"toPhaseSpace", "writePicture"}) {
            const auto plain = seconds_.find(std::string("Picture/") + operation + "/plain");
            const auto fast = seconds_.find(std::string("Picture/") + operation + "/optimised");
            if (plain == seconds_.end() || fast == seconds_.end()) continue;
            std::printf("  %-14s plain %10.1f ms, optimised %8.1f ms, ratio %6.1fx", operation,
                        plain->second * 1e3, fast->second * 1e3, plain->second / fast->second);
            if (pass != seconds_.end()) {
                std::printf(" (%.1f streaming passes)", fast->second / pass->second);
            }
            std::printf("\n");
        }
    }

  private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
