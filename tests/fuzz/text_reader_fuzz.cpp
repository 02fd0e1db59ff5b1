// Fuzz target: the text state readers on arbitrary bytes.
//
// Every input must end in one of three ways: a register of 0..23 qubits with
// rowQubits in 0..qubits, the wrong-qubit fatal text, or a FileError. A state
// that was read completely must survive writeText/readText bit for bit (any
// not-a-number stays not-a-number).
//
// Headers that give 17..23 qubits are skipped: each such run would spend its
// time clearing up to 128 MiB for a file that then ends after a few bytes,
// and the bad-input table covers those counts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qreg/core/fatal.hpp"
#include "qreg/core/output_file.hpp"
#include "qreg/core/quantum_register.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

using qreg::QuantumRegister;

void check(bool condition) {
    if (!condition) std::abort();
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

/// Reads the file with one of the two readers into a register created with
/// 10 qubits, as the converter does.
template <typename Read>
void readOne(Read read) {
    QuantumRegister reg(10);
    try {
        read(reg);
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qreg::setFatalHandler(qreg::throwingFatalHandler);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (headerAsksForLargeRegister(data, size)) return 0;
    const std::string path = qreg::fuzz::writeScratchFile("input.txt", data, size);
    readOne([&](QuantumRegister& reg) { reg.readText(path); });
    readOne([&](QuantumRegister& reg) { reg.readTextIntegerHeader(path); });
    return 0;
}
