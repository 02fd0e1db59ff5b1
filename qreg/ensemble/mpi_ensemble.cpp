// The MPI transport of the ensemble runner: rank 0 hands out realisation
// indices on request and collects the values; the other ranks compute.
//
// Messages (all MPI_BYTE, on the communicator given):
//   worker -> 0   ready    (empty)                  first request of a worker
//   worker -> 0   result   k (8 bytes), m doubles    a finished realisation
//   worker -> 0   failure  text                      task or options failed
//   0 -> worker   assign   k (8 bytes)               compute realisation k
//   0 -> worker   stop     (empty)                   nothing left (or failed)
// Every request gets exactly one answer, so a worker that was told to stop
// has nothing in flight. Broadcasts from rank 0 open the run (the plan: the
// options rank 0 uses and its experiment line, or the failure to open the
// journal) and close it (the outcome, then the result).
#include "qreg/ensemble/mpi_ensemble.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qreg/core/error.hpp"
#include "qreg/ensemble/internal/collector.hpp"

namespace qreg {

namespace {

constexpr int tagReady = 1;
constexpr int tagResult = 2;
constexpr int tagFailure = 3;
constexpr int tagAssign = 4;
constexpr int tagStop = 5;

/// Largest piece of one broadcast, in bytes (MPI counts are ints).
constexpr std::size_t broadcastPiece = std::size_t{1} << 26;

/// Sleeps for the interval and doubles it, up to a millisecond: a waiting
/// rank leaves its core to ranks that compute, and still answers within a
/// millisecond.
void pause(std::chrono::microseconds& interval) {
    std::this_thread::sleep_for(interval);
    interval = std::min(interval * 2, std::chrono::microseconds(1000));
}

constexpr std::chrono::microseconds firstPause{10};

void waitFor(MPI_Request& request, MPI_Status* status) {
    std::chrono::microseconds interval = firstPause;
    for (;;) {
        int done = 0;
        MPI_Test(&request, &done, status == nullptr ? MPI_STATUS_IGNORE : status);
        if (done) return;
        pause(interval);
    }
}

void broadcast(void* data, std::size_t bytes, int root, MPI_Comm comm) {
    char* at = static_cast<char*>(data);
    while (bytes > 0) {
        const std::size_t piece = std::min(bytes, broadcastPiece);
        MPI_Request request;
        MPI_Ibcast(at, static_cast<int>(piece), MPI_BYTE, root, comm, &request);
        waitFor(request, nullptr);
        at += piece;
        bytes -= piece;
    }
}

void broadcast(void* data, std::size_t bytes, MPI_Comm comm) {
    broadcast(data, bytes, 0, comm);
}

/// A text from rank `root` (0 unless given) to every rank: its length, then
/// its bytes.
std::string broadcastText(const std::string& text, MPI_Comm comm, int root = 0) {
    std::uint64_t length = text.size();
    broadcast(&length, sizeof length, root, comm);
    std::string received = text;
    received.resize(static_cast<std::size_t>(length));
    broadcast(received.data(), received.size(), root, comm);
    return received;
}

/// What rank 0 runs, or why it cannot start.
struct Plan {
    std::uint64_t failed;
    std::uint64_t realisations;
    std::uint64_t observables;
    std::uint64_t seedFirst;
    std::uint64_t seedSecond;
};

/// The outcome, decided on rank 0 and broadcast at the end.
void broadcastOutcome(bool& failed, std::string& message, MPI_Comm comm) {
    std::uint64_t flag = failed ? 1 : 0;
    broadcast(&flag, sizeof flag, comm);
    failed = flag != 0;
    message = broadcastText(message, comm);
}

/// The result from rank 0 to every rank: the resumed count, every value in
/// realisation order, the means and the standard errors.
void broadcastResult(EnsembleResult& result, std::uint64_t realisations, std::size_t observables,
                     MPI_Comm comm) {
    const std::size_t count = static_cast<std::size_t>(realisations);
    std::vector<double> flat((count + 2) * observables);
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    if (rank == 0) {
        for (std::size_t k = 0; k < count; ++k)
            std::copy(result.realisations[k].begin(), result.realisations[k].end(),
                      flat.begin() + static_cast<std::ptrdiff_t>(k * observables));
        std::copy(result.mean.begin(), result.mean.end(),
                  flat.begin() + static_cast<std::ptrdiff_t>(count * observables));
        std::copy(result.standardError.begin(), result.standardError.end(),
                  flat.begin() + static_cast<std::ptrdiff_t>((count + 1) * observables));
    }
    std::uint64_t resumed = result.resumed;
    broadcast(&resumed, sizeof resumed, comm);
    broadcast(flat.data(), flat.size() * sizeof(double), comm);
    if (rank == 0) return;
    result.resumed = resumed;
    result.realisations.assign(count, std::vector<double>(observables));
    for (std::size_t k = 0; k < count; ++k) {
        const auto first = flat.begin() + static_cast<std::ptrdiff_t>(k * observables);
        std::copy(first, first + static_cast<std::ptrdiff_t>(observables),
                  result.realisations[k].begin());
    }
    const auto means = flat.begin() + static_cast<std::ptrdiff_t>(count * observables);
    result.mean.assign(means, means + static_cast<std::ptrdiff_t>(observables));
    result.standardError.assign(means + static_cast<std::ptrdiff_t>(observables), flat.end());
}

/// The first failure of a run on rank 0: the exception itself when it arose
/// on rank 0, else the message a worker sent.
struct Failure {
    std::exception_ptr exception;
    std::string message;
    bool happened() const { return !message.empty(); }
    void record(std::exception_ptr error, std::string text) {
        if (happened()) return;
        exception = std::move(error);
        message = text.empty() ? "ensemble failed" : std::move(text);
    }
};

std::string describeCurrentException() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown exception";
    }
}

/// The queue of missing indices and the results of rank 0's own thread.
class RootQueue {
  public:
    explicit RootQueue(std::vector<std::uint64_t> missing) : missing_(std::move(missing)) {}

    /// The next index to compute; false when none is left or after stop().
    bool take(std::uint64_t& k) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_ || next_ == missing_.size()) return false;
        k = missing_[next_++];
        return true;
    }
    void stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }

    /// Rank 0's thread: one finished realisation, a failure, the end.
    void finished(std::uint64_t k, std::vector<double> values) {
        std::lock_guard<std::mutex> lock(mutex_);
        results_.emplace_back(k, std::move(values));
    }
    void failed(std::exception_ptr error, std::string message) {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        threadFailure_.record(std::move(error), std::move(message));
    }
    void threadDone() {
        std::lock_guard<std::mutex> lock(mutex_);
        threadDone_ = true;
    }

    /// The main thread: takes what the thread finished since the last call;
    /// true when the thread has ended (and then everything it finished is
    /// in `results`).
    bool collect(std::vector<std::pair<std::uint64_t, std::vector<double>>>& results,
                 Failure& failure) {
        std::lock_guard<std::mutex> lock(mutex_);
        results.swap(results_);
        results_.clear();
        if (threadFailure_.happened()) {
            failure.record(threadFailure_.exception, threadFailure_.message);
        }
        return threadDone_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::uint64_t> missing_;
    std::size_t next_ = 0;
    bool stopped_ = false;
    std::vector<std::pair<std::uint64_t, std::vector<double>>> results_;
    Failure threadFailure_;
    bool threadDone_ = false;
};

/// Rank 0's own thread: computes the realisations it takes from the queue
/// until none is left or the hand-out stops.
void computeOnRankZero(RootQueue& queue, const EnsembleOptions& options,
                       const RealisationTask& task) {
    std::uint64_t k = 0;
    while (queue.take(k)) {
        try {
            queue.finished(k, detail::computeRealisation(options, task, k));
        } catch (...) {
            queue.failed(nullptr, "realisation " + std::to_string(k) +
                                      " on rank 0: " + describeCurrentException());
        }
    }
    queue.threadDone();
}

/// A request received from a worker: its bytes are in the server's buffer.
struct Request {
    int worker;
    int tag;
};

/// Rank 0's serving loop: answers every request until every worker has been
/// told to stop and its own thread (if any) has ended. Each round drains what
/// the own thread finished, then answers at most one request; a round with
/// nothing to do sleeps a little longer than the last.
class RootServer {
  public:
    RootServer(detail::EnsembleCollector& collector, const EnsembleOptions& options, MPI_Comm comm,
               int size, Failure& failure)
        : collector_(collector),
          options_(options),
          comm_(comm),
          workersLeft_(size - 1),
          failure_(failure),
          queue_(collector.missing()) {}

    /// Whatever ends the serving, rank 0's thread is stopped and joined.
    ~RootServer() {
        if (!computer_.joinable()) return;
        queue_.stop();
        computer_.join();
    }
    RootServer(const RootServer&) = delete;
    RootServer& operator=(const RootServer&) = delete;

    void startOwnThread(const RealisationTask& task) {
        computer_ =
            std::thread(computeOnRankZero, std::ref(queue_), std::cref(options_), std::cref(task));
        computing_ = true;
    }

    void serveUntilDone() {
        std::chrono::microseconds interval = firstPause;
        while (workersLeft_ > 0 || computing_) {
            const bool drained = drainOwnThread();
            const bool answered = answerNextRequest();
            if (drained || answered) {
                interval = firstPause;
            } else {
                pause(interval);
            }
        }
    }

  private:
    /// Delivers what the own thread finished and joins it once it has ended;
    /// true when there was anything to do.
    bool drainOwnThread() {
        if (!computing_) return false;
        const bool ended = queue_.collect(ownResults_, failure_);
        if (failure_.happened()) queue_.stop();
        bool busy = !ownResults_.empty();
        for (auto& result : ownResults_)
            deliver(result.first, std::move(result.second));
        ownResults_.clear();
        if (ended) {
            computer_.join();
            computing_ = false;
            busy = true;
        }
        return busy;
    }

    /// Receives, checks and answers one request if one has arrived, then
    /// delivers the result it carried; false when none was waiting.
    bool answerNextRequest() {
        Request request{};
        if (!receiveRequest(request)) return false;
        const bool carriesResult = checkRequest(request);
        // The answer first, so that the worker computes while the result is
        // journaled.
        answer(request.worker);
        if (carriesResult) deliverReceivedResult();
        return true;
    }

    bool receiveRequest(Request& request) {
        int arrived = 0;
        MPI_Status status;
        MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, comm_, &arrived, &status);
        if (!arrived) return false;
        int bytes = 0;
        MPI_Get_count(&status, MPI_BYTE, &bytes);
        buffer_.resize(static_cast<std::size_t>(bytes));
        request = Request{status.MPI_SOURCE, status.MPI_TAG};
        MPI_Recv(buffer_.data(), bytes, MPI_BYTE, request.worker, request.tag, comm_,
                 MPI_STATUS_IGNORE);
        return true;
    }

    /// Records a worker's failure, or a result of the wrong size, and stops
    /// the hand-out; true when the request carries a result to deliver.
    bool checkRequest(const Request& request) {
        const std::size_t resultBytes =
            sizeof(std::uint64_t) + options_.observables * sizeof(double);
        if (request.tag == tagResult && buffer_.size() != resultBytes) {
            failure_.record(nullptr, "rank " + std::to_string(request.worker) +
                                         " sent a result of the wrong size");
            queue_.stop();
            return false;
        }
        if (request.tag == tagFailure) {
            failure_.record(nullptr, std::string(buffer_.begin(), buffer_.end()));
            queue_.stop();
            return false;
        }
        return request.tag == tagResult;
    }

    /// The next missing index, or stop when none is left (or the hand-out
    /// stopped): every request gets exactly one answer.
    void answer(int worker) {
        std::uint64_t next = 0;
        if (queue_.take(next)) {
            MPI_Send(&next, sizeof next, MPI_BYTE, worker, tagAssign, comm_);
        } else {
            MPI_Send(nullptr, 0, MPI_BYTE, worker, tagStop, comm_);
            --workersLeft_;
        }
    }

    void deliverReceivedResult() {
        std::uint64_t k = 0;
        std::vector<double> values(options_.observables);
        std::memcpy(&k, buffer_.data(), sizeof k);
        std::memcpy(values.data(), buffer_.data() + sizeof k, values.size() * sizeof(double));
        deliver(k, std::move(values));
    }

    /// Journals and keeps one realisation, unless the run has failed; a
    /// failure to journal stops the hand-out.
    void deliver(std::uint64_t k, std::vector<double> values) {
        if (failure_.happened()) return;
        try {
            collector_.deliver(k, std::move(values));
        } catch (...) {
            failure_.record(std::current_exception(), describeCurrentException());
            queue_.stop();
        }
    }

    detail::EnsembleCollector& collector_;
    const EnsembleOptions& options_;
    MPI_Comm comm_;
    int workersLeft_;
    Failure& failure_;
    RootQueue queue_;
    std::thread computer_;
    bool computing_ = false;
    std::vector<std::pair<std::uint64_t, std::vector<double>>> ownResults_;
    std::vector<char> buffer_;
};

void serve(detail::EnsembleCollector& collector, const EnsembleOptions& options,
           const RealisationTask& task, MPI_Comm comm, int size, bool computeHere,
           Failure& failure) {
    RootServer server(collector, options, comm, size, failure);
    if (computeHere) server.startOwnThread(task);
    server.serveUntilDone();
}

EnsembleResult runRoot(const EnsembleOptions& options, const RealisationTask& task, MPI_Comm comm,
                       int size, RootRole role) {
    Failure failure;
    std::unique_ptr<detail::EnsembleCollector> collector;
    try {
        collector = std::make_unique<detail::EnsembleCollector>(options);
    } catch (...) {
        failure.record(std::current_exception(), describeCurrentException());
    }
    Plan plan{failure.happened() ? 1u : 0u, options.realisations, options.observables,
              options.baseSeeds.first, options.baseSeeds.second};
    broadcast(&plan, sizeof plan, comm);
    broadcastText(failure.message, comm);
    broadcastText(options.experiment, comm);
    if (failure.happened()) std::rethrow_exception(failure.exception);

    int threadLevel = MPI_THREAD_SINGLE;
    MPI_Query_thread(&threadLevel);
    const bool computeHere =
        role == RootRole::computeAndServe && threadLevel >= MPI_THREAD_FUNNELED;
    serve(*collector, options, task, comm, size, computeHere, failure);

    EnsembleResult result;
    if (!failure.happened()) {
        try {
            result = collector->finish();
        } catch (...) {
            failure.record(std::current_exception(), describeCurrentException());
        }
    }
    bool failed = failure.happened();
    std::string message = failure.message;
    broadcastOutcome(failed, message, comm);
    if (failed) {
        if (failure.exception) std::rethrow_exception(failure.exception);
        throw Error(message);
    }
    broadcastResult(result, options.realisations, options.observables, comm);
    return result;
}

EnsembleResult runWorker(const EnsembleOptions& options, const RealisationTask& task, MPI_Comm comm,
                         int rank) {
    Plan plan{};
    broadcast(&plan, sizeof plan, comm);
    const std::string planFailure = broadcastText(std::string(), comm);
    const std::string experiment = broadcastText(std::string(), comm);
    if (plan.failed != 0) throw Error(planFailure);

    const std::string me = "rank " + std::to_string(rank);
    std::string failure;
    if (plan.realisations != options.realisations || plan.observables != options.observables ||
        plan.seedFirst != options.baseSeeds.first || plan.seedSecond != options.baseSeeds.second ||
        experiment != options.experiment) {
        failure = me + " was given other options than rank 0";
    }
    std::vector<char> message;
    int tag = tagReady;
    if (!failure.empty()) {
        message.assign(failure.begin(), failure.end());
        tag = tagFailure;
    }
    for (;;) {
        MPI_Send(message.data(), static_cast<int>(message.size()), MPI_BYTE, 0, tag, comm);
        std::uint64_t k = 0;
        MPI_Request request;
        MPI_Status status;
        MPI_Irecv(&k, sizeof k, MPI_BYTE, 0, MPI_ANY_TAG, comm, &request);
        waitFor(request, &status);
        if (status.MPI_TAG == tagStop) break;
        try {
            const std::vector<double> values = detail::computeRealisation(options, task, k);
            message.resize(sizeof k + values.size() * sizeof(double));
            std::memcpy(message.data(), &k, sizeof k);
            std::memcpy(message.data() + sizeof k, values.data(), values.size() * sizeof(double));
            tag = tagResult;
        } catch (...) {
            const std::string text = "realisation " + std::to_string(k) + " on " + me + ": " +
                                     describeCurrentException();
            message.assign(text.begin(), text.end());
            tag = tagFailure;
        }
    }

    bool failed = false;
    std::string outcome;
    broadcastOutcome(failed, outcome, comm);
    if (failed) throw Error(outcome);
    EnsembleResult result;
    broadcastResult(result, options.realisations, options.observables, comm);
    return result;
}

}  // namespace

RankAgreement compareWithRankZero(const std::string& line, MPI_Comm comm) {
    int rank = 0;
    int size = 1;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    RankAgreement agreement;
    agreement.rankZeroLine = broadcastText(line, comm);
    int own = agreement.rankZeroLine == line ? size : rank;
    int first = size;
    MPI_Request request;
    MPI_Iallreduce(&own, &first, 1, MPI_INT, MPI_MIN, comm, &request);
    waitFor(request, nullptr);
    if (first == size) return agreement;
    agreement.firstDiffering = first;
    agreement.differingLine = broadcastText(line, comm, first);
    return agreement;
}

MpiSession::MpiSession(int& argc, char**& argv) {
    int initialised = 0;
    MPI_Initialized(&initialised);
    if (!initialised) {
        int provided = MPI_THREAD_SINGLE;
        MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
        owner_ = true;
    }
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &size_);
}

MpiSession::~MpiSession() {
    if (!owner_) return;
    int finalised = 0;
    MPI_Finalized(&finalised);
    if (!finalised) MPI_Finalize();
}

EnsembleResult runEnsembleMpi(const EnsembleOptions& options, const RealisationTask& task,
                              MPI_Comm comm, RootRole role) {
    int rank = 0;
    int size = 1;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    if (size == 1) return runEnsemble(options, task);
    // A communicator of the run's own: the program's messages on comm, if
    // any, never meet the runner's.
    struct OwnCommunicator {
        MPI_Comm comm;
        ~OwnCommunicator() { MPI_Comm_free(&comm); }
    } own{MPI_COMM_NULL};
    MPI_Comm_dup(comm, &own.comm);
    if (rank == 0) return runRoot(options, task, own.comm, size, role);
    return runWorker(options, task, own.comm, rank);
}

}  // namespace qreg
