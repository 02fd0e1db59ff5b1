// Shared helpers for the test suites.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "qreg/core/error.hpp"
#include "qreg/core/fatal.hpp"
#include "qreg/core/quantum_register.hpp"

namespace qreg::test {

/// A fresh directory under the system's temporary folder, removed with its
/// contents on destruction. Optionally made the working directory for the
/// lifetime of the object (the seed file lives in the working directory).
class TempDir {
  public:
    explicit TempDir(bool enter = false);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
    std::string previousCwd_;
};

/// Installs the throwing fatal handler for the lifetime of the fixture, so
/// EXPECT_THROW / expectFatal can check the exact fatal text.
class FatalSinkTest : public ::testing::Test {
  protected:
    void SetUp() override { previous_ = setFatalHandler(throwingFatalHandler); }
    void TearDown() override { setFatalHandler(previous_); }

  private:
    FatalHandler previous_;
};

/// Runs `action` and returns the fatal text it raised; fails the test when it
/// raised none.
template <typename Action>
std::string fatalText(Action&& action) {
    try {
        action();
    } catch (const FatalError& error) {
        return error.what();
    }
    ADD_FAILURE() << "expected a fatal message";
    return {};
}

/// The what() of the exception of type E (a qreg::Error by default) that
/// `action` throws, or "" when it throws none.
template <typename E = Error, typename Action>
std::string errorText(Action&& action) {
    try {
        action();
    } catch (const E& error) {
        return error.what();
    }
    return "";
}

/// Reproducible random state of n qubits (amplitudes uniform in [-1, 1)).
QuantumRegister randomRegister(int n, std::uint32_t seed);

/// True when the first `size` amplitudes of both registers are identical
/// bytes (memcmp), which also compares NaN payloads and signs of zero.
bool bitIdentical(const QuantumRegister& a, const QuantumRegister& b);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& contents);
/// Expects `call` to throw qreg::ArgumentError whose message contains
/// `message`; `label` names the case in a failure.
void expectArgumentError(const std::function<void()>& call, const std::string& message,
                         const std::string& label);
/// The lines of text, without their line ends.
std::vector<std::string> lines(const std::string& text);
/// A raw state file of reg: its amplitudes' bytes, as writeRaw makes them.
void writeRawState(const std::string& path, const QuantumRegister& reg);
/// A text state file of reg in the library's number format ("%25.17le").
void writeTextState(const std::string& path, const QuantumRegister& reg);
bool fileExists(const std::string& path);

/// What stands at path, as one line, a link not followed: "file 0644 12
/// bytes, hash H" for a regular file (its permission bits, size and a hash
/// of its contents), "link -> TARGET", "directory 0755", "fifo", "character
/// device 1,3", "other", or "vanished" when nothing does. A file replaced,
/// left partial or given other permissions, a link followed, a device
/// replaced: each shows.
std::string describeEntry(const std::string& path);

/// describeEntry of every entry of dir by its name relative to dir; below
/// it too when `recursive`.
std::map<std::string, std::string> describeEntries(const std::string& dir, bool recursive);

/// The describeEntry line of a regular file with these contents and
/// permission bits.
std::string fileEntry(const std::string& contents, mode_t mode);

/// Permissions of a new file: 0666 less the umask, as fopen gives.
mode_t newFileMode();

/// Result of running a program as a separate process.
struct ProcessResult {
    int exitStatus = -1;  ///< exit status, or -1 when killed by a signal
    int signal = 0;       ///< the signal that ended the process, or 0
    std::string out;      ///< standard output
    std::string err;      ///< standard error
};

/// How runProcess starts a program, beyond its arguments.
struct ProcessOptions {
    std::string input;  ///< standard input
    /// Nonzero: a cap on every file the process writes (RLIMIT_FSIZE), a
    /// disk that fills up in the middle of a write, even for root. SIGXFSZ is
    /// ignored, so that the write fails with EFBIG, unless fileSizeSignal.
    std::uint64_t fileSizeLimit = 0;
    bool fileSizeSignal = false;
    /// Where standard output goes: a file that runProcess reads back, the
    /// full device (every write fails with ENOSPC), a pipe whose reading
    /// end is closed before the start (every write fails with EPIPE), a
    /// pipe that runProcess reads as the data come (what a shell pipeline
    /// gives), or the entry at outputPath opened for writing (a device made
    /// in a scratch directory, say).
    enum class Output { captured, fullDevice, closedPipe, pipe, path };
    Output standardOutput = Output::captured;
    std::string outputPath;  ///< for Output::path
    /// Variables set in the child's environment, each "NAME=VALUE".
    std::vector<std::string> environment;
    /// When the tests run as root: run as user nobody, group nogroup, with
    /// no supplementary groups, so that file permissions apply. The program
    /// started is then a copy in a directory of its own that nobody may
    /// enter (the build tree may lie below one nobody cannot, a root
    /// user's home or a mode-700 folder); the working directory must be
    /// accessible to nobody too (see giveToNobody and whyNobodyCannotRun).
    bool asNobody = false;
    /// Called in the parent once the child has started (given its pid),
    /// before the parent waits for it: to signal it or start another run.
    std::function<void(pid_t)> whileRunning;
};

/// True when runProcess with asNobody really changes the user (the tests
/// run as root).
bool runsAsNobody();

/// Makes dir owned by nobody when the tests run as root (nothing otherwise),
/// so that a process run asNobody may create files in it.
void giveToNobody(const std::string& dir);

/// Why a program run asNobody could not start in the working directory cwd
/// (given to nobody): "" when it can, or when the tests do not run as root;
/// otherwise a sentence naming the directory nobody cannot enter, for a test
/// to skip its row with.
std::string whyNobodyCannotRun(const std::string& cwd);

/// True while the child pid (started by runProcess, say, and seen from its
/// whileRunning) has not ended; it is not reaped.
bool stillRunning(pid_t pid);

/// Seconds after which a child process counts as hung: it is then killed by
/// SIGALRM and its exit status is -1, which no test expects.
constexpr unsigned processWatchdogSeconds = 120;

/// Runs `program` with argv[0] = argv0 and the given arguments in the
/// working directory `cwd`, with standard input from `input`, under the
/// watchdog. A nonzero fileSizeLimit caps every file the process writes
/// (RLIMIT_FSIZE, SIGXFSZ ignored): a disk that fills up in the middle of a
/// write, even for root.
ProcessResult runProcess(const std::string& program, const std::string& argv0,
                         const std::vector<std::string>& args, const std::string& cwd,
                         const std::string& input = "", std::uint64_t fileSizeLimit = 0);

/// The same with every option; core dumps are always off.
ProcessResult runProcess(const std::string& program, const std::string& argv0,
                         const std::vector<std::string>& args, const std::string& cwd,
                         const ProcessOptions& options);

/// The double with the given IEEE 754 bit pattern, and back.
double fromBits(std::uint64_t bits);
std::uint64_t toBits(double value);

}  // namespace qreg::test
