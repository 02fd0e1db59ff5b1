// The exceptions of qreg: one family under qreg::Error.
//
// How the library reports what goes wrong, channel by channel:
//
// - The fixed fatal texts ("Missing filename!", the wrong-qubit message
//   "nbq  =  %d   is a wrong qubit-number !!", "Inputfile not found !!",
//   "Inputfile for raw-loading not found !!", "Input file: <%s> not found!")
//   go through the fatal sink of qreg/core/fatal.hpp: by default the text is
//   printed on standard output and the process ends with exit status 1. A
//   program (and every test) may install throwingFatalHandler instead, which
//   throws FatalError carrying the text.
// - Everything the library adds beyond those texts is an exception of this
//   family, whose what() says where and what:
//     FileError          a file could not be read or written
//                        ("cannot write <psi.txt>: No space left on device");
//                        its QasmError (qreg/circuit/qasm.hpp): an OpenQASM
//                        program refused ("ghz.qasm:3:7: expected ';' ...");
//     ArgumentError      an argument value the call refuses (a basis index
//                        outside the register, a bulk copy shorter than the
//                        register, a picture size or palette that cannot be
//                        drawn, a step count outside the step-phase cache, a
//                        qubit, control set, shot count or Pauli string that
//                        a general gate, measurement, sampling or expectation
//                        value refuses, a state without probability to
//                        measure);
//     StuckRandomSource  a random source that can never give a mixing gate its
//                        perturbation pair (see qreg/noise/noisy_gates.hpp);
//     FatalError         a fixed fatal text, under the throwing handler.
//   An argument is refused before the call changes anything (register, file
//   or process-wide state). Memory exhaustion is left to std::bad_alloc.
// - Two printed texts are not errors of this family, on purpose:
//   applyStepPhases prints "Range-error for count = %5d" on standard output
//   and returns without changing anything, and saveSeeds, when the seed file
//   cannot be written, warns on standard error and lets the run go on (the
//   run is still valid; only the next run will not continue its sequence).
// - Gate guards are not errors: a qubit argument out of range makes one of
//   the exact or noisy gates return without changing anything and without
//   drawing. (The general gates of gates/general_gates.cpp throw
//   ArgumentError instead.)
#pragma once

#include <stdexcept>
#include <string>

namespace qreg {

/// Base of every exception the library throws.
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

/// An argument value that the call refuses; what() names the call, the value
/// and the range it must lie in.
class ArgumentError : public Error {
  public:
    explicit ArgumentError(const std::string& message) : Error(message) {}
};

/// A file that could not be read or written. what() names the file and the
/// reason, for example "cannot write <psi.txt>: No space left on device".
class FileError : public Error {
  public:
    explicit FileError(const std::string& message) : Error(message) {}
};

/// Thrown by throwingFatalHandler (qreg/core/fatal.hpp): what() is the fixed
/// fatal text, line end included.
class FatalError : public Error {
  public:
    explicit FatalError(const std::string& text) : Error(text) {}
};

/// Thrown by a mixing gate whose random source never yields a pair inside the
/// disc; what() names the gate, the strength and the seeds.
class StuckRandomSource : public Error {
  public:
    explicit StuckRandomSource(const std::string& message) : Error(message) {}
};

}  // namespace qreg
