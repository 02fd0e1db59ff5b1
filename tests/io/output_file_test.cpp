// OutputFile, through which every writer of the library opens its output:
// what it writes, what it does with whatever stands at the output name, how
// each kind of failure is reported, which files it leaves, the temporary and
// its removal on signals; then one table showing that every writer really
// goes through it.
#include "qreg/io/output_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "qreg/core/quantum_register.hpp"
#include "qreg/core/random_source.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

/// Every entry below dir, as paths relative to it, each with what it is:
/// the contents of a regular file, the target of a link, "fifo" or
/// "directory".
std::map<std::string, std::string> listing(const std::string& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().lexically_relative(dir).string();
        if (entry.is_symlink()) {
            entries[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            entries[name] = test::readFile(entry.path().string());
        } else if (entry.is_fifo()) {
            entries[name] = "fifo";
        } else {
            entries[name] = "directory";
        }
    }
    return entries;
}

/// The permission bits of the entry at path (not following a link).
mode_t modeOf(const std::string& path) {
    struct stat status;
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

using test::newFileMode;

/// The one temporary output below dir (".NAME.qreg-XXXXXX"), or "".
std::string temporaryIn(const std::string& dir) {
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".qreg-") != std::string::npos) {
            EXPECT_EQ(found, "") << "two temporaries";
            found = name;
        }
    }
    return found;
}

/// Caps the size of every file this process writes while it lives; a write
/// past the cap fails with EFBIG instead of raising SIGXFSZ.
class FileSizeCap {
  public:
    explicit FileSizeCap(rlim_t bytes) {
        previousHandler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        const rlimit cap{bytes, previous_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &cap);
    }
    ~FileSizeCap() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        signal(SIGXFSZ, previousHandler_);
    }
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;

  private:
    rlimit previous_{};
    sighandler_t previousHandler_;
};

/// A standard stream of the process (1 or 2) into a pipe while it lives:
/// unlike a file, a pipe is not cut short by a file size cap.
class StreamCapture {
  public:
    explicit StreamCapture(int fd) : fd_(fd) {
        if (pipe(pipe_) != 0) throw std::runtime_error("pipe failed");
        std::fflush(nullptr);
        saved_ = dup(fd_);
        dup2(pipe_[1], fd_);
    }
    ~StreamCapture() {
        restore();
        close(pipe_[0]);
    }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    /// Everything written so far (a few lines: they fit in the pipe).
    std::string text() {
        restore();
        std::string captured;
        char buffer[4096];
        ssize_t got;
        while ((got = read(pipe_[0], buffer, sizeof buffer)) > 0)
            captured.append(buffer, static_cast<std::size_t>(got));
        return captured;
    }

  private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(nullptr);
        dup2(saved_, fd_);
        close(saved_);
        close(pipe_[1]);
        saved_ = -1;
    }

    int fd_;
    int pipe_[2] = {-1, -1};
    int saved_ = -1;
};

/// The ways an output can fail: each makes its target in dir and gives the
/// path to write, the reason the report must give, and a file size cap.
struct Failure {
    std::string label;
    std::function<std::string(const test::TempDir& dir)> target;
    std::string reason;
    rlim_t cap;
};

const std::vector<Failure>& failures() {
    static const std::vector<Failure> all = {
        {"a directory of that name",
         [](const test::TempDir& dir) {
             std::filesystem::create_directory(dir.file("out"));
             return dir.file("out");
         },
         "Is a directory", 0},
        {"a missing directory", [](const test::TempDir& dir) { return dir.file("missing/out"); },
         "No such file or directory", 0},
        {"a name ending in a slash", [](const test::TempDir& dir) { return dir.file("missing/"); },
         "Is a directory", 0},
        {"a name of 256 bytes",  // refused before anything is written
         [](const test::TempDir& dir) { return dir.file(std::string(256, 'n')); },
         "File name too long", 0},
        {"the full device", [](const test::TempDir&) { return std::string("/dev/full"); },
         "No space left on device", 0},
        {"a link to the full device",  // the user's link survives
         [](const test::TempDir& dir) {
             EXPECT_EQ(symlink("/dev/full", dir.file("out").c_str()), 0);
             return dir.file("out");
         },
         "No space left on device", 0},
        {"a disk that fills up",  // the partial regular file is removed
         [](const test::TempDir& dir) { return dir.file("out"); }, "File too large", 10},
        {"a disk that fills up, over an old file",  // which stays as it was
         [](const test::TempDir& dir) {
             test::writeFile(dir.file("out"), "old");
             return dir.file("out");
         },
         "File too large", 10},
        {"a link to a file, on a disk that fills up",  // link and target stay
         [](const test::TempDir& dir) {
             test::writeFile(dir.file("target"), "old");
             EXPECT_EQ(symlink("target", dir.file("out").c_str()), 0);
             return dir.file("out");
         },
         "File too large", 10},
    };
    return all;
}

/// Runs write(path) on every failure, under its cap, and checks that it
/// reports "cannot write <path>: reason" and leaves the directory as it was.
void expectEveryFailureReported(const std::string& what,
                                const std::function<std::string(const std::string&)>& write) {
    for (const Failure& failure : failures()) {
        SCOPED_TRACE(what + " on " + failure.label);
        test::TempDir dir;
        const std::string path = failure.target(dir);
        const auto before = listing(dir.path());
        std::string report;
        if (failure.cap != 0) {
            FileSizeCap cap(failure.cap);
            report = write(path);
        } else {
            report = write(path);
        }
        EXPECT_EQ(report, "cannot write <" + path + ">: " + failure.reason);
        EXPECT_EQ(listing(dir.path()), before);
    }
}

TEST(OutputFile, WritesAndCloses) {
    test::TempDir dir;
    const std::string path = dir.file("out.txt");
    OutputFile out(path, OutputFile::Mode::text);
    out.printf("%d %d\n", 3, 2);
    out.puts("tail\n");
    out.close();
    EXPECT_EQ(test::readFile(path), "3 2\ntail\n");
}

// A small output fails only when close() flushes it, a large one in the
// write itself; both through printf and through write.
TEST(OutputFile, EveryFailureIsReportedAndLeavesNoPartialFile) {
    for (const std::size_t bytes : {std::size_t{100}, std::size_t{100000}}) {
        const std::string text(bytes, 'x');
        const auto viaPrintf = [&](const std::string& path) -> std::string {
            try {
                OutputFile out(path, OutputFile::Mode::text);
                out.printf("%s", text.c_str());
                out.close();
            } catch (const FileError& error) {
                return error.what();
            }
            return "no FileError";
        };
        const auto viaWrite = [&](const std::string& path) -> std::string {
            try {
                OutputFile out(path, OutputFile::Mode::binary);
                out.write(text.data(), text.size());
                out.close();
            } catch (const FileError& error) {
                return error.what();
            }
            return "no FileError";
        };
        expectEveryFailureReported("printf of " + std::to_string(bytes) + " bytes", viaPrintf);
        expectEveryFailureReported("write of " + std::to_string(bytes) + " bytes", viaWrite);
    }
}

// checkOutput refuses, before any work, exactly what the writer refuses
// before writing a byte, with the writer's message, and creates nothing; a
// stream (a device, a FIFO, never opened here) and what only writing can
// tell (a disk that fills up) pass.
TEST(OutputFile, TheCheckBeforeWorkRefusesWhatTheWriterRefuses) {
    for (const Failure& failure : failures()) {
        SCOPED_TRACE(failure.label);
        test::TempDir dir;
        const std::string path = failure.target(dir);
        const auto before = listing(dir.path());
        const std::string writerRefusal =
            test::errorText<FileError>([&] { OutputFile out(path, OutputFile::Mode::text); });
        OutputKind kind = OutputKind::file;
        EXPECT_EQ(test::errorText<FileError>([&] { kind = checkOutput(path); }), writerRefusal);
        EXPECT_EQ(listing(dir.path()), before);
        if (writerRefusal.empty()) {
            EXPECT_EQ(kind, failure.reason == "No space left on device" ? OutputKind::stream
                                                                        : OutputKind::file);
        }
    }
    test::TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
    EXPECT_EQ(checkOutput(dir.file("pipe")), OutputKind::stream);
    EXPECT_EQ(checkOutput(dir.file("new")), OutputKind::file);
    EXPECT_EQ(listing(dir.path()), (std::map<std::string, std::string>{{"pipe", "fifo"}}));
}

// What stands at the name: nothing, a file or a link is replaced (a link
// never followed); a device, or a link to one, is written through.
TEST(OutputFile, WhatStandsAtTheNameIsReplacedOrWrittenThrough) {
    const struct {
        std::string label;
        std::function<void(const test::TempDir& dir)> prepare;
        std::map<std::string, std::string> after;  ///< the listing afterwards
        mode_t mode;                               ///< of "out" afterwards; 0: newFileMode()
    } cases[] = {
        {"nothing", [](const test::TempDir&) {}, {{"out", "new"}}, 0},
        {"a file of mode 0640, which it keeps",
         [](const test::TempDir& dir) {
             test::writeFile(dir.file("out"), "old and longer");
             chmod(dir.file("out").c_str(), 0640);
         },
         {{"out", "new"}},
         0640},
        {"a link to a file",
         [](const test::TempDir& dir) {
             test::writeFile(dir.file("target"), "old");
             EXPECT_EQ(symlink("target", dir.file("out").c_str()), 0);
         },
         {{"out", "new"}, {"target", "old"}},
         0},
        {"a dangling link",
         [](const test::TempDir& dir) {
             EXPECT_EQ(symlink("sub/notyet", dir.file("out").c_str()), 0);
         },
         {{"out", "new"}},
         0},
        {"a link to a directory",
         [](const test::TempDir& dir) {
             std::filesystem::create_directory(dir.file("sub"));
             EXPECT_EQ(symlink("sub", dir.file("out").c_str()), 0);
         },
         {{"out", "new"}, {"sub", "directory"}},
         0},
        {"a second hard link of a file, which keeps the old contents",
         [](const test::TempDir& dir) {
             test::writeFile(dir.file("other"), "old");
             EXPECT_EQ(link(dir.file("other").c_str(), dir.file("out").c_str()), 0);
         },
         {{"out", "new"}, {"other", "old"}},
         0},
        {"a link to /dev/null, written through",
         [](const test::TempDir& dir) {
             EXPECT_EQ(symlink("/dev/null", dir.file("out").c_str()), 0);
         },
         {{"out", "-> /dev/null"}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir dir;
        c.prepare(dir);
        OutputFile out(dir.file("out"), OutputFile::Mode::binary);
        out.puts("new");
        out.close();
        EXPECT_EQ(listing(dir.path()), c.after);
        if (c.after.at("out") == "new") {
            EXPECT_EQ(modeOf(dir.file("out")), c.mode != 0 ? c.mode : newFileMode());
        }
    }
}

// Until close() the data sit in a temporary beside the output, named after
// it (cut to 255 bytes in all) and with the permissions of the file it will
// replace; the name itself is untouched.
TEST(OutputFile, DataSitInAHiddenTemporaryUntilClose) {
    for (const std::string& name : {std::string("out.txt"), std::string(255, 'n')}) {
        SCOPED_TRACE(name.size());
        test::TempDir dir;
        test::writeFile(dir.file(name), "old");
        OutputFile out(dir.file(name), OutputFile::Mode::text);
        out.puts("new");
        const std::string temporary = temporaryIn(dir.path());
        ASSERT_NE(temporary, "");
        EXPECT_LE(temporary.size(), 255u);
        const std::string stem = name.substr(0, temporary.size() - 13);
        EXPECT_EQ(temporary.substr(0, temporary.size() - 6), "." + stem + ".qreg-");
        EXPECT_EQ(modeOf(dir.file(temporary)), modeOf(dir.file(name)));
        EXPECT_EQ(test::readFile(dir.file(name)), "old");
        out.close();
        EXPECT_EQ(listing(dir.path()), (std::map<std::string, std::string>{{name, "new"}}));
    }
}

/// Runs body in a child process and returns its wait status.
int inChild(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// With the cleanup installed, each of the four signals removes the temporary
// and ends the process by the same signal; a signal ignored before the
// installation stays ignored; exit() also removes it. Without the cleanup
// the temporary stays behind, with its recognisable name, and the output
// name is never touched.
TEST(OutputFile, SignalCleanupRemovesTheTemporaryAndEndsByTheSignal) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
        SCOPED_TRACE(signalNumber);
        test::TempDir dir;
        test::writeFile(dir.file("out"), "old");
        const int status = inChild([&] {
            installOutputSignalCleanup();
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            OutputFile out(dir.file("out"), OutputFile::Mode::text);
            out.puts("half");
            raise(signalNumber);
            _exit(99);  // not reached
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
        EXPECT_EQ(listing(dir.path()), (std::map<std::string, std::string>{{"out", "old"}}));
    }
    {
        SCOPED_TRACE("SIGHUP ignored before");
        test::TempDir dir;
        const int status = inChild([&] {
            signal(SIGHUP, SIG_IGN);
            installOutputSignalCleanup();
            OutputFile out(dir.file("out"), OutputFile::Mode::text);
            out.puts("whole");
            raise(SIGHUP);
            out.close();
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(listing(dir.path()), (std::map<std::string, std::string>{{"out", "whole"}}));
    }
    {
        SCOPED_TRACE("exit() amid the writing");
        test::TempDir dir;
        const int status = inChild([&] {
            OutputFile out(dir.file("out"), OutputFile::Mode::text);
            out.puts("half");
            std::exit(3);
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        EXPECT_EQ(listing(dir.path()), (std::map<std::string, std::string>{}));
    }
    {
        SCOPED_TRACE("no cleanup installed");
        test::TempDir dir;
        const int status = inChild([&] {
            OutputFile out(dir.file("out"), OutputFile::Mode::text);
            out.puts("half");
            raise(SIGTERM);
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        const std::string temporary = temporaryIn(dir.path());
        EXPECT_EQ(temporary.substr(0, temporary.size() - 6), ".out.qreg-");
        EXPECT_EQ(listing(dir.path()).size(), 1u);
    }
}

TEST(OutputFile, PartialRegularFileIsRemovedWhenUnwinding) {
    test::TempDir dir;
    const std::string path = dir.file("partial.txt");
    try {
        OutputFile out(path, OutputFile::Mode::text);
        out.puts("half");
        throw std::runtime_error("writer gave up");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(test::fileExists(path));
}

// ---- every writer of the library goes through OutputFile --------------------

struct Writer {
    std::string name;
    std::function<void(const QuantumRegister& reg, const std::string& path)> write;
};

const Writer writers[] = {
    {"writeText", [](const QuantumRegister& reg, const std::string& p) { reg.writeText(p); }},
    {"writeRaw", [](const QuantumRegister& reg, const std::string& p) { reg.writeRaw(p); }},
    {"writePicture",
     [](const QuantumRegister& reg, const std::string& p) { reg.writePicture(p, 0); }},
    {"writePhaseSpaceTable",
     [](const QuantumRegister& reg, const std::string& p) { reg.writePhaseSpaceTable(p); }},
    {"writePointsAbove",
     [](const QuantumRegister& reg, const std::string& p) { reg.writePointsAbove(p, 0.0); }},
    {"writeDensityGrid",
     [](const QuantumRegister& reg, const std::string& p) { reg.writeDensityGrid(p); }},
    {"saveSeeds", [](const QuantumRegister&, const std::string& p) { saveSeeds(p); }},
};

/// What the writer reported: FileError's text, or the seed saver's warning
/// (the seeds are a convenience: it warns on standard error and goes on).
/// Nothing else reaches standard output or standard error.
std::string failureReport(const Writer& writer, const QuantumRegister& reg,
                          const std::string& path) {
    StreamCapture out(1), err(2);
    std::string thrown;
    try {
        writer.write(reg, path);
    } catch (const FileError& error) {
        thrown = error.what();
    }
    const std::string printed = out.text(), warned = err.text();
    EXPECT_EQ(printed, "");
    if (writer.name != "saveSeeds") {
        EXPECT_EQ(warned, "");
        return thrown;
    }
    EXPECT_EQ(thrown, "");
    const std::string prefix = "warning: random seeds not saved: ";
    EXPECT_EQ(warned.compare(0, prefix.size(), prefix), 0) << warned;
    EXPECT_EQ(warned.back(), '\n') << warned;
    return warned.size() > prefix.size() + 1
               ? warned.substr(prefix.size(), warned.size() - prefix.size() - 1)
               : warned;
}

// A 2-qubit register fits in the stream buffer (the failure comes at the
// close), a 12-qubit one does not (it comes amid the writing).
TEST(OutputFile, EveryWriterReportsEachFailureThroughIt) {
    for (const int qubits : {2, 12}) {
        const QuantumRegister reg = test::randomRegister(qubits, 7);
        for (const Writer& writer : writers) {
            expectEveryFailureReported(
                writer.name + " of " + std::to_string(qubits) + " qubits",
                [&](const std::string& path) { return failureReport(writer, reg, path); });
        }
    }
}

// A link at the output name is replaced by the output, its target untouched.
TEST(OutputFile, EveryWriterReplacesALinkInsteadOfFollowingIt) {
    const QuantumRegister reg = test::randomRegister(3, 7);
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        test::TempDir dir;
        writer.write(reg, dir.file("plain"));
        test::writeFile(dir.file("target"), "old");
        ASSERT_EQ(symlink("target", dir.file("linked").c_str()), 0);
        writer.write(reg, dir.file("linked"));
        const auto after = listing(dir.path());
        EXPECT_EQ(after.at("linked"), after.at("plain"));
        EXPECT_EQ(after.at("target"), "old");
    }
}

}  // namespace
}  // namespace qreg
