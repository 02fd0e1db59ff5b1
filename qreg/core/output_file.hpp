// Output files that never fail silently.
//
// Every writer of the library (state files, pictures, plot tables, the seed
// file) opens its output through OutputFile: create or truncate, write, close
// within one call. A file that cannot be opened, a write that fails (a full
// disk) or a close that fails raises FileError naming the file and the reason,
// and nothing is ever written through a stream that failed to open. When the
// output is a regular file that the failed call has written partly, it is
// removed, so no garbage is left behind; special files and symbolic links are
// never removed. FileError is declared in qreg/core/error.hpp.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

#include "qreg/core/error.hpp"

namespace qreg {

class OutputFile {
  public:
    enum class Mode { text, binary };

    /// Opens path for writing (create or truncate). Throws FileError when the
    /// file cannot be opened.
    OutputFile(const std::string& path, Mode mode);
    /// Closes without the final checks when close() was not reached (an
    /// exception is in flight): the partial file is then removed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// printf-style formatted write; throws FileError on a failed write.
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// Writes count bytes; throws FileError on a short write.
    void write(const void* data, std::size_t count);
    void puts(const std::string& text) { write(text.data(), text.size()); }
    /// Flushes and closes; throws FileError (and removes the partial file)
    /// when the data did not reach the file.
    void close();

    const std::string& path() const { return path_; }

  private:
    [[noreturn]] void fail(int error);

    std::string path_;
    std::FILE* file_ = nullptr;
    bool wasRegularOrNew_ = true;
};

}  // namespace qreg
