// What an MPI launcher tells the processes it starts, through their
// environment: how many ranks the job has and which one a process is. Read
// before MPI starts, so that a program can tell it was started as one of
// several ranks even when it was built without MPI, and so that only the
// first rank prints what comes before MPI.
#pragma once

#include <cstdint>
#include <functional>

namespace qreg::tools {

struct LaunchEnvironment {
    std::uint64_t ranks = 0;  ///< the most any variable gives; 0 when none is set
    std::int64_t rank = -1;   ///< this process's rank; -1 when no variable gives it

    /// The launcher started this process as one of several ranks.
    bool severalRanks() const { return ranks > 1 || rank > 0; }
    /// This process is rank 0, or nothing says otherwise.
    bool firstRank() const { return rank <= 0; }
};

/// Returns the value of an environment variable, or nullptr when unset.
using EnvironmentLookup = std::function<const char*(const char* name)>;

/// Reads the launchers' variables; a value that is not a plain decimal
/// number counts as unset.
///   ranks: OMPI_COMM_WORLD_SIZE (Open MPI), PMI_SIZE (MPICH, Intel MPI),
///          SLURM_STEP_NUM_TASKS (srun), MPI_LOCALNRANKS (MPICH: the ranks on
///          this node, so at least that many);
///   rank:  OMPI_COMM_WORLD_RANK, PMIX_RANK, PMI_RANK, SLURM_PROCID, the
///          first one set.
/// SLURM_NTASKS is not read: a batch script has it too, and a program the
/// script starts without srun is one process.
LaunchEnvironment readLaunchEnvironment(const EnvironmentLookup& lookup);

/// The same from this process's environment.
LaunchEnvironment readLaunchEnvironment();

}  // namespace qreg::tools
