// toPhaseSpace and writePicture on a 23-qubit register with the default row
// split, each against its plain version of tests/reference/picture, with the
// streaming pass over the register as the yardstick. The table after the runs
// gives the plain and optimised times, their ratio and the optimised time in
// streaming passes.
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "qreg/core/quantum_register.hpp"
#include "tests/reference/picture/plain_phase_space.hpp"
#include "tests/reference/picture/plain_picture.hpp"

namespace {

using qreg::QuantumRegister;
using qreg::bench::Variant;

constexpr int benchQubits = 23;

/// The state, built once: the map's cost does not depend on the values.
const QuantumRegister& state() {
    static const QuantumRegister reg = qreg::bench::randomState(benchQubits);
    return reg;
}

/// The map of the state, as amp2pic draws it.
const QuantumRegister& mapState() {
    static const QuantumRegister map = [] {
        QuantumRegister reg(state());
        reg.toPhaseSpace();
        return reg;
    }();
    return map;
}

void restoreState(QuantumRegister& reg) {
    std::memcpy(reg.amp, state().amp, sizeof(qreg::Complex) * static_cast<std::size_t>(reg.size));
}

void toPhaseSpacePlain(benchmark::State& bench) {
    QuantumRegister reg(state());
    for (auto _ : bench) {
        bench.PauseTiming();
        restoreState(reg);
        bench.ResumeTiming();
        qreg::reference::toPhaseSpace(reg);
        benchmark::ClobberMemory();
    }
}

void toPhaseSpaceOptimised(benchmark::State& bench) {
    QuantumRegister reg(state());
    qreg::bench::timeAgainstStreamingPass(
        bench, reg, [](QuantumRegister& r) { r.toPhaseSpace(); }, restoreState);
}

// The pictures go to /dev/null: what is measured is the formatting, not the
// disk (a 23-qubit picture is close to a gigabyte of text).
void writePicturePlain(benchmark::State& bench) {
    const QuantumRegister& map = mapState();
    for (auto _ : bench)
        qreg::reference::writePicture(map, "/dev/null", 0);
}

void writePictureOptimised(benchmark::State& bench) {
    // The streaming pass flips the signs of this copy of the map, which
    // leaves its picture as it is.
    QuantumRegister map(mapState());
    qreg::bench::timeAgainstStreamingPass(
        bench, map, [](QuantumRegister& r) { r.writePicture("/dev/null", 0); });
}

std::vector<qreg::bench::Table> summarise(const qreg::bench::Recorder& times) {
    using namespace qreg::bench;
    Table table("Phase-space map and picture: " + std::to_string(benchQubits) +
                    " qubits, default row split (rowQubits " +
                    std::to_string((benchQubits + 1) / 2) + ")",
                {"operation", "plain ms", "optimised ms", "ratio", "x stream"});
    const double pass = times.milliseconds(streamingPassName(benchQubits));
    if (pass > 0) table.addRow({"streaming pass (reference)", "", decimal(pass, 1), "", "1.0"});
    for (const char* operation : {"toPhaseSpace", "writePicture"}) {
        const std::string optimisedName = benchmarkName(operation, Variant::optimised, benchQubits);
        const double plain =
            times.milliseconds(benchmarkName(operation, Variant::plain, benchQubits));
        const double fast = times.milliseconds(optimisedName);
        if (plain < 0 || fast < 0) continue;
        table.addRow({operation, decimal(plain, 1), decimal(fast, 1), ratio(plain, fast, 1),
                      decimal(times.counter(optimisedName, "x_stream"), 1)});
    }
    return {table};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qreg::bench;
    registerStreamingPass(benchQubits);
    const struct {
        const char* operation;
        void (*plain)(benchmark::State&);
        void (*optimised)(benchmark::State&);
    } cases[] = {{"toPhaseSpace", toPhaseSpacePlain, toPhaseSpaceOptimised},
                 {"writePicture", writePicturePlain, writePictureOptimised}};
    for (const auto& c : cases) {
        benchmark::RegisterBenchmark(
            benchmarkName(c.operation, Variant::plain, benchQubits).c_str(), c.plain)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark(
            benchmarkName(c.operation, Variant::optimised, benchQubits).c_str(), c.optimised)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return runAndSummarise(argc, argv, summarise);
}
