#include "qreg/core/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace qreg {

namespace {

void defaultFatalHandler(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    // A text that cannot reach standard output (a full disk, a closed pipe)
    // is not lost: it goes to standard error instead.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) std::fputs(text.c_str(), stderr);
    std::exit(1);
}

FatalHandler& currentHandler() {
    static FatalHandler handler = defaultFatalHandler;
    return handler;
}

}  // namespace

void fatal(const std::string& text) {
    currentHandler()(text);
    // A handler that returns would let the caller go on with invalid state.
    defaultFatalHandler("");
    std::abort();
}

FatalHandler setFatalHandler(FatalHandler handler) {
    FatalHandler previous = std::move(currentHandler());
    currentHandler() = handler ? std::move(handler) : FatalHandler(defaultFatalHandler);
    return previous;
}

void throwingFatalHandler(const std::string& text) {
    throw FatalError(text);
}

}  // namespace qreg
