// The standard gate library of OpenQASM 2.0, built in.
#pragma once

namespace qreg::detail {

/// The text that `include "qelib1.inc";` reads: gate definitions from U and
/// CX (and from one another), in OpenQASM 2.0.
const char* qelib1Source();

}  // namespace qreg::detail
