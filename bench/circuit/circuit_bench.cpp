// Circuits at 23 qubits: a recorded circuit run by reg.run(c) against the
// same gates called one by one, in one run.
//   - The random circuit: 20 layers of an Rz·Ry·Rz matrix on every qubit
//     (applyMatrix) and CZ on a brick of neighbours, 680 gates, on one thread
//     and on every core.
//   - The quantum Fourier transform built from Hadamard gates, controlled
//     phases and swaps (287 gates) run as a circuit, against fourier(0), the
//     library's own blocked transform, on one thread.
//   - The random circuit as an OpenQASM 2.0 file (u3 and cz), read and run,
//     against the circuit read from it once beforehand and then only run, on
//     one thread: what parsing adds, and the reading alone.
// Each run and its gate-by-gate counterpart must give the same bits, or the
// benchmark stops with an error. The streaming pass on the same thread
// counts gives every time in passes over the register.
//
// Names: "<workload>/<how>/threads:<count>".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "qreg/circuit/circuit.hpp"
#include "qreg/circuit/qasm.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/core/threads.hpp"

namespace {

using qreg::Circuit;
using qreg::Complex;
using qreg::QuantumRegister;

constexpr int qubits = 23;
constexpr int layers = 20;

int machineThreads() {
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::string runName(const std::string& workload, int threads) {
    return workload + "/threads:" + std::to_string(threads);
}

// ---- the workloads ------------------------------------------------------------

/// The angles of one Rz(phi) Ry(theta) Rz(lambda) matrix.
struct EulerAngles {
    double theta, phi, lambda;
};

/// The random circuit's angles, layer by layer and qubit by qubit, the same
/// in every run.
const std::vector<EulerAngles>& randomAngles() {
    static const std::vector<EulerAngles> angles = [] {
        std::mt19937 rng(2026);
        std::uniform_real_distribution<double> angle(0.0, 2 * M_PI);
        std::vector<EulerAngles> list;
        for (int k = 0; k < layers * qubits; ++k)
            list.push_back({angle(rng), angle(rng), angle(rng)});
        return list;
    }();
    return angles;
}

/// The random circuit recorded into a circuit or called on a register (both
/// have the same members).
template <typename Target>
void randomCircuit(Target& target) {
    const std::vector<EulerAngles>& angles = randomAngles();
    for (int layer = 0; layer < layers; ++layer) {
        for (int q = 0; q < qubits; ++q) {
            const EulerAngles& a = angles[static_cast<std::size_t>(layer * qubits + q)];
            target.applyMatrix(q, qreg::qasmUMatrix(a.theta, a.phi, a.lambda));
        }
        for (int q = layer % 2; q + 1 < qubits; q += 2)
            target.controlledPhaseShift(q, q + 1, Complex{-1.0, 0.0});
    }
}

/// The quantum Fourier transform from its gates: for each qubit from the top
/// a Hadamard gate and the controlled phases e^(i pi / 2^d) with every lower
/// qubit d below it, then the swaps that reverse the qubit order.
template <typename Target>
void fourierFromGates(Target& target) {
    for (int high = qubits - 1; high >= 0; --high) {
        target.hadamard(high);
        for (int low = high - 1; low >= 0; --low) {
            const double angle = M_PI / std::ldexp(1.0, high - low);
            target.controlledPhaseShift(high, low, Complex{std::cos(angle), std::sin(angle)});
        }
    }
    for (int q = 0; q < qubits / 2; ++q)
        target.swapQubits(q, qubits - 1 - q);
}

/// The random circuit as an OpenQASM 2.0 program.
std::string randomCircuitQasm() {
    std::string text =
        "OPENQASM 2.0;\ninclude \"qelib1.inc\";\nqreg q[" + std::to_string(qubits) + "];\n";
    const std::vector<EulerAngles>& angles = randomAngles();
    char line[160];
    for (int layer = 0; layer < layers; ++layer) {
        for (int q = 0; q < qubits; ++q) {
            const EulerAngles& a = angles[static_cast<std::size_t>(layer * qubits + q)];
            std::snprintf(line, sizeof line, "u3(%.17g,%.17g,%.17g) q[%d];\n", a.theta, a.phi,
                          a.lambda, q);
            text += line;
        }
        for (int q = layer % 2; q + 1 < qubits; q += 2) {
            std::snprintf(line, sizeof line, "cz q[%d],q[%d];\n", q, q + 1);
            text += line;
        }
    }
    return text;
}

/// The QASM program in a file of the scratch directory.
const std::string& qasmPath() {
    static const std::string path = [] {
        const std::string p = qreg::bench::scratchDirectory() + "/random.qasm";
        std::ofstream(p) << randomCircuitQasm();
        return p;
    }();
    return path;
}

// ---- the timed runs ---------------------------------------------------------------

struct Workload {
    std::string name;
    int threads;
    int iterations;
    std::function<void(QuantumRegister&)> run;
};

std::vector<Workload> workloads() {
    static Circuit random = [] {
        Circuit c(qubits);
        randomCircuit(c);
        return c;
    }();
    static Circuit fourier = [] {
        Circuit c(qubits);
        fourierFromGates(c);
        return c;
    }();
    static const Circuit readOnce = qreg::readQasm(qasmPath()).circuit;
    std::vector<Workload> list;
    for (int threads : {1, machineThreads()}) {
        list.push_back({"random/gate by gate", threads, threads == 1 ? 2 : 5,
                        [](QuantumRegister& r) { randomCircuit(r); }});
        list.push_back({"random/run", threads, threads == 1 ? 3 : 10,
                        [](QuantumRegister& r) { r.run(random); }});
    }
    list.push_back(
        {"fourier gates/gate by gate", 1, 3, [](QuantumRegister& r) { fourierFromGates(r); }});
    list.push_back({"fourier gates/run", 1, 5, [](QuantumRegister& r) { r.run(fourier); }});
    list.push_back({"fourier(0)", 1, 5, [](QuantumRegister& r) { r.fourier(0); }});
    list.push_back(
        {"qasm/run of the circuit read before", 1, 3, [](QuantumRegister& r) { r.run(readOnce); }});
    list.push_back({"qasm/readQasm and run", 1, 3,
                    [](QuantumRegister& r) { r.run(qreg::readQasm(qasmPath()).circuit); }});
    list.push_back({"qasm parse/readQasm alone", 1, 10, [](QuantumRegister&) {
                        benchmark::DoNotOptimize(qreg::readQasm(qasmPath()));
                    }});
    return list;
}

/// The result of the first run of each workload's pair ("random", ...).
std::map<std::string, std::string>& firstResults() {
    static std::map<std::string, std::string> results;
    return results;
}

/// The amplitudes one call of the workload gives from the shared random
/// state, compared with those of the other runs of the same pair: a run
/// must give the bits of the gates called one by one.
bool sameBitsAsItsPair(const Workload& w, const QuantumRegister& reg) {
    const std::string pair = w.name.substr(0, w.name.find('/'));
    if (pair == "fourier(0)") return true;
    const std::string bits(reinterpret_cast<const char*>(reg.amp), sizeof(Complex) * reg.size);
    const auto [entry, first] = firstResults().emplace(pair, bits);
    return first || entry->second == bits;
}

void timeWorkload(benchmark::State& state, const Workload& w) {
    const QuantumRegister& start = qreg::bench::sharedRandomState(qubits);
    QuantumRegister reg = start;
    qreg::setThreadCount(w.threads);
    for (auto _ : state) {
        state.PauseTiming();
        reg = start;
        state.ResumeTiming();
        w.run(reg);
    }
    qreg::setThreadCount(0);
    if (!sameBitsAsItsPair(w, reg)) state.SkipWithError("the bits differ from gate by gate");
}

// ---- the tables -------------------------------------------------------------------

std::vector<qreg::bench::Table> summarise(const qreg::bench::Recorder& times) {
    using namespace qreg::bench;
    const auto ms = [&](const std::string& name, int threads) {
        return times.milliseconds(runName(name, threads));
    };
    const auto passes = [&](double milliseconds, int threads) {
        const double pass = ms("streamingPass", threads);
        return milliseconds > 0 && pass > 0 ? decimal(milliseconds / pass, 1) : "-";
    };
    const int all = machineThreads();
    Table table("Circuits at " + std::to_string(qubits) + " qubits (" + std::to_string(all) +
                    " threads = every core), same run",
                {"workload", "threads", "reference", "reference ms", "circuit ms",
                 "reference / circuit", "circuit in streaming passes"});
    const auto row = [&](const std::string& workload, int threads, const std::string& reference,
                         const std::string& referenceRun, const std::string& circuitRun) {
        const double before = ms(referenceRun, threads);
        const double after = ms(circuitRun, threads);
        table.addRow({workload, std::to_string(threads), reference, decimal(before, 1),
                      decimal(after, 1), ratio(before, after, 2), passes(after, threads)});
    };
    for (int threads : {1, all})
        row("random circuit, 680 gates, reg.run(c)", threads, "gate by gate", "random/gate by gate",
            "random/run");
    row("Fourier transform from 287 gates, reg.run(c)", 1, "gate by gate",
        "fourier gates/gate by gate", "fourier gates/run");
    row("Fourier transform from 287 gates, reg.run(c)", 1, "fourier(0)", "fourier(0)",
        "fourier gates/run");
    // The program is 1120 gates (cz is h, cx, h): its run is compared with
    // itself, read before or read each time.
    const double recorded = ms("qasm/run of the circuit read before", 1);
    const double readAndRun = ms("qasm/readQasm and run", 1);
    const double reading = ms("qasm parse/readQasm alone", 1);
    Table qasm("The random circuit as an OpenQASM 2.0 file (u3 and cz, 1120 gates), 1 thread",
               {"run of the circuit read before ms", "readQasm and run ms", "readQasm alone ms",
                "readQasm / run"});
    qasm.addRow({decimal(recorded, 1), decimal(readAndRun, 1), decimal(reading, 2),
                 recorded > 0 && reading > 0 ? decimal(100 * reading / recorded, 3) + " %" : "-"});
    return {table, qasm};
}

}  // namespace

int main(int argc, char** argv) {
    for (int threads : {1, machineThreads()})
        qreg::bench::registerThreadedStreamingPass(runName("streamingPass", threads), qubits,
                                                   threads, 20);
    for (const Workload& w : workloads()) {
        benchmark::RegisterBenchmark(runName(w.name, w.threads).c_str(),
                                     [w](benchmark::State& s) { timeWorkload(s, w); })
            ->Iterations(w.iterations)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return qreg::bench::runAndSummarise(argc, argv, summarise);
}
