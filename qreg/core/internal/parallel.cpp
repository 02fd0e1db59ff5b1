// The pool behind the loop policy (parallel.hpp): helper threads that sleep
// between sections, and the work-first run of one section.
//
// A section is published in four shared words, each on a cache line of its
// own:
//   gate   (epoch << 32) | closed bit | workers joined: a helper joins the
//          section of `epoch` by raising the count while the gate is open,
//          and the count it raised from is its worker number (the calling
//          thread is worker 0);
//   next   (epoch << 32) | next chunk: chunks are claimed one at a time by a
//          compare-and-swap that also checks the epoch, so that a helper
//          still holding an older section's description can never claim a
//          chunk of a newer one;
//   done   chunks completed, counted up across sections: the calling thread
//          returns once it reaches the section's last chunk, and a chunk of
//          phase p waits until it reaches the end of phase p-1;
//   epoch  the section count, on which idle helpers sleep.
// The description of a section (the function, its context, the chunk and
// phase counts) is read by a joining helper like a sequence lock: it reads
// the gate, then the description, then joins only if the gate has not
// changed since. The calling thread closes the gate when its section ends
// and writes the next description only after that, so a helper that read a
// description of the next section fails to join the old one.
#include "qreg/core/internal/parallel.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#else
#include <chrono>
#include <condition_variable>
#endif

#if defined(QREG_THREADS) && QREG_THREADS
#include <pthread.h>
#include <signal.h>
#define QREG_POOL_BUILT 1
#else
#define QREG_POOL_BUILT 0
#endif

namespace qreg::detail {

namespace {

thread_local bool inSection = false;

// ---- sleeping on a 32-bit word ------------------------------------------------

#if defined(__linux__)
// The kernel compares the word with `expected` and sleeps only while they
// are equal, so a change made before the call is never missed.
void sleepOnWord(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected,
            nullptr, nullptr, 0);
}

void wakeOnWord(std::atomic<std::uint32_t>& word, int count) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr,
            nullptr, 0);
}
#else
// Elsewhere one condition variable for every word; the timeout bounds the
// cost of a wake-up that slips between the check and the wait.
std::mutex sleepMutex;
std::condition_variable sleepCondition;

void sleepOnWord(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
    std::unique_lock<std::mutex> lock(sleepMutex);
    if (word.load() == expected) sleepCondition.wait_for(lock, std::chrono::milliseconds(1));
}

void wakeOnWord(std::atomic<std::uint32_t>&, int) {
    { const std::lock_guard<std::mutex> lock(sleepMutex); }
    sleepCondition.notify_all();
}
#endif

}  // namespace

// ---- WaitableCounter ----------------------------------------------------------

void WaitableCounter::pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

std::uint32_t WaitableCounter::increment() {
    return value_.fetch_add(1) + 1;
}

void WaitableCounter::wake(int count) {
    if (sleepers_.load() > 0) wakeOnWord(value_, count);
}

void WaitableCounter::wakeAll() {
    wake(0x7fffffff);
}

void WaitableCounter::sleepWhile(std::uint32_t seen) {
    // Counted before the kernel looks at the word: a thread that changes the
    // word and then finds no sleeper changed it before this thread looked.
    sleepers_.fetch_add(1);
    sleepOnWord(value_, seen);
    sleepers_.fetch_sub(1);
}

// ---- ChunkPlan ----------------------------------------------------------------

ChunkPlan::ChunkPlan(std::uint64_t count, std::uint64_t grain, std::uint64_t amplitudes,
                     std::uint64_t maxChunks)
    : count_(count), grain_(grain == 0 ? 1 : grain) {
    units_ = (count_ + grain_ - 1) / grain_;
    const std::uint64_t threads = static_cast<std::uint64_t>(threadsFor(amplitudes));
    std::uint64_t chunks = 1;
    if (threads > 1) {
        // A lowered threshold (the differential tests) cuts small registers
        // as finely as it lets them be split.
        const std::uint64_t smallest = std::min(minimumChunkAmplitudes, currentParallelThreshold());
        chunks =
            std::min(threads * chunksPerWorker, std::max<std::uint64_t>(1, amplitudes / smallest));
    }
    chunks = std::min({chunks, units_, maxChunks});
    chunks_ = chunks == 0 ? 1 : static_cast<int>(chunks);
    // One worker per amplitudesPerWorker at most: a helper that joins a
    // short pass risks more (a preemption in the middle of its chunk) than
    // it saves.
    const std::uint64_t byWork = std::max<std::uint64_t>(
        1, amplitudes / std::min(amplitudesPerWorker, currentParallelThreshold()));
    workers_ = static_cast<int>(std::min({threads, byWork, static_cast<std::uint64_t>(chunks_)}));
}

bool insideParallelSection() {
    return inSection;
}

namespace {

/// The calling thread alone: every chunk in order.
void runOnCallingThread(const ParallelSection& section) {
    for (std::uint64_t chunk = 0; chunk < section.chunks; ++chunk)
        section.run(section.context, 0, chunk);
}

#if QREG_POOL_BUILT

constexpr std::uint64_t closedBit = std::uint64_t{1} << 31;
constexpr std::uint64_t joinedMask = closedBit - 1;
constexpr std::uint64_t lowMask = (std::uint64_t{1} << 32) - 1;

std::uint32_t epochOf(std::uint64_t word) {
    return static_cast<std::uint32_t>(word >> 32);
}

/// What a helper copies of a section when it joins.
struct Description {
    void (*run)(void*, int, std::uint64_t) noexcept;
    void* context;
    std::uint64_t chunks;
    const std::uint64_t* phaseEnds;
    int phases;
    int workers;
    std::uint32_t doneBase;  ///< `done` when the section started
};

class Pool {
  public:
    void run(const ParallelSection& section);
    void hold(bool held);
    std::uint64_t helperChunks() const { return helperChunks_.load(std::memory_order_relaxed); }

  private:
    void ensureHelpers(int count);
    void helperLoop();
    /// Joins the section of `epoch` if it is still open and has room;
    /// false otherwise.
    bool join(std::uint32_t epoch, Description& description, int& worker);
    /// Claims and runs chunks of the section of `epoch` until none is left.
    void work(const Description& description, std::uint32_t epoch, int worker, bool helper);
    /// Wakes up to `count` sleeping helpers.
    void wakeHelpers(int count);

    std::mutex callers_;  ///< one section at a time
    std::vector<std::thread>* helpers_ = new std::vector<std::thread>;
    std::uint32_t sections_ = 0;  ///< epochs handed out (under callers_)

    alignas(64) std::atomic<std::uint64_t> gate_{closedBit};
    alignas(64) std::atomic<std::uint64_t> next_{0};
    alignas(64) WaitableCounter done_;
    alignas(64) WaitableCounter epoch_;
    alignas(64) std::atomic<int> idle_{0};  ///< helpers asleep or about to sleep
    std::atomic<bool> held_{false};
    WaitableCounter releases_;
    alignas(64) std::atomic<std::uint64_t> helperChunks_{0};

    // The description of the open section (read as described at the top).
    std::atomic<void (*)(void*, int, std::uint64_t) noexcept> run_{nullptr};
    std::atomic<void*> context_{nullptr};
    std::atomic<std::uint64_t> chunks_{0};
    std::atomic<const std::uint64_t*> phaseEnds_{nullptr};
    std::atomic<int> phases_{0};
    std::atomic<int> workers_{0};
    std::atomic<std::uint32_t> doneBase_{0};
};

/// The pool, made on first use and never destroyed: helpers may still be
/// spinning on its words while the process exits.
Pool& pool() {
    static Pool* const instance = new Pool;
    return *instance;
}

void Pool::ensureHelpers(int count) {
    // A child made by fork() has none of the parent's threads: it starts
    // new ones on demand (the old list is left behind on purpose).
    static const bool forkHandled = [] {
        pthread_atfork(nullptr, nullptr, [] {
            pool().helpers_ = new std::vector<std::thread>;
            pool().idle_.store(0);
        });
        return true;
    }();
    (void)forkHandled;
    if (static_cast<int>(helpers_->size()) >= count) return;
    // Helpers start with the signals blocked that are sent to the process
    // (they inherit the mask), so that such a signal is handled by a thread
    // of the program, as without the pool: a handler that relies on the
    // signals the program blocks (the output files' cleanup does) still
    // works. The signals a thread's own action raises stay open, so that a
    // write beyond the file size limit or into a closed pipe from a helper
    // ends the process (or fails) as it would on the calling thread.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    for (int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGPIPE, SIGXFSZ})
        sigdelset(&all, own);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    // A thread the system refuses leaves the pool smaller: the calling
    // thread does the work the missing helper would have taken.
    try {
        while (static_cast<int>(helpers_->size()) < count)
            helpers_->emplace_back([this] { helperLoop(); });
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void Pool::wakeHelpers(int count) {
    if (count > 0 && idle_.load() > 0) epoch_.wake(count);
}

void Pool::helperLoop() {
    inSection = true;
    std::uint32_t seen = epoch_.load();
    for (;;) {
        idle_.fetch_add(1);
        epoch_.waitFor(seen + 1, [] { return false; });
        idle_.fetch_sub(1);
        seen = epoch_.load();
        while (held_.load()) {
            const std::uint32_t ticket = releases_.load();
            releases_.waitFor(ticket + 1, [this] { return !held_.load(); });
        }
        Description description;
        int worker = 0;
        if (join(seen, description, worker)) {
            work(description, seen, worker, true);
        }
    }
}

bool Pool::join(std::uint32_t epoch, Description& description, int& worker) {
    std::uint64_t gate = gate_.load(std::memory_order_acquire);
    if (epochOf(gate) != epoch || (gate & closedBit) != 0) return false;
    description.run = run_.load(std::memory_order_relaxed);
    description.context = context_.load(std::memory_order_relaxed);
    description.chunks = chunks_.load(std::memory_order_relaxed);
    description.phaseEnds = phaseEnds_.load(std::memory_order_relaxed);
    description.phases = phases_.load(std::memory_order_relaxed);
    description.workers = workers_.load(std::memory_order_relaxed);
    description.doneBase = doneBase_.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // Joins while the gate is the one the description was read under (or
    // differs from it only by other helpers joining).
    for (;;) {
        if (epochOf(gate) != epoch || (gate & closedBit) != 0) return false;
        const std::uint64_t joined = gate & joinedMask;
        if (joined >= static_cast<std::uint64_t>(description.workers)) return false;
        if (gate_.compare_exchange_weak(gate, gate + 1, std::memory_order_acq_rel)) {
            worker = static_cast<int>(joined);
            return true;
        }
    }
}

void Pool::work(const Description& d, std::uint32_t epoch, int worker, bool helper) {
    for (;;) {
        std::uint64_t next = next_.load();
        std::uint64_t chunk = 0;
        for (;;) {
            chunk = next & lowMask;
            if (epochOf(next) != epoch || chunk >= d.chunks) return;
            if (next_.compare_exchange_weak(next, next + 1)) break;
        }
        // Chunks ahead of ours are done or running: the section lives on
        // until ours is done, so its phase table may be read.
        const std::uint64_t* end = std::upper_bound(d.phaseEnds, d.phaseEnds + d.phases, chunk);
        const std::uint64_t phaseStart = end == d.phaseEnds ? 0 : *(end - 1);
        const std::uint32_t phaseDone = d.doneBase + static_cast<std::uint32_t>(*end);
        if (phaseStart > 0) {
            done_.waitFor(d.doneBase + static_cast<std::uint32_t>(phaseStart),
                          [] { return false; });
        }
        d.run(d.context, worker, chunk);
        if (helper) helperChunks_.fetch_add(1, std::memory_order_relaxed);
        // Whoever ends a phase wakes the threads that wait for it.
        if (done_.increment() == phaseDone) done_.wakeAll();
    }
}

void Pool::run(const ParallelSection& section) {
    std::unique_lock<std::mutex> lock(callers_, std::try_to_lock);
    if (!lock.owns_lock()) {
        runOnCallingThread(section);
        return;
    }
    ensureHelpers(section.workers - 1);
    const std::uint32_t epoch = ++sections_;
    const std::uint32_t doneBase = done_.load();
    // The gate is closed since the last section ended: the description may
    // change now (the fence orders the close before these stores).
    std::atomic_thread_fence(std::memory_order_release);
    run_.store(section.run, std::memory_order_relaxed);
    context_.store(section.context, std::memory_order_relaxed);
    chunks_.store(section.chunks, std::memory_order_relaxed);
    phaseEnds_.store(section.phaseEnds, std::memory_order_relaxed);
    phases_.store(section.phases, std::memory_order_relaxed);
    workers_.store(section.workers, std::memory_order_relaxed);
    doneBase_.store(doneBase, std::memory_order_relaxed);
    next_.store(static_cast<std::uint64_t>(epoch) << 32);
    gate_.store((static_cast<std::uint64_t>(epoch) << 32) | 1, std::memory_order_release);
    epoch_.increment();
    wakeHelpers(section.workers - 1);

    Description own{section.run,    section.context, section.chunks, section.phaseEnds,
                    section.phases, section.workers, doneBase};
    inSection = true;
    work(own, epoch, 0, false);
    inSection = false;
    // Every chunk is claimed; wait for the ones helpers still run.
    done_.waitFor(doneBase + static_cast<std::uint32_t>(section.chunks), [] { return false; });
    gate_.store((static_cast<std::uint64_t>(epoch) << 32) | closedBit);
}

void Pool::hold(bool held) {
    held_.store(held);
    if (!held) {
        releases_.increment();
        releases_.wakeAll();
    }
}

#endif  // QREG_POOL_BUILT

}  // namespace

void runSection(const ParallelSection& section) {
#if QREG_POOL_BUILT
    if (section.workers > 1 && section.chunks > 1 && !inSection) {
        pool().run(section);
        return;
    }
#endif
    runOnCallingThread(section);
}

void holdHelpers(bool held) {
#if QREG_POOL_BUILT
    pool().hold(held);
#else
    (void)held;
#endif
}

std::uint64_t chunksRunByHelpers() {
#if QREG_POOL_BUILT
    return pool().helperChunks();
#else
    return 0;
#endif
}

}  // namespace qreg::detail
