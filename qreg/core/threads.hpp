// The number of threads of the threaded operations.
//
// Every operation that passes over a whole register of at least 2^20
// amplitudes (the gates, permutations and Fourier transforms, the noisy and
// imperfect circuits, the phase-space map, the general read-out sums, the
// state-file, picture and plot writers and the text reader) splits its work
// over up to threadCount() threads: the calling thread and helpers of the
// library's own pool (qreg/core/internal/parallel.hpp). The results do not
// depend on the count: every amplitude, every file byte and every random
// draw is the same bit for bit at 1, 2, 3, ... threads (docs/threads.md).
//
// The library keeps process-wide state (the random source, the imperfection
// tables, the picture settings), so two threads of a program must never call
// into qreg at the same time; the threads here are the library's own.
#pragma once

#include <cstdint>
#include <functional>

namespace qreg {

/// The most threads a pass may use: a count set or taken from the
/// environment never exceeds it. Far more than any machine's cores, and few
/// enough that the system can always be asked for that many threads.
constexpr int maxThreadCount = 1024;

/// Uses `count` threads from now on (more than the machine has cores is
/// allowed, up to maxThreadCount); 0 goes back to the default
/// (defaultThreadCount below). Throws ArgumentError (qreg/core/error.hpp),
/// changing nothing, for a negative count or one above maxThreadCount. In a
/// build without threads (QREG_THREADS=OFF) the count is accepted and
/// everything still runs on the calling thread. Where the system refuses to
/// start a thread, a pass runs on the threads it has, with the same bits.
void setThreadCount(int count);

/// The threads a threaded operation uses: the count set, or the default;
/// always 1 in a build without threads.
int threadCount();

namespace detail {

/// The default thread count, from the environment (`variable(name)` gives a
/// variable's value or null), the processors of the machine (`hardware`) and
/// those this process may run on (`available`, its affinity mask):
///   - OMP_NUM_THREADS, when it starts with a positive number (of a list
///     such as "4,2", the first), at most maxThreadCount;
///   - else, when a launcher says how many ranks share this node
///     (OMPI_COMM_WORLD_LOCAL_SIZE, MPI_LOCALNRANKS, MV2_COMM_WORLD_LOCAL_SIZE,
///     PALS_LOCAL_SIZE, SLURM_NTASKS_PER_NODE, SLURM_TASKS_PER_NODE such as
///     "4(x2)"; the first one given), hardware / ranks, at most `available`
///     and at least 1;
///   - else `available`.
/// threadCount() takes it once, from the real environment, on first use.
int defaultThreadCount(const std::function<const char*(const char*)>& variable, int hardware,
                       int available);

/// Splits passes over at least `amplitudes` amplitudes instead of the
/// documented threshold (qreg/core/internal/parallel.hpp); 0 restores it. The
/// differential tests set 1, so that registers of every size are cut, and the
/// threshold benchmark measures what splitting a small register costs.
void setParallelThreshold(std::uint64_t amplitudes);

/// The threshold set, 0 for the documented one.
std::uint64_t parallelThresholdSet();

}  // namespace detail

}  // namespace qreg
