// What every benchmark program shares: the benchmark state, the streaming
// pass that every time is compared with, one naming scheme, the reporter that
// keeps the times, and the ratio tables printed after the runs.
//
// Names: "<operation>/<variant>/<qubits>" with variant "optimised" (the
// library) or "plain" (tests/reference), for example
// "hadamard(low)/optimised/23"; the streaming pass is "streamingPass/<qubits>".
// A program bench/<topic>/<topic>_bench.cpp is built as bench_<topic>.
//
// Every program takes Google Benchmark's flags and --qreg_tables=FILE, which
// also writes the ratio tables (markdown) to FILE; bench/run.sh collects them.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qreg/core/quantum_register.hpp"

namespace qreg::bench {

// ---- states and the streaming pass ------------------------------------------

/// A normalised random state of the given size (parts uniform in [-1, 1)
/// before normalising), the same for the same seed: every amplitude of the
/// size a real state has, none subnormal.
QuantumRegister randomState(int qubits, std::uint32_t seed = 2026);

/// randomState(qubits), made on the first call for that size and kept for the
/// rest of the run: building 2^23 random amplitudes is slower than many of
/// the operations measured.
const QuantumRegister& sharedRandomState(int qubits);

/// The streaming pass: every amplitude read, multiplied by a constant and
/// written back. -1 keeps the magnitudes, so that repeated passes never drift
/// towards overflow or subnormal numbers; the constant is hidden from the
/// optimiser.
void streamingPass(QuantumRegister& reg);

/// Registers "streamingPass/<qubits>": the pass on a register of that size.
void registerStreamingPass(int qubits);

/// The streaming pass on `threads` threads, split by the library's loop
/// policy like every threaded pass.
void threadedStreamingPass(QuantumRegister& reg, int threads);

/// Registers `name`: threadedStreamingPass on a random state of `qubits`
/// qubits, `iterations` times, in milliseconds of real time.
void registerThreadedStreamingPass(const std::string& name, int qubits, int threads,
                                   int iterations);

/// The body of an optimised run: times `operation` on reg and, right after
/// each call, one streaming pass over reg. The iteration time is that of the
/// operation alone (register the benchmark with UseManualTime); the counter
/// x_stream is the ratio of the two totals, so that a change of the machine's
/// load during the run affects both alike. `prepare`, when given, runs
/// untimed before every call (for example to restore the input).
void timeAgainstStreamingPass(benchmark::State& state, QuantumRegister& reg,
                              const std::function<void(QuantumRegister&)>& operation,
                              const std::function<void(QuantumRegister&)>& prepare = {});

/// An operation on sharedRandomState(qubits), with its plain literal version
/// where there is one (tests/reference/), both started from resetSeeds().
struct StateTarget {
    std::string name;
    bool restores;  ///< the operation changes the state: restore it, untimed, before every call
    std::function<void(QuantumRegister&)> optimised;
    std::function<void(Complex*, int)> plain;  ///< empty when there is no plain version
};

/// Registers "<name>/optimised/<qubits>" (timeAgainstStreamingPass) and, for a
/// target with a plain version, "<name>/plain/<qubits>" (timed by hand, the
/// restore outside the time; `plainIterations` iterations when above 0),
/// both in milliseconds with manual time.
void registerStateTarget(const StateTarget& target, int qubits, int plainIterations = 0);

/// A fresh directory under the system's temporary directory
/// (qreg-bench-XXXXXX) for the files a benchmark writes, removed with all it
/// holds at the end of the run (made on the first call).
const std::string& scratchDirectory();

// ---- names ------------------------------------------------------------------

enum class Variant { optimised, plain };

/// "<operation>/<variant>/<qubits>".
std::string benchmarkName(const std::string& operation, Variant variant, int qubits);
/// "streamingPass/<qubits>".
std::string streamingPassName(int qubits);

// ---- the reporter -----------------------------------------------------------

/// Google Benchmark's console output as usual, and every completed run's real
/// time per iteration kept under its registered name (without the
/// "/iterations:N", "/real_time" or "/manual_time" that Google Benchmark
/// appends), with its counters.
class Recorder : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override;

    /// Milliseconds per iteration of the named run; negative when it did not run.
    double milliseconds(const std::string& name) const;
    /// The named counter of the named run; negative when there is none.
    double counter(const std::string& name, const std::string& counterName) const;

  private:
    std::map<std::string, double> milliseconds_;
    std::map<std::string, std::map<std::string, double>> counters_;
};

// ---- ratio tables -----------------------------------------------------------

/// A markdown table under a one-line title.
class Table {
  public:
    Table(std::string title, std::vector<std::string> columns);
    void addRow(std::vector<std::string> cells);
    bool empty() const { return rows_.empty(); }
    /// "title", a blank line, the table with its columns padded for reading
    /// in a terminal, a blank line.
    void print(std::FILE* out) const;

  private:
    std::string title_;
    std::vector<std::string> columns_;
    std::vector<std::vector<std::string>> rows_;
};

/// value with the given decimals, or "-" when it is negative (not measured).
std::string decimal(double value, int decimals);
/// numerator / denominator with the given decimals and an "x", or "-" when
/// either was not measured.
std::string ratio(double numerator, double denominator, int decimals);

/// The table of the optimised against the plain runs: for every size the
/// streaming pass, then one row per operation that ran (operations(qubits)
/// names them) with both times, the optimised time in streaming passes (the
/// counter x_stream) and the speed-up; "-" where the plain run is missing.
Table optimisedAgainstPlain(const std::string& title, const Recorder& times,
                            const std::vector<int>& sizes,
                            const std::function<std::vector<std::string>(int)>& operations);

/// The names of a list of benchmark targets (anything with a `name` member),
/// in order: the `operations` of optimisedAgainstPlain.
template <class Target>
std::vector<std::string> namesOf(const std::vector<Target>& targets) {
    std::vector<std::string> names;
    for (const Target& target : targets)
        names.push_back(target.name);
    return names;
}

/// Removes every "--<name>=VALUE" from argv and returns the last VALUE.
std::optional<std::string> takeOption(int& argc, char** argv, const std::string& name);

/// The qubit counts of --qreg_sizes=LIST (comma-separated, removed from argv),
/// or `fallback` without that option.
std::vector<int> takeSizes(int& argc, char** argv, std::vector<int> fallback);

/// The main of every program, after its benchmarks are registered: takes
/// --qreg_tables=FILE, initialises Google Benchmark with the remaining
/// arguments (1 on an unknown one), runs the benchmarks with a Recorder,
/// then prints the tables that `summarise` makes of the times on standard
/// output and, with --qreg_tables, writes them to FILE too.
int runAndSummarise(int argc, char** argv,
                    const std::function<std::vector<Table>(const Recorder&)>& summarise);

}  // namespace qreg::bench
