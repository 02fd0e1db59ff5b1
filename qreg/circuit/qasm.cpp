// OpenQASM 2.0 programs (qasm.hpp): the error type, the matrix of U, reading
// a program from text or a file, and running it for a number of shots. The
// parser itself is internal/qasm_parser.cpp.
#include "qreg/circuit/qasm.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "qreg/circuit/internal/qasm_parser.hpp"
#include "qreg/readout/outcome_counts.hpp"

namespace qreg {

QasmError::QasmError(const std::string& source, int line, int column, const std::string& message)
    : FileError(source + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                message),
      source_(source),
      line_(line),
      column_(column),
      message_(message) {}

std::array<Complex, 4> qasmUMatrix(double theta, double phi, double lambda) {
    const double c = std::cos(0.5 * theta);
    const double s = std::sin(0.5 * theta);
    const double a = 0.5 * (phi + lambda);
    const double d = 0.5 * (phi - lambda);
    const double cosA = std::cos(a);
    const double sinA = std::sin(a);
    const double cosD = std::cos(d);
    const double sinD = std::sin(d);
    return {Complex{cosA * c, -(sinA * c)}, Complex{-(cosD * s), sinD * s},
            Complex{cosD * s, sinD * s}, Complex{cosA * c, sinA * c}};
}

QasmProgram parseQasm(const std::string& text, const std::string& source) {
    return detail::parseQasmProgram(text, source);
}

QasmProgram readQasm(const std::string& path) {
    const auto fail = [&path](int error) {
        throw FileError("cannot read <" + path + ">: " + std::strerror(error));
    };
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         std::fclose);
    if (!file) fail(errno);
    std::string text;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        text.append(buffer, got);
    if (std::ferror(file.get())) fail(errno != 0 ? errno : EIO);
    return parseQasm(text, path);
}

std::string QasmProgram::bitString(const std::vector<int>& bits) const {
    std::string text;
    for (auto reg = classicalRegisters.rbegin(); reg != classicalRegisters.rend(); ++reg) {
        if (!text.empty()) text += ' ';
        for (int k = reg->size - 1; k >= 0; --k)
            text += bits[static_cast<std::size_t>(reg->first + k)] != 0 ? '1' : '0';
    }
    return text;
}

namespace {

/// The classical bits after the final measurements, given the basis state
/// `outcome` they read.
std::vector<int> measuredBits(const QasmProgram& program, std::vector<int> bits, int outcome) {
    for (const QasmMeasurement& m : program.finalMeasurements)
        bits[static_cast<std::size_t>(m.bit)] = (outcome >> m.qubit) & 1;
    return bits;
}

/// One draw of measureAll for the final measurements; none when there are none.
int finalOutcome(const QasmProgram& program, QuantumRegister& reg) {
    return program.finalMeasurements.empty() ? 0 : reg.measureAll();
}

/// Gates only: the final measurements sampled from the one state.
void sampleShots(const QasmProgram& program, const QasmRun& run, const std::vector<int>& bits,
                 int shots, std::map<std::string, int>& counts) {
    if (program.finalMeasurements.empty()) {
        counts[program.bitString(bits)] += shots;
        return;
    }
    for (const auto& [outcome, count] : countOutcomes(run.state.sampleOutcomes(shots)))
        counts[program.bitString(measuredBits(program, bits, outcome))] += count;
}

/// Measurements, resets or conditions inside: every shot runs the circuit
/// again, the first one from the state already computed.
void rerunShots(const QasmProgram& program, const QasmRun& run, const std::vector<int>& bits,
                int shots, std::map<std::string, int>& counts) {
    QuantumRegister first(run.state);
    const int outcome = finalOutcome(program, first);
    ++counts[program.bitString(measuredBits(program, bits, outcome))];
    for (int shot = 1; shot < shots; ++shot) {
        QuantumRegister reg(program.circuit.qubits());
        const std::vector<int> shotBits = reg.run(program.circuit);
        const int shotOutcome = finalOutcome(program, reg);
        ++counts[program.bitString(measuredBits(program, shotBits, shotOutcome))];
    }
}

}  // namespace

QasmRun runQasm(const QasmProgram& program, int shots) {
    if (shots < 0) throw ArgumentError("runQasm: shots = " + std::to_string(shots) + " is below 0");
    QasmRun run{QuantumRegister(program.circuit.qubits()), {}};
    const std::vector<int> bits = run.state.run(program.circuit);
    if (shots == 0) return run;
    if (program.circuit.isGatesOnly()) {
        sampleShots(program, run, bits, shots, run.counts);
    } else {
        rerunShots(program, run, bits, shots, run.counts);
    }
    return run;
}

}  // namespace qreg
