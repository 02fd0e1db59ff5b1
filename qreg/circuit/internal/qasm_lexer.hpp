// The tokens of an OpenQASM 2.0 program.
#pragma once

#include <string>
#include <string_view>

namespace qreg::detail {

enum class TokenKind {
    word,     ///< a name or keyword: [A-Za-z_][A-Za-z0-9_]*
    integer,  ///< [0-9]+
    real,     ///< digits with a point and/or an exponent: 1.5, .5, 2., 1e-3
    string,   ///< "..." on one line; text holds what lies between the quotes
    symbol,   ///< ; , ( ) [ ] { } + - * / ^ -> ==
    end,      ///< the end of the text
};

struct Token {
    TokenKind kind = TokenKind::end;
    std::string_view text;
    int line = 1;
    int column = 1;

    bool is(std::string_view symbolOrWord) const {
        return (kind == TokenKind::symbol || kind == TokenKind::word) && text == symbolOrWord;
    }
};

/// What an error says it found in place of `token`: 'text' (long texts cut
/// short), "the end of the file", or the string with its quotes.
std::string describeToken(const Token& token);

/// text with every byte outside printable ASCII written as \xNN, so that a
/// message never carries a control character or a NUL.
std::string printable(std::string_view text);

/// Splits a text into tokens, skipping white space and // comments. The
/// text must outlive the lexer and its tokens.
class Lexer {
  public:
    /// `source` names the text in the errors.
    Lexer(std::string_view text, std::string source);

    /// The next token; throws QasmError at a character that starts no token,
    /// an unterminated string, or a number with a bad exponent.
    Token next();

    const std::string& source() const { return source_; }

  private:
    void skipSpaceAndComments();
    Token number(Token token);
    Token string(Token token);
    [[noreturn]] void fail(int line, int column, const std::string& message) const;
    void advance(std::size_t count);

    std::string_view text_;
    std::string source_;
    std::size_t position_ = 0;
    int line_ = 1;
    int column_ = 1;
};

}  // namespace qreg::detail
