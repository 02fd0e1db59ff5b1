// Shared helpers for the test suites.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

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

/// Reproducible random state of n qubits (amplitudes uniform in [-1, 1)).
QuantumRegister randomRegister(int n, std::uint32_t seed);

/// True when the first `size` amplitudes of both registers are identical
/// bytes (memcmp), which also compares NaN payloads and signs of zero.
bool bitIdentical(const QuantumRegister& a, const QuantumRegister& b);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& contents);
bool fileExists(const std::string& path);

/// Result of running a program as a separate process.
struct ProcessResult {
    int exitStatus = -1;  ///< exit status, or -1 when killed by a signal
    std::string out;      ///< standard output
    std::string err;      ///< standard error
};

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

/// The double with the given IEEE 754 bit pattern, and back.
double fromBits(std::uint64_t bits);
std::uint64_t toBits(double value);

}  // namespace qreg::test
