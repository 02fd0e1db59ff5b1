// toPhaseSpace and writePicture on a 23-qubit register with the default row
// split, each against its plain version of tests/reference/picture, with the
// streaming pass over the register as the yardstick. The table after the runs
// gives the plain and optimised times, their ratio and the optimised time in
// streaming passes. Then writePng, and the converter as a whole process
// (amp2png and amp2pic on a 23-qubit raw file): its time against the map's
// alone and its peak memory against the register's size.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/picture/png_picture.hpp"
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

void writePngOptimised(benchmark::State& bench) {
    QuantumRegister map(mapState());
    qreg::bench::timeAgainstStreamingPass(
        bench, map, [](QuantumRegister& r) { r.writePng("/dev/null", qreg::defaultPngWidth); });
}

/// A directory holding the state as psi.raw, made once, with psi.fig a link
/// to /dev/null (the converter writes through a link to a device), so that
/// amp2pic's gigabyte of FIG text is formatted but never stored.
/// Removed again when the program ends.
std::string converterDirectoryPath;

void removeConverterDirectory() {
    for (const char* name : {"/psi.raw", "/psi.fig", "/psi.png"})
        unlink((converterDirectoryPath + name).c_str());
    rmdir(converterDirectoryPath.c_str());
}

const std::string& converterDirectory() {
    if (converterDirectoryPath.empty()) {
        char name[] = "/tmp/qreg-bench-XXXXXX";
        if (mkdtemp(name) == nullptr) std::abort();
        converterDirectoryPath = name;
        std::atexit(removeConverterDirectory);
        state().writeRaw(converterDirectoryPath + "/psi.raw");
        if (symlink("/dev/null", (converterDirectoryPath + "/psi.fig").c_str()) != 0) std::abort();
    }
    return converterDirectoryPath;
}

/// One run of the converter under the given name on psi.raw; the wall time
/// of the whole process and its peak resident memory in bytes.
struct ProcessRun {
    double seconds = 0;
    double peakBytes = 0;
};

/// Runs the converter as a grandchild: a process's peak memory counts the
/// pages of the process it was forked from, so the runs are started by a
/// small launcher forked at the start of main, before any register exists.
/// Requests (a program name) and replies (a ProcessRun) go through pipes.
struct Launcher {
    int request = -1;
    int reply = -1;
};
Launcher launcher;

ProcessRun launch(const std::string& name) {
    const std::string program = std::string(QREG_CONVERTER_DIR) + "/" + name;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        if (chdir(converterDirectoryPath.c_str()) != 0) _exit(127);
        execl(program.c_str(), name.c_str(), "psi.raw", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    ProcessRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) run.seconds = -1;
    return run;
}

void startLauncher() {
    int requests[2];
    int replies[2];
    if (pipe(requests) != 0 || pipe(replies) != 0) std::abort();
    if (fork() == 0) {
        close(requests[1]);
        close(replies[0]);
        char text[256];
        ssize_t length;
        while ((length = read(requests[0], text, sizeof text - 1)) > 0) {
            text[length] = '\0';
            // "DIRECTORY NAME"
            char* space = std::strchr(text, ' ');
            if (space == nullptr) _exit(1);
            *space = '\0';
            converterDirectoryPath = text;
            const ProcessRun run = launch(space + 1);
            if (write(replies[1], &run, sizeof run) != sizeof run) _exit(1);
        }
        _exit(0);
    }
    close(requests[0]);
    close(replies[1]);
    launcher = {requests[1], replies[0]};
}

ProcessRun runConverter(const char* name) {
    const std::string request = converterDirectory() + " " + name;
    ProcessRun run;
    run.seconds = -1;
    if (write(launcher.request, request.data(), request.size()) !=
            static_cast<ssize_t>(request.size()) ||
        read(launcher.reply, &run, sizeof run) != sizeof run) {
        run.seconds = -1;
    }
    return run;
}

void converterProcess(benchmark::State& bench, const char* name) {
    double peak = 0;
    for (auto _ : bench) {
        const ProcessRun run = runConverter(name);
        if (run.seconds < 0) {
            bench.SkipWithError("the converter failed");
            return;
        }
        bench.SetIterationTime(run.seconds);
        if (run.peakBytes > peak) peak = run.peakBytes;
    }
    const double registerBytes = sizeof(qreg::Complex) * (static_cast<double>(state().size) + 5);
    bench.counters["peak_MiB"] = peak / (1 << 20);
    bench.counters["x_register"] = peak / registerBytes;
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
    Table png("PNG picture (default width " + std::to_string(qreg::defaultPngWidth) +
                  " pixels) and the converter as a whole process on a " +
                  std::to_string(benchQubits) +
                  "-qubit raw file: read, map, picture (x map: time over toPhaseSpace's)",
              {"operation", "ms", "x map", "x stream", "peak MiB", "x register"});
    const double map =
        times.milliseconds(benchmarkName("toPhaseSpace", Variant::optimised, benchQubits));
    const std::string writePng = benchmarkName("writePng", Variant::optimised, benchQubits);
    if (times.milliseconds(writePng) >= 0) {
        png.addRow({"writePng", decimal(times.milliseconds(writePng), 1),
                    ratio(times.milliseconds(writePng), map, 2),
                    decimal(times.counter(writePng, "x_stream"), 1), "", ""});
    }
    for (const char* program : {"amp2png", "amp2pic"}) {
        const std::string name = std::string(program) + "(process)/" + std::to_string(benchQubits);
        const double ms = times.milliseconds(name);
        if (ms < 0) continue;
        png.addRow({std::string(program) + " psi.raw", decimal(ms, 1), ratio(ms, map, 2), "",
                    decimal(times.counter(name, "peak_MiB"), 1),
                    decimal(times.counter(name, "x_register"), 3) + "x"});
    }
    return {table, png};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qreg::bench;
    startLauncher();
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
    benchmark::RegisterBenchmark(benchmarkName("writePng", Variant::optimised, benchQubits).c_str(),
                                 writePngOptimised)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (const char* program : {"amp2png", "amp2pic"}) {
        benchmark::RegisterBenchmark(
            (std::string(program) + "(process)/" + std::to_string(benchQubits)).c_str(),
            [program](benchmark::State& bench) { converterProcess(bench, program); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(program == std::string("amp2png") ? 10 : 2);
    }
    return runAndSummarise(argc, argv, summarise);
}
