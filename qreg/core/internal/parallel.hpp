// The loop policy of the kernel layer: how a pass over a register is split
// over threads. Kernels never see the thread count; they hand a range of
// work items to one of the runners below and get back disjoint consecutive
// pieces of it.
//
//   forEachChunk(count, grain, amplitudes, body)
//       body(first, last) for disjoint chunks [first, last) covering
//       0 .. count-1, each chunk boundary a multiple of grain.
//   runChunks(plan, body)
//       the same for a ChunkPlan made beforehand, body(worker, chunk, first,
//       last): `worker` (below plan.workers()) tells which of the threads
//       runs the chunk, so that a kernel can allocate one scratch buffer per
//       worker before the pass, and `chunk` (below plan.chunks()) which
//       piece of the fixed partition it is.
//   runPhases(chunksPerPhase, workers, body)
//       several passes in one parallel section: body(worker, phase, chunk)
//       for every chunk of every phase, no chunk of a phase starting before
//       every chunk of the phase before has ended (the segments of a blocked
//       circuit: one section per circuit, not one per segment).
//   produceInOrder(blocks, slots, produce, consume)
//       produce(block, slot) on threads at the same time, consume(block,
//       slot) one after another in block order: text is formatted on all
//       threads and written to a stream in order.
//
// How a pass runs (work-first). The calling thread starts on the chunks at
// once, claiming them one after another from a shared counter; helper
// threads (a pool started on first use, threadCount() - 1 of them) join
// when they wake and claim what is left. The call returns as soon as every
// chunk is done: it waits for the chunks that helpers are running, never for
// a helper that has not started, so a machine whose cores all run other work
// costs at most the calling thread's own time. Idle helpers spin for some
// tens of microseconds and then sleep (a futex), so they take no processor
// from other work between passes. A helper that wakes after its pass has
// ended finds nothing to claim and goes back to sleep without touching the
// pass.
//
// Same bits at every thread count and every load. The chunks are a fixed
// partition of the items (ChunkPlan: it depends on the thread count only
// through how many pieces there are, never on which thread runs which), and a
// kernel splits only work whose items are independent (disjoint indices,
// blocks, tiles, rows): every item then gets the same operations in the same
// order whichever thread runs it and however the range is cut. Sums are not
// split into per-thread partial sums: a parallel sum adds fixed-size blocks
// in ascending order inside each block, then the block sums in ascending
// block order (blockedSum), so its result does not depend on the count.
//
// Threshold. Below parallelThreshold amplitudes a pass stays on the calling
// thread: waking helpers costs more than they save. The value comes from
// measurements on a machine whose every core runs another process (the
// busy-machine table of bench/run.sh, docs/performance.md). A pass inside a
// parallel section (a kernel called on the blocks of a blocked circuit) and
// a pass while another thread's pass holds the pool also stay on their
// calling thread.
//
// Exceptions. No exception crosses a parallel section: produce and the bodies
// are called through noexcept wrappers (a throw would end the process rather
// than be undefined), so a kernel does its argument checks, draws and
// allocations before it hands out the chunks. consume may throw (a failed
// write): the first exception is kept, no later block is consumed, and it
// is rethrown on the calling thread after the section.
//
// Extending it. A new kind of pass (a cache-blocked recorded circuit, a wider
// instruction set) needs only the three calls above: make a ChunkPlan (or a
// list of phases) of independent items, allocate per-worker scratch from
// plan.workers(), and do everything inside the body; the wrappers below
// decide where it runs.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "qreg/core/threads.hpp"

namespace qreg::detail {

/// Passes over fewer amplitudes stay on the calling thread (2^20 amplitudes,
/// 16 MiB, about 0.3 ms of a Hadamard gate on one thread: on a machine whose
/// cores all run other work, split Hadamard gates on 2^17 to 2^19 amplitudes
/// took 1.4 to 10 times their one-thread time, on 2^20 about as long, on
/// 2^21 less than half).
constexpr std::uint64_t parallelThreshold = std::uint64_t{1} << 20;

/// The threshold in force: parallelThreshold, or what setParallelThreshold
/// (qreg/core/threads.hpp) set.
inline std::uint64_t currentParallelThreshold() {
    const std::uint64_t set = parallelThresholdSet();
    return set != 0 ? set : parallelThreshold;
}

/// True on a helper thread, and on the calling thread while it runs the
/// chunks of a parallel section.
bool insideParallelSection();

/// Threads for a pass over `amplitudes` amplitudes: 1 below the threshold,
/// inside a parallel section and in a build without threads, threadCount()
/// otherwise.
inline int threadsFor(std::uint64_t amplitudes) {
    if (amplitudes < currentParallelThreshold() || insideParallelSection()) return 1;
    return threadCount();
}

/// Chunks per worker of a ChunkPlan: several, so that a helper that joins
/// late still finds work, and a helper descheduled in the middle of a chunk
/// holds back only a small piece of the pass.
constexpr std::uint64_t chunksPerWorker = 8;
/// The smallest chunk, in amplitudes: claiming a chunk costs an atomic
/// operation on a shared counter, small against 2^13 amplitudes of work.
constexpr std::uint64_t minimumChunkAmplitudes = std::uint64_t{1} << 13;
/// Amplitudes per worker of a pass, at least.
constexpr std::uint64_t amplitudesPerWorker = std::uint64_t{1} << 17;

/// The fixed partition of count items into chunks: workers() =
/// threadsFor(amplitudes) (at most one per chunk); chunks() = at most
/// chunksPerWorker per worker, none smaller than minimumChunkAmplitudes
/// (items weighed as amplitudes / count each) or than one grain, at most
/// maxChunks, and one chunk for one worker; the boundaries multiples of grain
/// (the last chunk ends at count). Chunk c is [grain * (units * c / chunks),
/// ...) with units = ceil(count / grain): count 10, grain 2 in 3 chunks gives
/// [0, 2), [2, 6), [6, 10).
class ChunkPlan {
  public:
    ChunkPlan(std::uint64_t count, std::uint64_t grain, std::uint64_t amplitudes,
              std::uint64_t maxChunks = ~std::uint64_t{0});

    int chunks() const { return chunks_; }
    int workers() const { return workers_; }
    std::uint64_t first(int chunk) const { return boundary(static_cast<std::uint64_t>(chunk)); }
    std::uint64_t last(int chunk) const { return boundary(static_cast<std::uint64_t>(chunk) + 1); }

  private:
    std::uint64_t boundary(std::uint64_t chunk) const {
        const std::uint64_t at = grain_ * (units_ * chunk / static_cast<std::uint64_t>(chunks_));
        return at < count_ ? at : count_;
    }

    std::uint64_t count_;
    std::uint64_t grain_;
    std::uint64_t units_ = 0;
    int chunks_ = 1;
    int workers_ = 1;
};

/// One parallel section as the pool runs it: run(context, worker, chunk) for
/// chunk = 0 .. chunks-1, in phases: phaseEnds[p] is one past the last chunk
/// of phase p (ascending, the last one equal to chunks), and no chunk of
/// phase p starts before every chunk of phase p-1 has ended. At most
/// `workers` threads take part, each with its own worker number below it.
struct ParallelSection {
    void (*run)(void* context, int worker, std::uint64_t chunk) noexcept;
    void* context;
    std::uint64_t chunks;
    const std::uint64_t* phaseEnds;
    int phases;
    int workers;
};

/// Runs the section: on the calling thread alone when it has one worker,
/// inside a parallel section, while the pool serves another thread, and in
/// a build without threads; else work-first on the pool (above).
void runSection(const ParallelSection& section);

namespace parallel_internal {

// The calls made on the threads: a throw ends the process here instead of
// crossing the section.
template <typename Body>
void callChunk(void* context, int worker, std::uint64_t chunk) noexcept {
    (*static_cast<Body*>(context))(worker, chunk);
}

template <typename Body>
void callRange(Body& body, std::uint64_t count) noexcept {
    body(std::uint64_t{0}, count);
}

template <typename Body>
void runIndexed(std::uint64_t chunks, const std::uint64_t* phaseEnds, int phases, int workers,
                Body& body) {
    void* const context = const_cast<void*>(static_cast<const void*>(&body));
    if (workers <= 1 || chunks <= 1) {
        for (std::uint64_t chunk = 0; chunk < chunks; ++chunk)
            callChunk<Body>(context, 0, chunk);
        return;
    }
    runSection(ParallelSection{&callChunk<Body>, context, chunks, phaseEnds, phases, workers});
}

}  // namespace parallel_internal

/// body(worker, chunk, first, last) for every chunk of the plan.
template <typename Body>
void runChunks(const ChunkPlan& plan, Body&& body) {
    auto chunkBody = [&](int worker, std::uint64_t chunk) {
        const int c = static_cast<int>(chunk);
        body(worker, c, plan.first(c), plan.last(c));
    };
    const std::uint64_t chunks = static_cast<std::uint64_t>(plan.chunks());
    parallel_internal::runIndexed(chunks, &chunks, 1, plan.workers(), chunkBody);
}

/// body(first, last) for the chunks of ChunkPlan(count, grain, amplitudes).
template <typename Body>
void forEachChunk(std::uint64_t count, std::uint64_t grain, std::uint64_t amplitudes, Body&& body) {
    // A pass that stays on this thread needs no plan (the kernels on the
    // blocks of a blocked circuit call this for every operation).
    if (amplitudes < currentParallelThreshold() || insideParallelSection()) {
        parallel_internal::callRange(body, count);
        return;
    }
    runChunks(ChunkPlan(count, grain, amplitudes),
              [&](int, int, std::uint64_t first, std::uint64_t last) { body(first, last); });
}

/// body(worker, phase, chunk) for chunk = 0 .. chunksPerPhase[phase]-1 of
/// every phase, phase after phase, on at most `workers` threads.
template <typename Body>
void runPhases(const std::vector<std::uint64_t>& chunksPerPhase, int workers, Body&& body) {
    std::vector<std::uint64_t> ends;
    std::uint64_t total = 0;
    for (std::uint64_t count : chunksPerPhase) {
        total += count;
        ends.push_back(total);
    }
    auto chunkBody = [&](int worker, std::uint64_t chunk) {
        // The phase of the chunk: the first whose end lies above it.
        const auto end = std::upper_bound(ends.begin(), ends.end(), chunk);
        const std::uint64_t start = end == ends.begin() ? 0 : *(end - 1);
        body(worker, static_cast<int>(end - ends.begin()), chunk - start);
    };
    parallel_internal::runIndexed(total, ends.data(), static_cast<int>(ends.size()), workers,
                                  chunkBody);
}

/// Blocks of the parallel sums: 2^12 amplitudes, summed in ascending order
/// inside a block, then the block sums in ascending block order.
constexpr int sumBlockQubits = 12;

/// The sum of blockSum(first, last) over the blocks [k 2^sumBlockQubits,
/// (k+1) 2^sumBlockQubits) of 0 .. count-1 (the last one shorter), the
/// block sums computed on threads and added in ascending block order: the
/// same result at every thread count. `amplitudes` weighs the pass.
template <typename BlockSum>
double blockedSum(std::uint64_t count, std::uint64_t amplitudes, BlockSum&& blockSum) {
    const std::uint64_t block = std::uint64_t{1} << sumBlockQubits;
    const std::uint64_t blocks = (count + block - 1) / block;
    if (blocks <= 1) return count == 0 ? 0.0 : blockSum(std::uint64_t{0}, count);
    std::unique_ptr<double[]> sums(new double[blocks]);
    forEachChunk(blocks, 1, amplitudes, [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t b = first; b < last; ++b) {
            const std::uint64_t end = (b + 1) * block < count ? (b + 1) * block : count;
            sums[b] = blockSum(b * block, end);
        }
    });
    double total = 0.0;
    for (std::uint64_t b = 0; b < blocks; ++b)
        total = total + sums[b];
    return total;
}

/// Slots (buffers) for produceInOrder on work over `amplitudes` amplitudes
/// in `blocks` blocks: 1 when threadsFor(amplitudes) is 1, else slotsPerThread
/// per thread, at most one per block. The spare slots let the threads run
/// ahead of the writer, so that one thread descheduled in the middle of a
/// block does not stop the others at once.
constexpr std::uint64_t slotsPerThread = 4;

inline int slotsFor(std::uint64_t blocks, std::uint64_t amplitudes) {
    const std::uint64_t threads = static_cast<std::uint64_t>(threadsFor(amplitudes));
    const std::uint64_t wanted = threads > 1 ? threads * slotsPerThread : 1;
    const std::uint64_t slots = wanted < blocks ? wanted : blocks;
    return slots == 0 ? 1 : static_cast<int>(slots);
}

/// A 32-bit counter that threads can sleep on until it reaches a value: a
/// short spin, then a futex (a condition variable where there is none).
class WaitableCounter {
  public:
    std::uint32_t load() const { return value_.load(); }
    /// Adds one and returns the new value (waking no one: see wake).
    std::uint32_t increment();
    /// Returns once the counter is at least `target` (the two less than 2^31
    /// apart) or `stop()` holds; stop is looked at after each wake-up, so
    /// whoever sets what it reads must then increment the counter and wake
    /// the sleepers.
    template <typename Stop>
    void waitFor(std::uint32_t target, Stop&& stop) {
        for (int round = 0;; ++round) {
            const std::uint32_t seen = value_.load();
            if (static_cast<std::int32_t>(seen - target) >= 0 || stop()) return;
            if (round < spinRounds) {
                pause();
            } else {
                sleepWhile(seen);
            }
        }
    }
    /// Wakes up to `count` of the threads asleep on the counter (each checks
    /// its target and sleeps again if it is not reached).
    void wake(int count);
    void wakeAll();

  private:
    /// Pauses before sleeping: some tens of microseconds.
    static constexpr int spinRounds = 2000;
    static void pause();
    /// Sleeps while the counter is `seen` (returns at once if it is not).
    void sleepWhile(std::uint32_t seen);

    std::atomic<std::uint32_t> value_{0};
    std::atomic<int> sleepers_{0};
};

namespace parallel_internal {

template <typename Produce>
void callProduce(Produce& produce, std::uint64_t block, int slot) noexcept {
    produce(block, slot);
}

}  // namespace parallel_internal

/// For block = 0 .. blocks-1: produce(block, slot) and then consume(block,
/// slot), the consumes one after another in block order. With several slots
/// (buffers, slotsFor: a few per thread), the threads take the next block
/// from a counter and produce it into slot block mod slots once the block
/// before in that slot is consumed (sleeping, not spinning, while it is
/// not); whoever finishes the block that is next in order consumes it and
/// every later one that is ready. So the bytes are formatted on all threads
/// and written in order, and no thread waits for another thread to take its
/// turn. A consume that throws keeps the exception; no later block is
/// consumed (or produced, once it is seen) and it is rethrown here after the
/// section. consume returns false to stop early in the same way without an
/// error.
template <typename Produce, typename Consume>
void produceInOrder(std::uint64_t blocks, int slots, Produce&& produce, Consume&& consume) {
    if (slots <= 1 || blocks <= 1 || threadsFor(~std::uint64_t{0}) <= 1) {
        for (std::uint64_t block = 0; block < blocks; ++block) {
            parallel_internal::callProduce(produce, block, 0);
            if (!consume(block, 0)) return;
        }
        return;
    }
    const std::uint64_t slotCount = static_cast<std::uint64_t>(slots);
    std::exception_ptr failure;
    std::atomic<bool> stopped{false};
    std::atomic<std::uint64_t> consumed{0};  // blocks consumed, in order
    std::atomic<bool> draining{false};       // a thread is consuming
    // freed[slot]: the blocks of the slot consumed so far; a producer waits
    // on its own slot only, so each consume wakes at most the one thread
    // that waits for that slot.
    std::unique_ptr<WaitableCounter[]> freed(new WaitableCounter[slotCount]);
    const auto wakeEveryone = [&] {
        for (std::uint64_t k = 0; k < slotCount; ++k) {
            freed[k].increment();
            freed[k].wakeAll();
        }
    };
    // readyBlock[slot]: the block whose text the slot holds, done (~0 while
    // none). Sequentially consistent throughout: a producer marks its block
    // ready and then asks for the drainer's place, a drainer gives the place
    // up and then looks at the next block once more, so at least one of the
    // two sees the other.
    std::unique_ptr<std::atomic<std::uint64_t>[]> readyBlock(
        new std::atomic<std::uint64_t>[slotCount]);
    for (std::uint64_t k = 0; k < slotCount; ++k)
        readyBlock[k].store(~std::uint64_t{0});
    const auto nextReady = [&] {
        const std::uint64_t next = consumed.load();
        return !stopped.load() && next < blocks && readyBlock[next % slotCount].load() == next;
    };
    // Consumes the ready blocks in order while this thread holds the
    // drainer's place (only the holder advances consumed).
    const auto drain = [&] {
        while (!draining.exchange(true)) {
            while (nextReady()) {
                const std::uint64_t next = consumed.load();
                bool goOn = false;
                try {
                    goOn = consume(next, static_cast<int>(next % slotCount));
                } catch (...) {
                    failure = std::current_exception();
                }
                consumed.store(next + 1);
                if (goOn) {
                    WaitableCounter& slot = freed[next % slotCount];
                    slot.increment();
                    slot.wakeAll();
                } else {
                    stopped.store(true);
                    wakeEveryone();
                }
            }
            draining.store(false);
            if (!nextReady()) return;
        }
    };
    const auto block = [&](int, std::uint64_t k) {
        if (stopped.load()) return;
        // The slot is free once the block before in it is consumed.
        freed[k % slotCount].waitFor(static_cast<std::uint32_t>(k / slotCount),
                                     [&] { return stopped.load(); });
        if (stopped.load()) return;
        parallel_internal::callProduce(produce, k, static_cast<int>(k % slotCount));
        readyBlock[k % slotCount].store(k);
        drain();
    };
    const int workers = threadCount() < slots ? threadCount() : slots;
    parallel_internal::runIndexed(blocks, &blocks, 1, workers, block);
    if (failure) std::rethrow_exception(failure);
}

// ---- test hooks ---------------------------------------------------------------

/// While held, helper threads that wake do not join any section (the calling
/// threads then run every chunk alone); released, they go on as before.
void holdHelpers(bool held);

/// Chunks that helper threads (not the calling threads) have run since the
/// process started.
std::uint64_t chunksRunByHelpers();

}  // namespace qreg::detail
