#include "qreg/io/output_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qreg {

namespace {

std::string describe(const std::string& path, int error) {
    return "cannot write <" + path + ">: " + std::strerror(error ? error : EIO);
}

/// Devices and FIFOs are written through: they are streams, not files.
bool isStream(mode_t mode) {
    return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode);
}

#ifdef O_PATH
constexpr int directoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;  // no read permission needed
#else
constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// ---- the temporaries being written, for the signal handlers ---------------
//
// A fixed table that a signal handler may read: each armed entry names one
// temporary by its directory and its name there (at most 255 bytes). An
// entry is claimed, filled and armed, and later disarmed, with the cleanup
// signals blocked in the writing thread, so a handler never sees a half-made
// entry nor removes a name that is not (or no longer) this process's file.

constexpr int cleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
constexpr std::size_t maxNameLength = 255;

struct TemporaryEntry {
    enum State : int { free = 0, claimed = 1, armed = 2 };
    std::atomic<int> state{free};
    pid_t owner = 0;  ///< a child made by fork() must not remove its parent's files
    int directory = -1;
    char name[maxNameLength + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the table");

TemporaryEntry temporaries[16];

/// Waits, for at most about 0.1 s, while another thread of this process is
/// making an entry. A signal goes to any thread that does not block it (a
/// worker of the threaded kernels, a thread of the program), and may come
/// while the writing thread, its own signals blocked, stands between creating
/// its temporary and arming the entry that names it: without the wait, that
/// temporary would outlive the process. Bounded, because a child made by
/// fork() may have inherited an entry that no thread of it will finish.
/// Async-signal-safe.
void awaitEntriesBeingMade() {
    for (int round = 0; round < 200; ++round) {
        bool beingMade = false;
        for (const TemporaryEntry& entry : temporaries)
            beingMade = beingMade || entry.state.load() == TemporaryEntry::claimed;
        if (!beingMade) return;
        timespec pause{0, 500000};
        nanosleep(&pause, nullptr);
    }
}

/// Removes every armed temporary of this process; async-signal-safe.
void removeArmedTemporaries() {
    awaitEntriesBeingMade();
    const pid_t self = getpid();
    for (TemporaryEntry& entry : temporaries) {
        if (entry.state.load() == TemporaryEntry::armed && entry.owner == self) {
            unlinkat(entry.directory, entry.name, 0);
        }
    }
}

extern "C" void removeTemporariesAndReraise(int signalNumber) {
    removeArmedTemporaries();
    // The default action of the same signal, so that the parent sees what
    // ended the process. The signal is blocked while this handler runs: it
    // stays pending until unblocked.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
    raise(signalNumber);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    _exit(128 + signalNumber);  // not reached
}

sigset_t cleanupSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : cleanupSignals)
        sigaddset(&set, signalNumber);
    return set;
}

/// Blocks the cleanup signals in this thread while it lives.
class CleanupSignalsBlocked {
  public:
    CleanupSignalsBlocked() {
        const sigset_t set = cleanupSignalSet();
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~CleanupSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
    CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

  private:
    sigset_t previous_;
};

/// A free entry, claimed; -1 when all are in use (the temporary is then
/// written all the same, only not removed by a signal).
int claimEntry() {
    for (int k = 0; k < static_cast<int>(std::size(temporaries)); ++k) {
        int expected = TemporaryEntry::free;
        if (temporaries[k].state.compare_exchange_strong(expected, TemporaryEntry::claimed)) {
            return k;
        }
    }
    return -1;
}

void armEntry(int k, int directory, const std::string& name) {
    if (k < 0) return;
    TemporaryEntry& entry = temporaries[k];
    entry.owner = getpid();
    entry.directory = directory;
    std::memcpy(entry.name, name.c_str(), name.size() + 1);
    entry.state.store(TemporaryEntry::armed);
}

void releaseEntry(int& k) {
    if (k < 0) return;
    temporaries[k].state.store(TemporaryEntry::free);
    k = -1;
}

// ---- temporary names --------------------------------------------------------

std::uint64_t nextRandom(std::uint64_t& state) {
    // splitmix64: any seed gives a well-spread sequence.
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::uint64_t randomSeed() {
    static std::atomic<std::uint64_t> calls{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint64_t>(now.tv_nsec) ^
           (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
           (static_cast<std::uint64_t>(getpid()) << 40) ^ (calls.fetch_add(1) << 20);
}

/// ".NAME.qreg-XXXXXX" with NAME cut to keep the whole within 255 bytes.
std::string temporaryName(const std::string& name, std::uint64_t& random) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string suffix = ".qreg-";
    const std::size_t room = maxNameLength - 1 - suffix.size() - 6;
    std::string temporary = "." + name.substr(0, std::min(name.size(), room)) + suffix;
    for (int k = 0; k < 6; ++k)
        temporary += letters[nextRandom(random) % (sizeof letters - 1)];
    return temporary;
}

/// What stands at an output name, and where its temporary would go.
struct Destination {
    bool stream = false;        ///< a device or FIFO (or a link to one): written through
    std::string directory;      ///< the output's directory, "." or ending in '/'
    std::string name;           ///< the last component of the name
    bool replacesFile = false;  ///< a regular file stands at the name
    struct stat entry {};       ///< its status, when it does
};

/// Looks at path and refuses, before anything is written, what
/// fopen(path, "w") would refuse: a directory, an empty name or one that ends
/// in a slash, a last component over 255 bytes, a regular file without write
/// permission.
Destination inspect(const std::string& path) {
    Destination destination;
    struct stat target;
    if (::stat(path.c_str(), &target) == 0 && isStream(target.st_mode)) {
        destination.stream = true;
        return destination;
    }
    const std::size_t slash = path.rfind('/');
    destination.directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    destination.name = slash == std::string::npos ? path : path.substr(slash + 1);
    struct stat& entry = destination.entry;
    const bool exists = ::lstat(path.c_str(), &entry) == 0;
    const int lookupError = errno;
    if (path.empty()) throw FileError(describe(path, ENOENT));
    if (exists && S_ISDIR(entry.st_mode)) throw FileError(describe(path, EISDIR));
    if (destination.name.empty()) {
        throw FileError(describe(path, exists || lookupError == ENOENT ? EISDIR : lookupError));
    }
    if (destination.name.size() > maxNameLength) throw FileError(describe(path, ENAMETOOLONG));
    destination.replacesFile = exists && S_ISREG(entry.st_mode);
    // A file its owner made read-only is not replaced, as it would not be
    // overwritten.
    if (destination.replacesFile && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 &&
        errno == EACCES) {
        throw FileError(describe(path, EACCES));
    }
    return destination;
}

}  // namespace

OutputKind checkOutput(const std::string& path) {
    const Destination destination = inspect(path);
    // The same permission the writer will need: to open the stream for
    // writing, or to create its temporary in the directory.
    const std::string& needed = destination.stream ? path : destination.directory;
    const int mode = destination.stream ? W_OK : W_OK | X_OK;
    if (faccessat(AT_FDCWD, needed.c_str(), mode, AT_EACCESS) != 0) {
        throw FileError(describe(path, errno));
    }
    return destination.stream ? OutputKind::stream : OutputKind::file;
}

OutputFile::OutputFile(const std::string& path, Mode mode) : path_(path) {
    const char* streamMode = mode == Mode::binary ? "wb" : "w";
    const Destination destination = inspect(path);
    if (destination.stream) {
        file_ = std::fopen(path.c_str(), streamMode);
        if (file_ == nullptr) throw FileError(describe(path, errno));
        return;
    }
    name_ = destination.name;
    const std::string& directory = destination.directory;
    const bool replacesFile = destination.replacesFile;
    const struct stat& entry = destination.entry;

    directory_ = ::open(directory.c_str(), directoryFlags);
    if (directory_ < 0) throw FileError(describe(path, errno));

    int fd = -1;
    int error = 0;
    {
        const CleanupSignalsBlocked blocked;
        slot_ = claimEntry();
        std::uint64_t random = randomSeed() ^ reinterpret_cast<std::uintptr_t>(this);
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            temporary_ = temporaryName(name_, random);
            // 0666 less the umask, as fopen creates a file; a replaced
            // file's own permissions are set below.
            fd = ::openat(directory_, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          replacesFile ? 0600 : 0666);
            error = errno;
            if (fd < 0 && error != EEXIST) break;
        }
        // The entry is armed, or free again, before the signals come back.
        if (fd >= 0) {
            armEntry(slot_, directory_, temporary_);
        } else {
            releaseEntry(slot_);
        }
    }
    if (fd < 0) {
        temporary_.clear();
        discard();
        throw FileError(describe(path, error));
    }
    if (replacesFile) {
        // The replacement keeps the owner (where this process may set it)
        // and the permission bits of the file it replaces.
        if ((entry.st_uid != geteuid() || entry.st_gid != getegid()) &&
            fchown(fd, entry.st_uid, entry.st_gid) != 0) {
            (void)!fchown(fd, static_cast<uid_t>(-1), entry.st_gid);
        }
        (void)!fchmod(fd, entry.st_mode & 0777);
    }
    file_ = fdopen(fd, streamMode);
    if (file_ == nullptr) {
        error = errno;
        ::close(fd);
        discard();
        throw FileError(describe(path, error));
    }
    static const bool removedAtExit = std::atexit(removeArmedTemporaries) == 0;
    (void)removedAtExit;
}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        const CleanupSignalsBlocked blocked;
        unlinkat(directory_, temporary_.c_str(), 0);
        releaseEntry(slot_);
        temporary_.clear();
    }
    releaseEntry(slot_);
    if (directory_ >= 0) {
        ::close(directory_);
        directory_ = -1;
    }
}

void OutputFile::printf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const int written = std::vfprintf(file_, format, args);
    va_end(args);
    if (written < 0) fail(errno);
}

void OutputFile::write(const void* data, std::size_t count) {
    if (count == 0) return;
    if (std::fwrite(data, 1, count, file_) != count) fail(errno);
}

std::uint64_t OutputFile::flushedSize() {
    if (std::fflush(file_) != 0) fail(errno);
    const long size = std::ftell(file_);
    if (size < 0) fail(errno);
    return static_cast<std::uint64_t>(size);
}

int OutputFile::writeAt(const void* data, std::size_t count, std::uint64_t offset) noexcept {
    const int fd = fileno(file_);
    const char* bytes = static_cast<const char*>(data);
    const std::uint64_t start = offset;
    const std::size_t length = count;
    // pwrite may write less than asked (a signal, a nearly full disk):
    // every byte until done or failed.
    while (count > 0) {
        const ssize_t n = ::pwrite(fd, bytes, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno != 0 ? errno : EIO;
        if (n == 0) return ENOSPC;
        bytes += n;
        count -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
#if defined(SYNC_FILE_RANGE_WRITE)
    // Start the write to the disk now, while the other blocks are still
    // being formatted: the sync in close() then waits for less. A hint only.
    (void)::sync_file_range(fd, static_cast<off_t>(start), static_cast<off_t>(length),
                            SYNC_FILE_RANGE_WRITE);
#endif
    return 0;
}

void OutputFile::close() {
    if (file_ == nullptr) return;
    errno = 0;
    bool done = std::fflush(file_) == 0 && !std::ferror(file_);
    int error = errno ? errno : EIO;
    // A file system that cannot sync (EINVAL) has nothing more to give.
    if (done && directory_ >= 0 && fsync(fileno(file_)) != 0 && errno != EINVAL) {
        done = false;
        error = errno;
    }
    std::FILE* file = file_;
    file_ = nullptr;
    errno = 0;
    if (std::fclose(file) != 0 && done) {
        done = false;
        error = errno ? errno : EIO;
    }
    if (done && directory_ >= 0) {
        const CleanupSignalsBlocked blocked;
        if (renameat(directory_, temporary_.c_str(), directory_, name_.c_str()) == 0) {
            releaseEntry(slot_);
            temporary_.clear();
        } else {
            done = false;
            error = errno;
        }
    }
    discard();
    if (!done) throw FileError(describe(path_, error));
}

void OutputFile::fail(int error) {
    // The destructor removes the temporary while unwinding.
    throw FileError(describe(path_, error));
}

void installOutputSignalCleanup() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = removeTemporariesAndReraise;
    action.sa_mask = cleanupSignalSet();  // one cleanup at a time
    action.sa_flags = SA_RESTART;
    for (int signalNumber : cleanupSignals) {
        struct sigaction previous;
        if (sigaction(signalNumber, nullptr, &previous) != 0) continue;
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
        sigaction(signalNumber, &action, nullptr);
    }
}

}  // namespace qreg
