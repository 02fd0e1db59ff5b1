/*
 * Gives the benchmark programs their random states, timing loops, result store and tables.
 * Benchmarks are registered under names built by benchmarkName and streamingPassName; Recorder
 * files each result under that name, and a summary finds it by building the same name again. A
 * program takes its own options out of the arguments, registers its benchmarks and then calls
 * runAndSummarise, which runs them and hands the filled Recorder to the summary function. A
 * missing result travels as -1 from Recorder to the formatting helpers, which turn it into a dash.
 */
#include "bench/support/bench_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "qreg/core/internal/parallel.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/core/threads.hpp"

namespace qreg::bench {

// The engine is seeded afresh on each call, so the same seed and size give the same state and runs
// stay comparable.
QuantumRegister randomState(int qubits, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    QuantumRegister reg(qubits);
    // The braces fix the order of the two draws, left to right; as arguments of a plain function
    // call they could be evaluated in either order.
    for (int i = 0; i < reg.size; ++i)
        reg.amp[i] = Complex{uniform(engine), uniform(engine)};
    reg.normalize();
    return reg;
}

// Multiplying by -1 reads and writes every amplitude but changes no magnitude, so the pass can be
// repeated without the values growing or fading. Two passes give back the original state.
void streamingPass(QuantumRegister& reg) {
    // Read through a volatile: the packaged Google Benchmark's DoNotOptimize
    // on a double lets GCC drop the store of the value ("+r,m"), and the pass
    // multiplied by whatever the stack held (zeros or NaN after one pass).
    volatile double hidden = -1.0;
    const double constant = hidden;
    for (int i = 0; i < reg.size; ++i) {
        reg.amp[i].re = reg.amp[i].re * constant;
        reg.amp[i].im = reg.amp[i].im * constant;
    }
    benchmark::ClobberMemory();
}

// The same work as streamingPass, split into chunks under the given thread count. The count is 0
// on return, so a count set earlier by the caller does not survive the call.
void threadedStreamingPass(QuantumRegister& reg, int threads) {
    volatile double hidden = -1.0;
    const double constant = hidden;
    Complex* const amp = reg.amp;
    const auto size = static_cast<std::uint64_t>(reg.size);
    setThreadCount(threads);
    detail::forEachChunk(size, 1, size, [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t i = first; i < last; ++i) {
            amp[i].re *= constant;
            amp[i].im *= constant;
        }
    });
    setThreadCount(0);
}

void registerThreadedStreamingPass(const std::string& name, int qubits, int threads,
                                   int iterations) {
    // The register is built inside the callback, so it takes memory only while this benchmark
    // runs, and outside the timed loop. Real time is used because CPU time would by default count
    // the calling thread alone.
    benchmark::RegisterBenchmark(name.c_str(),
                                 [qubits, threads](benchmark::State& state) {
                                     QuantumRegister reg = randomState(qubits);
                                     for (auto _ : state)
                                         threadedStreamingPass(reg, threads);
                                 })
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

namespace {

struct ScratchDirectory {
    ScratchDirectory() {
        // mkdtemp writes the chosen name over the X characters, so it needs a modifiable string,
        // which afterwards holds the path.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qreg-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path = pattern;
    }
    ~ScratchDirectory() { std::filesystem::remove_all(path); }
    std::string path;
};

}  // namespace

// The directory is made at the first call, shared by later ones, and removed with its contents
// when static objects are destroyed at normal exit.
const std::string& scratchDirectory() {
    static const ScratchDirectory directory;
    return directory.path;
}

void registerStreamingPass(int qubits) {
    benchmark::RegisterBenchmark(streamingPassName(qubits).c_str(), [qubits](
                                                                        benchmark::State& state) {
        QuantumRegister reg = randomState(qubits);
        for (auto _ : state)
            streamingPass(reg);
    })->Unit(benchmark::kMillisecond);
}

// Reports the operation's time through SetIterationTime, so the benchmark must be registered with
// UseManualTime. The streaming pass negates the register after each operation: without prepare,
// the next iteration starts from the negated result of the last one.
void timeAgainstStreamingPass(benchmark::State& state, QuantumRegister& reg,
                              const std::function<void(QuantumRegister&)>& operation,
                              const std::function<void(QuantumRegister&)>& prepare) {
    using Clock = std::chrono::steady_clock;
    double operationSeconds = 0.0;
    double streamSeconds = 0.0;
    for (auto _ : state) {
        // Runs before the clock starts, so restoring a state or resetting seeds costs nothing in
        // the result.
        if (prepare) prepare(reg);
        const Clock::time_point start = Clock::now();
        operation(reg);
        // Makes the compiler complete the operation's stores to memory before the clock is read.
        benchmark::ClobberMemory();
        const Clock::time_point middle = Clock::now();
        streamingPass(reg);
        const Clock::time_point end = Clock::now();
        const double seconds = std::chrono::duration<double>(middle - start).count();
        state.SetIterationTime(seconds);
        operationSeconds += seconds;
        streamSeconds += std::chrono::duration<double>(end - middle).count();
    }
    // A ratio of sums, not a mean of ratios: operations of 30 and 50 ms with passes of 10 ms each
    // give 80 / 20 = 4.
    state.counters["x_stream"] = operationSeconds / streamSeconds;
}

// For example, "measureAll", optimised and 20 give "measureAll/optimised/20". Registration and
// look-up both go through here, so a change of format keeps them in step.
std::string benchmarkName(const std::string& operation, Variant variant, int qubits) {
    return operation + (variant == Variant::optimised ? "/optimised/" : "/plain/") +
           std::to_string(qubits);
}

std::string streamingPassName(int qubits) {
    return "streamingPass/" + std::to_string(qubits);
}

// Stores the figures before passing the runs on to the console output. Aggregates such as means
// and failed runs are not stored; with repetitions, the last one overwrites those before it.
void Recorder::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
        // The registered name; Google Benchmark keeps its own suffixes
        // (iterations, real or manual time) apart from it.
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        // The adjusted time is per iteration in the run's own unit, and the multiplier is that
        // unit's count per second. So 250 microseconds become 250 / 1e6 * 1e3 = 0.25 ms.
        milliseconds_[name] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
        for (const auto& [counterName, value] : run.counters)
            counters_[name][counterName] = value;
    }
    ConsoleReporter::ReportRuns(runs);
}

// Returns -1 for a benchmark without a stored result, for instance one left out by the filter;
// callers test for a negative value.
double Recorder::milliseconds(const std::string& name) const {
    const auto found = milliseconds_.find(name);
    return found == milliseconds_.end() ? -1.0 : found->second;
}

double Recorder::counter(const std::string& name, const std::string& counterName) const {
    const auto run = counters_.find(name);
    if (run == counters_.end()) return -1.0;
    const auto found = run->second.find(counterName);
    return found == run->second.end() ? -1.0 : found->second;
}

Table::Table(std::string title, std::vector<std::string> columns)
    : title_(std::move(title)), columns_(std::move(columns)) {}

void Table::addRow(std::vector<std::string> cells) {
    // Short rows are filled up with empty cells and long ones cut, so print can index the column
    // widths by cell.
    cells.resize(columns_.size());
    rows_.push_back(std::move(cells));
}

void Table::print(std::FILE* out) const {
    std::vector<std::size_t> widths;
    // At least three characters wide, even under a shorter heading.
    for (const std::string& column : columns_)
        widths.push_back(std::max<std::size_t>(column.size(), 3));
    for (const auto& row : rows_) {
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    }
    const auto printRow = [&](const std::vector<std::string>& cells) {
        for (std::size_t c = 0; c < cells.size(); ++c) {
            // The first column (the names) to the left, the numbers to the right.
            std::fprintf(out, c == 0 ? "| %-*s " : "| %*s ", static_cast<int>(widths[c]),
                         cells[c].c_str());
        }
        std::fprintf(out, "|\n");
    };
    std::fprintf(out, "%s\n\n", title_.c_str());
    printRow(columns_);
    // A cell of width 5 takes 7 characters with its two spaces; here that is 6 dashes plus the
    // closing dash or colon.
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        // |-----| left-aligned, |----:| right-aligned, as wide as the cells.
        std::fprintf(out, "|%s%s", std::string(widths[c] + 1, '-').c_str(), c == 0 ? "-" : ":");
    }
    std::fprintf(out, "|\n");
    for (const auto& row : rows_)
        printRow(row);
    std::fprintf(out, "\n");
}

std::string decimal(double value, int decimals) {
    if (value < 0) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A missing time on either side, or a zero denominator, gives a dash. With one decimal, 90 over 30
// gives "3.0x".
std::string ratio(double numerator, double denominator, int decimals) {
    if (numerator < 0 || denominator <= 0) return "-";
    return decimal(numerator / denominator, decimals) + "x";
}

// Removes every match by moving the kept arguments down and lowering argc, so later parsers do not
// see the option. The last match wins, and "--name=" yields an empty string, not an absent value.
std::optional<std::string> takeOption(int& argc, char** argv, const std::string& name) {
    const std::string prefix = "--" + name + "=";
    std::optional<std::string> value;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
            value = argv[i] + prefix.size();
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return value;
}

// Falls back only when the option is absent. Reading stops at the first text that is not a number,
// keeping the sizes before it: "16,20,x" gives 16 and 20.
std::vector<int> takeSizes(int& argc, char** argv, std::vector<int> fallback) {
    const std::optional<std::string> list = takeOption(argc, argv, "qreg_sizes");
    if (!list) return fallback;
    std::vector<int> sizes;
    for (const char* p = list->c_str(); *p != '\0';) {
        char* end = nullptr;
        const long qubits = std::strtol(p, &end, 10);
        if (end == p) break;
        sizes.push_back(static_cast<int>(qubits));
        // Without a comma, p stays where the number ended, and the next strtol either reads on or
        // makes no progress and ends the loop.
        p = (*end == ',') ? end + 1 : end;
    }
    return sizes;
}

// Each size is built once and kept until the program ends. References stay valid as sizes are
// added, because std::map does not move its elements.
const QuantumRegister& sharedRandomState(int qubits) {
    static std::map<int, QuantumRegister> states;
    auto found = states.find(qubits);
    if (found == states.end()) found = states.emplace(qubits, randomState(qubits)).first;
    return found->second;
}

namespace {

// Copies the amplitudes into the existing storage; both registers must have the same number of
// qubits.
void restoreState(QuantumRegister& reg, const QuantumRegister& from) {
    std::memcpy(reg.amp, from.amp, sizeof(Complex) * static_cast<std::size_t>(reg.size));
}

void runOptimised(benchmark::State& state, const StateTarget& target, int qubits) {
    const QuantumRegister& start = sharedRandomState(qubits);
    QuantumRegister reg = start;
    resetSeeds();
    if (target.restores) {
        timeAgainstStreamingPass(state, reg, target.optimised,
                                 [&](QuantumRegister& r) { restoreState(r, start); });
    } else {
        // Without a restore, the register's sign flips between calls, which alters neither
        // probabilities nor expectation values.
        timeAgainstStreamingPass(state, reg, target.optimised);
    }
}

// Times the plain rule on the raw amplitudes, with no streaming pass beside it; the tables take
// x_stream from the optimised run.
void runPlain(benchmark::State& state, const StateTarget& target, int qubits) {
    using Clock = std::chrono::steady_clock;
    const QuantumRegister& start = sharedRandomState(qubits);
    QuantumRegister reg = start;
    resetSeeds();
    for (auto _ : state) {
        if (target.restores) restoreState(reg, start);
        const Clock::time_point begin = Clock::now();
        target.plain(reg.amp, reg.qubits);
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    }
}

}  // namespace

void registerStateTarget(const StateTarget& target, int qubits, int plainIterations) {
    // The callbacks hold copies of target, since they run long after the caller's object may be
    // gone.
    benchmark::RegisterBenchmark(
        benchmarkName(target.name, Variant::optimised, qubits).c_str(),
        [target, qubits](benchmark::State& state) { runOptimised(state, target, qubits); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    if (!target.plain) return;
    auto* plain = benchmark::RegisterBenchmark(
        benchmarkName(target.name, Variant::plain, qubits).c_str(),
        [target, qubits](benchmark::State& state) { runPlain(state, target, qubits); });
    plain->UseManualTime()->Unit(benchmark::kMillisecond);
    // With zero or less, Google Benchmark chooses the number of iterations itself.
    if (plainIterations > 0) plain->Iterations(plainIterations);
}

Table optimisedAgainstPlain(const std::string& title, const Recorder& times,
                            const std::vector<int>& sizes,
                            const std::function<std::vector<std::string>(int)>& operations) {
    Table table(title, {"operation", "qubits", "optimised ms", "plain ms", "x stream", "speed-up"});
    for (int n : sizes) {
        const double stream = times.milliseconds(streamingPassName(n));
        if (stream > 0) {
            table.addRow({"streaming pass (reference)", std::to_string(n), decimal(stream, 3), "",
                          "1.00", ""});
        }
        for (const std::string& operation : operations(n)) {
            const std::string optimisedName = benchmarkName(operation, Variant::optimised, n);
            const double optimised = times.milliseconds(optimisedName);
            // Without an optimised time the row is dropped; without a plain time it stays, with
            // dashes for the plain time and speed-up.
            if (optimised < 0) continue;
            const double plain = times.milliseconds(benchmarkName(operation, Variant::plain, n));
            table.addRow({operation, std::to_string(n), decimal(optimised, 3), decimal(plain, 3),
                          decimal(times.counter(optimisedName, "x_stream"), 2),
                          ratio(plain, optimised, 1)});
        }
    }
    return table;
}

int runAndSummarise(int argc, char** argv,
                    const std::function<std::vector<Table>(const Recorder&)>& summarise) {
    // Must come before ReportUnrecognizedArguments, which would take the option for an unknown one
    // and end the program with status 1.
    const std::optional<std::string> tablesPath = takeOption(argc, argv, "qreg_tables");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    const std::vector<Table> tables = summarise(recorder);
    std::printf("\n");
    for (const Table& table : tables) {
        if (!table.empty()) table.print(stdout);
    }
    std::fflush(stdout);
    int status = 0;
    if (tablesPath) {
        std::FILE* out = std::fopen(tablesPath->c_str(), "w");
        if (out == nullptr) {
            std::perror(tablesPath->c_str());
            status = 1;
        } else {
            for (const Table& table : tables) {
                if (!table.empty()) table.print(out);
            }
            // Buffered text may reach the disk only at fclose, so a failed write can first show
            // here.
            if (std::fclose(out) != 0) status = 1;
        }
    }
    benchmark::Shutdown();
    return status;
}

}  // namespace qreg::bench
