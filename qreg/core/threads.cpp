#include "qreg/core/threads.hpp"

#include <atomic>
#include <string>

#include "qreg/core/error.hpp"

#if defined(_OPENMP)
#include <omp.h>
#endif

namespace qreg {

namespace {

/// The count set by setThreadCount, 0 for the OpenMP default. Atomic so that
/// the kernels' threads may read it while they run.
std::atomic<int> requestedThreads{0};

/// The threshold set by detail::setParallelThreshold, 0 for the default.
std::atomic<std::uint64_t> requestedThreshold{0};

}  // namespace

void setThreadCount(int count) {
    if (count < 0) {
        throw ArgumentError("setThreadCount: thread count " + std::to_string(count) +
                            " is negative (0 restores the default)");
    }
    requestedThreads.store(count, std::memory_order_relaxed);
}

int threadCount() {
#if defined(_OPENMP)
    const int requested = requestedThreads.load(std::memory_order_relaxed);
    return requested > 0 ? requested : omp_get_max_threads();
#else
    return 1;
#endif
}

namespace detail {

void setParallelThreshold(std::uint64_t amplitudes) {
    requestedThreshold.store(amplitudes, std::memory_order_relaxed);
}

std::uint64_t parallelThresholdSet() {
    return requestedThreshold.load(std::memory_order_relaxed);
}

}  // namespace detail

}  // namespace qreg
