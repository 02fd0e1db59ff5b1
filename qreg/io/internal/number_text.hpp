// Fast, exact number text for the text state files.
//
// formatAmplitudeField writes exactly what printf's "%25.17le" writes, and
// TextNumberReader reads exactly what successive fscanf "%lf" (or "%d") calls
// read, only without the stream machinery per number. Both are checked
// against the C library on many bit patterns and spellings in
// tests/io/number_text_test.cpp.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "qreg/core/complex.hpp"

namespace qreg::detail {

/// Width of one number and length of one amplitude line of a text state file.
constexpr std::size_t amplitudeFieldWidth = 25;
constexpr std::size_t amplitudeLineLength = 2 * amplitudeFieldWidth + 2;

/// Writes value as printf("%25.17le") does (18 significant digits, correctly
/// rounded with ties to even; inf, -inf, nan, -nan), right-aligned in exactly
/// 25 characters. No terminating zero is written.
void formatAmplitudeField(double value, char* field);

/// Writes "%25.17le %25.17le\n" of the amplitude: exactly 52 characters.
/// Returns the position behind them.
char* formatAmplitudeLine(Complex amplitude, char* out);

/// Longest number the readers take: no double needs more than a few dozen
/// characters, so this is only a bound on what a token may cost.
constexpr std::size_t maxNumberLength = 4096;

/// Reads white-space separated numbers from a stream in large blocks. Every
/// number is what one fscanf call with "%lf" (readDouble) or "%d"
/// (readInteger) would read at that point of the stream: plain decimal tokens
/// take a correctly rounded fast path, every other spelling (a leading '+',
/// hexadecimal, nan(...), infinity, out-of-range values) the C library's own
/// conversion on that token. Only the first maxNumberLength characters of a
/// token are looked at: a number that would reach beyond them counts as a
/// token that is not a number (so does an endless token, such as /dev/zero
/// gives), which keeps the buffer within maxNumberLength + one block
/// whatever the input.
class TextNumberReader {
  public:
    enum class Status { number, endOfFile, notANumber, readError };

    /// A stream that is not a file (a FIFO, a pipe, a terminal: a file
    /// descriptor that poll can wait on) is read straight from its
    /// descriptor, never through the FILE's buffer, waiting in steps of
    /// inputWaitStepMs that call the input wait handler (setInputWaitHandler
    /// in qreg/io/state_files.hpp), which may throw to end the read.
    explicit TextNumberReader(std::FILE* file);

    Status readDouble(double& value);
    /// Like "%d", except that a value outside the range of int gives INT_MIN
    /// instead of undefined behaviour.
    Status readInteger(int& value);
    /// errno of the failed read, when a status was readError.
    int readErrorCode() const { return readError_; }

    /// Reads the next numbers of a regular file on several threads, up to
    /// `count` of them, as long as each is a plain token: at most
    /// plainTokenLength characters that std::from_chars reads whole as a
    /// finite number (every number a text state file is written with).
    /// Value i goes to the 8 bytes at destination + 8 i (the bytes of a
    /// double); the reading stops before the first token of any other kind
    /// (left, with everything after it, to readDouble), at the end of the
    /// file, or after count numbers. The reader is then positioned exactly
    /// where `count` calls of readDouble would have left it, and those calls
    /// would have returned the same values: the file is cut into pieces read
    /// with pread, each piece's tokens parsed on whichever thread takes it,
    /// and a token belongs to the piece it starts in. Values of tokens after
    /// the first one that is not plain may be written too (readDouble reads
    /// those tokens again). Reads nothing and returns 0 for a stream that is
    /// not a regular file, or when a single thread would run
    /// (qreg/core/internal/parallel.hpp). Returns the number of numbers read
    /// (parallel_numbers.cpp).
    std::size_t readPlainNumbers(std::size_t count, void* destination);

  private:
    /// Skips white space; false at the end of the input or after a read error.
    bool skipSpace();
    /// Makes sure the token at pos_ lies in the buffer, complete (followed by
    /// white space or the end of the input) if it has at most
    /// maxNumberLength characters; returns its end then, and otherwise
    /// pos_ + maxNumberLength with cut set.
    std::size_t tokenWindow(bool& cut);
    /// Appends the next block of the stream; false when nothing came.
    bool fill();
    /// Reads what a stream delivers next into `to`, waiting for it; 0 at
    /// its end or after a failed read (then readError_ is set).
    std::size_t readFromStream(char* to, std::size_t count);

    std::FILE* file_;
    int streamFd_ = -1;  ///< the descriptor of a stream that is not a file, or -1
    std::vector<char> buffer_;
    std::size_t pos_ = 0;  ///< next unread character
    std::size_t end_ = 0;  ///< end of the valid characters
    bool endOfInput_ = false;
    int readError_ = 0;
};

/// Milliseconds between two calls of the input wait handler while a stream
/// delivers nothing.
constexpr int inputWaitStepMs = 100;

/// Longest token that readPlainNumbers reads; a longer one (which formatted
/// input may still accept) is left to readDouble.
constexpr std::size_t plainTokenLength = 32;

/// Bytes of a text file that one thread of readPlainNumbers parses at a time.
constexpr std::size_t plainPieceBytes = std::size_t{1} << 16;

/// The white space of formatted input (isspace in the C locale), as a table.
struct TextSpaceTable {
    bool space[256];
    constexpr TextSpaceTable() : space() {
        for (char c : {' ', '\t', '\n', '\v', '\f', '\r'})
            space[static_cast<unsigned char>(c)] = true;
    }
};
inline constexpr TextSpaceTable textSpaceTable;

inline bool isTextSpace(char c) {
    return textSpaceTable.space[static_cast<unsigned char>(c)];
}

/// A human-readable reason for a status other than number, for messages.
std::string describeFailure(const TextNumberReader& reader, TextNumberReader::Status status);

}  // namespace qreg::detail
