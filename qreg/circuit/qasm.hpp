// OpenQASM 2.0 programs as circuits.
//
// parseQasm and readQasm turn a program into a Circuit (qreg/circuit/circuit.hpp),
// its registers and its final measurements; runQasm runs it for a number of
// shots and counts the classical bit strings. docs/circuits.md has the table
// of what is read and what is refused.
//
// How a program becomes operations:
// - Qubit k of the first qreg is qubit k of the register; the qregs follow
//   one another in declaration order (qreg a[2]; qreg b[3]; makes b[0]
//   qubit 2), and so do the cregs among the classical bits.
// - Every gate call is expanded into the U and CX statements of its
//   definition. U(theta, phi, lambda) becomes one applyMatrix with
//   qasmUMatrix(theta, phi, lambda); CX c, t becomes controlledNot(t, c),
//   the exact exchange of amplitudes. Nothing else is merged or reordered,
//   so the global phase of every gate is the one its definition gives: h is
//   U(pi/2, 0, pi) = -i H, x is -i X, cz is -CZ, and so on.
// - `include "qelib1.inc";` defines the standard gates from U and CX, as the
//   original OpenQASM 2.0 qelib1.inc does (plus the gates later
//   versions of that file added); the definitions are in
//   qreg/circuit/internal/qelib1.cpp.
// - measure, reset and `if (creg == n)` become measureQubit, reset and
//   conditional operations of the circuit, except the final measurements:
//   those after which nothing acts on their qubit, no measurement overwrites
//   their bit and no condition follows. They are kept apart, so that a
//   program whose circuit holds nothing but gates can be run once and
//   sampled.
// - barrier is checked and otherwise ignored: no operation is ever moved.
//
// A program with any error is refused as a whole with QasmError, whose
// what() is "SOURCE:LINE:COLUMN: what was expected and what was found"; no
// part of it is returned.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "qreg/circuit/circuit.hpp"
#include "qreg/core/complex.hpp"
#include "qreg/core/error.hpp"
#include "qreg/core/quantum_register.hpp"

namespace qreg {

/// A program that is not OpenQASM 2.0 this reader can run. A FileError, so
/// that a program reading files reports it as it reports an unreadable
/// file; what() = "SOURCE:LINE:COLUMN: MESSAGE" (lines and columns from 1,
/// columns in bytes).
class QasmError : public FileError {
  public:
    QasmError(const std::string& source, int line, int column, const std::string& message);

    const std::string& source() const { return source_; }
    int line() const { return line_; }
    int column() const { return column_; }
    /// The text after "SOURCE:LINE:COLUMN: ".
    const std::string& message() const { return message_; }

  private:
    std::string source_;
    int line_;
    int column_;
    std::string message_;
};

/// Most operations one program may expand into (U, CX, measure, reset); a
/// larger one is refused before it is expanded.
constexpr std::size_t maxQasmOperations = std::size_t{1} << 20;
/// Most classical bits one program may declare.
constexpr int maxQasmClassicalBits = 4096;

/// A qreg or creg: its name, its first qubit (or classical bit) and its size.
struct QasmRegister {
    std::string name;
    int first = 0;
    int size = 0;
};

/// `measure` of qubit `qubit` into classical bit `bit`.
struct QasmMeasurement {
    int qubit = 0;
    int bit = 0;
};

struct QasmProgram {
    /// Every operation but the final measurements, in program order.
    Circuit circuit{0};
    std::vector<QasmRegister> quantumRegisters;
    std::vector<QasmRegister> classicalRegisters;
    /// The final measurements in program order: after the circuit, bit
    /// `bit` takes the outcome of qubit `qubit`.
    std::vector<QasmMeasurement> finalMeasurements;

    /// The classical bits as OpenQASM tools print them: the cregs in reverse
    /// declaration order separated by one space, each with its highest bit
    /// first (creg a[2]; creg b[1]; with a = 1 and b = 1 gives "1 01").
    /// bits holds circuit.classicalBits() entries, each 0 or 1.
    std::string bitString(const std::vector<int>& bits) const;
};

/// The matrix of U(theta, phi, lambda) = Rz(phi) Ry(theta) Rz(lambda), with
/// c = cos(theta/2), s = sin(theta/2), a = (phi + lambda)/2, d = (phi - lambda)/2:
///   [ (cos a c, -sin a c)   (-cos d s, sin d s) ]
///   [ (cos d s,  sin d s)   ( cos a c, sin a c) ]
/// i.e. [e^(-ia) c, -e^(-id) s; e^(id) s, e^(ia) c], row-major as applyMatrix
/// takes it.
std::array<Complex, 4> qasmUMatrix(double theta, double phi, double lambda);

/// Reads the program in `text`; `source` names it in the errors. Throws
/// QasmError for anything that is not a program this reader runs.
QasmProgram parseQasm(const std::string& text, const std::string& source = "<string>");

/// Reads the program in the file at `path` (named in the errors). Throws
/// FileError when the file cannot be read, QasmError for its contents.
QasmProgram readQasm(const std::string& path);

/// What runQasm gives back.
struct QasmRun {
    /// The state after the circuit (before the final measurements) of the
    /// first run.
    QuantumRegister state;
    /// How many shots gave each bit string (QasmProgram::bitString), by
    /// ascending bit string; empty for 0 shots.
    std::map<std::string, int> counts;
};

/// Runs the program from basis state 0 and counts the classical bits of
/// `shots` shots, drawing from the process-wide random source. A program
/// whose circuit holds only gates runs once, and its final measurements are
/// sampled `shots` times from that state (sampleOutcomes); any other runs
/// again from basis state 0 for every shot, its final measurements made by
/// one measureAll. 0 shots run the circuit once and count nothing. Throws
/// ArgumentError for shots < 0.
QasmRun runQasm(const QasmProgram& program, int shots);

}  // namespace qreg
