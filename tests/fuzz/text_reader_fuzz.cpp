// Fuzz target: the text state readers on arbitrary bytes.
//
// readText is compared with a plain reader that makes one fscanf("%lf") call
// per number: the same header outcome (the same FileError, or the same
// wrong-qubit text), the same amplitudes bit for bit up to the first number
// that cannot be read, and the same description of that number and of what
// stood there. readTextIntegerHeader must end in a register of 0..23 qubits
// with rowQubits in 0..qubits, the wrong-qubit text, or a FileError. A state
// read completely must survive writeText/readText bit for bit.
//
// Headers that give 17..23 qubits are skipped: each such run would spend its
// time clearing up to 128 MiB for a file that then ends after a few bytes,
// and the bad-input table covers those counts.
//
// Long tokens: the bytes 0x01 c k of the input stand for (k + 1) * 64
// copies of c in the file, so that short inputs reach tokens around and
// beyond the readers' 4096-character window; the plain reader applies the
// same window (a number that would reach beyond it is not a number).
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qreg/core/fatal.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/io/internal/number_text.hpp"
#include "qreg/io/output_file.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

using qreg::QuantumRegister;

void check(bool condition) {
    if (!condition) std::abort();
}

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void checkShape(const QuantumRegister& reg) {
    check(reg.qubits >= 0 && reg.qubits <= qreg::maxQubits);
    check(reg.size == 1 << reg.qubits);
    check(reg.rowQubits >= 0 && reg.rowQubits <= reg.qubits);
    check(reg.amp != nullptr);
}

void checkRoundTrip(const QuantumRegister& reg) {
    const std::string path = qreg::fuzz::scratchDirectory() + "/round-trip.txt";
    reg.writeText(path);
    QuantumRegister back(0);
    back.readText(path);
    check(back.qubits == reg.qubits && back.rowQubits == reg.rowQubits);
    for (int i = 0; i < reg.size; ++i) {
        check(qreg::fuzz::sameValue(back.amp[i].re, reg.amp[i].re));
        check(qreg::fuzz::sameValue(back.amp[i].im, reg.amp[i].im));
    }
}

// ---- the plain reader -------------------------------------------------------

/// What one fscanf("%lf") per number makes of the file.
struct PlainRead {
    std::string fatalText;  // the wrong-qubit text, if the header asks for it
    std::string failure;    // "expected ..., found ..." of the first unread number
    bool headerRead = false;
    int qubits = 0, rowQubits = 0;  // from the header, when it was read
    std::vector<double> parts;      // amplitude parts read before the failure
};

int headerNumber(double h) {
    const double shifted = h + 0.1;
    if (!(shifted > -2147483649.0 && shifted < 2147483648.0)) return INT_MIN;
    return static_cast<int>(shifted);
}

/// What stood where a number was expected: nothing but white space up to the
/// end (even a lone "+" at the very end is a token), or a token.
std::string found(std::FILE* file, long start) {
    std::clearerr(file);
    std::fseek(file, start, SEEK_SET);
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (!std::isspace(c)) return "a token that is not a number";
    }
    return "the end of the file";
}

constexpr std::size_t window = qreg::detail::maxNumberLength;

/// One fscanf("%lf"); on failure, what stood there instead. A token longer
/// than the window gives the number sscanf reads from the window's
/// characters when it ends before the window does, and is not a number
/// otherwise.
bool scanNumber(std::FILE* file, double& value, std::string& what) {
    const long start = std::ftell(file);
    int c;
    while ((c = std::fgetc(file)) != EOF && std::isspace(c)) {
    }
    const long tokenStart = std::ftell(file) - (c == EOF ? 0 : 1);
    std::string token;
    while (c != EOF && !std::isspace(c) && token.size() <= window) {
        token.push_back(static_cast<char>(c));
        c = std::fgetc(file);
    }
    if (token.size() > window) {
        token.resize(window);
        int consumed = 0;
        if (std::sscanf(token.c_str(), "%lf%n", &value, &consumed) == 1 &&
            static_cast<std::size_t>(consumed) < window) {
            std::fseek(file, tokenStart + consumed, SEEK_SET);
            return true;
        }
        what = "a token that is not a number";
        return false;
    }
    std::clearerr(file);
    std::fseek(file, start, SEEK_SET);
    if (std::fscanf(file, "%lf", &value) == 1) return true;
    what = found(file, start);
    return false;
}

std::string partName(std::size_t k) {
    return "the " + std::string(k % 2 == 0 ? "real" : "imaginary") + " part of amplitude " +
           std::to_string(k / 2);
}

PlainRead readPlainly(const std::string& path) {
    PlainRead result;
    std::FILE* file = std::fopen(path.c_str(), "r");
    check(file != nullptr);
    double h[2];
    const char* names[2] = {"the qubit count of the header", "the row qubits of the header"};
    std::string what;
    for (int k = 0; k < 2 && result.failure.empty(); ++k) {
        if (!scanNumber(file, h[k], what)) {
            result.failure = "expected " + std::string(names[k]) + ", found " + what;
        }
    }
    result.headerRead = result.failure.empty();
    if (result.headerRead) {
        const int n = headerNumber(h[0]);
        if (n < 0 || n > qreg::maxQubits) {
            result.fatalText = "nbq  =  " + std::to_string(n) + "   is a wrong qubit-number !!\n";
        } else {
            const int r = headerNumber(h[1]);
            result.qubits = n;
            result.rowQubits = r < 0 ? 0 : r > n ? n : r;
            const std::size_t wanted = std::size_t{2} << n;
            double part;
            while (result.parts.size() < wanted && scanNumber(file, part, what))
                result.parts.push_back(part);
            if (result.parts.size() < wanted) {
                result.failure = "expected " + partName(result.parts.size()) + ", found " + what;
            }
        }
    }
    std::fclose(file);
    return result;
}

// ---- the two readers under test -------------------------------------------

void compareWithPlainReader(const std::string& path) {
    const PlainRead plain = readPlainly(path);
    QuantumRegister reg(10);  // as the converter creates it
    std::string fatalText, failure;
    try {
        reg.readText(path);
    } catch (const qreg::FatalError& error) {
        fatalText = error.what();
    } catch (const qreg::FileError& error) {
        failure = error.what();
    }
    checkShape(reg);
    check(fatalText == plain.fatalText);
    if (!plain.fatalText.empty()) return;
    if (plain.failure.empty()) {
        check(failure.empty());
    } else {
        check(failure == "cannot read <" + path + ">: " + plain.failure);
    }
    if (!plain.headerRead) {
        check(reg.qubits == 10);  // untouched until the header was read
        return;
    }
    check(reg.qubits == plain.qubits && reg.rowQubits == plain.rowQubits);
    // Whole amplitudes read before the failure (a lone real part is not stored).
    for (std::size_t i = 0; 2 * i + 1 < plain.parts.size(); ++i) {
        check(sameBits(reg.amp[i].re, plain.parts[2 * i]));
        check(sameBits(reg.amp[i].im, plain.parts[2 * i + 1]));
    }
    if (failure.empty()) checkRoundTrip(reg);
}

void checkIntegerHeaderReader(const std::string& path) {
    QuantumRegister reg(10);
    try {
        reg.readTextIntegerHeader(path);
    } catch (const qreg::FatalError& error) {
        // The file exists, so only the qubit count can be fatal.
        check(std::strncmp(error.what(), "nbq  =  ", 8) == 0);
        checkShape(reg);  // the register is still whole and released normally
        return;
    } catch (const qreg::FileError&) {
        checkShape(reg);
        return;
    }
    checkShape(reg);
    checkRoundTrip(reg);
}

bool bigButValidCount(double count) {
    return count >= 16.9 && count < 23.9;
}

/// True when either reader would take the header as 17..23 qubits.
bool headerAsksForLargeRegister(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
    double real = 0.0;
    if (std::sscanf(text.c_str(), "%lf", &real) == 1 && bigButValidCount(real)) return true;
    const long integer = std::strtol(text.c_str(), nullptr, 10);
    return integer >= 17 && integer <= 23;
}

/// The file the input stands for (see the top of this file), at most 16 KiB:
/// room for a few tokens beyond the window, while each run stays cheap.
std::string expanded(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t cap = std::size_t{1} << 14;
    std::string text;
    for (std::size_t k = 0; k < size && text.size() < cap; ++k) {
        if (data[k] == 0x01 && k + 2 < size) {
            const std::size_t count = (static_cast<std::size_t>(data[k + 2]) + 1) * 64;
            text.append(std::min(count, cap - text.size()), static_cast<char>(data[k + 1]));
            k += 2;
        } else {
            text.push_back(static_cast<char>(data[k]));
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qreg::setFatalHandler(qreg::throwingFatalHandler);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = expanded(data, size);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (headerAsksForLargeRegister(bytes, text.size())) return 0;
    const std::string path = qreg::fuzz::writeScratchFile("input.txt", bytes, text.size());
    compareWithPlainReader(path);
    checkIntegerHeaderReader(path);
    return 0;
}
