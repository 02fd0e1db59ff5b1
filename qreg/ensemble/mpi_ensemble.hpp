// Ensembles spread over MPI ranks (library qreg::ensemble_mpi, built when
// QREG_MPI is on; the qreg library itself never needs MPI).
//
// Every rank of the communicator calls runEnsembleMpi with the same options
// and task (the run talks on a duplicate of the communicator, so the
// program's own messages never mix with it). Rank 0
// reads the journal and hands out the missing realisation indices one at a
// time, in ascending k, to whichever rank asks first: a rank that finishes
// early gets the next one, so realisations of different cost spread evenly.
// Each rank sets the seeds of its realisation (realisationSeeds) before it
// calls the task, exactly as the serial runner does, and sends the values
// back; rank 0 appends them to the journal in the order they arrive and, at
// the end, puts them in realisation order and computes the statistics in
// that order. The result is therefore bit for bit the serial runner's, for
// any number of ranks, and every rank returns it.
//
// Rank 0 computes too (RootRole::computeAndServe): one extra thread of rank 0
// runs realisations while its main thread serves the other ranks, so that
// -np P keeps P cores busy. That needs MPI initialised with at least
// MPI_THREAD_FUNNELED (MpiSession does so); with less, or with
// RootRole::serveOnly, rank 0 only serves. Only the main thread of a rank
// calls MPI, and the task never runs on two threads of one process at once.
// Waiting ranks poll with short sleeps rather than spinning, which matters
// when there are more ranks than cores.
//
// Failures end every rank the same way: a journal that cannot be used, a
// task that throws or returns the wrong number of values on any rank, or
// options that differ between ranks (the realisation count, the observable
// count, the base seeds or the experiment line) stop the hand-out; the ranks finish
// what they are computing, and then runEnsembleMpi throws on every rank: a
// qreg::Error whose message names the realisation and the rank for a task
// that failed, and for a journal that failed on rank 0 that exception itself
// on rank 0 (a JournalError, say) and a qreg::Error with its message on the
// other ranks. What was journaled stays, so a rerun resumes.
#pragma once

#include <mpi.h>

#include <string>

#include "qreg/ensemble/ensemble.hpp"

namespace qreg {

/// Initialises MPI (MPI_Init_thread, MPI_THREAD_FUNNELED) unless it already
/// is, and finalises it on destruction if it initialised it.
class MpiSession {
  public:
    MpiSession(int& argc, char**& argv);
    ~MpiSession();
    MpiSession(const MpiSession&) = delete;
    MpiSession& operator=(const MpiSession&) = delete;

    int rank() const { return rank_; }
    int size() const { return size_; }

  private:
    bool owner_ = false;
    int rank_ = 0;
    int size_ = 1;
};

/// What compareWithRankZero found.
struct RankAgreement {
    std::string rankZeroLine;   ///< rank 0's line, on every rank
    int firstDiffering = -1;    ///< the lowest rank whose line differs; -1 when none does
    std::string differingLine;  ///< that rank's line, on every rank
    bool agreed() const { return firstDiffering < 0; }
};

/// Collective over comm: every rank passes its own line (say, everything it
/// was asked to compute, as text); rank 0's is broadcast and compared on
/// every rank, and every rank returns the same RankAgreement. A program
/// calls it before any work, so that ranks started with different arguments
/// end before they compute (or journal) anything.
RankAgreement compareWithRankZero(const std::string& line, MPI_Comm comm = MPI_COMM_WORLD);

enum class RootRole {
    computeAndServe,  ///< rank 0 serves and runs realisations on a second thread
    serveOnly,        ///< rank 0 only hands out indices and collects
};

/// Runs the ensemble over the ranks of comm (see the header comment); with
/// one rank it is runEnsemble. The journal and the progress callback are used
/// on rank 0 only.
EnsembleResult runEnsembleMpi(const EnsembleOptions& options, const RealisationTask& task,
                              MPI_Comm comm = MPI_COMM_WORLD,
                              RootRole role = RootRole::computeAndServe);

}  // namespace qreg
