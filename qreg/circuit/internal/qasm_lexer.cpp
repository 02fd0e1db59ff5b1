// The tokens of internal/qasm_lexer.hpp.
#include "qreg/circuit/internal/qasm_lexer.hpp"

#include <cstdio>

#include "qreg/circuit/qasm.hpp"

namespace qreg::detail {

namespace {

/// Longest token text an error message quotes in full.
constexpr std::size_t quotedLength = 40;

// Plain range comparisons keep the result independent of the locale and well defined for bytes
// above 0x7f, which are negative where char is signed.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isWordStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isWordCharacter(char c) {
    return isWordStart(c) || isDigit(c);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

/// A character as an error shows it: 'x', or its code for one that does not
/// print.
std::string describeCharacter(char c) {
    // Without the cast such a byte would be sign-extended and print as ffffffe9 instead of e9.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte < 0x7f) return std::string("'") + c + "'";
    char text[16];
    std::snprintf(text, sizeof text, "byte 0x%02x", byte);
    return text;
}

}  // namespace

// A line break becomes \x0a, so quoted text stays on one line. A backslash in the text is not
// escaped itself.
std::string printable(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            out += c;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        }
    }
    return out;
}

std::string describeToken(const Token& token) {
    if (token.kind == TokenKind::end) return "the end of the file";
    // The cut counts bytes before escaping, so 40 unprintable bytes still give 160 characters.
    const bool cut = token.text.size() > quotedLength;
    const std::string text = printable(token.text.substr(0, quotedLength)) + (cut ? "..." : "");
    if (token.kind == TokenKind::string) return "the string \"" + text + "\"";
    return "'" + text + "'";
}

Lexer::Lexer(std::string_view text, std::string source) : text_(text), source_(std::move(source)) {}

// Always throws; next relies on this, since its last statement is a call of fail and not a return.
void Lexer::fail(int line, int column, const std::string& message) const {
    throw QasmError(source_, line, column, message);
}

// Moves position, line and column together, so scanning code must consume text through here.
// Columns count bytes, a tab being one. The caller guarantees that count characters remain.
void Lexer::advance(std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        if (text_[position_] == '\n') {
            ++line_;
            column_ = 1;
        } else {
            ++column_;
        }
        ++position_;
    }
}

void Lexer::skipSpaceAndComments() {
    while (position_ < text_.size()) {
        if (isSpace(text_[position_])) {
            advance(1);
        } else if (text_.compare(position_, 2, "//") == 0) {
            // Stops before the line break, which the outer loop then takes as space. A single
            // slash is left for next to return as a symbol.
            while (position_ < text_.size() && text_[position_] != '\n')
                advance(1);
        } else {
            return;
        }
    }
}

// Once the text is used up, each further call returns an end token again.
Token Lexer::next() {
    skipSpaceAndComments();
    Token token;
    // Taken after the skipping and before any advance, so the token carries the place of its first
    // character.
    token.line = line_;
    token.column = column_;
    if (position_ >= text_.size()) {
        token.kind = TokenKind::end;
        return token;
    }
    const char c = text_[position_];
    if (isWordStart(c)) {
        std::size_t length = 1;
        while (position_ + length < text_.size() && isWordCharacter(text_[position_ + length]))
            ++length;
        token.kind = TokenKind::word;
        token.text = text_.substr(position_, length);
        advance(length);
        return token;
    }
    // A point starts a number only before a digit: .5 is one token, a lone point is an error. A
    // sign is never part of the number, so -3 gives two tokens.
    if (isDigit(c) || (c == '.' && position_ + 1 < text_.size() && isDigit(text_[position_ + 1])))
        return number(token);
    if (c == '"') return string(token);
    // Pairs must be tried before single characters, or -> would be split into a minus and a > that
    // starts no token.
    for (std::string_view pair : {"->", "=="}) {
        if (text_.compare(position_, 2, pair) == 0) {
            token.kind = TokenKind::symbol;
            token.text = text_.substr(position_, 2);
            advance(2);
            return token;
        }
    }
    if (std::string_view(";,()[]{}+-*/^").find(c) != std::string_view::npos) {
        token.kind = TokenKind::symbol;
        token.text = text_.substr(position_, 1);
        advance(1);
        return token;
    }
    fail(line_, column_, describeCharacter(c) + " starts no token of OpenQASM 2.0");
}

// integer: [0-9]+; real: ([0-9]+.[0-9]* | .[0-9]+ | [0-9]+) with an optional
// exponent [eE][-+]?[0-9]+, and at least a point or an exponent.
Token Lexer::number(Token token) {
    // Only end moves during the scan; position_ stays at the first character until the final
    // advance.
    std::size_t end = position_;
    auto digits = [&] {
        while (end < text_.size() && isDigit(text_[end]))
            ++end;
    };
    digits();
    bool real = false;
    if (end < text_.size() && text_[end] == '.') {
        real = true;
        ++end;
        digits();
    }
    if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < text_.size() && (text_[exponent] == '+' || text_[exponent] == '-'))
            ++exponent;
        // A number followed directly by e must have a complete exponent; 3e is an error, not the
        // number 3 and a word.
        if (exponent >= text_.size() || !isDigit(text_[exponent])) {
            // Points at the e: for 1.5e+ starting in column 10, end is 3 characters on, giving
            // column 13.
            const int column = column_ + static_cast<int>(end - position_);
            fail(line_, column, "the exponent of a number needs digits");
        }
        real = true;
        end = exponent;
        digits();
    }
    token.kind = real ? TokenKind::real : TokenKind::integer;
    token.text = text_.substr(position_, end - position_);
    advance(end - position_);
    return token;
}

Token Lexer::string(Token token) {
    std::size_t end = position_ + 1;
    // There are no escape sequences: the next quote closes the string, even after a backslash.
    while (end < text_.size() && text_[end] != '"' && text_[end] != '\n')
        ++end;
    // The error names the opening quote, where the token began.
    if (end >= text_.size() || text_[end] != '"')
        fail(token.line, token.column, "the string is not closed on its line");
    token.kind = TokenKind::string;
    // The text leaves out both quotes, but the advance covers them: "ab" gives 2 characters of
    // text and moves 4.
    token.text = text_.substr(position_ + 1, end - position_ - 1);
    advance(end + 1 - position_);
    return token;
}

}  // namespace qreg::detail
