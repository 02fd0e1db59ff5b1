// The threaded path of TextNumberReader (number_text.hpp): the plain numbers
// of a regular file, parsed piece by piece on several threads.
//
// Why the values are those of the stream reader. The stream reader's fast
// path takes a token that std::from_chars reads whole as a finite number, and
// gives from_chars' value; every other token goes through sscanf. Here only
// such plain tokens are taken, with the same call on the same characters;
// the first token of any other kind stops the threaded path, and the stream
// reader goes on from that token. Tokens are separated by white space, and a
// token that starts in one piece is read by that piece (the next piece skips
// its tail), so cutting the file into pieces changes no token.
//
// Where each value goes: the index of a piece's first value is the number of
// tokens in the pieces before it, known only once those are read. Two ways:
//   - As written. A file that writeText wrote has every number right-aligned
//     in a field of 25 characters and one separator after it, so number i
//     ends 26 i + 25 bytes behind the header. Every piece, in whatever order
//     the threads take them, parses its tokens straight into the
//     destination at the indices that layout gives, checking that each token
//     ends where the layout says; afterwards the counts of the pieces, added
//     up in piece order, must agree with the indices used.
//   - Otherwise (a piece found another layout, or the counts disagree), in
//     one parallel section of three phases: every piece counts the tokens
//     that start in it (a scan for white space, cheaper than parsing), one
//     chunk adds the counts up in piece order, which gives each piece the
//     index of its first value, and every piece parses its tokens straight
//     into the destination at those indices.
// No thread waits for a slower one except at a phase end. Values of tokens
// after the first one that is not plain may be written too; the stream
// reader reads those tokens again (and on success overwrites every one).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "qreg/core/internal/parallel.hpp"
#include "qreg/io/internal/number_text.hpp"
#include "qreg/io/internal/reused_buffers.hpp"

namespace qreg::detail {

namespace {

/// Reads `count` bytes at `offset`; fewer only at the end of the file.
/// False on a read error.
bool readAt(int fd, char* to, std::size_t count, std::int64_t offset, std::size_t& got) {
    got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, to + got, count - got,
                                  static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

/// The byte before a piece, the piece, and room for a plain token that
/// starts in it and ends after it, with the white space behind that.
constexpr std::size_t pieceTextCapacity = 1 + plainPieceBytes + plainTokenLength + 1;

/// What the phases find out about one piece of the file.
struct PieceResult {
    std::uint64_t tokens = 0;   ///< tokens that start in the piece
    std::uint64_t first = 0;    ///< index of its first value
    std::uint64_t written = 0;  ///< values parsed into the destination
    std::int64_t lastEnd = 0;   ///< file offset behind the last of them
    bool stopped = false;       ///< at a token that is not plain, or a failed read
    std::int64_t stopAt = 0;    ///< file offset of that token
    bool misplaced = false;     ///< a token not where the layout of writeText puts it
};

/// The layout of a file as writeText writes it: number i right-aligned in
/// the 25 characters that start at `fields` + 26 i, a separator behind it.
struct WrittenLayout {
    static constexpr std::int64_t field = 25;
    static constexpr std::int64_t stride = 26;
    std::int64_t fields;  ///< the file offset of the first field
};

/// The text of the piece [start, end) as parsePiece and countTokens see it:
/// from the byte before it (none for the first piece) to `extra` bytes
/// behind it, read into `text`.
struct PieceText {
    const char* data = nullptr;  ///< the byte before the piece, or the piece
    const char* start = nullptr;
    const char* end = nullptr;    ///< the piece's end (tokens start before it)
    const char* limit = nullptr;  ///< the end of what was read
    bool fileEnds = false;        ///< the file ends at limit
    bool ok = false;
};

PieceText readPiece(int fd, std::int64_t start, std::int64_t end, bool firstPiece,
                    std::size_t extra, char* text) {
    PieceText piece;
    const std::int64_t readFrom = firstPiece ? start : start - 1;
    const std::size_t wanted = static_cast<std::size_t>(end - readFrom) + extra;
    std::size_t got = 0;
    if (!readAt(fd, text, wanted, readFrom, got)) return piece;
    piece.ok = true;
    piece.fileEnds = got < wanted;
    piece.data = text;
    piece.limit = text + got;
    piece.start = text + (start - readFrom);
    piece.end = text + (end - readFrom);
    if (piece.end > piece.limit) piece.end = piece.limit;
    return piece;
}

/// The first character of the piece that may start a token: behind the
/// tail of a token that began in the piece before.
const char* firstTokenFrom(const PieceText& piece, bool firstPiece) {
    const char* p = piece.start;
    if (!firstPiece && piece.start > piece.data && !isTextSpace(piece.data[0])) {
        while (p < piece.limit && !isTextSpace(*p))
            ++p;
    }
    return p;
}

/// Counts the tokens that start in the piece; false on a read error.
bool countTokens(int fd, std::int64_t start, std::int64_t end, bool firstPiece, char* text,
                 PieceResult& result) {
    const PieceText piece = readPiece(fd, start, end, firstPiece, 0, text);
    result.tokens = 0;
    if (!piece.ok) return false;
    // Every start of a token: a character that is not white space after one
    // that is, or at the first place a token may start.
    const char* p = firstTokenFrom(piece, firstPiece);
    std::uint64_t starts = 0;
    bool afterSpace = true;
    for (; p < piece.end; ++p) {
        const bool isSpace = isTextSpace(*p);
        starts += static_cast<std::uint64_t>(afterSpace && !isSpace);
        afterSpace = isSpace;
    }
    result.tokens = starts;
    return true;
}

/// Parses the plain tokens that start in the piece [start, end) into
/// destination (8 bytes a value), at most up to index `count`, until the
/// first token that is not plain. The first value goes to index
/// result.first, or, with a layout, to the index of the field the first
/// token lies in (stored in result.first); with a layout every token must
/// also end where its field ends, else the piece is misplaced and stops.
void parsePiece(int fd, std::int64_t start, std::int64_t end, bool firstPiece, std::size_t count,
                unsigned char* destination, char* text, const WrittenLayout* layout,
                PieceResult& result) {
    const PieceText piece = readPiece(fd, start, end, firstPiece, plainTokenLength + 1, text);
    if (!piece.ok) {
        // The stream reader reads it again and reports what it finds.
        result.stopped = true;
        result.stopAt = start;
        return;
    }
    const char* p = firstTokenFrom(piece, firstPiece);
    bool firstToken = true;
    std::uint64_t index = result.first;
    // Every token that starts in the piece, up to the last value wanted.
    for (;;) {
        while (p < piece.limit && isTextSpace(*p))
            ++p;
        if (p >= piece.end) break;
        const char* const token = p;
        const std::int64_t tokenAt = start + (token - piece.start);
        if (layout != nullptr && firstToken) {
            const std::int64_t offset = tokenAt - layout->fields;
            if (offset < 0) {
                result.misplaced = true;
                break;
            }
            index = static_cast<std::uint64_t>(offset / WrittenLayout::stride);
            result.first = index;
        }
        firstToken = false;
        if (index >= count) break;
        // from_chars stops at the first character that cannot continue the
        // number: the token is plain when that is the white space (or the
        // end of the file) behind it, at most plainTokenLength characters on.
        const char* const scanLimit = std::min(piece.limit, token + plainTokenLength + 1);
        double value = 0.0;
        const auto parsed = std::from_chars(token, scanLimit, value);
        p = parsed.ptr;
        const bool ended = p < piece.limit ? isTextSpace(*p) : piece.fileEnds;
        const bool plain = parsed.ec == std::errc() && ended &&
                           static_cast<std::size_t>(p - token) <= plainTokenLength &&
                           std::isfinite(value);
        if (!plain) {
            result.stopped = true;
            result.stopAt = tokenAt;
            break;
        }
        const std::int64_t tokenEnd = start + (p - piece.start);
        if (layout != nullptr &&
            tokenEnd != layout->fields + static_cast<std::int64_t>(index) * WrittenLayout::stride +
                            WrittenLayout::field) {
            result.misplaced = true;
            break;
        }
        std::memcpy(destination + 8 * index, &value, sizeof value);
        ++index;
        result.lastEnd = tokenEnd;
    }
    result.written = index > result.first ? index - result.first : 0;
    result.tokens = result.written;
}

/// True when the pieces were placed as the layout of writeText says: none
/// misplaced, and each piece's first index the count of the tokens before
/// it (up to the first piece that stopped or reached `count`).
bool placedAsWritten(const std::vector<PieceResult>& results, std::size_t count) {
    std::uint64_t next = 0;
    for (const PieceResult& piece : results) {
        if (piece.misplaced) return false;
        if (piece.written == 0 && !piece.stopped) continue;  // no token, or beyond count
        if (piece.first != next) return false;
        next += piece.written;
        if (piece.stopped || next >= count) return true;
    }
    return true;
}

}  // namespace

std::size_t TextNumberReader::readPlainNumbers(std::size_t count, void* destination) {
    const std::uint64_t amplitudes = count / 2;
    if (count == 0 || threadsFor(amplitudes) <= 1) return 0;
    const int fd = ::fileno(file_);
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    const long tell = std::ftell(file_);
    if (tell < 0) return 0;
    // The file offset of the next unread character.
    const std::int64_t begin =
        static_cast<std::int64_t>(tell) - static_cast<std::int64_t>(end_ - pos_);
    const std::int64_t size = static_cast<std::int64_t>(status.st_size);
    if (begin < 0 || begin >= size) return 0;
    const std::int64_t pieceBytes = static_cast<std::int64_t>(plainPieceBytes);
    const std::uint64_t pieces =
        static_cast<std::uint64_t>((size - begin + pieceBytes - 1) / pieceBytes);
    if (pieces < 2) return 0;

    std::vector<PieceResult> results(pieces);
    const int workers = threadsFor(amplitudes);
    const ReusedBuffers texts(static_cast<std::size_t>(workers), pieceTextCapacity);
    unsigned char* const to = static_cast<unsigned char*>(destination);
    const auto startOf = [&](std::uint64_t k) {
        return begin + static_cast<std::int64_t>(k) * pieceBytes;
    };
    const auto endOf = [&](std::uint64_t k) { return std::min(startOf(k) + pieceBytes, size); };
    // As written: the first field starts behind the separator that ends the
    // header.
    const WrittenLayout layout{begin + 1};
    runChunks(ChunkPlan(pieces, 1, amplitudes),
              [&](int worker, int, std::uint64_t first, std::uint64_t last) {
                  for (std::uint64_t k = first; k < last; ++k) {
                      parsePiece(fd, startOf(k), endOf(k), k == 0, count, to,
                                 texts[static_cast<std::size_t>(worker)], &layout,
                                 results[static_cast<std::size_t>(k)]);
                  }
              });
    if (!placedAsWritten(results, count)) {
        results.assign(pieces, PieceResult{});
        runPhases({pieces, 1, pieces}, workers, [&](int worker, int phase, std::uint64_t k) {
            char* const text = texts[static_cast<std::size_t>(worker)];
            PieceResult& piece = results[static_cast<std::size_t>(k)];
            if (phase == 0) {
                if (!countTokens(fd, startOf(k), endOf(k), k == 0, text, piece)) {
                    piece.stopped = true;
                    piece.stopAt = startOf(k);
                }
            } else if (phase == 1) {
                // Each piece's first value, in piece order.
                std::uint64_t next = 0;
                for (PieceResult& r : results) {
                    r.first = next;
                    next += r.tokens;
                }
            } else if (!piece.stopped && piece.first < count) {
                parsePiece(fd, startOf(k), endOf(k), k == 0, count, to, text, nullptr, piece);
            }
        });
    }
    // The values taken: up to the first piece that stopped, or to count.
    std::size_t done = 0;
    std::int64_t resume = begin;  // where the stream reader goes on
    for (const PieceResult& piece : results) {
        if (piece.written == 0 && !piece.stopped) continue;
        if (piece.first >= count) break;
        done = static_cast<std::size_t>(piece.first + piece.written);
        if (piece.written > 0) resume = piece.lastEnd;
        if (piece.stopped) {
            resume = piece.stopAt;
            break;
        }
    }
    // The stream goes on behind the last number taken.
    pos_ = 0;
    end_ = 0;
    endOfInput_ = false;
    if (std::fseek(file_, static_cast<long>(resume), SEEK_SET) != 0) {
        readError_ = errno != 0 ? errno : EIO;
        endOfInput_ = true;
    }
    return done;
}

}  // namespace qreg::detail
