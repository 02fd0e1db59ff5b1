// The serial ensemble runner, the collector it shares with the MPI runner,
// and the statistics.
#include "qreg/ensemble/ensemble.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "qreg/core/error.hpp"
#include "qreg/ensemble/internal/collector.hpp"

namespace qreg {

namespace detail {

// Runs a task for each realisation that the journal does not hold yet and turns all the values
// into means and standard errors. runEnsemble() builds a collector, whose constructor checks the
// options, reads the journal and lists what is missing. computeRealisation() then sets the seeds
// and calls the task, deliver() journals and stores the values, and finish() closes the journal
// and calls computeStatistics(). Values are stored by realisation index, so the order of delivery
// does not affect the result. values_, known_ and done_ must change together, since deliver() and
// finish() rely on them to agree.
void checkEnsembleOptions(const EnsembleOptions& options) {
    if (options.realisations == 0) {
        throw ArgumentError("runEnsemble: the realisation count must be at least 1");
    }
    if (options.observables == 0) {
        throw ArgumentError("runEnsemble: the observable count must be at least 1");
    }
    if (options.experiment.find_first_of("\n\r") != std::string::npos) {
        throw ArgumentError("runEnsemble: the experiment line holds a line break");
    }
}

std::vector<double> computeRealisation(const EnsembleOptions& options, const RealisationTask& task,
                                       std::uint64_t k) {
    // The seeds are process-wide, so they are set right before the task runs: anything drawn in
    // between would shift the task's random numbers.
    setSeeds(realisationSeeds(options.baseSeeds, k));
    std::vector<double> values = task(k);
    if (values.size() != options.observables) {
        throw ArgumentError("runEnsemble: the task returned " + std::to_string(values.size()) +
                            " values for realisation " + std::to_string(k) + ", expected " +
                            std::to_string(options.observables));
    }
    return values;
}

// Keeps a reference to the options, not a copy, so they must outlive the collector. The final
// report() shows the resumed count before any value is computed.
EnsembleCollector::EnsembleCollector(const EnsembleOptions& options)
    : options_(options), start_(std::chrono::steady_clock::now()) {
    checkEnsembleOptions(options);
    const std::size_t count = static_cast<std::size_t>(options.realisations);
    values_.resize(count);
    known_.assign(count, false);
    if (!options.journal.empty()) {
        journal_ = std::make_unique<Journal>(
            options.journal,
            JournalIdentity{options.experiment, options.baseSeeds, options.observables});
        for (const auto& entry : journal_->entries()) {
            // The journal may hold more realisations than this run asks for. With a count of 10,
            // an entry for k = 12 would index past values_ and known_, so it is skipped.
            if (entry.first >= options.realisations) continue;
            values_[entry.first] = entry.second;
            known_[entry.first] = true;
            ++resumed_;
        }
    }
    done_ = resumed_;
    for (std::uint64_t k = 0; k < options.realisations; ++k) {
        if (!known_[k]) missing_.push_back(k);
    }
    report();
}

void EnsembleCollector::deliver(std::uint64_t k, std::vector<double> values) {
    if (k >= options_.realisations || known_[k]) {
        throw ArgumentError("EnsembleCollector: realisation " + std::to_string(k) +
                            " is not one that is missing");
    }
    if (values.size() != options_.observables) {
        throw ArgumentError("EnsembleCollector: " + std::to_string(values.size()) +
                            " values for realisation " + std::to_string(k) + ", expected " +
                            std::to_string(options_.observables));
    }
    // Journaled before it is stored: the move on the next line gives the values away, and an
    // append that throws leaves k missing and uncounted.
    if (journal_) journal_->append(k, values);
    values_[k] = std::move(values);
    known_[k] = true;
    ++done_;
    report();
}

EnsembleResult EnsembleCollector::finish() {
    // deliver() refuses a k it already knows, so done_ equals the count only when every slot of
    // values_ is filled.
    if (done_ != options_.realisations) {
        throw Error("runEnsemble: " + std::to_string(options_.realisations - done_) +
                    " realisations are missing at the end");
    }
    if (journal_) journal_->close();
    EnsembleResult result;
    // Moves the values out, so finish() can be called only once with success.
    result.realisations = std::move(values_);
    result.resumed = resumed_;
    computeStatistics(result, options_.observables);
    return result;
}

void EnsembleCollector::report() {
    if (!options_.progress) return;
    EnsembleProgress progress;
    progress.done = done_;
    progress.total = options_.realisations;
    progress.resumed = resumed_;
    progress.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    options_.progress(progress);
}

}  // namespace detail

void computeStatistics(EnsembleResult& result, std::size_t observables) {
    const std::vector<std::vector<double>>& values = result.realisations;
    if (values.empty()) throw ArgumentError("computeStatistics: no realisations");
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (values[k].size() != observables) {
            throw ArgumentError("computeStatistics: realisation " + std::to_string(k) + " holds " +
                                std::to_string(values[k].size()) + " values, expected " +
                                std::to_string(observables));
        }
    }
    const double count = static_cast<double>(values.size());
    result.mean.assign(observables, 0.0);
    result.standardError.assign(observables, 0.0);
    for (std::size_t j = 0; j < observables; ++j) {
        double sum = 0.0;
        for (std::size_t k = 0; k < values.size(); ++k)
            sum = sum + values[k][j];
        const double mean = sum / count;
        double squares = 0.0;
        for (std::size_t k = 0; k < values.size(); ++k) {
            const double deviation = values[k][j] - mean;
            squares = squares + deviation * deviation;
        }
        result.mean[j] = mean;
        // For the values 1, 2 and 3 the mean is 2 and squares is 2, giving sqrt(2 / 2 / 3), about
        // 0.577.
        result.standardError[j] = std::sqrt(squares / (count - 1.0) / count);
    }
}

EnsembleResult runEnsemble(const EnsembleOptions& options, const RealisationTask& task) {
    // Options or a journal that cannot be used throw here, before the task is called at all.
    detail::EnsembleCollector collector(options);
    // A copy: deliver() does not change the list, but the loop should not
    // depend on that.
    const std::vector<std::uint64_t> missing = collector.missing();
    for (const std::uint64_t k : missing)
        collector.deliver(k, detail::computeRealisation(options, task, k));
    return collector.finish();
}

}  // namespace qreg
