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
// its tail), so cutting the file into pieces changes no token. The values go
// to the caller in file order, piece after piece (produceInOrder).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <system_error>
#include <vector>

#include "qreg/core/internal/parallel.hpp"
#include "qreg/io/internal/number_text.hpp"

namespace qreg::detail {

namespace {

/// One piece of the file, as a thread parsed it.
struct Piece {
    Piece()
        : text(new char[textCapacity]),
          values(new double[valueCapacity]),
          ends(new std::uint32_t[valueCapacity]) {}

    /// The byte before the piece, the piece, and room for a plain token that
    /// starts in it and ends after it, with the white space behind that.
    static constexpr std::size_t textCapacity = 1 + plainPieceBytes + plainTokenLength + 1;
    /// A token and its white space take at least two bytes.
    static constexpr std::size_t valueCapacity = plainPieceBytes / 2 + 1;

    std::unique_ptr<char[]> text;
    std::unique_ptr<double[]> values;
    std::unique_ptr<std::uint32_t[]> ends;  ///< each token's end, from the piece's start
    std::size_t count = 0;
    bool stopped = false;     ///< at a token that is not plain, or a failed read
    std::int64_t stopAt = 0;  ///< file offset of that token
};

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

/// Parses the plain tokens that start in [start, end) of the file into piece,
/// in order, until the first token that is not plain.
void parsePiece(int fd, std::int64_t start, std::int64_t end, bool firstPiece, Piece& piece) {
    piece.count = 0;
    piece.stopped = false;
    // The byte before the piece tells whether a token runs into it.
    const std::int64_t readFrom = firstPiece ? start : start - 1;
    const std::size_t wanted = static_cast<std::size_t>(end - readFrom) + plainTokenLength + 1;
    std::size_t got = 0;
    if (!readAt(fd, piece.text.get(), wanted, readFrom, got)) {
        // The stream reader reads it again and reports what it finds.
        piece.stopped = true;
        piece.stopAt = start;
        return;
    }
    const bool fileEnds = got < wanted;
    const char* const data = piece.text.get();
    const char* const limit = data + got;
    const char* const pieceStart = data + (start - readFrom);
    const char* const pieceEnd = data + (end - readFrom);
    const char* p = pieceStart;
    if (!firstPiece && got > 0 && !isTextSpace(data[0])) {
        // The tail of a token that started in the piece before.
        while (p < limit && !isTextSpace(*p))
            ++p;
    }
    // Every token that starts in the piece.
    for (;;) {
        while (p < limit && isTextSpace(*p))
            ++p;
        if (p >= pieceEnd || p >= limit) return;
        const char* const token = p;
        // from_chars stops at the first character that cannot continue the
        // number: the token is plain when that is the white space (or the
        // end of the file) behind it, at most plainTokenLength characters on.
        const char* const scanLimit = std::min(limit, token + plainTokenLength + 1);
        double value = 0.0;
        const auto parsed = std::from_chars(token, scanLimit, value);
        p = parsed.ptr;
        const bool ended = p < limit ? isTextSpace(*p) : fileEnds;
        const bool plain = parsed.ec == std::errc() && ended &&
                           static_cast<std::size_t>(p - token) <= plainTokenLength &&
                           std::isfinite(value);
        if (!plain) {
            piece.stopped = true;
            piece.stopAt = start + (token - pieceStart);
            return;
        }
        piece.values[piece.count] = value;
        piece.ends[piece.count] = static_cast<std::uint32_t>(p - pieceStart);
        ++piece.count;
    }
}

}  // namespace

std::size_t TextNumberReader::readPlainNumbers(
    std::size_t count, const std::function<void(const double*, std::size_t)>& store) {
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
    const int slots = slotsFor(pieces, amplitudes);
    if (slots <= 1) return 0;

    std::vector<Piece> slotPieces(static_cast<std::size_t>(slots));
    std::size_t done = 0;
    std::int64_t resume = begin;  // where the stream reader goes on
    produceInOrder(
        pieces, slots,
        [&](std::uint64_t k, int slot) {
            const std::int64_t start = begin + static_cast<std::int64_t>(k) * pieceBytes;
            parsePiece(fd, start, std::min(start + pieceBytes, size), k == 0,
                       slotPieces[static_cast<std::size_t>(slot)]);
        },
        [&](std::uint64_t k, int slot) {
            const Piece& piece = slotPieces[static_cast<std::size_t>(slot)];
            const std::int64_t start = begin + static_cast<std::int64_t>(k) * pieceBytes;
            const std::size_t taken = std::min(piece.count, count - done);
            if (taken > 0) {
                store(piece.values.get(), taken);
                done += taken;
                resume = start + piece.ends[taken - 1];
            }
            if (done == count) return false;
            if (piece.stopped) {
                resume = piece.stopAt;
                return false;
            }
            return true;
        });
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
