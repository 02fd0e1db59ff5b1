// The launchers' environment variables.
#include "tools/qreg-ensemble/launch_environment.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qreg::tools {

namespace {

/// A value of 1 to 18 decimal digits and nothing else.
bool readCount(const char* text, std::uint64_t& value) {
    if (text == nullptr) return false;
    const std::size_t length = std::strlen(text);
    // Eighteen digits reach at most 999999999999999999, below 2^63, so strtoull cannot overflow
    // and the later cast of a rank to std::int64_t keeps its value. The strspn test also turns
    // away signs and leading spaces, which strtoull would accept.
    if (length == 0 || length > 18 || std::strspn(text, "0123456789") != length) return false;
    value = std::strtoull(text, nullptr, 10);
    return true;
}

}  // namespace

LaunchEnvironment readLaunchEnvironment(const EnvironmentLookup& lookup) {
    LaunchEnvironment launch;
    for (const char* name :
         {"OMPI_COMM_WORLD_SIZE", "PMI_SIZE", "SLURM_STEP_NUM_TASKS", "MPI_LOCALNRANKS"}) {
        std::uint64_t ranks = 0;
        // The variables may disagree: with 1 in one and 4 in another, the result is 4.
        if (readCount(lookup(name), ranks)) launch.ranks = std::max(launch.ranks, ranks);
    }
    // A value that readCount refuses does not end the search; the next name is tried.
    for (const char* name : {"OMPI_COMM_WORLD_RANK", "PMIX_RANK", "PMI_RANK", "SLURM_PROCID"}) {
        std::uint64_t rank = 0;
        if (readCount(lookup(name), rank)) {
            launch.rank = static_cast<std::int64_t>(rank);
            break;
        }
    }
    return launch;
}

LaunchEnvironment readLaunchEnvironment() {
    return readLaunchEnvironment([](const char* name) { return std::getenv(name); });
}

}  // namespace qreg::tools
