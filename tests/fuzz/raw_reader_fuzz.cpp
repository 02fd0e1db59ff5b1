// Fuzz target: the raw state reader on arbitrary bytes, the qubit count
// derived from the file's size as the converter derives it.
//
// The whole records the file holds land in the register unchanged or, when
// one of their parts is not a number, byte-reversed; amplitudes the file does
// not reach stay zero (reversed zero is zero). The text written from the
// register is exactly what printf writes and reads back bit for bit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qreg/core/fatal.hpp"
#include "qreg/core/output_file.hpp"
#include "qreg/core/quantum_register.hpp"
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

/// Checks amplitude i against the bytes of the file (or zero past its end).
void checkAmplitude(const QuantumRegister& reg, int i, const std::uint8_t* data,
                    std::size_t records, bool swapped) {
    double expected[2] = {0.0, 0.0};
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qreg::setFatalHandler(qreg::throwingFatalHandler);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = qreg::fuzz::writeScratchFile("input.raw", data, size);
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
    return 0;
}
