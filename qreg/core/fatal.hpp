// One sink for the fixed fatal messages of the system.
//
// The default handler prints the text on standard output, flushes it and ends
// the process with exit status 1, which is what the converter and stored
// scripts rely on; when standard output cannot be written, the text goes to
// standard error instead. Tests install a handler that throws, so the exact text can
// be checked in-process without death tests.
#pragma once

#include <functional>
#include <string>

#include "qreg/core/error.hpp"

namespace qreg {

/// Receives the complete fatal text (already including its line end). A
/// handler must not return normally: it either ends the process or throws.
using FatalHandler = std::function<void(const std::string& text)>;

/// Reports a fatal condition. Never returns: when an installed handler
/// returns, the process ends with status 1 all the same.
[[noreturn]] void fatal(const std::string& text);

/// Installs a handler and returns the previous one. An empty handler restores
/// the default (print, flush, exit 1; standard error when standard output
/// fails).
FatalHandler setFatalHandler(FatalHandler handler);

/// Handler that throws FatalError (qreg/core/error.hpp) with the text instead
/// of ending the process.
void throwingFatalHandler(const std::string& text);

}  // namespace qreg
