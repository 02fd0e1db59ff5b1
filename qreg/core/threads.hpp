// The number of threads of the threaded operations.
//
// Every operation that passes over a whole register of at least 2^14
// amplitudes (the gates, permutations and Fourier transforms, the noisy and
// imperfect circuits, the phase-space map, the state-file, picture and plot
// writers and the text reader) splits its work over threadCount() OpenMP
// threads. The results do not depend on the count: every amplitude, every
// file byte and every random draw is the same bit for bit at 1, 2, 3, ...
// threads (docs/threads.md).
//
// The library keeps process-wide state (the random source, the imperfection
// tables, the picture settings), so two threads of a program must never call
// into qreg at the same time; the threads here are the library's own.
#pragma once

#include <cstdint>

namespace qreg {

/// Uses `count` threads from now on (more than the machine has cores is
/// allowed); 0 goes back to the default, the OpenMP default (OMP_NUM_THREADS,
/// or one thread per core). Throws ArgumentError (qreg/core/error.hpp) for a
/// negative count. In a build without OpenMP the count is accepted and
/// everything still runs on the calling thread.
void setThreadCount(int count);

/// The threads a threaded operation uses: the count set, or the OpenMP
/// default; always 1 in a build without OpenMP.
int threadCount();

namespace detail {

/// Splits passes over at least `amplitudes` amplitudes instead of the
/// documented threshold (qreg/core/internal/parallel.hpp); 0 restores it. The
/// differential tests set 1, so that registers of every size are cut, and the
/// threshold benchmark measures what splitting a small register costs. Kept
/// out of line so that a file compiled without OpenMP can call it.
void setParallelThreshold(std::uint64_t amplitudes);

/// The threshold set, 0 for the documented one.
std::uint64_t parallelThresholdSet();

}  // namespace detail

}  // namespace qreg
