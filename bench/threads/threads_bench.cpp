// Threads: the threaded operations at 1, 2, 4, 8 threads and every core, in
// one run, and the speed-up of each count over one thread. The streaming pass
// (every amplitude read, scaled and written back, split statically over the
// same threads) shows what memory-bound work can gain on the machine; the
// single-pass gates (exact and general) are also given as a multiple of it. The file writers are
// timed to a file (which OutputFile syncs to the disk before the rename) and to /dev/null (the
// formatting and the writes alone). Each run checks that its result is the one-thread result bit
// for bit (amplitudes, file bytes).
//
// Names: "<operation>/threads:<count>".

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/core/threads.hpp"

namespace {

using qreg::QuantumRegister;

int machineThreads() {
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::vector<int> counts() {
    std::vector<int> list;
    for (int count : {1, 2, 4, 8, machineThreads()}) {
        if (count <= machineThreads() && std::find(list.begin(), list.end(), count) == list.end())
            list.push_back(count);
    }
    return list;
}

std::string runName(const std::string& operation, int threads) {
    return operation + "/threads:" + std::to_string(threads);
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// One operation of the table: the register it starts from, what is timed,
/// and what its result is (the amplitudes, or a file's bytes).
struct Operation {
    std::string name;
    int qubits;
    std::function<void(QuantumRegister&)> prepare;  ///< untimed, before each call
    std::function<void(QuantumRegister&)> run;
    std::function<std::string(const QuantumRegister&)> result;
    int iterations;
};

std::string amplitudes(const QuantumRegister& reg) {
    return std::string(reinterpret_cast<const char*>(reg.amp), sizeof(qreg::Complex) * reg.size);
}

/// The value of the last expectationPauli run, its result.
double& pauliValue() {
    static double value = 0.0;
    return value;
}

std::vector<Operation> operations() {
    const std::string text = qreg::bench::scratchDirectory() + "/state.txt";
    const std::string picture = qreg::bench::scratchDirectory() + "/state.fig";
    const auto withModel = [](double detuning, double coupling) {
        return [=](QuantumRegister& r) { r.setupImperfections(detuning, coupling, 4); };
    };
    const std::function<void(QuantumRegister&)> none;
    return {
        {"hadamard(mid)", 23, none, [](QuantumRegister& r) { r.hadamard(11); }, amplitudes, 10},
        {"controlledPhaseShift", 23, none,
         [](QuantumRegister& r) {
             r.controlledPhaseShift(3, 17, qreg::Complex{0.6, 0.8});
         },
         amplitudes, 10},
        {"pauliX(mid)", 23, none, [](QuantumRegister& r) { r.pauliX(11); }, amplitudes, 10},
        {"rotateY(0)", 23, none, [](QuantumRegister& r) { r.rotateY(0, 0.7); }, amplitudes, 10},
        {"swapQubits(3, 17)", 23, none, [](QuantumRegister& r) { r.swapQubits(3, 17); }, amplitudes,
         10},
        {"applyMatrix(mid)", 23, none,
         [](QuantumRegister& r) {
             r.applyMatrix(11, {qreg::Complex{0.6, 0.0}, qreg::Complex{0.0, 0.8},
                                qreg::Complex{0.0, 0.8}, qreg::Complex{0.6, 0.0}});
         },
         amplitudes, 10},
        // The blocked sums of the read-out and the collapse, both threaded.
        {"measureQubit(mid)", 23, [](QuantumRegister&) { qreg::resetSeeds(); },
         [](QuantumRegister& r) { r.measureQubit(11); }, amplitudes, 5},
        {"expectationPauli(XYZ)", 23, none,
         [](QuantumRegister& r) {
             pauliValue() = r.expectationPauli("XYZ", {0, 11, 22});
         },
         [](const QuantumRegister&) {
             return std::string(reinterpret_cast<const char*>(&pauliValue()), sizeof(double));
         },
         10},
        {"bitReverse", 23, none, [](QuantumRegister& r) { r.bitReverse(); }, amplitudes, 5},
        {"fourier(0)", 23, none, [](QuantumRegister& r) { r.fourier(0); }, amplitudes, 3},
        {"fourier(1)", 23, none, [](QuantumRegister& r) { r.fourier(1); }, amplitudes, 3},
        {"toPhaseSpace", 23, [](QuantumRegister& r) { r.setRowQubits(11); },
         [](QuantumRegister& r) { r.toPhaseSpace(); }, amplitudes, 2},
        {"noisyFourier", 23, [](QuantumRegister&) { qreg::resetSeeds(); },
         [](QuantumRegister& r) { r.noisyFourier(0, 0.05); }, amplitudes, 2},
        {"fourierWithImperfections detuning", 23, withModel(0.1, 0.0),
         [](QuantumRegister& r) { r.fourierWithImperfections(0); }, amplitudes, 2},
        {"fourierWithImperfections couplings", 21, withModel(0.1, 0.02),
         [](QuantumRegister& r) { r.fourierWithImperfections(0); }, amplitudes, 1},
        {"writeText", 23, none, [text](QuantumRegister& r) { r.writeText(text); },
         [text](const QuantumRegister&) { return contents(text); }, 2},
        // The same formatting without the disk: a file is synced to the disk
        // before it replaces the old one (docs/outputs.md), which takes most
        // of the time above; /dev/null is written as a stream.
        {"writeText to /dev/null", 23, none, [](QuantumRegister& r) { r.writeText("/dev/null"); },
         amplitudes, 3},
        {"readText", 23, [text](QuantumRegister& r) { qreg::QuantumRegister(r).writeText(text); },
         [text](QuantumRegister& r) { r.readText(text); }, amplitudes, 2},
        {"writePicture", 23, [](QuantumRegister& r) { r.setRowQubits(11); },
         [picture](QuantumRegister& r) { r.writePicture(picture, 1); },
         [picture](const QuantumRegister&) { return contents(picture); }, 2},
        {"writePicture to /dev/null", 23, [](QuantumRegister& r) { r.setRowQubits(11); },
         [](QuantumRegister& r) { r.writePicture("/dev/null", 1); }, amplitudes, 2},
    };
}

/// The one-thread result of each operation, to compare every count with.
std::map<std::string, std::string>& oneThreadResults() {
    static std::map<std::string, std::string> results;
    return results;
}

void timeOperation(benchmark::State& state, const Operation& op, int threads) {
    const QuantumRegister start = qreg::bench::randomState(op.qubits);
    QuantumRegister reg = start;
    qreg::setThreadCount(threads);
    for (auto _ : state) {
        state.PauseTiming();
        reg = start;
        if (op.prepare) op.prepare(reg);
        state.ResumeTiming();
        op.run(reg);
    }
    qreg::setThreadCount(0);
    const std::string result = op.result(reg);
    std::string& expected = oneThreadResults()[op.name];
    if (threads == 1) {
        expected = result;
    } else if (!expected.empty() && result != expected) {
        state.SkipWithError("result differs from one thread");
    }
}

/// The threshold: a Hadamard gate on a small register on one thread, and
/// split over every core with the threshold lowered to one amplitude.
constexpr int thresholdQubits[] = {8, 10, 12, 14, 16, 18};

void timeSmallRegister(benchmark::State& state, int qubits, bool split) {
    QuantumRegister reg = qreg::bench::randomState(qubits);
    qreg::setThreadCount(split ? machineThreads() : 1);
    if (split) qreg::detail::setParallelThreshold(1);
    for (auto _ : state)
        reg.hadamard(0);
    qreg::detail::setParallelThreshold(0);
    qreg::setThreadCount(0);
}

std::string smallName(int qubits, bool split) {
    return "hadamard(0) small/" + std::string(split ? "split" : "one") + "/" +
           std::to_string(qubits);
}

std::vector<qreg::bench::Table> summarise(const qreg::bench::Recorder& times) {
    using namespace qreg::bench;
    std::vector<std::string> columns = {"operation", "qubits", "1 thread ms"};
    for (int count : counts()) {
        if (count > 1) columns.push_back("x" + std::to_string(count));
    }
    columns.push_back("all threads, in streaming passes");
    Table table("Threads: speed-up over one thread (" + std::to_string(machineThreads()) +
                    " threads = every core), same run",
                columns);
    const double streamAll = times.milliseconds(runName("streamingPass", machineThreads()));
    const auto row = [&](const std::string& name, int qubits, bool inPasses) {
        const double one = times.milliseconds(runName(name, 1));
        std::vector<std::string> cells = {name, std::to_string(qubits), decimal(one, 1)};
        for (int count : counts()) {
            if (count > 1) cells.push_back(ratio(one, times.milliseconds(runName(name, count)), 1));
        }
        const double all = times.milliseconds(runName(name, machineThreads()));
        cells.push_back(inPasses ? ratio(all, streamAll, 2) : "");
        table.addRow(cells);
    };
    row("streamingPass", 23, true);
    // The single-pass gates and the read-out sum, also given in streaming
    // passes.
    const std::set<std::string> singlePass = {
        "hadamard(mid)",     "controlledPhaseShift", "pauliX(mid)",          "rotateY(0)",
        "swapQubits(3, 17)", "applyMatrix(mid)",     "expectationPauli(XYZ)"};
    for (const Operation& op : operations())
        row(op.name, op.qubits, singlePass.count(op.name) != 0);
    Table threshold(
        "Threshold: hadamard(0) on small registers, split over every core vs one "
        "thread",
        {"qubits", "1 thread us", "split us", "speed-up"});
    for (int qubits : thresholdQubits) {
        const double one = times.milliseconds(smallName(qubits, false));
        const double split = times.milliseconds(smallName(qubits, true));
        threshold.addRow({std::to_string(qubits), decimal(one * 1e3, 2), decimal(split * 1e3, 2),
                          ratio(one, split, 2)});
    }
    return {table, threshold};
}

}  // namespace

int main(int argc, char** argv) {
    for (int threads : counts())
        qreg::bench::registerThreadedStreamingPass(runName("streamingPass", threads), 23, threads,
                                                   50);
    // Every count of one operation after the other, one thread first.
    for (const Operation& op : operations()) {
        for (int threads : counts()) {
            benchmark::RegisterBenchmark(
                runName(op.name, threads).c_str(),
                [op, threads](benchmark::State& s) { timeOperation(s, op, threads); })
                ->Iterations(op.iterations)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    for (int qubits : thresholdQubits) {
        for (bool split : {false, true}) {
            benchmark::RegisterBenchmark(
                smallName(qubits, split).c_str(),
                [qubits, split](benchmark::State& s) { timeSmallRegister(s, qubits, split); })
                ->Iterations(200)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        }
    }
    return qreg::bench::runAndSummarise(argc, argv, summarise);
}
