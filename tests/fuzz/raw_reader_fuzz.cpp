// Fuzz target: the raw state reader on arbitrary bytes, the qubit count
// derived from the file's size as the converter derives it.
//
// The whole records the file holds land in the register unchanged or, when
// one of their parts is not a number, byte-reversed; amplitudes the file does
// not reach stay zero (reversed zero is zero). The text written from the
// register is exactly what printf writes and reads back bit for bit.
//
// Short reads: the same bytes are read again from a file cut short after its
// size was taken (a file that holds less than its size says), and through a
// stream that delivers them in pieces of input-chosen sizes and then ends or
// fails at an input-chosen byte: exactly the whole records delivered reach
// the array, the entries after them stay as they were, and the stream's
// error indicator is set exactly when the failure cut the records short.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qreg/core/fatal.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/io/internal/raw_records.hpp"
#include "qreg/io/output_file.hpp"
#include "qreg/io/state_files.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

using qreg::Complex;
using qreg::QuantumRegister;

void check(bool condition) {
    if (!condition) std::abort();
}

double reversed(double value) {
    unsigned char bytes[sizeof(double)];
    std::memcpy(bytes, &value, sizeof bytes);
    for (int j = 0; j < 4; ++j) {
        const unsigned char kept = bytes[j];
        bytes[j] = bytes[7 - j];
        bytes[7 - j] = kept;
    }
    std::memcpy(&value, bytes, sizeof bytes);
    return value;
}

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

/// Checks amplitude i against the bytes of the file or, past its end, the
/// value the fresh register held there (|0>: 1 at index 0, zero elsewhere).
void checkAmplitude(const QuantumRegister& reg, int i, const std::uint8_t* data,
                    std::size_t records, bool swapped) {
    double expected[2] = {i == 0 ? 1.0 : 0.0, 0.0};
    if (static_cast<std::size_t>(i) < records) std::memcpy(expected, data + 16 * i, 16);
    if (swapped) {
        expected[0] = reversed(expected[0]);
        expected[1] = reversed(expected[1]);
    }
    check(sameBits(reg.amp[i].re, expected[0]));
    check(sameBits(reg.amp[i].im, expected[1]));
}

bool anyPartNotANumber(const std::uint8_t* data, std::size_t records) {
    for (std::size_t k = 0; k < 2 * records; ++k) {
        double part;
        std::memcpy(&part, data + 8 * k, sizeof part);
        if (part != part) return true;
    }
    return false;
}

/// The text state file as printf writes it, one call per line.
std::string printedText(const QuantumRegister& reg) {
    char line[128];
    std::snprintf(line, sizeof line, "%d %d\n", reg.qubits, reg.rowQubits);
    std::string text = line;
    for (int i = 0; i < reg.size; ++i) {
        std::snprintf(line, sizeof line, "%25.17le %25.17le\n", reg.amp[i].re, reg.amp[i].im);
        text += line;
    }
    return text;
}

std::string fileContents(const std::string& path) {
    std::string contents;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    check(file != nullptr);
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        contents.append(buffer, got);
    std::fclose(file);
    return contents;
}

/// writeText gives exactly printf's text for whatever bit patterns the file
/// held, and readText gives back the same numbers.
void checkTextRoundTrip(const QuantumRegister& reg) {
    const std::string path = qreg::fuzz::scratchDirectory() + "/round-trip.txt";
    reg.writeText(path);
    check(fileContents(path) == printedText(reg));
    QuantumRegister back(10);
    back.readText(path);
    check(back.qubits == reg.qubits && back.rowQubits == reg.rowQubits);
    for (int i = 0; i < reg.size; ++i) {
        check(qreg::fuzz::sameValue(back.amp[i].re, reg.amp[i].re));
        check(qreg::fuzz::sameValue(back.amp[i].im, reg.amp[i].im));
    }
}

/// A stream over the input's bytes that hands out pieces of 1 to 40 bytes
/// (chosen by the bytes themselves) up to `limit`, then ends or fails.
struct PieceSource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t limit;
    bool failAtLimit;
    std::size_t position = 0;
};

ssize_t readPiece(void* cookie, char* buffer, std::size_t wanted) {
    PieceSource& source = *static_cast<PieceSource*>(cookie);
    if (source.position >= source.limit) return source.failAtLimit ? -1 : 0;
    const std::size_t piece = 1 + source.data[(source.position * 7 + 3) % source.size] % 40;
    const std::size_t count = std::min({wanted, piece, source.limit - source.position});
    std::memcpy(buffer, source.data + source.position, count);
    source.position += count;
    return static_cast<ssize_t>(count);
}

void checkPieceStream(const std::uint8_t* data, std::size_t size) {
    PieceSource source{data, size, size * data[0] / 255, (data[1] & 1) != 0};
    cookie_io_functions_t functions{};
    functions.read = readPiece;
    std::FILE* stream = fopencookie(&source, "r", functions);
    check(stream != nullptr);
    // More records than the input holds, each entry marked beforehand.
    const std::size_t records = size / 16 + 2;
    std::vector<Complex> array(records);
    for (std::size_t k = 0; k < records; ++k)
        array[k] = Complex{-1.0 - static_cast<double>(k), 0.5};
    const std::size_t got = qreg::detail::readWholeRecords(stream, array.data(), records);
    check(got == source.limit / 16);
    for (std::size_t k = 0; k < records; ++k) {
        double expected[2] = {-1.0 - static_cast<double>(k), 0.5};
        if (k < got) std::memcpy(expected, data + 16 * k, 16);
        check(sameBits(array[k].re, expected[0]) && sameBits(array[k].im, expected[1]));
    }
    check((std::ferror(stream) != 0) == source.failAtLimit);
    std::fclose(stream);
}

/// The file cut to `kept` bytes after the register was sized by its full
/// size: only the whole records kept arrive.
void checkFileCutShort(const std::string& path, const std::uint8_t* data, std::size_t size, int n) {
    const std::size_t kept = size * data[size - 1] / 255;
    check(truncate(path.c_str(), static_cast<off_t>(kept)) == 0);
    QuantumRegister reg(n);
    const std::size_t held = std::min(kept / 16, static_cast<std::size_t>(reg.size));
    const bool swapped = anyPartNotANumber(data, held);
    reg.readRaw(path);
    for (int i = 0; i < reg.size; ++i)
        checkAmplitude(reg, i, data, held, swapped);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qreg::setFatalHandler(qreg::throwingFatalHandler);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = qreg::fuzz::writeScratchFile("input.raw", data, size);
    if (size >= 2) checkPieceStream(data, size);
    const int n = qreg::qubitsForRawFile(path);
    if (size < 16) {
        check(n == -2147483648);
        return 0;
    }
    // k qubits for at least 5/6 of 2^k records and fewer than 5/6 of 2^(k+1).
    const std::uint64_t records = size / 16;
    check(n >= 0 && n < 32);
    check(5 * (std::uint64_t{1} << n) <= 6 * records);
    check(6 * records < 5 * (std::uint64_t{1} << (n + 1)));
    if (n > qreg::maxQubits) return 0;

    QuantumRegister reg(n);
    const std::size_t held =
        static_cast<std::size_t>(records < std::uint64_t(reg.size) ? records : reg.size);
    const bool swapped = anyPartNotANumber(data, held);
    reg.readRaw(path);
    check(reg.qubits == n && reg.rowQubits == (n + 1) / 2);
    for (int i = 0; i < reg.size; ++i)
        checkAmplitude(reg, i, data, held, swapped);
    checkTextRoundTrip(reg);
    checkFileCutShort(path, data, size, n);
    return 0;
}
