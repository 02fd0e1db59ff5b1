// Converter speed: writeText and readText of a 23-qubit state (a 436 MB text
// file) against the plain one-printf / one-fscanf-per-number versions, in a
// temporary directory. Prints the plain time, the optimised time and their
// ratio; the files produced are compared byte for byte first.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "qreg/core/quantum_register.hpp"
#include "tests/io/reference_text_io.hpp"

namespace {

// 2^23 = 8388608 amplitudes; at 52 bytes each plus 5 the size formula in main gives 436 MB. The
// heading printed there spells out "23 qubits", so change both together.
constexpr int benchQubits = 23;

/// A normalised random state: amplitudes of the size a real state has.
qreg::QuantumRegister randomState(int qubits) {
    // The fixed seed gives the same state, and so the same reference file, in every run of the
    // program.
    std::mt19937_64 engine(2026);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    qreg::QuantumRegister reg(qubits);
    for (int i = 0; i < reg.size; ++i)
        reg.amp[i] = qreg::Complex{uniform(engine), uniform(engine)};
    reg.normalize();
    return reg;
}

// Owns the temporary directory: the constructor creates it and writes the reference file, the
// destructor deletes it with everything the benchmarks put there.
struct Workspace {
    Workspace() : state(randomState(benchQubits)) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qreg-bench-XXXXXX").string();
        // mkdtemp overwrites the trailing X characters in place, so it needs a writable buffer and
        // the final name is read back from pattern.
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        directory = pattern;
        reference = directory + "/reference.txt";
        qreg::reference::writeText(state, reference);
    }
    ~Workspace() { std::filesystem::remove_all(directory); }

    qreg::QuantumRegister state;
    std::string directory;
    std::string reference;  ///< written by the plain writer, read by both readers
};

// The static is built on the first call and destroyed at normal program exit, which is when the
// directory is removed.
Workspace& workspace() {
    static Workspace instance;
    return instance;
}

bool sameContents(const std::string& a, const std::string& b) {
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    // The four-iterator form also compares lengths, so a file that is only a prefix of the other
    // counts as different.
    return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(second), std::istreambuf_iterator<char>());
}

void writePlain(benchmark::State& state) {
    const std::string path = workspace().directory + "/plain.txt";
    for (auto _ : state)
        qreg::reference::writeText(workspace().state, path);
}

void writeOptimised(benchmark::State& state) {
    const std::string path = workspace().directory + "/fast.txt";
    for (auto _ : state)
        workspace().state.writeText(path);
    // Checked after the loop, so the comparison is not part of the measured time.
    if (!sameContents(path, workspace().reference)) state.SkipWithError("files differ");
}

void readPlain(benchmark::State& state) {
    qreg::QuantumRegister reg(benchQubits);
    for (auto _ : state)
        qreg::reference::readText(reg, workspace().reference);
}

void readOptimised(benchmark::State& state) {
    qreg::QuantumRegister reg(benchQubits);
    for (auto _ : state)
        reg.readText(workspace().reference);
    // Compares bits, not values: even 0.0 against -0.0 would count as a difference.
    if (std::memcmp(reg.amp, workspace().state.amp, sizeof(qreg::Complex) * reg.size) != 0) {
        state.SkipWithError("amplitudes differ");
    }
}

/// Keeps the real time of every run, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The runs are registered in milliseconds, so the adjusted time is divided by 1e3 to get
        // seconds. The key is the full name with its suffixes, for example
        // "readText/plain/iterations:2/real_time".
        for (const Run& run : runs)
            seconds[run.benchmark_name()] = run.GetAdjustedRealTime() / 1e3;
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    // These names, together with Iterations(2) and UseRealTime below, make up the keys looked up
    // after the runs; changing any of them means changing the lookups too.
    const struct {
        const char* name;
        void (*run)(benchmark::State&);
    } cases[] = {{"writeText/plain", writePlain},
                 {"writeText/optimised", writeOptimised},
                 {"readText/plain", readPlain},
                 {"readText/optimised", readOptimised}};
    for (const auto& c : cases) {
        benchmark::RegisterBenchmark(c.name, c.run)
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    // Called before the runs so that the costly setup does not fall into the first benchmark.
    workspace();  // the 23-qubit reference file, written once
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-10s %9s %9s %7s   (23 qubits, text file of %.0f MB)\n", "operation", "plain s",
                "fast s", "ratio", (5.0 + 52.0 * (1 << benchQubits)) / 1e6);
    for (const char* operation : {"writeText", "readText"}) {
        const auto plain =
            reporter.seconds.find(std::string(operation) + "/plain/iterations:2/real_time");
        const auto fast =
            reporter.seconds.find(std::string(operation) + "/optimised/iterations:2/real_time");
        // A benchmark left out by a filter has no entry, and a ratio needs both times, so the row
        // is dropped.
        if (plain == reporter.seconds.end() || fast == reporter.seconds.end()) continue;
        std::printf("%-10s %9.3f %9.3f %6.1fx\n", operation, plain->second, fast->second,
                    plain->second / fast->second);
    }
    benchmark::Shutdown();
    return 0;
}
