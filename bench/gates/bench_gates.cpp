// Times every exact gate, the permutations and the Fourier transforms at 16,
// 20 and 23 qubits, next to one streaming pass over an array of the same size
// (every amplitude multiplied by a constant), and next to the plain loops of
// tests/gates/reference. After the Google Benchmark table it prints, for each
// operation and size, the optimised time, the plain time, the optimised time
// as a multiple of the streaming pass and the speed-up over the plain loops.
//
//   bench_gates [--benchmark_filter=REGEX] [--qreg_sizes=16,20,23] [--qreg_no_plain]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qreg/core/quantum_register.hpp"
#include "reference/plain_gates.hpp"

namespace {

using qreg::Complex;
using qreg::QuantumRegister;

// The modulus is exactly one (0.36 + 0.64 = 1), so a gate that multiplies by it again and again
// neither grows nor shrinks the amplitudes over a long run.
const Complex unitFactor{0.6, 0.8};

// One operation in its two forms. The name goes into the benchmark's key when main registers it
// and again when printSummary looks the time up, so it must be unique within one size.
struct Target {
    std::string name;
    std::function<void(QuantumRegister&)> optimised;
    // It works on the bare amplitude array, so the register's shape is passed along; only the grid
    // operations (transposeGrid, fourierRows, toPhaseSpaceGrid) use the third argument.
    std::function<void(Complex*, int, int)> plain;  // (amp, qubits, rowQubits)
};

// Unit-modulus factors for multiplyPhases, shared by every run of one size.
std::map<int, std::unique_ptr<Complex[]>> phaseArrays;

// Builds the array for n qubits on the first call and returns the same one afterwards. The map
// keeps ownership until the program ends and no entry is ever replaced, so the bare pointer stays
// good inside the callables that targets() makes.
const Complex* phasesFor(int n) {
    std::unique_ptr<Complex[]>& array = phaseArrays[n];
    if (!array) {
        const std::size_t size = std::size_t{1} << n;
        array.reset(new Complex[size]);
        // Even indices get i and odd ones 0.6 + 0.8i: neighbouring factors differ, yet each has
        // modulus one.
        for (std::size_t i = 0; i < size; ++i)
            array[i] = (i & 1) ? unitFactor : Complex{0.0, 1.0};
    }
    return array.get();
}

// The callables capture by value, because they run long after this function has returned. It is
// called once per size in main to register and again in printSummary to look up, so the names must
// depend on nothing that changes between the two calls.
std::vector<Target> targets(int n) {
    const int low = 0;
    // For n = 23 the three qubits are 0, 11 and 22. They are distinct only from n = 3 on: n = 2
    // gives 0, 1, 1, and the gates on two or three qubits would then name one qubit twice.
    const int mid = n / 2;
    const int high = n - 1;
    const Complex* phases = phasesFor(n);
    using namespace qreg;
    return {
        {"hadamard(low)", [=](QuantumRegister& r) { r.hadamard(low); },
         [=](Complex* a, int q, int) { plain::hadamard(a, q, low); }},
        {"hadamard(mid)", [=](QuantumRegister& r) { r.hadamard(mid); },
         [=](Complex* a, int q, int) { plain::hadamard(a, q, mid); }},
        {"hadamard(high)", [=](QuantumRegister& r) { r.hadamard(high); },
         [=](Complex* a, int q, int) { plain::hadamard(a, q, high); }},
        {"controlledRotation(low,low+1)",
         [=](QuantumRegister& r) { r.controlledRotation(0, 1, 0); },
         [=](Complex* a, int q, int) { plain::controlledRotation(a, q, 0, 1, 0); }},
        {"controlledRotation(mid,high)",
         [=](QuantumRegister& r) { r.controlledRotation(mid, high, 0); },
         [=](Complex* a, int q, int) { plain::controlledRotation(a, q, mid, high, 0); }},
        {"phaseShift(high)", [=](QuantumRegister& r) { r.phaseShift(high, unitFactor); },
         [=](Complex* a, int q, int) { plain::phaseShift(a, q, high, unitFactor); }},
        {"phaseShift(low)", [=](QuantumRegister& r) { r.phaseShift(low, unitFactor); },
         [=](Complex* a, int q, int) { plain::phaseShift(a, q, low, unitFactor); }},
        {"controlledPhaseShift(low,high)",
         [=](QuantumRegister& r) { r.controlledPhaseShift(low, high, unitFactor); },
         [=](Complex* a, int q, int) { plain::controlledPhaseShift(a, q, low, high, unitFactor); }},
        {"doublyControlledPhaseShift(low,mid,high)",
         [=](QuantumRegister& r) { r.doublyControlledPhaseShift(low, mid, high, unitFactor); },
         [=](Complex* a, int q, int) {
             plain::doublyControlledPhaseShift(a, q, low, mid, high, unitFactor);
         }},
        {"controlledNot(low,high)", [=](QuantumRegister& r) { r.controlledNot(low, high); },
         [=](Complex* a, int q, int) { plain::controlledNot(a, q, low, high); }},
        {"controlledNot(high,mid)", [=](QuantumRegister& r) { r.controlledNot(high, mid); },
         [=](Complex* a, int q, int) { plain::controlledNot(a, q, high, mid); }},
        {"controlledPhaseCircuit(low,mid,high)",
         [=](QuantumRegister& r) { r.controlledPhaseCircuit(low, mid, high, unitFactor); },
         [=](Complex* a, int q, int) {
             plain::controlledPhaseCircuit(a, q, low, mid, high, unitFactor);
         }},
        {"zRotation(mid)", [=](QuantumRegister& r) { r.zRotation(mid, unitFactor); },
         [=](Complex* a, int q, int) { plain::zRotation(a, q, mid, unitFactor); }},
        {"xxRotation(low,high)", [=](QuantumRegister& r) { r.xxRotation(low, high, 0.6, 0.8); },
         [=](Complex* a, int q, int) { plain::xxRotation(a, q, low, high, 0.6, 0.8); }},
        {"xxRotation(mid,mid+1)", [=](QuantumRegister& r) { r.xxRotation(mid, mid + 1, 0.6, 0.8); },
         [=](Complex* a, int q, int) { plain::xxRotation(a, q, mid, mid + 1, 0.6, 0.8); }},
        {"multiplyPhases", [=](QuantumRegister& r) { r.multiplyPhases(phases); },
         [=](Complex* a, int q, int) { plain::multiplyPhases(a, q, phases); }},
        {"bitReverse", [](QuantumRegister& r) { r.bitReverse(); },
         [](Complex* a, int q, int) { plain::bitReverse(a, q); }},
        {"transposeGrid", [](QuantumRegister& r) { r.transposeGrid(); },
         [](Complex* a, int q, int rows) { plain::transposeGrid(a, q, rows); }},
        {"fourier(0)", [](QuantumRegister& r) { r.fourier(0); },
         [](Complex* a, int q, int) { plain::fourier(a, q, 0); }},
        {"fourier(1)", [](QuantumRegister& r) { r.fourier(1); },
         [](Complex* a, int q, int) { plain::fourier(a, q, 1); }},
        {"fourierRows", [](QuantumRegister& r) { r.fourierRows(); },
         [](Complex* a, int q, int rows) { plain::fourierRows(a, q, rows); }},
        {"toPhaseSpaceGrid", [](QuantumRegister& r) { r.toPhaseSpaceGrid(); },
         [](Complex* a, int q, int rows) { plain::toPhaseSpaceGrid(a, q, rows); }},
    };
}

// A normalised state with every amplitude nonzero, so that no gate meets
// subnormal numbers while it is applied over and over.
QuantumRegister benchRegister(int n) {
    QuantumRegister reg(n);
    const double scale = 1.0 / static_cast<double>(std::size_t{1} << n);
    for (int i = 0; i < reg.size; ++i) {
        // The real part runs through 1 to 7 times the scale and so is never zero, while the
        // imaginary part falls from 1 to 0 in quarters. Index 9 gives 3 and 0 times the scale: the
        // amplitude is still nonzero.
        reg.amp[i] = Complex{scale * (1.0 + (i % 7)), scale * (1.0 - (i % 5) * 0.25)};
    }
    // The scale above only keeps the numbers small; the norm is set here.
    reg.normalize();
    return reg;
}

void streamingPass(benchmark::State& state, int n) {
    QuantumRegister reg = benchRegister(n);
    // Multiplying by -1 keeps every magnitude, so the values do not drift however many iterations
    // are run.
    double constant = -1.0;
    // Hides the value from the optimiser, which could otherwise turn the multiplications into
    // plain sign flips.
    benchmark::DoNotOptimize(constant);
    for (auto _ : state) {
        for (int i = 0; i < reg.size; ++i) {
            reg.amp[i].re = reg.amp[i].re * constant;
            reg.amp[i].im = reg.amp[i].im * constant;
        }
        // Makes the compiler treat the stored amplitudes as read, so that it cannot drop or merge
        // whole passes.
        benchmark::ClobberMemory();
    }
}

// The register is built before the timed loop and is not restored inside it: each iteration goes
// on from the state the last one left.
void optimisedRun(benchmark::State& state, int n, const Target& target) {
    QuantumRegister reg = benchRegister(n);
    for (auto _ : state) {
        target.optimised(reg);
        benchmark::ClobberMemory();
    }
}

// Starts from the same state as optimisedRun, so the two times compare like with like.
void plainRun(benchmark::State& state, int n, const Target& target) {
    QuantumRegister reg = benchRegister(n);
    for (auto _ : state) {
        target.plain(reg.amp, reg.qubits, reg.rowQubits);
        benchmark::ClobberMemory();
    }
}

// For example "optimised/hadamard(low)/20". The library must report the name unchanged for the
// lookup to work; an option such as UseRealTime appends a suffix to it and the summary would find
// nothing.
std::string keyOf(const std::string& kind, const std::string& name, int n) {
    return kind + "/" + name + "/" + std::to_string(n);
}

// Keeps the real time per iteration (milliseconds) of every run by name.
class RecordingReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> milliseconds;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Leaves out failed runs and the aggregate rows (mean, median) that repetitions add.
            // With repetitions, the last one stays in the map.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // The time comes in the unit set at registration, so it is in milliseconds only
                // because each benchmark is registered with kMillisecond.
                milliseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        // The base class still has to print the usual table.
        ConsoleReporter::ReportRuns(runs);
    }
};

std::vector<int> parseSizes(const char* text) {
    std::vector<int> sizes;
    for (const char* p = text; *p != '\0';) {
        char* end = nullptr;
        sizes.push_back(static_cast<int>(std::strtol(p, &end, 10)));
        // Steps over a comma; otherwise it stays where the number ended. "16,20" gives 16, then
        // 20, and stops at the end of the text.
        p = (*end == ',') ? end + 1 : end;
        // Anything but a comma after a number ends the list, so "16x" gives just 16. Without this
        // the loop would go on trying to read at the same character.
        if (end == p && *p != '\0') break;
    }
    return sizes;
}

void printSummary(const RecordingReporter& reporter, const std::vector<int>& sizes) {
    auto find = [&](const std::string& key) {
        auto it = reporter.milliseconds.find(key);
        // A negative time marks a run that was filtered out, left out or failed; the callers test
        // for it.
        return it == reporter.milliseconds.end() ? -1.0 : it->second;
    };
    std::printf("\n%-42s %6s %12s %12s %10s %10s\n", "operation", "qubits", "optimised ms",
                "plain ms", "x stream", "speed-up");
    for (int n : sizes) {
        const double stream = find(keyOf("stream", "pass", n));
        if (stream > 0) {
            std::printf("%-42s %6d %12.3f %12s %10.2f %10s\n", "streaming pass (reference)", n,
                        stream, "", 1.0, "");
        }
        for (const Target& target : targets(n)) {
            const double optimised = find(keyOf("optimised", target.name, n));
            // No row without an optimised time, as both ratios need it.
            if (optimised < 0) continue;
            const double plain = find(keyOf("plain", target.name, n));
            char plainText[32] = "-";
            char speedText[32] = "-";
            if (plain > 0) {
                std::snprintf(plainText, sizeof plainText, "%.3f", plain);
                // Above 1 the optimised version is faster: 12 ms plain against 3 ms optimised
                // prints 4.0.
                std::snprintf(speedText, sizeof speedText, "%.1f", plain / optimised);
            }
            // A multiple of 0.00 means that the streaming pass of this size was not measured.
            std::printf("%-42s %6d %12.3f %12s %10.2f %10s\n", target.name.c_str(), n, optimised,
                        plainText, stream > 0 ? optimised / stream : 0.0, speedText);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes{16, 20, 23};
    bool withPlain = true;
    std::vector<char*> remaining;
    // Starts at 0 to keep the program name, which the library expects as the first argument.
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--qreg_sizes=", 13) == 0) {
            // 13 is the length of "--qreg_sizes=", so the parser sees only the list.
            sizes = parseSizes(argv[i] + 13);
        } else if (std::strcmp(argv[i], "--qreg_no_plain") == 0) {
            withPlain = false;
        } else {
            remaining.push_back(argv[i]);
        }
    }
    for (int n : sizes) {
        benchmark::RegisterBenchmark(keyOf("stream", "pass", n).c_str(), streamingPass, n)
            ->Unit(benchmark::kMillisecond);
        for (const Target& target : targets(n)) {
            benchmark::RegisterBenchmark(keyOf("optimised", target.name, n).c_str(), optimisedRun,
                                         n, target)
                ->Unit(benchmark::kMillisecond);
            if (withPlain) {
                benchmark::RegisterBenchmark(keyOf("plain", target.name, n).c_str(), plainRun, n,
                                             target)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    int remainingCount = static_cast<int>(remaining.size());
    // Removes the flags the library knows and lowers the count. The two flags of this program had
    // to be taken out before, or the next check would reject them.
    benchmark::Initialize(&remainingCount, remaining.data());
    if (benchmark::ReportUnrecognizedArguments(remainingCount, remaining.data())) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the run, which fills the reporter's map.
    printSummary(reporter, sizes);
    benchmark::Shutdown();
    return 0;
}
