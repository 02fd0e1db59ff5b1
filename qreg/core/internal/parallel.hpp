// The loop policy of the kernel layer: how a pass over a register is split
// over threads. Kernels never see the thread count; they hand a range of
// work items to one of the two runners below, and get back disjoint
// consecutive pieces of it.
//
//   forEachChunk(count, grain, amplitudes, body)
//       body(first, last) for disjoint chunks [first, last) covering
//       0 .. count-1, each chunk boundary a multiple of grain; the chunks run
//       on threads at the same time (a static schedule: one chunk per
//       thread, in index order).
//   runChunks(plan, body)
//       the same for a ChunkPlan made beforehand, body(chunk, first, last),
//       so that a kernel can allocate one scratch buffer per chunk before any
//       thread starts.
//   produceInOrder(blocks, slots, produce, consume)
//       produce(block, slot) on threads at the same time, consume(block,
//       slot) one after another in block order: text is formatted (or
//       parsed) in parallel and written (or stored) in order.
//
// Same bits at every thread count. A kernel splits only work whose items are
// independent (disjoint indices, blocks, tiles, rows): every item then gets
// the same operations in the same order whichever thread runs it and however
// the range is cut. Sums over many indices are never split: they run in
// ascending index order on one thread (arithmetic.hpp).
//
// Threshold. Below parallelThreshold amplitudes (2^14, 256 KiB: a pass
// that takes about 10 us on one thread) a pass stays on the calling thread,
// where starting a team costs more than it saves; so does a pass inside a
// parallel region (a kernel called on the blocks of a blocked circuit). The
// threshold table of bench_threads shows what splitting a small register
// costs on a machine (docs/threads.md).
//
// Exceptions. No exception crosses a parallel region: produce and the bodies
// are called through noexcept wrappers (a throw would end the process rather
// than be undefined), so a kernel does its argument checks, draws and
// allocations before it hands out the chunks. consume may throw (a failed
// write): the first exception is kept, no later block is consumed, and it
// is rethrown on the calling thread after the region.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>

#include "qreg/core/threads.hpp"

#if defined(_OPENMP)
#include <omp.h>
#endif

namespace qreg::detail {

/// Passes over fewer amplitudes stay on one thread.
constexpr std::uint64_t parallelThreshold = std::uint64_t{1} << 14;

/// The threshold in force: parallelThreshold, or what setParallelThreshold
/// (qreg/core/threads.hpp) set.
inline std::uint64_t currentParallelThreshold() {
    const std::uint64_t set = parallelThresholdSet();
    return set != 0 ? set : parallelThreshold;
}

/// Threads for a pass over `amplitudes` amplitudes: 1 below the threshold,
/// inside a parallel region and without OpenMP, threadCount() otherwise.
inline int threadsFor(std::uint64_t amplitudes) {
#if defined(_OPENMP)
    if (amplitudes < currentParallelThreshold() || omp_in_parallel()) return 1;
    return threadCount();
#else
    (void)amplitudes;
    return 1;
#endif
}

/// The static split of count items into chunks: at most one per thread of
/// threadsFor(amplitudes), at most one per grain items and at most
/// maxChunks, the boundaries multiples of grain (the last chunk ends at
/// count). Chunk c is [grain * (units * c / chunks), ...) with
/// units = ceil(count / grain): count 10, grain 2 on 3 threads gives
/// [0, 2), [2, 6), [6, 10).
class ChunkPlan {
  public:
    ChunkPlan(std::uint64_t count, std::uint64_t grain, std::uint64_t amplitudes,
              std::uint64_t maxChunks = ~std::uint64_t{0})
        : count_(count), grain_(grain == 0 ? 1 : grain) {
        units_ = (count_ + grain_ - 1) / grain_;
        std::uint64_t chunks = static_cast<std::uint64_t>(threadsFor(amplitudes));
        if (chunks > units_) chunks = units_;
        if (chunks > maxChunks) chunks = maxChunks;
        chunks_ = chunks == 0 ? 1 : static_cast<int>(chunks);
    }

    int chunks() const { return chunks_; }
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
};

namespace parallel_internal {

// The calls made on the threads: a throw ends the process here instead of
// crossing the region.
template <typename Body>
void callChunk(Body& body, int chunk, std::uint64_t first, std::uint64_t last) noexcept {
    body(chunk, first, last);
}

template <typename Produce>
void callProduce(Produce& produce, std::uint64_t block, int slot) noexcept {
    produce(block, slot);
}

}  // namespace parallel_internal

/// body(chunk, first, last) for every chunk of the plan, the chunks on
/// threads at the same time (one chunk on the calling thread when the plan
/// has one). A team smaller than the plan takes several chunks per thread.
template <typename Body>
void runChunks(const ChunkPlan& plan, Body&& body) {
    if (plan.chunks() == 1) {
        parallel_internal::callChunk(body, 0, plan.first(0), plan.last(0));
        return;
    }
#if defined(_OPENMP)
#pragma omp parallel num_threads(plan.chunks())
    {
        const int team = omp_get_num_threads();
        for (int chunk = omp_get_thread_num(); chunk < plan.chunks(); chunk += team)
            parallel_internal::callChunk(body, chunk, plan.first(chunk), plan.last(chunk));
    }
#else
    for (int chunk = 0; chunk < plan.chunks(); ++chunk)
        parallel_internal::callChunk(body, chunk, plan.first(chunk), plan.last(chunk));
#endif
}

/// body(first, last) for the chunks of ChunkPlan(count, grain, amplitudes).
template <typename Body>
void forEachChunk(std::uint64_t count, std::uint64_t grain, std::uint64_t amplitudes, Body&& body) {
    runChunks(ChunkPlan(count, grain, amplitudes),
              [&](int, std::uint64_t first, std::uint64_t last) { body(first, last); });
}

/// Slots (buffers) for produceInOrder on work over `amplitudes` amplitudes
/// in `blocks` blocks: 1 when threadsFor(amplitudes) is 1, else slotsPerThread
/// per thread, at most one per block. The spare slots let the threads run
/// ahead of the writer, so that one thread descheduled in the middle of a
/// block (a machine with fewer free cores than threads) does not stop the
/// others at once.
constexpr std::uint64_t slotsPerThread = 4;

inline int slotsFor(std::uint64_t blocks, std::uint64_t amplitudes) {
    const std::uint64_t threads = static_cast<std::uint64_t>(threadsFor(amplitudes));
    const std::uint64_t wanted = threads > 1 ? threads * slotsPerThread : 1;
    const std::uint64_t slots = wanted < blocks ? wanted : blocks;
    return slots == 0 ? 1 : static_cast<int>(slots);
}

namespace parallel_internal {

/// Waits until ready() holds or `stopped` is set, spinning briefly and then
/// yielding the processor (so that the thread it waits for can run on a
/// machine with fewer free cores than threads).
template <typename Ready>
void waitUntil(const std::atomic<bool>& stopped, Ready&& ready) {
    for (int round = 0; !ready() && !stopped.load(); ++round) {
        if (round >= 64) std::this_thread::yield();
    }
}

}  // namespace parallel_internal

/// For block = 0 .. blocks-1: produce(block, slot) and then consume(block,
/// slot), the consumes one after another in block order. With several slots
/// (buffers, slotsFor: a few per thread), the threads take the next block from a
/// counter and produce it into slot block mod slots once the block before in
/// that slot is consumed; whoever finishes the block that is next in order
/// consumes it and every later one that is ready. So the bytes are formatted
/// on all threads, written in order, and no thread waits for another thread
/// to take its turn (which would stall every thread on a busy machine). A
/// consume that throws keeps the exception; no later block is consumed (or
/// produced, once it is seen) and it is rethrown here after the threads end.
/// consume returns false to stop early in the same way without an error.
template <typename Produce, typename Consume>
void produceInOrder(std::uint64_t blocks, int slots, Produce&& produce, Consume&& consume) {
#if defined(_OPENMP)
    if (slots > 1 && blocks > 1) {
        const std::uint64_t slotCount = static_cast<std::uint64_t>(slots);
        std::exception_ptr failure;
        std::atomic<bool> stopped{false};
        std::atomic<std::uint64_t> claimed{0};   // blocks handed to producers
        std::atomic<std::uint64_t> consumed{0};  // blocks consumed, in order
        std::atomic<bool> draining{false};       // a thread is consuming
        // readyBlock[slot]: the block whose text the slot holds, done
        // (~0 while none). Sequentially consistent throughout: a producer
        // marks its block ready and then asks for the drainer's place, a
        // drainer gives the place up and then looks at the next block once
        // more, so at least one of the two sees the other.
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
                    if (!goOn) stopped.store(true);
                    consumed.store(next + 1);
                }
                draining.store(false);
                if (!nextReady()) return;
            }
        };
        // Threads: threadCount(), at most one per slot.
        const int team = threadCount() < slots ? threadCount() : slots;
#pragma omp parallel num_threads(team)
        {
            for (;;) {
                if (stopped.load()) break;
                const std::uint64_t block = claimed.fetch_add(1);
                if (block >= blocks) break;
                // The slot is free once the block before in it is consumed.
                parallel_internal::waitUntil(stopped,
                                             [&] { return consumed.load() + slotCount > block; });
                if (stopped.load()) break;
                parallel_internal::callProduce(produce, block, static_cast<int>(block % slotCount));
                readyBlock[block % slotCount].store(block);
                drain();
            }
        }
        if (failure) std::rethrow_exception(failure);
        return;
    }
#else
    (void)slots;
#endif
    for (std::uint64_t block = 0; block < blocks; ++block) {
        parallel_internal::callProduce(produce, block, 0);
        if (!consume(block, 0)) return;
    }
}

}  // namespace qreg::detail
