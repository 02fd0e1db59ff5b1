/*
 * Gives the test suites scratch directories, state files, one-line descriptions of directory
 * entries, and child processes run under controlled conditions. runProcess sits on top of most of
 * it: it puts the child's standard streams in a TempDir, builds the environment, may swap the
 * program for a copy that user nobody can reach, then forks, waits and collects the results. The
 * copies live in one process-wide object guarded by a mutex and are deleted at normal exit, which
 * is why forked children leave through _exit or execve and never return. For a run as nobody,
 * giveToNobody and whyNobodyCannotRun come before runProcess.
 */
#include "tests/support/test_support.hpp"

#include "qreg/core/error.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qreg::test {

// mkdtemp replaces the X characters in place, so it gets a writable, NUL-terminated buffer.
// previousCwd_ stays empty unless enter is set, and the destructor goes by that. The working
// directory belongs to the whole process, so entered objects must be destroyed in reverse order of
// creation.
TempDir::TempDir(bool enter) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qreg-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
    if (enter) {
        previousCwd_ = std::filesystem::current_path().string();
        std::filesystem::current_path(path_);
    }
}

// Leaves the directory before deleting it. Every filesystem call takes an error_code, so a failed
// cleanup is ignored rather than thrown from a destructor.
TempDir::~TempDir() {
    std::error_code ignored;
    if (!previousCwd_.empty()) std::filesystem::current_path(previousCwd_, ignored);
    // Restore write permission on anything a test locked, then remove.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // The permissions are added before the increment, which is the step that descends into
        // this directory. Links are skipped because changing permissions follows them and would
        // alter a directory outside the tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

// The amplitudes are not normalised, so the squared norm is generally not 1.
QuantumRegister randomRegister(int n, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    QuantumRegister reg(n);
    // Braces evaluate left to right, so re takes the first draw and im the second; the same seed
    // therefore gives the same state.
    for (int i = 0; i < reg.size; ++i)
        reg.amp[i] = Complex{uniform(engine), uniform(engine)};
    return reg;
}

// The sizes are compared first, so memcmp never runs past the shorter array. rowQubits is not
// compared.
bool bitIdentical(const QuantumRegister& a, const QuantumRegister& b) {
    return a.size == b.size &&
           std::memcmp(a.amp, b.amp, sizeof(Complex) * static_cast<std::size_t>(a.size)) == 0;
}

// A file that cannot be opened gives "", the same as an empty one.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out) throw std::runtime_error("cannot write test file " + path);
}

// Only ArgumentError is caught; an exception of another type passes through to the caller. Both
// failures are non-fatal, so the test goes on.
void expectArgumentError(const std::function<void()>& call, const std::string& message,
                         const std::string& label) {
    try {
        call();
        ADD_FAILURE() << label << " threw nothing";
    } catch (const ArgumentError& error) {
        EXPECT_NE(std::string(error.what()).find(message), std::string::npos)
            << label << ": " << error.what();
    }
}

// A final line end adds no empty line, but an empty line in the middle counts: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

void writeRawState(const std::string& path, const QuantumRegister& reg) {
    writeFile(path, std::string(reinterpret_cast<const char*>(reg.amp),
                                sizeof(Complex) * static_cast<std::size_t>(reg.size)));
}

void writeTextState(const std::string& path, const QuantumRegister& reg) {
    std::string text = std::to_string(reg.qubits) + " " + std::to_string(reg.rowQubits) + "\n";
    // The longest number, such as one with a minus sign and e+308, takes 1 + 1 + 1 + 17 + 5 = 25
    // characters, so a line needs at most 52 plus the NUL.
    char line[64];
    for (int i = 0; i < reg.size; ++i) {
        std::snprintf(line, sizeof line, "%25.17le %25.17le\n", reg.amp[i].re, reg.amp[i].im);
        text += line;
    }
    writeFile(path, text);
}

// lstat does not follow links, so a dangling link counts as existing.
bool fileExists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

namespace {

// The mask drops the file type and keeps the set-id and sticky bits: 0100644 gives "0644".
std::string modeText(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

// std::hash promises equal results only within one run of a program, so these lines are to be
// compared in the process that made them, not stored.
std::string fileEntry(const std::string& contents, mode_t mode) {
    return "file " + modeText(mode) + " " + std::to_string(contents.size()) + " bytes, hash " +
           std::to_string(std::hash<std::string>()(contents));
}

std::string describeEntry(const std::string& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return "vanished";
    if (S_ISREG(status.st_mode)) return fileEntry(readFile(path), status.st_mode);
    if (S_ISLNK(status.st_mode)) return "link -> " + std::filesystem::read_symlink(path).string();
    if (S_ISDIR(status.st_mode)) return "directory " + modeText(status.st_mode);
    if (S_ISFIFO(status.st_mode)) return "fifo";
    if (S_ISCHR(status.st_mode)) {
        return "character device " + std::to_string(major(status.st_rdev)) + "," +
               std::to_string(minor(status.st_rdev));
    }
    return "other";
}

// The map sorts by name, so two snapshots compare equal whatever order the directory is read in.
// The recursive iterator does not enter linked directories; such a link appears as a single entry.
// dir itself is not listed.
std::map<std::string, std::string> describeEntries(const std::string& dir, bool recursive) {
    std::map<std::string, std::string> entries;
    const auto add = [&](const std::filesystem::path& path) {
        entries[path.lexically_relative(dir).string()] = describeEntry(path.string());
    };
    if (recursive) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
            add(entry.path());
    } else {
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            add(entry.path());
    }
    return entries;
}

// The umask can only be read by setting it, so it is 0 between the two calls and no other thread
// should create files then. A umask of 022 gives 0644.
mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

namespace {

// Reads until end of file or an error and leaves fd open. On a pipe, the end comes only when every
// write end is closed.
std::string drain(int fd) {
    std::string data;
    char buffer[65536];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        data.append(buffer, static_cast<size_t>(got));
    return data;
}

}  // namespace

namespace {

struct NobodyIds {
    uid_t uid;
    gid_t gid;
};

// The ids are copied out because getpwnam returns storage that later calls may overwrite. Without
// a group nogroup, the primary group of nobody is used.
NobodyIds nobodyIds() {
    const passwd* user = getpwnam("nobody");
    if (user == nullptr) throw std::runtime_error("no user nobody");
    NobodyIds ids{user->pw_uid, user->pw_gid};
    if (const group* nogroup = getgrnam("nogroup")) ids.gid = nogroup->gr_gid;
    return ids;
}

}  // namespace

bool runsAsNobody() {
    return geteuid() == 0;
}

// Changes the owner of dir alone; entries already in it keep theirs.
void giveToNobody(const std::string& dir) {
    if (!runsAsNobody()) return;
    const NobodyIds ids = nobodyIds();
    if (chown(dir.c_str(), ids.uid, ids.gid) != 0) throw std::runtime_error("chown failed");
}

namespace {

/// Copies of the programs run as nobody, in one directory of the system's
/// temporary folder that everybody may enter, removed when the tests end.
class ReachableCopies {
  public:
    ~ReachableCopies() {
        std::error_code ignored;
        if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
    }

    const std::string& directory() {
        std::lock_guard<std::mutex> lock(mutex_);
        return directoryLocked();
    }

    /// The copy of program (made on first use), executable by everybody.
    std::string copyOf(const std::string& program) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto known = copies_.find(program);
        if (known != copies_.end()) return known->second;
        // The running number keeps programs with the same file name apart: two called "tool" from
        // different folders become "0-tool" and "1-tool".
        const std::string copy = directoryLocked() + "/" + std::to_string(copies_.size()) + "-" +
                                 std::filesystem::path(program).filename().string();
        std::filesystem::copy_file(program, copy);  // a link's target, not the link
        if (chmod(copy.c_str(), 0755) != 0) throw std::runtime_error("chmod failed");
        return copies_[program] = copy;
    }

  private:
    // The caller must hold mutex_, which is not recursive; that is why copyOf calls this and not
    // directory(). directory_ is set only after both system calls succeed, so a failed attempt
    // leaves it empty.
    const std::string& directoryLocked() {
        if (directory_.empty()) {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "qreg-nobody-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
            // mkdtemp makes the directory with mode 0700, which would keep nobody out.
            if (chmod(pattern.c_str(), 0755) != 0) throw std::runtime_error("chmod failed");
            directory_ = pattern;
        }
        return directory_;
    }

    std::mutex mutex_;
    std::string directory_;
    // From the program path as the caller gave it to the path of its copy.
    std::map<std::string, std::string> copies_;
};

ReachableCopies& reachableCopies() {
    static ReachableCopies copies;
    return copies;
}

// The order matters: setgroups and setgid need root's privileges, which setuid gives up for good.
// After a failure the process may be half changed, so callers must exit.
bool becomeNobody(const NobodyIds& nobody) {
    return setgroups(0, nullptr) == 0 && setgid(nobody.gid) == 0 && setuid(nobody.uid) == 0;
}

}  // namespace

// The check runs in a forked child because a process that has become nobody cannot turn back. Its
// exit status carries the answer: 0 for no obstacle, 1 for the directory of copies, 2 for cwd, 3
// for a failed change of user. A child killed by a signal also counts as 3.
std::string whyNobodyCannotRun(const std::string& cwd) {
    if (!runsAsNobody()) return "";
    const NobodyIds nobody = nobodyIds();
    const std::string copies = reachableCopies().directory();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (!becomeNobody(nobody)) _exit(3);
        if (access(copies.c_str(), X_OK) != 0) _exit(1);
        if (access(cwd.c_str(), W_OK | X_OK) != 0) _exit(2);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 3;
    if (code == 0) return "";
    if (code == 3) return "this process cannot become user nobody";
    return "user nobody cannot enter " + (code == 1 ? copies : cwd) +
           " (a directory above it is closed to others: set TMPDIR to a directory every user "
           "may enter)";
}

namespace {

/// This process's environment with the given "NAME=VALUE" entries put in
/// place of any of the same names, as execve takes it. The strings stay in
/// `storage`.
std::vector<char*> environmentWith(const std::vector<std::string>& extra,
                                   std::vector<std::string>& storage) {
    // Whole names are compared: an extra "LANG=C" replaces "LANG=de" but leaves "LANGUAGE=de". An
    // entry without "=" is its own name.
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::set<std::string> replaced;
    for (const std::string& entry : extra)
        replaced.insert(nameOf(entry));
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (replaced.count(nameOf(*entry)) == 0) storage.emplace_back(*entry);
    }
    storage.insert(storage.end(), extra.begin(), extra.end());
    // Pointers are taken only once storage has its final size, since growing the vector may move
    // the strings. The caller must keep storage alive and unchanged while the pointers are in use.
    std::vector<char*> pointers;
    for (std::string& entry : storage)
        pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

// With WNOHANG, waitid also returns 0 when the child has not ended, and si_pid then stays 0.
// WNOWAIT leaves an ended child to be reaped by the waitpid in runProcess.
bool stillRunning(pid_t pid) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

ProcessResult runProcess(const std::string& program, const std::string& argv0,
                         const std::vector<std::string>& args, const std::string& cwd,
                         const std::string& input, std::uint64_t fileSizeLimit) {
    ProcessOptions options;
    options.input = input;
    options.fileSizeLimit = fileSizeLimit;
    return runProcess(program, argv0, args, cwd, options);
}

ProcessResult runProcess(const std::string& program, const std::string& argv0,
                         const std::vector<std::string>& args, const std::string& cwd,
                         const ProcessOptions& options) {
    // Standard output and error go to temporary files, so a large output
    // cannot fill a pipe and stall the child.
    TempDir scratch;
    const std::string outPath = scratch.file("stdout"), errPath = scratch.file("stderr");
    const std::string inPath = scratch.file("stdin");
    writeFile(inPath, options.input);
    const bool dropUser = options.asNobody && runsAsNobody();
    const NobodyIds nobody = dropUser ? nobodyIds() : NobodyIds{0, 0};
    // Done before the fork, because a copy recorded by the child would be unknown to this process.
    const std::string started = dropUser ? reachableCopies().copyOf(program) : program;
    std::vector<std::string> environmentStorage;
    const std::vector<char*> environment = environmentWith(options.environment, environmentStorage);
    // A pipe without a reader from the start (every write fails with
    // EPIPE), or one read here while the child runs.
    using Output = ProcessOptions::Output;
    int outputPipe[2] = {-1, -1};
    if (options.standardOutput == Output::closedPipe || options.standardOutput == Output::pipe) {
        if (pipe(outputPipe) != 0) throw std::runtime_error("pipe failed");
        if (options.standardOutput == Output::closedPipe) {
            // Closed before the fork, so neither process ever holds a reading end.
            close(outputPipe[0]);
            outputPipe[0] = -1;
        }
    }

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Files are opened and the directory entered while still the original user: scratch has
        // mode 0700, so nobody could not reach it. Open descriptors stay usable after the change
        // of user.
        int in = open(inPath.c_str(), O_RDONLY);
        int out = -1;
        switch (options.standardOutput) {
            case Output::captured:
                out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                break;
            case Output::fullDevice:
                out = open("/dev/full", O_WRONLY);
                break;
            case Output::closedPipe:
            case Output::pipe:
                // If the child kept the reading end, it would count as a reader of its own output.
                if (outputPipe[0] >= 0) close(outputPipe[0]);
                out = outputPipe[1];
                break;
            case Output::path:
                out = open(options.outputPath.c_str(), O_WRONLY);
                break;
        }
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) {
            std::perror(("runProcess: cannot prepare the child in " + cwd).c_str());
            _exit(127);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // A core file could otherwise turn up in cwd as an unexpected entry.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // An ignored signal stays ignored across execve. The cap also applies to the captured
        // output and error files.
        if (options.fileSizeLimit != 0) {
            // Ignored, the write fails with EFBIG instead.
            if (!options.fileSizeSignal) signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        if (dropUser && !becomeNobody(nobody)) _exit(127);
        alarm(processWatchdogSeconds);  // survives execv
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(argv0.c_str()));
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execve(started.c_str(), argv.data(), environment.data());
        // Standard error is the captured file by now: say why the start failed.
        const std::string why = "cannot start " + started + ": " + std::strerror(errno) + "\n";
        if (write(2, why.data(), why.size()) < 0) _exit(127);
        _exit(127);
    }
    // While this process holds a writing end, drain would never see the end of the data.
    if (outputPipe[1] >= 0) close(outputPipe[1]);
    std::string piped;
    std::thread pipeReader;
    if (outputPipe[0] >= 0) {
        // The pipe must be emptied while the child runs; a full one would block the child while
        // this process waits for it. piped is read only after the join.
        pipeReader = std::thread([&piped, fd = outputPipe[0]] {
            piped = drain(fd);
            close(fd);
        });
    }
    // The child is not reaped yet, so its pid cannot have passed to another process.
    if (options.whileRunning) options.whileRunning(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    if (pipeReader.joinable()) pipeReader.join();
    ProcessResult result;
    // An exit with status 1 gives 1 and signal 0; a death by SIGTERM gives -1 and SIGTERM.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Only the captured mode creates the file at outPath. In the others this open fails and piped
    // is used, which is empty unless the output was a pipe read here.
    int outFd = open(outPath.c_str(), O_RDONLY), errFd = open(errPath.c_str(), O_RDONLY);
    result.out = outFd >= 0 ? drain(outFd) : piped;
    result.err = drain(errFd);
    if (outFd >= 0) close(outFd);
    close(errFd);
    return result;
}

// memcpy copies the representation without breaking the aliasing rules: 0x3ff0000000000000 gives
// 1.0.
double fromBits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint64_t toBits(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace qreg::test
