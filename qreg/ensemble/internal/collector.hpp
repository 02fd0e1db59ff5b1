// What every ensemble transport shares: the realisations still missing, the
// journal, the progress reports and the final statistics. The serial runner
// and, on rank 0, the MPI runner hand each finished realisation to deliver()
// in the order they finish; finish() puts them in realisation order.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "qreg/ensemble/ensemble.hpp"
#include "qreg/ensemble/journal.hpp"

namespace qreg::detail {

/// Throws ArgumentError for options that no runner accepts.
void checkEnsembleOptions(const EnsembleOptions& options);

/// Sets the seeds of realisation k and runs the task; throws ArgumentError
/// when it returns another number of values than the options say.
std::vector<double> computeRealisation(const EnsembleOptions& options, const RealisationTask& task,
                                       std::uint64_t k);

class EnsembleCollector {
  public:
    /// Checks the options, opens the journal (if any) and takes over the
    /// realisations it holds below the count.
    explicit EnsembleCollector(const EnsembleOptions& options);

    /// The realisations still to compute, in ascending k.
    const std::vector<std::uint64_t>& missing() const { return missing_; }
    /// Takes the values of a missing realisation: journals them and reports
    /// progress. Throws ArgumentError for a k that is not missing or a wrong
    /// number of values.
    void deliver(std::uint64_t k, std::vector<double> values);
    /// Closes the journal and returns every realisation in order with the
    /// statistics; throws Error when a realisation is still missing.
    EnsembleResult finish();

  private:
    void report();

    const EnsembleOptions& options_;
    std::unique_ptr<Journal> journal_;
    std::vector<std::vector<double>> values_;
    std::vector<bool> known_;
    std::vector<std::uint64_t> missing_;
    std::uint64_t done_ = 0;
    std::uint64_t resumed_ = 0;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace qreg::detail
