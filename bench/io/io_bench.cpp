// Converter speed: writeText and readText of a 23-qubit state (a 436 MB text
// file) against the plain one-printf / one-fscanf-per-number versions of
// tests/reference/io, in a temporary directory. The files and amplitudes
// produced are compared with those of the plain versions; the table after the
// runs gives the plain time, the optimised time and their ratio.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "qreg/core/quantum_register.hpp"
#include "tests/reference/io/plain_text_io.hpp"

namespace {

using qreg::QuantumRegister;
using qreg::bench::Variant;

constexpr int benchQubits = 23;

struct Workspace {
    Workspace() : state(qreg::bench::randomState(benchQubits)) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qreg-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        directory = pattern;
        reference = directory + "/reference.txt";
        qreg::reference::writeText(state, reference);
    }
    ~Workspace() { std::filesystem::remove_all(directory); }

    QuantumRegister state;
    std::string directory;
    std::string reference;  ///< written by the plain writer, read by both readers
};

Workspace& workspace() {
    static Workspace instance;
    return instance;
}

bool sameContents(const std::string& a, const std::string& b) {
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(second), std::istreambuf_iterator<char>());
}

// Each run makes the workspace (the state and its reference file) before its
// timed loop: made once, on first use, never inside a timing.

void writePlain(benchmark::State& state) {
    const Workspace& work = workspace();
    const std::string path = work.directory + "/plain.txt";
    for (auto _ : state)
        qreg::reference::writeText(work.state, path);
}

void writeOptimised(benchmark::State& state) {
    const Workspace& work = workspace();
    const std::string path = work.directory + "/fast.txt";
    for (auto _ : state)
        work.state.writeText(path);
    if (!sameContents(path, work.reference)) state.SkipWithError("files differ");
}

void readPlain(benchmark::State& state) {
    const Workspace& work = workspace();
    QuantumRegister reg(benchQubits);
    for (auto _ : state)
        qreg::reference::readText(reg, work.reference);
}

void readOptimised(benchmark::State& state) {
    const Workspace& work = workspace();
    QuantumRegister reg(benchQubits);
    for (auto _ : state)
        reg.readText(work.reference);
    if (std::memcmp(reg.amp, work.state.amp, sizeof(qreg::Complex) * reg.size) != 0) {
        state.SkipWithError("amplitudes differ");
    }
}

std::vector<qreg::bench::Table> summarise(const qreg::bench::Recorder& times) {
    using namespace qreg::bench;
    char title[128];
    std::snprintf(title, sizeof title, "Text state files: %d qubits, a text file of %.0f MB",
                  benchQubits, (5.0 + 52.0 * (1 << benchQubits)) / 1e6);
    Table table(title, {"operation", "plain s", "optimised s", "ratio"});
    for (const char* operation : {"writeText", "readText"}) {
        const double plain =
            times.milliseconds(benchmarkName(operation, Variant::plain, benchQubits));
        const double fast =
            times.milliseconds(benchmarkName(operation, Variant::optimised, benchQubits));
        if (plain < 0 || fast < 0) continue;
        table.addRow(
            {operation, decimal(plain / 1e3, 3), decimal(fast / 1e3, 3), ratio(plain, fast, 1)});
    }
    return {table};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qreg::bench;
    const struct {
        const char* operation;
        Variant variant;
        void (*run)(benchmark::State&);
    } cases[] = {{"writeText", Variant::plain, writePlain},
                 {"writeText", Variant::optimised, writeOptimised},
                 {"readText", Variant::plain, readPlain},
                 {"readText", Variant::optimised, readOptimised}};
    for (const auto& c : cases) {
        benchmark::RegisterBenchmark(benchmarkName(c.operation, c.variant, benchQubits).c_str(),
                                     c.run)
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return runAndSummarise(argc, argv, summarise);
}
