// The OpenQASM 2.0 parser behind parseQasm (qreg/circuit/qasm.hpp).
//
// One pass over the tokens: declarations and gate definitions go into
// tables, every statement outside a definition is checked and expanded at
// once into flat operations (U as its matrix, CX, measure, reset, each with
// the condition of its `if`). At the end the final measurements are split
// off and the rest is recorded into the Circuit in program order.
#pragma once

#include <string>
#include <string_view>

#include "qreg/circuit/qasm.hpp"

namespace qreg::detail {

/// The program in `text`, `source` naming it in the errors; throws QasmError.
QasmProgram parseQasmProgram(std::string_view text, const std::string& source);

}  // namespace qreg::detail
