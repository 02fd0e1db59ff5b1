// A 23-qubit conversion interrupted at random moments by SIGINT, SIGTERM or
// SIGKILL, run after run: afterwards the output name holds either nothing or
// the whole output, never a part of it. SIGINT and SIGTERM end the run by the
// same signal and leave nothing else behind; SIGKILL, which no process can
// catch, may leave the one temporary ".NAME.qreg-XXXXXX". Both modes are
// interrupted: the text (436 MB) and the picture (770 MB).
//
// The moments are fractions, drawn from a fixed seed, of the time one
// uninterrupted run of the same kind takes here: the sequence is the same on
// every machine while the moments follow its speed. Nothing is timed or
// compared with a time; an interruption that comes too late only finds a
// whole output.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qreg/core/quantum_register.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

/// Size and a digest of a file's contents, read in blocks.
struct Digest {
    std::uintmax_t size = 0;
    std::uint64_t hash = 0;
    bool operator==(const Digest& other) const { return size == other.size && hash == other.hash; }
};

Digest digestOf(const std::string& path) {
    Digest digest;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return digest;
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t hash = 0x9e3779b97f4a7c15ULL;
    std::size_t got;
    while ((got = std::fread(block.data(), 1, block.size() * 8, file)) > 0) {
        if (got % 8 != 0) std::memset(reinterpret_cast<char*>(block.data()) + got, 0, 8 - got % 8);
        for (std::size_t k = 0; k < (got + 7) / 8; ++k) {
            hash = (hash ^ block[k]) * 0x100000001b3ULL;
            hash ^= hash >> 29;
        }
        digest.size += got;
    }
    std::fclose(file);
    digest.hash = hash;
    return digest;
}

struct Mode {
    const char* argv0;
    const char* output;
    int runs;
};

TEST(InterruptedConversion, OutputNameHoldsNothingOrTheWholeOutput) {
    test::TempDir dir;
    {
        const QuantumRegister state = test::randomRegister(23, 2024);
        test::writeFile(dir.file("big.raw"),
                        std::string(reinterpret_cast<const char*>(state.amp),
                                    sizeof(Complex) * static_cast<std::size_t>(state.size)));
    }
    std::mt19937 engine(15);
    std::uniform_real_distribution<double> moment(0.0, 1.0);
    const int signals[] = {SIGINT, SIGTERM, SIGKILL};
    int interrupted = 0, whole = 0;
    for (const Mode& mode : {Mode{"stateconv", "big.txt", 16}, Mode{"amp2pic", "big.fig", 8}}) {
        const std::string program =
            std::string(mode.argv0) == "amp2pic" ? QREG_AMP2PIC_PATH : QREG_STATECONV_PATH;
        const std::string output = dir.file(mode.output);
        const std::string temporaryStem = "." + std::string(mode.output) + ".qreg-";
        // One run to the end: the whole output, and how long a run takes.
        const auto start = std::chrono::steady_clock::now();
        const test::ProcessResult full =
            test::runProcess(program, mode.argv0, {"big.raw"}, dir.path());
        ASSERT_EQ(full.exitStatus, 0) << full.err;
        const auto duration = std::chrono::steady_clock::now() - start;
        const Digest expected = digestOf(output);
        std::printf("%s: one run to the end takes %.2f s\n", mode.argv0,
                    std::chrono::duration<double>(duration).count());
        ASSERT_GT(expected.size, 0u);
        std::filesystem::remove(output);

        for (int run = 0; run < mode.runs; ++run) {
            const int signalNumber = signals[run % 3];
            const auto delay =
                std::chrono::duration_cast<std::chrono::microseconds>(duration * moment(engine));
            SCOPED_TRACE(std::string(mode.argv0) + " run " + std::to_string(run) + ", signal " +
                         std::to_string(signalNumber) + " after " + std::to_string(delay.count()) +
                         " us");
            test::ProcessOptions options;
            options.whileRunning = [&](pid_t pid) {
                std::this_thread::sleep_for(delay);
                kill(pid, signalNumber);  // a run already ended is not reaped yet: no effect
            };
            const auto result =
                test::runProcess(program, mode.argv0, {"big.raw"}, dir.path(), options);
            if (result.signal != 0) {
                EXPECT_EQ(result.signal, signalNumber);
                ++interrupted;
            } else {
                EXPECT_EQ(result.exitStatus, 0);
            }
            int temporaries = 0;
            bool outputFound = false;
            for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
                const std::string name = entry.path().filename().string();
                if (name == "big.raw") continue;
                if (name == mode.output) {
                    EXPECT_TRUE(digestOf(entry.path().string()) == expected)
                        << "a partial output at the name";
                    outputFound = true;
                    ++whole;
                } else {
                    EXPECT_EQ(name.substr(0, name.size() - 6), temporaryStem) << name;
                    EXPECT_EQ(signalNumber, SIGKILL) << "a temporary left after " << name;
                    ++temporaries;
                }
                std::filesystem::remove(entry.path());
            }
            EXPECT_LE(temporaries, 1);
            // A run that ended by itself has put its whole output in place.
            if (result.signal == 0) {
                EXPECT_TRUE(outputFound);
            }
        }
    }
    // The moments reach into the writing: most runs are cut short.
    std::printf("%d of 24 runs interrupted, %d whole outputs found\n", interrupted, whole);
    EXPECT_GT(interrupted, 0);
}

}  // namespace
}  // namespace qreg
