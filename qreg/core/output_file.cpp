/*
 * Writes one output file through a C stream and turns a failed open, write or close into a
 * FileError carrying the path and the system's reason. The constructor opens the stream, printf
 * and write fill it, and close has to come last: a destructor that still finds the stream open
 * takes the output for partial and removes it.
 */
#include "qreg/core/output_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace qreg {

namespace {

std::string describe(const std::string& path, int error) {
    return "cannot write <" + path + ">: " + std::strerror(error);
}

bool isRegularFile(const std::string& path) {
    // lstat looks at the link itself, so a link to a regular file does not count as regular and is
    // kept.
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

}  // namespace

OutputFile::OutputFile(const std::string& path, Mode mode) : path_(path) {
    // A device or a link (for example to /dev/full) is written through but
    // never removed on failure.
    wasRegularOrNew_ = !exists(path) || isRegularFile(path);
    // This call creates a missing file, so the check above has to come first.
    file_ = std::fopen(path.c_str(), mode == Mode::binary ? "wb" : "w");
    if (file_ == nullptr) throw FileError(describe(path, errno));
}

OutputFile::~OutputFile() {
    if (file_ == nullptr) return;
    std::fclose(file_);
    file_ = nullptr;
    if (wasRegularOrNew_ && isRegularFile(path_)) std::remove(path_.c_str());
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

void OutputFile::close() {
    if (file_ == nullptr) return;
    // Cleared so that no stale error is reported: if fflush succeeds but ferror recalls an earlier
    // failed write, flushError stays 0 and the message falls back to EIO.
    errno = 0;
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    const int flushError = errno;
    std::FILE* file = file_;
    // Nulled before the throw below, so the destructor does not close the stream twice.
    file_ = nullptr;
    const bool closed = std::fclose(file) == 0;
    const int closeError = errno;
    if (!flushed || !closed) {
        if (wasRegularOrNew_ && isRegularFile(path_)) std::remove(path_.c_str());
        throw FileError(describe(path_, flushed ? closeError : (flushError ? flushError : EIO)));
    }
}

void OutputFile::fail(int error) {
    // The destructor closes and removes the partial file while unwinding.
    throw FileError(describe(path_, error ? error : EIO));
}

}  // namespace qreg
