// The journal: header check, reading back, appending, syncing, locking.
#include "qreg/ensemble/journal.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qreg {

namespace {

// Keeps finished realisations in a locked text file and reads them back when the file is opened
// again. The constructor opens, locks and reads the file, in that order, then either writes a
// fresh header or lets readExisting() check the header and parse the lines into entries_. append()
// formats a realisation with line() and sends it through writeAll(), syncing when enough time has
// passed since lastSync_. close() syncs and reports failures, while the destructor does the same
// work silently. An fd_ of -1 marks a closed journal for all three.
constexpr const char* formatLine = "qreg ensemble journal 1";
/// Longest excerpt of a foreign line that a message quotes.
constexpr std::size_t quotedLength = 120;

std::string describe(const char* what, const std::string& path, int error) {
    return std::string("cannot ") + what + " <" + path + ">: " + std::strerror(error);
}

std::string quoted(const std::string& text) {
    if (text.size() <= quotedLength) return "'" + text + "'";
    return "'" + text.substr(0, quotedLength) + "...'";
}

/// The lines of text without their line ends; a last piece without one
/// counts as a line.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Gives one field more than there are tabs, empty ones included, so a doubled or trailing tab
// shows up as a wrong field count or an empty field.
std::vector<std::string> splitFields(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\t', start);
        if (end == std::string::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

bool parseIndex(const std::string& field, std::uint64_t& k) {
    // The largest 64-bit number, 18446744073709551615, has 20 digits. The digit check below also
    // keeps out the signs and white space that strtoull accepts.
    if (field.empty() || field.size() > 20) return false;
    for (const char c : field) {
        if (c < '0' || c > '9') return false;
    }
    // strtoull sets errno only on failure, so an old value must be cleared first. Twenty nines
    // pass the length check and are caught here as out of range.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(field.c_str(), &end, 10);
    if (errno != 0 || end != field.c_str() + field.size()) return false;
    k = value;
    return true;
}

bool parseValue(const std::string& field, double& value) {
    // strtod would skip leading white space; a journal never has any.
    if (field.empty() || field[0] == ' ') return false;
    char* end = nullptr;
    value = std::strtod(field.c_str(), &end);
    // The whole field must be consumed: "0x1p+0z" stops at the z and is refused.
    return end == field.c_str() + field.size();
}

// Compares bytes because == would call a NaN different from itself and +0 equal to -0.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

std::string readAll(int fd, const std::string& path) {
    std::string contents;
    char buffer[1 << 16];
    off_t offset = 0;
    for (;;) {
        // pread takes its own offset and leaves the file position alone.
        const ssize_t got = pread(fd, buffer, sizeof buffer, offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw FileError(describe("read", path, errno));
        }
        if (got == 0) return contents;
        contents.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
}

/// Makes a newly created journal's directory entry durable; a file system
/// that cannot sync a directory is not an error.
void syncDirectoryOf(const std::string& path) {
    // "run.txt" gives ".", "/run.txt" gives "/" and "out/run.txt" gives "out".
    const std::size_t slash = path.rfind('/');
    const std::string directory =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    ::close(fd);
}

// Runs before the file is opened, so a refused identity creates no file. A line break in the
// experiment would shift the header lines that follow it.
void checkIdentity(const JournalIdentity& identity) {
    if (identity.experiment.find_first_of("\n\r") != std::string::npos) {
        throw ArgumentError("Journal: the experiment line " + quoted(identity.experiment) +
                            " holds a line break");
    }
    if (identity.observables == 0) {
        throw ArgumentError("Journal: the observable count must be at least 1");
    }
}

}  // namespace

std::string Journal::header(const JournalIdentity& identity) {
    char seeds[64];
    std::snprintf(seeds, sizeof seeds, "seeds %u %u\n",
                  static_cast<unsigned>(identity.baseSeeds.first),
                  static_cast<unsigned>(identity.baseSeeds.second));
    return std::string(formatLine) + "\n" + "experiment " + identity.experiment + "\n" + seeds +
           "observables " + std::to_string(identity.observables) + "\n";
}

// With k = 3 and the values 1 and -0.5, the line is 3, 0x1p+0 and -0x1p-1, separated by tabs.
std::string Journal::line(std::uint64_t k, const std::vector<double>& values) {
    char field[64];
    std::snprintf(field, sizeof field, "%" PRIu64, k);
    std::string text = field;
    for (const double value : values) {
        std::snprintf(field, sizeof field, "\t%a", value);
        text += field;
    }
    text += '\n';
    return text;
}

Journal::Journal(const std::string& path, const JournalIdentity& identity)
    : path_(path), identity_(identity) {
    checkIdentity(identity);
    // O_APPEND sends every write to the current end, also after a truncation. There is no O_TRUNC,
    // since the file may belong to a running ensemble until the lock is held. O_CLOEXEC keeps a
    // program started by this process from inheriting the descriptor and, with it, the lock.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) throw FileError(describe("open", path, errno));
    // The destructor does not run when a constructor throws, so the handler below has to close the
    // descriptor, which also gives up the lock.
    try {
        // A device or a pipe would never end when read (or never be synced).
        struct stat status;
        if (fstat(fd_, &status) != 0) throw FileError(describe("open", path, errno));
        if (!S_ISREG(status.st_mode)) {
            throw FileError("cannot use <" + path + "> as a journal: not a regular file");
        }
        // Locked before reading, so that no other run can add lines between the read and a
        // truncation. LOCK_NB makes a held lock fail at once instead of waiting.
        if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                throw JournalError("journal <" + path + "> is in use by another run");
            }
            throw FileError(describe("lock", path, errno));
        }
        const std::string contents = readAll(fd_, path);
        const std::string head = header(identity);
        // An empty file matches too, as a beginning of length 0. A complete header without
        // realisations is not shorter than head and goes to readExisting().
        if (contents.size() < head.size() && head.compare(0, contents.size(), contents) == 0) {
            // New, or stopped while its header was written: nothing to keep.
            if (ftruncate(fd_, 0) != 0) throw FileError(describe("truncate", path, errno));
            writeAll(head);
            if (fdatasync(fd_) != 0) throw FileError(describe("sync", path, errno));
            syncDirectoryOf(path);
        } else {
            readExisting(contents);
        }
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    lastSync_ = std::chrono::steady_clock::now();
}

void Journal::readExisting(const std::string& contents) {
    const std::string head = header(identity_);
    if (contents.compare(0, head.size(), head) != 0) {
        const std::vector<std::string> found = splitLines(contents);
        const std::vector<std::string> expected = splitLines(head);
        std::size_t line = 0;
        // This stops before the end of expected: contents whose lines all match but which lack the
        // last line end are a beginning of the header, and the constructor has dealt with those.
        while (line < expected.size() && line < found.size() && found[line] == expected[line])
            ++line;
        const std::string foundLine = line < found.size() ? found[line] : std::string();
        if (line == 0) {
            throw JournalError("<" + path_ + "> is not an ensemble journal: line 1 reads " +
                               quoted(foundLine));
        }
        throw JournalError("journal <" + path_ + "> belongs to another experiment: line " +
                           std::to_string(line + 1) + " reads " + quoted(foundLine) +
                           ", this run's is " + quoted(expected[line]));
    }
    std::size_t start = head.size();
    std::size_t lineNumber = 5;
    while (start < contents.size()) {
        const std::size_t end = contents.find('\n', start);
        if (end == std::string::npos) break;  // cut short: dropped below
        const std::string text = contents.substr(start, end - start);
        const std::vector<std::string> fields = splitFields(text);
        std::uint64_t k = 0;
        std::vector<double> values(identity_.observables);
        // The count is checked first, so fields[j + 1] below stays in range: two observables need
        // three fields.
        bool good = fields.size() == identity_.observables + 1 && parseIndex(fields[0], k);
        for (std::size_t j = 0; good && j < identity_.observables; ++j)
            good = parseValue(fields[j + 1], values[j]);
        if (!good) {
            throw JournalError("journal <" + path_ + "> is damaged: line " +
                               std::to_string(lineNumber) + " " + quoted(text) + " is not k and " +
                               std::to_string(identity_.observables) + " values");
        }
        // A repeated line with the same bits is harmless and is passed over; only differing values
        // count as damage.
        const auto known = entries_.find(k);
        if (known == entries_.end()) {
            entries_.emplace(k, std::move(values));
        } else if (!sameBits(known->second, values)) {
            throw JournalError("journal <" + path_ + "> is damaged: line " +
                               std::to_string(lineNumber) + " gives realisation " +
                               std::to_string(k) + " other values than an earlier line");
        }
        start = end + 1;
        ++lineNumber;
    }
    // Done after the loop, so a damaged journal throws before the file is changed. Without the
    // cut, the next append would continue the broken line.
    if (start < contents.size()) {
        // The last line has no line end: a run was stopped while writing it.
        if (ftruncate(fd_, static_cast<off_t>(start)) != 0) {
            throw FileError(describe("truncate", path_, errno));
        }
    }
}

Journal::~Journal() {
    if (fd_ < 0) return;
    fdatasync(fd_);
    ::close(fd_);
}

// Does not add to entries_, which keeps only what was read at opening.
void Journal::append(std::uint64_t k, const std::vector<double>& values) {
    if (fd_ < 0) throw FileError(describe("write", path_, EBADF));
    if (values.size() != identity_.observables) {
        throw ArgumentError("Journal::append: " + std::to_string(values.size()) +
                            " values for realisation " + std::to_string(k) + ", expected " +
                            std::to_string(identity_.observables));
    }
    writeAll(line(k, values));
    const std::chrono::duration<double> since = std::chrono::steady_clock::now() - lastSync_;
    if (since.count() >= journalSyncSeconds) sync();
}

void Journal::close() {
    if (fd_ < 0) return;
    const bool synced = fdatasync(fd_) == 0;
    // Saved at once, because the ::close below may overwrite errno.
    const int syncError = errno;
    const bool closed = ::close(fd_) == 0;
    const int closeError = errno;
    // Cleared before anything is thrown, so the destructor does not close the descriptor a second
    // time.
    fd_ = -1;
    if (!synced) throw FileError(describe("sync", path_, syncError));
    if (!closed) throw FileError(describe("close", path_, closeError));
}

void Journal::writeAll(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        // write may take only part of the text, so the loop goes on from the first byte not yet
        // written.
        const ssize_t count = ::write(fd_, text.data() + written, text.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw FileError(describe("write", path_, errno));
        }
        written += static_cast<std::size_t>(count);
    }
}

void Journal::sync() {
    if (fdatasync(fd_) != 0) throw FileError(describe("sync", path_, errno));
    // Reached only after a successful sync, so a failed one does not restart the interval.
    lastSync_ = std::chrono::steady_clock::now();
}

}  // namespace qreg
