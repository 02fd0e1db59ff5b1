// Readers and writers of the text and raw state files, and the byte-order
// repair of raw files written on a machine of the other endianness.
#include "qreg/io/state_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qreg/core/fatal.hpp"

namespace qreg {

namespace {

/// Closes the input on every path out of a reader.
class InputFile {
  public:
    InputFile(const std::string& path, const char* mode) : file_(std::fopen(path.c_str(), mode)) {}
    ~InputFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::FILE* get() const { return file_; }

  private:
    std::FILE* file_;
};

/// Why the number that `expected` describes could not be read: the end of
/// the file, a read error, or a token that formatted input does not take.
[[noreturn]] void throwUnreadable(const std::string& path, std::FILE* file,
                                  const std::string& expected) {
    std::string found;
    if (std::ferror(file)) {
        found = std::string("a read error (") + std::strerror(errno) + ")";
    } else if (std::feof(file)) {
        found = "the end of the file";
    } else {
        found = "a token that is not a number";
    }
    throw FileError("cannot read <" + path + ">: expected " + expected + ", found " + found);
}

double readDouble(std::FILE* file, const std::string& path, const std::string& expected) {
    double value = 0.0;
    if (std::fscanf(file, "%lf", &value) != 1) throwUnreadable(path, file, expected);
    return value;
}

/// Reads one decimal integer as "%d" does (white space, optional sign,
/// digits), without the undefined behaviour of an overflowing "%d": a value
/// outside the range of int counts as INT_MIN, like an oversized real header.
int readInteger(std::FILE* file, const std::string& path, const std::string& expected) {
    int c = std::fgetc(file);
    while (c != EOF && std::isspace(c))
        c = std::fgetc(file);
    std::string digits;
    if (c == '+' || c == '-') {
        digits.push_back(static_cast<char>(c));
        c = std::fgetc(file);
    }
    bool anyDigit = false;
    while (c != EOF && std::isdigit(c)) {
        anyDigit = true;
        if (digits.size() < 40) digits.push_back(static_cast<char>(c));  // enough to overflow
        c = std::fgetc(file);
    }
    if (c != EOF) std::ungetc(c, file);
    if (!anyDigit) throwUnreadable(path, file, expected);
    errno = 0;
    const long long value = std::strtoll(digits.c_str(), nullptr, 10);
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return INT_MIN;
    return static_cast<int>(value);
}

/// h + 0.1 truncated toward zero; a result that is not a number or does not
/// fit in an int counts as INT_MIN (the value such a conversion gives on the
/// machines the files come from), without undefined behaviour.
int headerNumber(double h) {
    const double shifted = h + 0.1;
    if (!(shifted > -2147483649.0 && shifted < 2147483648.0)) return INT_MIN;
    return static_cast<int>(shifted);
}

bool validQubitCount(int n) {
    return static_cast<std::uint32_t>(n) <= static_cast<std::uint32_t>(maxQubits);
}

std::string amplitudePart(int index, const char* part) {
    return "the " + std::string(part) + " part of amplitude " + std::to_string(index);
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

/// Whole records from a stream whose size is not known in advance (a pipe):
/// a trailing partial record is dropped instead of landing in the array.
std::size_t readRecordsFromStream(std::FILE* file, Complex* destination, std::size_t records) {
    constexpr std::size_t chunkRecords = 4096;
    unsigned char buffer[chunkRecords * sizeof(Complex)];
    std::size_t done = 0;
    while (done < records) {
        const std::size_t wanted = std::min(chunkRecords, records - done) * sizeof(Complex);
        std::size_t got = 0;
        while (got < wanted) {
            const std::size_t n = std::fread(buffer + got, 1, wanted - got, file);
            if (n == 0) break;
            got += n;
        }
        const std::size_t whole = got / sizeof(Complex);
        std::memcpy(destination + done, buffer, whole * sizeof(Complex));
        done += whole;
        if (got < wanted) break;
    }
    return done;
}

}  // namespace

void QuantumRegister::writeText(const std::string& path) const {
    OutputFile out(path, OutputFile::Mode::text);
    out.printf("%d %d\n", qubits, rowQubits);
    for (int i = 0; i < size; ++i)
        out.printf("%25.17le %25.17le\n", amp[i].re, amp[i].im);
    out.close();
}

namespace {

/// Fills the register, already sized by its header, from the numbers that
/// follow the header.
void fillFromText(QuantumRegister& reg, std::FILE* file, const std::string& path, int r) {
    reg.setRowQubits(r);
    for (int i = 0; i < reg.size; ++i) {
        const double re = readDouble(file, path, amplitudePart(i, "real"));
        const double im = readDouble(file, path, amplitudePart(i, "imaginary"));
        reg.amp[i] = Complex{re, im};
    }
}

}  // namespace

void QuantumRegister::readText(const std::string& path) {
    InputFile in(path, "r");
    if (in.get() == nullptr) fatal("Inputfile not found !!\n");
    const double h1 = readDouble(in.get(), path, "the qubit count of the header");
    const double h2 = readDouble(in.get(), path, "the row qubits of the header");
    const int n = headerNumber(h1);
    if (n != qubits) {
        // An invalid count is reported before the register gives up its array.
        if (!validQubitCount(n)) allocate(n);
        releaseArray();
        allocate(n);
    }
    fillFromText(*this, in.get(), path, headerNumber(h2));
}

void QuantumRegister::readTextIntegerHeader(const std::string& path) {
    InputFile in(path, "r");
    if (in.get() == nullptr) fatal("Inputfile not found !!\n");
    const int n = readInteger(in.get(), path, "the qubit count of the header (an integer)");
    const int r = readInteger(in.get(), path, "the row qubits of the header (an integer)");
    if (n != qubits) {
        if (!validQubitCount(n)) allocate(n);
        releaseArray();
        allocate(n);
    }
    fillFromText(*this, in.get(), path, r);
}

void QuantumRegister::writeRaw(const std::string& path) const {
    OutputFile out(path, OutputFile::Mode::binary);
    out.write(amp, sizeof(Complex) * static_cast<std::size_t>(size));
    out.close();
}

void QuantumRegister::readRaw(const std::string& path) {
    InputFile in(path, "rb");
    if (in.get() == nullptr) fatal("Inputfile for raw-loading not found !!\n");
    const std::size_t records = static_cast<std::size_t>(size);
    struct stat status;
    if (::fstat(fileno(in.get()), &status) == 0 && S_ISREG(status.st_mode)) {
        // One block transfer of the whole records the file holds.
        const std::size_t held = static_cast<std::size_t>(status.st_size) / sizeof(Complex);
        const std::size_t wanted = std::min(records, held);
        if (wanted > 0) std::fread(amp, sizeof(Complex), wanted, in.get());
    } else {
        readRecordsFromStream(in.get(), amp, records);
    }
    // Fewer records than the register holds is normal; a failing read (a
    // directory, an I/O error) is not.
    if (std::ferror(in.get())) {
        throw FileError("cannot read <" + path + ">: " + std::strerror(errno ? errno : EIO));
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
