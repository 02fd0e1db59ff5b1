// Fuzz target: the OpenQASM 2.0 reader on arbitrary text.
//
// parseQasm must either refuse the text with a QasmError that names the
// source, a line inside the text and a column from 1, or return a program
// whose circuit, registers and final measurements fit one another: the qregs
// and cregs laid out one after another, every operation and measurement on
// qubits and bits that exist. A small program is also run for a few shots:
// its state keeps norm 1 (U is unitary, CX a permutation, a measurement
// renormalises) and every shot is counted once. Any other exception is a
// crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qreg/circuit/qasm.hpp"
#include "qreg/core/fatal.hpp"
#include "qreg/core/random_source.hpp"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

int lineCount(const std::string& text) {
    int lines = 1;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    return lines;
}

void checkRefusal(const qreg::QasmError& error, const std::string& text) {
    check(error.source() == "fuzz.qasm");
    check(error.line() >= 1 && error.line() <= lineCount(text));
    check(error.column() >= 1);
    check(!error.message().empty());
    const std::string prefix =
        "fuzz.qasm:" + std::to_string(error.line()) + ":" + std::to_string(error.column()) + ": ";
    check(std::string(error.what()) == prefix + error.message());
}

/// The registers follow one another from 0 and fill `total`.
void checkLayout(const std::vector<qreg::QasmRegister>& registers, int total) {
    int next = 0;
    for (const qreg::QasmRegister& reg : registers) {
        check(reg.first == next && reg.size >= 1);
        next += reg.size;
    }
    check(next == total);
}

void checkProgram(const qreg::QasmProgram& program) {
    const qreg::Circuit& circuit = program.circuit;
    check(circuit.qubits() >= 0 && circuit.qubits() <= qreg::maxQubits);
    check(circuit.classicalBits() <= qreg::maxQasmClassicalBits);
    checkLayout(program.quantumRegisters, circuit.qubits());
    checkLayout(program.classicalRegisters, circuit.classicalBits());
    check(circuit.gateCount() + program.finalMeasurements.size() <= qreg::maxQasmOperations);
    const std::uint64_t all = (std::uint64_t{1} << circuit.qubits()) - 1;
    for (const qreg::CircuitOperation& operation : circuit.operations()) {
        const std::uint64_t touched = qreg::touchedQubits(operation, circuit.qubits());
        check(touched != 0 && (touched & ~all) == 0);
        check(operation.bit < circuit.classicalBits());
        const qreg::Condition& condition = operation.condition;
        check(condition.always() ||
              condition.firstBit + condition.bitCount <= circuit.classicalBits());
    }
    for (const qreg::QasmMeasurement& m : program.finalMeasurements) {
        check(m.qubit >= 0 && m.qubit < circuit.qubits());
        check(m.bit >= 0 && m.bit < circuit.classicalBits());
    }
}

void runBriefly(const qreg::QasmProgram& program) {
    if (program.circuit.qubits() > 8 || program.circuit.gateCount() > 2000) return;
    constexpr int shots = 3;
    qreg::resetSeeds();
    const qreg::QasmRun run = qreg::runQasm(program, shots);
    check(std::fabs(run.state.norm() - 1.0) < 1e-9);
    int counted = 0;
    for (const auto& [bits, count] : run.counts) {
        const std::size_t separators =
            program.classicalRegisters.empty() ? 0 : program.classicalRegisters.size() - 1;
        check(bits.size() ==
              static_cast<std::size_t>(program.circuit.classicalBits()) + separators);
        counted += count;
    }
    check(counted == shots);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qreg::setFatalHandler(qreg::throwingFatalHandler);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qreg::QasmProgram program;
    try {
        program = qreg::parseQasm(text, "fuzz.qasm");
    } catch (const qreg::QasmError& error) {
        checkRefusal(error, text);
        return 0;
    }
    checkProgram(program);
    runBriefly(program);
    return 0;
}
