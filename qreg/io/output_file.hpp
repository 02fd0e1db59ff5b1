// Output files that are whole or absent.
//
// Every writer of the library (state files, pictures, plot tables, the seed
// file) opens its output through OutputFile. The data go to a temporary file
// in the output's directory, named ".NAME.qreg-XXXXXX" (NAME cut short when
// the whole would exceed 255 bytes), created with the permissions a plain
// fopen(NAME, "w") would give (0666 less the umask, or the permission bits of
// the regular file being replaced). close() flushes it, syncs it to the disk
// (fsync), closes it and only then renames it over NAME, so NAME holds either
// its old contents or the complete new output, at every moment and whatever
// other processes do at the same time. A file that cannot be created, a write
// that fails (a full disk), or a flush, sync, close or rename that fails
// raises FileError naming NAME and the reason; the temporary is then removed
// and NAME is left as it was.
//
// What stands at NAME:
// - nothing, a regular file, or a symbolic link (dangling or not): replaced
//   by the output. A link is never followed: its target stays as it was.
// - a regular file without write permission: refused ("Permission denied"),
//   as opening it for writing would be;
// - a directory: refused ("Is a directory");
// - a character device, block device or FIFO, or a link to one (/dev/null,
//   /dev/full, /dev/stdout, a named pipe): a stream, not a file. It is opened
//   and written directly, like fopen(NAME, "w"), and is never replaced or
//   removed; a failed write is reported all the same.
//
// What remains: the rename is not synced to the directory, so a power loss
// just after a run may leave the old NAME (never a partial one); a process
// killed by SIGKILL, or by a signal while no cleanup handler is installed
// (see installOutputSignalCleanup), leaves its temporary ".NAME.qreg-XXXXXX"
// behind, and NAME as it was. FileError is declared in qreg/core/error.hpp.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "qreg/core/error.hpp"

namespace qreg {

class OutputFile {
  public:
    enum class Mode { text, binary };

    /// Creates the temporary for path (or opens the stream path names).
    /// Throws FileError when that fails.
    OutputFile(const std::string& path, Mode mode);
    /// When close() was not reached (an exception is in flight) the
    /// temporary is removed and path is left as it was.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// printf-style formatted write; throws FileError on a failed write.
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// Writes count bytes; throws FileError on a short write.
    void write(const void* data, std::size_t count);
    void puts(const std::string& text) { write(text.data(), text.size()); }

    /// True when the output is a file (the temporary), not a stream: its
    /// bytes may then be placed at any offset with writeAt.
    bool positional() const { return directory_ >= 0; }
    /// Flushes what printf, write and puts buffered and returns the size of
    /// the output so far; throws FileError when the flush fails.
    std::uint64_t flushedSize();
    /// Writes count bytes at `offset` of a positional output, bypassing the
    /// buffered writes (flush them first); safe from several threads at once
    /// for disjoint ranges. Returns 0, or the errno of the failed write (a
    /// thread that may not throw hands it to failWith).
    int writeAt(const void* data, std::size_t count, std::uint64_t offset) noexcept;
    /// Throws the FileError of a failed write with that errno.
    [[noreturn]] void failWith(int error) { fail(error); }
    /// Flushes, syncs and closes the temporary and renames it over path;
    /// throws FileError (and removes the temporary) when any step fails.
    void close();

    const std::string& path() const { return path_; }

  private:
    [[noreturn]] void fail(int error);
    void discard();

    std::string path_;
    std::FILE* file_ = nullptr;
    int directory_ = -1;     ///< the output's directory; -1 when writing a stream
    std::string name_;       ///< path's last component, the rename's target
    std::string temporary_;  ///< the temporary's name in directory_
    int slot_ = -1;          ///< its entry for the signal cleanup, or -1
};

/// How OutputFile will treat a name: a file it creates or replaces through a
/// temporary, or a stream (a device or FIFO, or a link to one) it writes
/// through.
enum class OutputKind { file, stream };

/// Checks path now, before any work whose result is to go there, without
/// creating or opening anything: throws the FileError (naming path, never a
/// temporary) that OutputFile(path) would throw before writing a byte: a
/// directory, an empty name or one ending in '/', a last component over 255
/// bytes, a regular file without write permission, a stream that may not be
/// opened for writing, a directory that is missing or may not be written.
/// Returns what stands at path. What only writing can tell (a full disk) is
/// reported by the writer all the same.
OutputKind checkOutput(const std::string& path);

/// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGXFSZ that remove the
/// temporaries of the OutputFiles being written and then end the process by
/// the same signal, with the default action, so that the parent sees the
/// signal (a shell reports exit status 128 + signal). A signal that is ignored
/// when the call is made stays ignored (nohup, a parent that ignores
/// SIGXFSZ to get EFBIG instead). Call it once, early in main; the converter
/// does. Without it those signals end the process at once and leave the
/// temporary behind (never a partial file at the output name). Calling exit()
/// while an OutputFile is open also removes its temporary.
void installOutputSignalCleanup();

}  // namespace qreg
