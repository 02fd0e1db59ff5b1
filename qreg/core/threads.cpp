#include "qreg/core/threads.hpp"

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "qreg/core/error.hpp"

#if defined(__linux__)
#include <sched.h>
#endif

namespace qreg {

namespace {

/// The count set by setThreadCount, 0 for the default. Atomic so that the
/// kernels' threads may read it while they run.
std::atomic<int> requestedThreads{0};

/// The threshold set by detail::setParallelThreshold, 0 for the default.
std::atomic<std::uint64_t> requestedThreshold{0};

/// The positive number that `text` starts with (after blanks), or 0.
int leadingCount(const char* text) {
    if (text == nullptr) return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || value <= 0) return 0;
    return value > 1 << 20 ? 1 << 20 : static_cast<int>(value);
}

/// The processors this process may run on.
int availableProcessors(int hardware) {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
#endif
    return hardware;
}

[[maybe_unused]] int environmentDefault() {
    const int hardware = static_cast<int>(std::thread::hardware_concurrency());
    const int machine = hardware > 0 ? hardware : 1;
    return detail::defaultThreadCount([](const char* name) { return std::getenv(name); }, machine,
                                      availableProcessors(machine));
}

}  // namespace

void setThreadCount(int count) {
    if (count < 0) {
        throw ArgumentError("setThreadCount: thread count " + std::to_string(count) +
                            " is negative (0 restores the default)");
    }
    if (count > maxThreadCount) {
        throw ArgumentError("setThreadCount: thread count " + std::to_string(count) + " is above " +
                            std::to_string(maxThreadCount) +
                            ", the most threads a pass may use (0 restores the default)");
    }
    requestedThreads.store(count, std::memory_order_relaxed);
}

int threadCount() {
#if defined(QREG_THREADS) && QREG_THREADS
    const int requested = requestedThreads.load(std::memory_order_relaxed);
    if (requested > 0) return requested;
    static const int fromEnvironment = environmentDefault();
    return fromEnvironment;
#else
    return 1;
#endif
}

namespace detail {

int defaultThreadCount(const std::function<const char*(const char*)>& variable, int hardware,
                       int available) {
    const int asked = leadingCount(variable("OMP_NUM_THREADS"));
    if (asked > 0) return asked < maxThreadCount ? asked : maxThreadCount;
    // Ranks of a launcher that share this node, by the launchers' own names.
    for (const char* name :
         {"OMPI_COMM_WORLD_LOCAL_SIZE", "MPI_LOCALNRANKS", "MV2_COMM_WORLD_LOCAL_SIZE",
          "PALS_LOCAL_SIZE", "SLURM_NTASKS_PER_NODE", "SLURM_TASKS_PER_NODE"}) {
        const int ranks = leadingCount(variable(name));
        if (ranks == 0) continue;
        const int share = hardware / ranks;
        const int bounded = share < available ? share : available;
        return bounded > 1 ? bounded : 1;
    }
    return available > 1 ? available : 1;
}

void setParallelThreshold(std::uint64_t amplitudes) {
    requestedThreshold.store(amplitudes, std::memory_order_relaxed);
}

std::uint64_t parallelThresholdSet() {
    return requestedThreshold.load(std::memory_order_relaxed);
}

}  // namespace detail

}  // namespace qreg
