// Readers and writers of the text and raw state files, and the byte-order
// repair of raw files written on a machine of the other endianness.
#include "qreg/io/state_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "qreg/core/fatal.hpp"
#include "qreg/core/internal/parallel.hpp"
#include "qreg/io/internal/number_text.hpp"
#include "qreg/io/internal/raw_records.hpp"
#include "qreg/io/internal/reused_buffers.hpp"

namespace qreg {

namespace detail {

std::size_t readWholeRecords(std::FILE* file, Complex* destination, std::size_t records,
                             std::size_t* bytes) {
    constexpr std::size_t chunkRecords = 4096;
    unsigned char buffer[chunkRecords * sizeof(Complex)];
    std::size_t done = 0;
    if (bytes != nullptr) *bytes = 0;
    while (done < records) {
        const std::size_t wanted = std::min(chunkRecords, records - done) * sizeof(Complex);
        std::size_t got = 0;
        while (got < wanted) {
            const std::size_t n = std::fread(buffer + got, 1, wanted - got, file);
            if (n == 0) break;
            got += n;
        }
        if (bytes != nullptr) *bytes += got;
        const std::size_t whole = got / sizeof(Complex);
        std::memcpy(destination + done, buffer, whole * sizeof(Complex));
        done += whole;
        if (got < wanted) break;
    }
    return done;
}

}  // namespace detail

namespace {

/// Closes the input on every path out of a reader.
class InputFile {
  public:
    InputFile(const std::string& path, const char* mode) : file_(std::fopen(path.c_str(), mode)) {}
    /// A text input: a FIFO is opened without waiting for its writer (the
    /// reader waits for its data instead, calling the input wait handler).
    struct Text {};
    InputFile(const std::string& path, Text) : file_(openText(path)) {}
    ~InputFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::FILE* get() const { return file_; }

  private:
    static std::FILE* openText(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return nullptr;
        struct stat status;
        // Only a stream is read without blocking (and through poll).
        if (::fstat(fd, &status) != 0 ||
            !(S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode))) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        }
        std::FILE* file = ::fdopen(fd, "r");
        if (file == nullptr) ::close(fd);
        return file;
    }

    std::FILE* file_;
};

/// What a reader expected: a header number, or one part of amplitude index.
struct Expected {
    const char* what;
    int index = -1;

    std::string describe() const {
        if (index < 0) return what;
        return "the " + std::string(what) + " part of amplitude " + std::to_string(index);
    }
};

/// Reads the next number of a text state file, or throws FileError naming
/// the file, the number expected and what was found instead.
class StateTextReader {
  public:
    StateTextReader(std::FILE* file, const std::string& path) : numbers_(file), path_(path) {}

    double readDouble(Expected expected) {
        double value = 0.0;
        check(numbers_.readDouble(value), expected);
        return value;
    }
    int readInteger(Expected expected) {
        int value = 0;
        check(numbers_.readInteger(value), expected);
        return value;
    }
    /// The plain numbers ahead, on several threads (TextNumberReader::
    /// readPlainNumbers), into the doubles at destination; returns how many
    /// were read.
    std::size_t readPlainNumbers(std::size_t count, void* destination) {
        return numbers_.readPlainNumbers(count, destination);
    }

  private:
    void check(detail::TextNumberReader::Status status, Expected expected) const {
        if (status == detail::TextNumberReader::Status::number) return;
        throw FileError("cannot read <" + path_ + ">: expected " + expected.describe() +
                        ", found " + detail::describeFailure(numbers_, status));
    }

    detail::TextNumberReader numbers_;
    const std::string& path_;
};

/// h + 0.1 truncated toward zero; a result that is not a number or does not
/// fit in an int counts as INT_MIN (the value such a conversion gives on the
/// machines the files come from), without undefined behaviour.
int headerNumber(double h) {
    const double shifted = h + 0.1;
    if (!(shifted > -2147483649.0 && shifted < 2147483648.0)) return INT_MIN;
    return static_cast<int>(shifted);
}

/// Size of the file at path, or the fatal "not found" message when the status
/// query fails or the size does not fit in a signed 32-bit value.
std::int32_t statusSize(const std::string& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || status.st_size > INT32_MAX) {
        fatal("Input file: <" + path + "> not found!\n");
    }
    return static_cast<std::int32_t>(status.st_size);
}

void reverseBytes(double& value) {
    unsigned char bytes[sizeof(double)];
    std::memcpy(bytes, &value, sizeof bytes);
    for (int j = 0; j < 4; ++j) {
        const unsigned char kept = bytes[j];
        bytes[j] = bytes[7 - j];
        bytes[7 - j] = kept;
    }
    std::memcpy(&value, bytes, sizeof bytes);
}

}  // namespace

namespace {

/// Lines of a text state file formatted at a time.
constexpr std::uint64_t linesPerBlock = 4096;

/// Formats the lines of amplitudes first .. last-1 into text; returns the end.
char* formatLines(const Complex* amp, std::uint64_t first, std::uint64_t last, char* text) {
    for (std::uint64_t i = first; i < last; ++i)
        text = detail::formatAmplitudeLine(amp[i], text);
    return text;
}

/// The lines of a file output: every line is amplitudeLineLength bytes, so
/// each block's place in the file is known before it is formatted, and
/// whichever thread formats a block writes it there (pwrite). A failed
/// write is reported as the first failing block (in file order) would
/// report it on one thread.
void writeLinesInPlace(OutputFile& out, const Complex* amp, std::uint64_t count) {
    const std::uint64_t start = out.flushedSize();
    const std::uint64_t blocks = (count + linesPerBlock - 1) / linesPerBlock;
    const detail::ChunkPlan plan(blocks, 1, count);
    const std::size_t blockBytes = linesPerBlock * detail::amplitudeLineLength;
    const detail::ReusedBuffers buffers(static_cast<std::size_t>(plan.workers()), blockBytes);
    std::vector<int> failures(static_cast<std::size_t>(blocks), 0);
    detail::runChunks(plan, [&](int worker, int, std::uint64_t first, std::uint64_t last) {
        char* const text = buffers[static_cast<std::size_t>(worker)];
        // Every block of the chunk: formatted, then written at its place.
        for (std::uint64_t block = first; block < last; ++block) {
            const std::uint64_t from = block * linesPerBlock;
            const char* const end =
                formatLines(amp, from, std::min(count, from + linesPerBlock), text);
            failures[static_cast<std::size_t>(block)] =
                out.writeAt(text, static_cast<std::size_t>(end - text),
                            start + from * detail::amplitudeLineLength);
        }
    });
    for (int error : failures) {
        if (error != 0) out.failWith(error);
    }
}

/// The lines of a stream output (or of a small register): formatted on
/// several threads into a few buffers each (detail::slotsFor) and written in
/// block order.
void writeLinesInOrder(OutputFile& out, const Complex* amp, std::uint64_t count) {
    const std::uint64_t perBlock =
        detail::threadsFor(count) > 1 ? linesPerBlock : 4 * linesPerBlock;
    const std::uint64_t blocks = (count + perBlock - 1) / perBlock;
    const int slots = detail::slotsFor(blocks, count);
    // A small register needs only its own lines, not a block of 850 kB.
    const std::size_t blockBytes =
        static_cast<std::size_t>(std::min(count, perBlock)) * detail::amplitudeLineLength;
    const detail::ReusedBuffers buffers(static_cast<std::size_t>(slots), blockBytes);
    std::vector<std::size_t> lengths(static_cast<std::size_t>(slots));
    detail::produceInOrder(
        blocks, slots,
        [&](std::uint64_t block, int slot) {
            char* const start = buffers[static_cast<std::size_t>(slot)];
            const std::uint64_t first = block * perBlock;
            char* const end = formatLines(amp, first, std::min(count, first + perBlock), start);
            lengths[static_cast<std::size_t>(slot)] = static_cast<std::size_t>(end - start);
        },
        [&](std::uint64_t, int slot) {
            out.write(buffers[static_cast<std::size_t>(slot)],
                      lengths[static_cast<std::size_t>(slot)]);
            return true;
        });
}

}  // namespace

void QuantumRegister::writeText(const std::string& path) const {
    OutputFile out(path, OutputFile::Mode::text);
    out.printf("%d %d\n", qubits, rowQubits);
    // Each line exactly what "%25.17le %25.17le\n" gives.
    const std::uint64_t count = static_cast<std::uint64_t>(size);
    if (out.positional() && detail::threadsFor(count) > 1) {
        writeLinesInPlace(out, amp, count);
    } else {
        writeLinesInOrder(out, amp, count);
    }
    out.close();
}

namespace {

/// Fills the register, already sized by its header, from the numbers that
/// follow the header.
void fillFromText(QuantumRegister& reg, StateTextReader& numbers, int r) {
    reg.setRowQubits(r);
    // The plain numbers first, on threads, straight into the amplitudes
    // (real part, imaginary part, the two doubles of a Complex). The stream
    // reader takes over at the first other token and reports any error with
    // its index.
    static_assert(sizeof(Complex) == 2 * sizeof(double), "a Complex is its two parts");
    const std::size_t parts = 2 * static_cast<std::size_t>(reg.size);
    const std::size_t plain = numbers.readPlainNumbers(parts, reg.amp);
    int i = static_cast<int>(plain / 2);
    if (plain % 2 != 0) {
        // The real part is in place; the imaginary part comes from the stream.
        reg.amp[i].im = numbers.readDouble({"imaginary", i});
        ++i;
    }
    for (; i < reg.size; ++i) {
        const double re = numbers.readDouble({"real", i});
        const double im = numbers.readDouble({"imaginary", i});
        reg.amp[i] = Complex{re, im};
    }
}

}  // namespace

void QuantumRegister::readText(const std::string& path) {
    InputFile in(path, InputFile::Text{});
    if (in.get() == nullptr) fatal("Inputfile not found !!\n");
    StateTextReader numbers(in.get(), path);
    const double h1 = numbers.readDouble({"the qubit count of the header"});
    const double h2 = numbers.readDouble({"the row qubits of the header"});
    const int n = headerNumber(h1);
    if (n != qubits) {
        // An invalid count is reported before the register gives up its array.
        requireValidQubitCount(n);
        releaseArray();
        allocate(n);
    }
    fillFromText(*this, numbers, headerNumber(h2));
}

void QuantumRegister::readTextIntegerHeader(const std::string& path) {
    InputFile in(path, InputFile::Text{});
    if (in.get() == nullptr) fatal("Inputfile not found !!\n");
    StateTextReader numbers(in.get(), path);
    const int n = numbers.readInteger({"the qubit count of the header (an integer)"});
    const int r = numbers.readInteger({"the row qubits of the header (an integer)"});
    if (n != qubits) {
        requireValidQubitCount(n);
        releaseArray();
        allocate(n);
    }
    fillFromText(*this, numbers, r);
}

void QuantumRegister::writeRaw(const std::string& path) const {
    OutputFile out(path, OutputFile::Mode::binary);
    out.write(amp, sizeof(Complex) * static_cast<std::size_t>(size));
    out.close();
}

void QuantumRegister::readRaw(const std::string& path) {
    InputFile in(path, "rb");
    if (in.get() == nullptr) fatal("Inputfile for raw-loading not found !!\n");
    // The same path for every kind of input: a regular file may hold fewer
    // bytes than its size says (a file in /sys, one truncated while it is
    // read), a pipe has no size at all.
    struct stat status;
    const bool sized = ::fstat(::fileno(in.get()), &status) == 0 && S_ISREG(status.st_mode);
    errno = 0;
    std::size_t bytes = 0;
    detail::readWholeRecords(in.get(), amp, static_cast<std::size_t>(size), &bytes);
    // Fewer records than the register holds is normal; a failing read (a
    // directory, an I/O error) is not, nor a file that ends before the bytes
    // its size promised.
    if (std::ferror(in.get())) {
        throw FileError("cannot read <" + path + ">: " + std::strerror(errno ? errno : EIO));
    }
    const std::uint64_t promised =
        sized ? std::min<std::uint64_t>(static_cast<std::uint64_t>(status.st_size),
                                        sizeof(Complex) * static_cast<std::uint64_t>(size))
              : 0;
    if (bytes < promised) {
        throw FileError("cannot read <" + path + ">: ended after " + std::to_string(bytes) +
                        " of " + std::to_string(promised) + " bytes");
    }
    if (std::isnan(norm())) {
        std::fputs("Converting to Little-Endian format.\n", stdout);
        swapByteOrder();
    }
}

void QuantumRegister::swapByteOrder() {
    for (int i = 0; i < size; ++i) {
        reverseBytes(amp[i].re);
        reverseBytes(amp[i].im);
    }
}

int qubitsForRawFile(const std::string& path) {
    const std::uint32_t bytes = static_cast<std::uint32_t>(statusSize(path));
    const std::uint32_t records = bytes / 16;
    // log(0) is minus infinity, which no int can hold: the smallest int.
    if (records == 0) return INT_MIN;
    return static_cast<int>(std::log(1.2 * records) / std::log(2.0));
}

int fileSize(const std::string& path) {
    return statusSize(path);
}

}  // namespace qreg
