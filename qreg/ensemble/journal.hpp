// The journal of an ensemble: every finished realisation, one line each, so
// that a run that is stopped (killed, out of time, a node lost) resumes where
// it stood and ends with exactly the bytes of an uninterrupted run.
//
// Format (text, '\n' line ends). Four header lines identify the experiment:
//
//   qreg ensemble journal 1
//   experiment <the experiment line of the options>
//   seeds <base first> <base second>
//   observables <count>
//
// then one line per realisation, in the order the realisations finished:
//
//   <k>\t<value 1>\t<value 2> ... \t<value m>
//
// k in decimal, every value as C's "%a" (a hexadecimal floating-point
// number: 0x1.e2d3c4b5a6978p-1, -0x0p+0, inf, -nan), which reads back bit
// for bit through strtod (a NaN keeps its sign, not its payload). Python
// reads a value with float.fromhex.
//
// Opening a journal:
// - A missing or empty file is created and given the header. A file that
//   holds the beginning of the header only (a run stopped while writing it)
//   is given the whole header.
// - A file whose header differs from this run's is refused with a
//   JournalError naming the first line that differs, and is left untouched.
// - After the header, a last line without its line end (a run killed in the
//   middle of writing it) is dropped from the file and its realisation counts
//   as missing. Any other line that does not read as k and exactly m values,
//   or two lines for one k with different values, make the journal damaged:
//   a JournalError naming the line, and the file is left untouched.
// - A path that is not a regular file (a device, a pipe, a directory) is
//   refused with a FileError.
// - The open journal is locked (flock): a second run on the same journal,
//   in this or another process, gets a JournalError until the first closes
//   it. Lines of realisations beyond the run's count are kept, and ignored.
//
// Every line goes to the file in one write as soon as it is appended; the
// data are synced to the disk (fdatasync) when a line comes
// journalSyncSeconds or more after the last sync, and on close.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qreg/core/error.hpp"
#include "qreg/core/random_source.hpp"

namespace qreg {

/// A journal that belongs to another experiment, is damaged or is in use.
/// what() names the file and the line.
class JournalError : public Error {
  public:
    explicit JournalError(const std::string& message) : Error(message) {}
};

/// What a journal belongs to: the header fields.
struct JournalIdentity {
    std::string experiment;  ///< one line, no line break
    SeedPair baseSeeds{0u, 0u};
    std::size_t observables = 0;
};

/// Seconds between two syncs of the journal to the disk, at most, while
/// lines arrive.
constexpr double journalSyncSeconds = 5.0;

class Journal {
  public:
    /// Opens, locks and reads the journal at path (see the header comment).
    /// Throws ArgumentError for an identity with a line break or no
    /// observables, JournalError or FileError when the file cannot be used.
    Journal(const std::string& path, const JournalIdentity& identity);
    /// Syncs and closes; errors are not reported here (call close()).
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    /// The realisations read back when the journal was opened, by k.
    const std::map<std::uint64_t, std::vector<double>>& entries() const { return entries_; }
    /// Appends one line for realisation k. Throws ArgumentError for a wrong
    /// number of values and FileError when the line cannot be written.
    void append(std::uint64_t k, const std::vector<double>& values);
    /// Syncs the data to the disk and closes; throws FileError when that
    /// fails. Closing twice does nothing.
    void close();

    const std::string& path() const { return path_; }

    /// The four header lines for an identity, line ends included.
    static std::string header(const JournalIdentity& identity);
    /// One realisation line, line end included.
    static std::string line(std::uint64_t k, const std::vector<double>& values);

  private:
    void readExisting(const std::string& contents);
    void writeAll(const std::string& text);
    void sync();

    std::string path_;
    JournalIdentity identity_;
    int fd_ = -1;
    std::map<std::uint64_t, std::vector<double>> entries_;
    std::chrono::steady_clock::time_point lastSync_;
};

}  // namespace qreg
