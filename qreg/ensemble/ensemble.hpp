// Ensembles of realisations: a task k -> observables run for k = 0 .. N - 1,
// each realisation from seeds of its own, with the per-observable mean and
// standard error, resumable from a journal.
//
// Seeding. Before the task is called for realisation k, the process-wide
// seeds are set to realisationSeeds(baseSeeds, k) (qreg/core/random_source.hpp).
// A task that draws everything it needs from the random source after that
// (drawImperfections, the noisy gates, uniformNoise), and keeps nothing from
// one call to the next, computes the same bits for k whichever process runs
// it and in whatever order: that is what makes an ensemble spread over MPI
// ranks (qreg/ensemble/mpi_ensemble.hpp) identical to the serial run.
//
// Statistics, in one fixed order: for observable j,
//   mean_j   = (x_0j + x_1j + ... + x_(N-1)j) / N, summed in ascending k;
//   stderr_j = sqrt(s_j / (N - 1) / N), s_j = sum over ascending k of
//              (x_kj - mean_j)^2;
// so the result depends on the values alone, not on who computed them or
// when. With N = 1 the standard error is NaN (0 / 0): one realisation says
// nothing about the spread. A NaN value makes its observable's mean and
// standard error NaN.
//
// Journal. With a journal path, every finished realisation is appended to
// the journal (qreg/ensemble/journal.hpp) as soon as it is known, and a run
// with the same experiment, seeds and observable count first reads back the
// realisations already there and computes only the missing ones; the result
// is bit for bit that of an uninterrupted run. The realisation count is not
// part of the identity: a larger count extends an ensemble, a smaller one
// uses its first realisations (and the rest stay in the journal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qreg/core/random_source.hpp"

namespace qreg {

/// The observables of realisation k: exactly EnsembleOptions::observables
/// values. Called with the seeds already set for k.
using RealisationTask = std::function<std::vector<double>(std::uint64_t k)>;

/// Where a run stands, for a progress display.
struct EnsembleProgress {
    std::uint64_t done = 0;     ///< realisations known: resumed plus computed
    std::uint64_t total = 0;    ///< the realisation count
    std::uint64_t resumed = 0;  ///< read back from the journal at the start
    double seconds = 0.0;       ///< since the run started
};

struct EnsembleOptions {
    /// N: realisations k = 0 .. N - 1; at least 1.
    std::uint64_t realisations = 0;
    /// Values per realisation; at least 1.
    std::size_t observables = 0;
    /// Base pair of realisationSeeds; any pair, 0, 0 included.
    SeedPair baseSeeds{0u, 0u};
    /// Journal file; empty for none.
    std::string journal;
    /// One line (no line break) that says what a realisation computes: the
    /// program, its version and every argument that changes the values. It
    /// goes into the journal header and must match on resume.
    std::string experiment;
    /// Called after the journal is read and after every realisation that
    /// arrives (on rank 0 only under MPI); empty for none.
    std::function<void(const EnsembleProgress&)> progress;
};

struct EnsembleResult {
    /// realisations[k]: the observables of realisation k, k = 0 .. N - 1.
    std::vector<std::vector<double>> realisations;
    std::vector<double> mean;           ///< per observable
    std::vector<double> standardError;  ///< per observable
    std::uint64_t resumed = 0;          ///< realisations read from the journal
};

/// Mean and standard error of every observable over the realisations, in the
/// order given in the header comment. Each realisation holds `observables`
/// values; throws ArgumentError for an empty list or a wrong length.
void computeStatistics(EnsembleResult& result, std::size_t observables);

/// Runs the ensemble in this process: reads the journal (if any), computes
/// the missing realisations in ascending k, appending each to the journal,
/// and returns them all in order with their statistics. Throws
/// ArgumentError for options it refuses (no realisations, no observables, an
/// experiment with a line break) and for a task that returns the wrong number
/// of values; JournalError (qreg/ensemble/journal.hpp) or FileError when the
/// journal cannot be used. An exception of the task passes through; what was
/// journaled before it stays.
EnsembleResult runEnsemble(const EnsembleOptions& options, const RealisationTask& task);

}  // namespace qreg
