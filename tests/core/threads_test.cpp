// The thread count: set and read back, and the default from the environment
// and the machine (the launcher rule), as a table.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "qreg/core/error.hpp"
#include "qreg/core/threads.hpp"

namespace qreg {
namespace {

TEST(ThreadCount, SetAndReadBack) {
    setThreadCount(3);
#if QREG_TEST_THREADS
    EXPECT_EQ(threadCount(), 3);
#else
    EXPECT_EQ(threadCount(), 1);
#endif
    setThreadCount(0);
    EXPECT_GE(threadCount(), 1);
    EXPECT_THROW(setThreadCount(-1), ArgumentError);
}

TEST(ThreadCount, DefaultFollowsTheEnvironmentAndTheLaunchersRanksPerNode) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> environment;
        int hardware, available, expected;
    };
    const Case cases[] = {
        {"nothing set: every processor the process may use", {}, 16, 16, 16},
        {"an affinity mask of 4", {}, 16, 4, 4},
        {"OMP_NUM_THREADS", {{"OMP_NUM_THREADS", "3"}}, 16, 16, 3},
        {"OMP_NUM_THREADS above the processors", {{"OMP_NUM_THREADS", "40"}}, 16, 16, 40},
        {"OMP_NUM_THREADS as a list", {{"OMP_NUM_THREADS", " 6,2"}}, 16, 16, 6},
        {"OMP_NUM_THREADS wins over a launcher",
         {{"OMP_NUM_THREADS", "2"}, {"OMPI_COMM_WORLD_LOCAL_SIZE", "16"}},
         16,
         16,
         2},
        {"OMP_NUM_THREADS not a count", {{"OMP_NUM_THREADS", "many"}}, 16, 16, 16},
        {"OMP_NUM_THREADS zero", {{"OMP_NUM_THREADS", "0"}}, 16, 16, 16},
        {"Open MPI, one rank per processor", {{"OMPI_COMM_WORLD_LOCAL_SIZE", "15"}}, 15, 15, 1},
        {"Open MPI, 4 ranks on 16", {{"OMPI_COMM_WORLD_LOCAL_SIZE", "4"}}, 16, 16, 4},
        {"Open MPI, 5 ranks on 16 (rounded down)",
         {{"OMPI_COMM_WORLD_LOCAL_SIZE", "5"}},
         16,
         16,
         3},
        {"more ranks than processors", {{"OMPI_COMM_WORLD_LOCAL_SIZE", "64"}}, 16, 16, 1},
        {"a rank bound to 2 processors", {{"OMPI_COMM_WORLD_LOCAL_SIZE", "4"}}, 16, 2, 2},
        {"MPICH and Intel MPI", {{"MPI_LOCALNRANKS", "8"}}, 16, 16, 2},
        {"MVAPICH", {{"MV2_COMM_WORLD_LOCAL_SIZE", "2"}}, 16, 16, 8},
        {"Cray PALS", {{"PALS_LOCAL_SIZE", "16"}}, 16, 16, 1},
        {"Slurm, tasks per node", {{"SLURM_NTASKS_PER_NODE", "4"}}, 32, 32, 8},
        {"Slurm, tasks per node as a list", {{"SLURM_TASKS_PER_NODE", "2(x3),1"}}, 32, 32, 16},
        {"a launcher's count that is not one", {{"OMPI_COMM_WORLD_LOCAL_SIZE", "x"}}, 16, 16, 16},
        {"the first launcher given counts",
         {{"OMPI_COMM_WORLD_LOCAL_SIZE", "8"}, {"SLURM_NTASKS_PER_NODE", "2"}},
         16,
         16,
         2},
        {"a machine of one processor", {}, 1, 1, 1},
    };
    for (const Case& c : cases) {
        const auto variable = [&](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(detail::defaultThreadCount(variable, c.hardware, c.available), c.expected)
            << c.name;
    }
}

}  // namespace
}  // namespace qreg
