// The thread count: set and read back, and the default from the environment
// and the machine (the launcher rule), as a table.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "qreg/core/error.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/core/threads.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

/// The bytes of address space this process holds (/proc/self/statm).
std::uint64_t addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

TEST(ThreadCount, SetAndReadBack) {
    setThreadCount(3);
#if QREG_TEST_THREADS
    EXPECT_EQ(threadCount(), 3);
    setThreadCount(maxThreadCount);
    EXPECT_EQ(threadCount(), maxThreadCount);
#else
    EXPECT_EQ(threadCount(), 1);
#endif
    setThreadCount(0);
    EXPECT_GE(threadCount(), 1);
}

TEST(ThreadCount, CountsOutsideZeroToTheCeilingAreRefusedAndChangeNothing) {
    const struct {
        int count;
        const char* message;
    } cases[] = {
        {-1, "setThreadCount: thread count -1 is negative (0 restores the default)"},
        {maxThreadCount + 1,
         "setThreadCount: thread count 1025 is above 1024, the most threads a pass may use (0 "
         "restores the default)"},
        {100000,
         "setThreadCount: thread count 100000 is above 1024, the most threads a pass may use (0 "
         "restores the default)"},
    };
    setThreadCount(2);
    const int before = threadCount();
    for (const auto& c : cases) {
        EXPECT_EQ(test::errorText([&] { setThreadCount(c.count); }), c.message) << c.count;
        EXPECT_EQ(threadCount(), before) << c.count;
    }
    setThreadCount(0);
}

/// The threads of this process (/proc/self/status).
int threadsOfThisProcess() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return -1;
}

// A machine (or a limit) on which the system refuses to start the pool's
// threads: the pass runs on the threads that did start, the calling thread
// at least, with the bits of one thread. In a child process whose address
// space leaves no room for the stacks of the 15 helpers a pass over 2^21
// amplitudes would take.
TEST(ThreadCount, ThreadsTheSystemRefusesLeaveTheBitsAlone) {
    setThreadCount(1);
    QuantumRegister reg(21);
    for (int q = 0; q < 21; q += 4)
        reg.hadamard(q);
    reg.phaseShift(3, Complex{0.6, 0.8});
    QuantumRegister expected = reg;
    expected.fourier(0);
    // Stacks of threads that ran before the fork would be reused by the
    // child's new ones, limit or not: only a process without them shows
    // that the limit took effect.
    [[maybe_unused]] const bool poolNeverStarted = threadsOfThisProcess() == 1;

    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Room for the pass's buffers, not for 15 stacks of 8 MiB.
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = addressSpaceInUse() + (std::uint64_t{48} << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        setThreadCount(64);
        reg.fourier(0);
        const int threads = threadsOfThisProcess();
        (void)!write(report[1], &threads, sizeof threads);
        const bool same = std::memcmp(reg.amp, expected.amp,
                                      sizeof(Complex) * static_cast<std::size_t>(reg.size)) == 0;
        _exit(same ? 0 : 1);
    }
    close(report[1]);
    int threads = 0;
    const bool reported = read(report[0], &threads, sizeof threads) == sizeof threads;
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    setThreadCount(0);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: other bits, 3: no address-space limit";
    ASSERT_TRUE(reported);
#if QREG_TEST_THREADS
    if (poolNeverStarted) {
        EXPECT_LT(threads, 16) << "the limit refused no thread";
    }
#endif
    EXPECT_GE(threads, 1);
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
        {"OMP_NUM_THREADS above the ceiling",
         {{"OMP_NUM_THREADS", "100000"}},
         16,
         16,
         maxThreadCount},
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
