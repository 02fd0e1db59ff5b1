#include "qreg/io/internal/number_text.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "qreg/io/state_files.hpp"

namespace qreg {

namespace {

std::atomic<InputWaitHandler> inputWaitHandler{nullptr};

}  // namespace

InputWaitHandler setInputWaitHandler(InputWaitHandler handler) {
    return inputWaitHandler.exchange(handler);
}

}  // namespace qreg

namespace qreg::detail {

namespace {

// ---- formatting -------------------------------------------------------------
//
// A finite double is m * 2^q with an integer m < 2^53. Its 18 significant
// digits are N = round(m * 2^q * 10^s) with s = 17 - k, k = floor(log10 v),
// so that N lies in [10^17, 10^18]. For 0 <= s <= 54 (values from about 1e-37
// up to 1e18, where every amplitude of a normalised state lies) the product
// m * 5^s fits in 192 bits, and N follows from it by an exact shift with
// round-half-even on the bits shifted out: no approximation is involved.
// Everything else (subnormals, huge and tiny values) takes std::to_chars,
// which is exact as well but several times slower.

__extension__ typedef unsigned __int128 Uint128;

constexpr std::uint64_t tenTo17 = 100000000000000000ULL;
constexpr std::uint64_t tenTo18 = 1000000000000000000ULL;
constexpr int largestFastScale = 54;

struct PowersOfFive {
    std::uint64_t value[28];
    constexpr PowersOfFive() : value() {
        value[0] = 1;
        for (int i = 1; i < 28; ++i)
            value[i] = value[i - 1] * 5;
    }
};
constexpr PowersOfFive powersOfFive;

/// A 192-bit unsigned number, limb 0 the least significant.
struct Uint192 {
    std::uint64_t limb[3];

    bool bit(int position) const { return (limb[position / 64] >> (position % 64)) & 1U; }
    /// True when every bit below position is zero.
    bool zeroBelow(int position) const {
        for (int i = 0; i < position / 64; ++i) {
            if (limb[i] != 0) return false;
        }
        const int rest = position % 64;
        return rest == 0 || (limb[position / 64] & ((std::uint64_t{1} << rest) - 1)) == 0;
    }
    /// True when some bit at or above position is set.
    bool anyFrom(int position) const {
        for (int i = position / 64 + 1; i < 3; ++i) {
            if (limb[i] != 0) return true;
        }
        if (position >= 192) return false;
        return (limb[position / 64] >> (position % 64)) != 0;
    }
    /// The 64 bits starting at position (0 <= position < 192).
    std::uint64_t bitsFrom(int position) const {
        const int index = position / 64, offset = position % 64;
        std::uint64_t bits = limb[index] >> offset;
        if (offset != 0 && index + 1 < 3) bits |= limb[index + 1] << (64 - offset);
        return bits;
    }
};

/// m * 5^s for m < 2^53 and 0 <= s <= 54 (below 2^179).
Uint192 timesPowerOfFive(std::uint64_t m, int s) {
    const int first = s < 27 ? s : 27;
    const int second = s - first;
    const Uint128 partial = static_cast<Uint128>(m) * powersOfFive.value[first];
    const std::uint64_t low = static_cast<std::uint64_t>(partial);
    const std::uint64_t high = static_cast<std::uint64_t>(partial >> 64);
    if (second == 0) return Uint192{{low, high, 0}};
    const std::uint64_t factor = powersOfFive.value[second];
    const Uint128 product0 = static_cast<Uint128>(low) * factor;
    const Uint128 product1 = static_cast<Uint128>(high) * factor + (product0 >> 64);
    return Uint192{{static_cast<std::uint64_t>(product0), static_cast<std::uint64_t>(product1),
                    static_cast<std::uint64_t>(product1 >> 64)}};
}

/// floor(m * 2^q * 10^s) and whether rounding to nearest (ties to even) goes
/// up. False when the scaled value does not fit in 64 bits.
bool scaledDigits(std::uint64_t m, int q, int s, std::uint64_t& floorValue, bool& roundUp) {
    const Uint192 product = timesPowerOfFive(m, s);
    const int shift = q + s;  // product * 2^shift
    if (shift >= 0) {
        // Exact: nothing is shifted out. The product is below 2^64 here.
        if (product.limb[1] != 0 || product.limb[2] != 0 || shift >= 64) return false;
        if (product.limb[0] > (~std::uint64_t{0} >> shift)) return false;
        floorValue = product.limb[0] << shift;
        roundUp = false;
        return true;
    }
    const int dropped = -shift;
    if (dropped >= 192 || product.anyFrom(dropped + 64)) return false;
    floorValue = product.bitsFrom(dropped);
    const bool half = product.bit(dropped - 1);
    const bool aboveHalf = half && !product.zeroBelow(dropped - 1);
    roundUp = aboveHalf || (half && (floorValue & 1U) != 0);
    return true;
}

const char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

/// Writes the 4 decimal digits of value < 10^4.
void writeFourDigits(std::uint32_t value, char* out) {
    std::memcpy(out, digitPairs + 2 * (value / 100), 2);
    std::memcpy(out + 2, digitPairs + 2 * (value % 100), 2);
}

/// Writes the 8 decimal digits of value < 10^8; the two halves are
/// independent, which keeps the divisions from waiting on each other.
void writeEightDigits(std::uint32_t value, char* out) {
    writeFourDigits(value / 10000, out);
    writeFourDigits(value % 10000, out + 4);
}

/// Writes "d.ddddddddddddddddde+XX" for N in [10^17, 10^18) and |k| < 100.
char* writeScientific(std::uint64_t n, int k, char* out) {
    const std::uint64_t lead = n / tenTo17;
    const std::uint64_t rest = n % tenTo17;  // 17 digits: 8, then 1, then 8
    const std::uint64_t low9 = rest % 1000000000U;
    *out++ = static_cast<char>('0' + lead);
    *out++ = '.';
    writeEightDigits(static_cast<std::uint32_t>(rest / 1000000000U), out);
    out[8] = static_cast<char>('0' + low9 / 100000000U);
    writeEightDigits(static_cast<std::uint32_t>(low9 % 100000000U), out + 9);
    out += 17;
    *out++ = 'e';
    *out++ = k < 0 ? '-' : '+';
    const int magnitude = k < 0 ? -k : k;  // below 100 on the fast path
    std::memcpy(out, digitPairs + 2 * magnitude, 2);
    return out + 2;
}

/// Powers of ten 10^-38 .. 10^19 as the nearest doubles: they settle
/// floor(log10 v) in one comparison for the values of the fast path (a
/// nearest double on the wrong side of the power is caught by the range test
/// of the digits and corrected there).
struct PowersOfTen {
    static constexpr int lowest = -38, highest = 19;
    double value[highest - lowest + 1];
    PowersOfTen() {
        for (int k = lowest; k <= highest; ++k) {
            value[k - lowest] = std::strtod(("1e" + std::to_string(k)).c_str(), nullptr);
        }
    }
    bool contains(int k) const { return k >= lowest && k <= highest; }
    double operator[](int k) const { return value[k - lowest]; }
};

const PowersOfTen powersOfTen;

/// floor(e * log10 2) for |e| <= 1100, within one of it in any case (the
/// caller corrects the estimate), without floating point or a library call.
int log10OfPowerOfTwo(int e) {
    const std::int64_t scaled = std::int64_t{e} * 1292913986;  // log10 2 * 2^32
    return static_cast<int>(
        scaled >= 0 ? scaled / (std::int64_t{1} << 32)
                    : -((-scaled + (std::int64_t{1} << 32) - 1) / (std::int64_t{1} << 32)));
}

/// The exact fast path, writing the whole 25-character field: its numbers
/// are 23 characters, or 24 with a minus sign. False for values it does not
/// cover, with nothing written.
bool formatNormal(double value, char* field) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const bool negative = (bits >> 63) != 0;
    if (biased == 0 && fraction == 0) {
        std::memcpy(field, "  0.00000000000000000e+00", amplitudeFieldWidth);
        if (negative) field[1] = '-';
        return true;
    }
    if (biased == 0 || biased == 0x7ff) return false;  // subnormal, inf, nan

    const std::uint64_t m = fraction | (std::uint64_t{1} << 52);
    const int q = biased - 1075;
    // floor(log10 v): v lies in [2^E, 2^(E+1)), so it is floor(E log10 2) or
    // one more, which the nearest double of the next power of ten decides.
    int k = log10OfPowerOfTwo(biased - 1023);
    if (powersOfTen.contains(k + 1)) k += std::fabs(value) >= powersOfTen[k + 1] ? 1 : 0;
    std::uint64_t floorValue = 0;
    bool roundUp = false;
    for (int attempt = 0;; ++attempt) {
        const int s = 17 - k;
        if (attempt > 2 || s < 0 || s > largestFastScale) return false;
        if (!scaledDigits(m, q, s, floorValue, roundUp)) return false;
        if (floorValue >= tenTo18) {
            ++k;
        } else if (floorValue < tenTo17) {
            --k;
        } else {
            break;
        }
    }
    std::uint64_t n = floorValue + (roundUp ? 1 : 0);
    if (n == tenTo18) {  // 9.99...95 rounds up to the next power of ten
        n = tenTo17;
        ++k;
    }
    field[0] = ' ';
    field[1] = negative ? '-' : ' ';
    writeScientific(n, k, field + 2);
    return true;
}

/// printf's spelling of the values the fast path leaves out.
std::size_t formatOther(double value, char* text) {
    if (std::isnan(value)) {
        const char* spelling = std::signbit(value) ? "-nan" : "nan";
        std::memcpy(text, spelling, std::strlen(spelling));
        return std::strlen(spelling);
    }
    if (std::isinf(value)) {
        const char* spelling = value < 0 ? "-inf" : "inf";
        std::memcpy(text, spelling, std::strlen(spelling));
        return std::strlen(spelling);
    }
    const auto result =
        std::to_chars(text, text + amplitudeFieldWidth, value, std::chars_format::scientific, 17);
    return static_cast<std::size_t>(result.ptr - text);
}

// ---- reading ----------------------------------------------------------------

constexpr std::size_t blockSize = std::size_t{1} << 20;
// The first block is small and each further one twice the last, up to
// blockSize: a short file costs a short buffer, not a zeroed 1 MiB.
constexpr std::size_t firstBlockSize = 1024;

/// isspace in the C locale, which is what formatted input skips.
struct SpaceTable {
    bool space[256];
    constexpr SpaceTable() : space() {
        for (char c : {' ', '\t', '\n', '\v', '\f', '\r'})
            space[static_cast<unsigned char>(c)] = true;
    }
};
constexpr SpaceTable spaceTable;

bool isSpace(char c) {
    return spaceTable.space[static_cast<unsigned char>(c)];
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

void formatAmplitudeField(double value, char* field) {
    if (formatNormal(value, field)) return;
    char text[amplitudeFieldWidth + 8];
    const std::size_t length = formatOther(value, text);
    const std::size_t padding = amplitudeFieldWidth - length;
    std::memset(field, ' ', padding);
    std::memcpy(field + padding, text, length);
}

char* formatAmplitudeLine(Complex amplitude, char* out) {
    formatAmplitudeField(amplitude.re, out);
    out[amplitudeFieldWidth] = ' ';
    formatAmplitudeField(amplitude.im, out + amplitudeFieldWidth + 1);
    out[amplitudeLineLength - 1] = '\n';
    return out + amplitudeLineLength;
}

TextNumberReader::TextNumberReader(std::FILE* file) : file_(file) {
    struct stat status;
    const int fd = file != nullptr ? ::fileno(file) : -1;
    if (fd >= 0 && ::fstat(fd, &status) == 0 &&
        (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode))) {
        streamFd_ = fd;
    }
}

std::size_t TextNumberReader::readFromStream(char* to, std::size_t count) {
    for (;;) {
        pollfd ready{streamFd_, POLLIN, 0};
        const int events = ::poll(&ready, 1, inputWaitStepMs);
        if (events < 0 && errno != EINTR) {
            readError_ = errno;
            return 0;
        }
        if (events <= 0) {
            // Nothing yet (or a signal came): the handler may end the wait.
            if (const InputWaitHandler handler = inputWaitHandler.load()) handler();
            continue;
        }
        const ssize_t got = ::read(streamFd_, to, count);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            readError_ = errno;
            return 0;
        }
    }
}

bool TextNumberReader::fill() {
    if (endOfInput_) return false;
    // Keep the unread tail (part of a token) at the front of the buffer.
    if (pos_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    const std::size_t wanted = std::min(blockSize, std::max(firstBlockSize, 2 * buffer_.size()));
    if (buffer_.size() - end_ < wanted) buffer_.resize(end_ + wanted);
    if (streamFd_ >= 0) {
        const std::size_t got = readFromStream(buffer_.data() + end_, buffer_.size() - end_);
        end_ += got;
        endOfInput_ = got == 0;
        return got != 0;
    }
    errno = 0;
    const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
    end_ += got;
    if (got == 0) {
        endOfInput_ = true;
        if (std::ferror(file_)) readError_ = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

bool TextNumberReader::skipSpace() {
    for (;;) {
        while (pos_ < end_ && isSpace(buffer_[pos_]))
            ++pos_;
        if (pos_ < end_) return true;
        if (!fill()) return false;
    }
}

std::size_t TextNumberReader::tokenWindow(bool& cut) {
    std::size_t scanned = pos_;
    for (;;) {
        const std::size_t limit = pos_ + maxNumberLength + 1;  // one past the longest number
        const std::size_t stop = std::min(end_, limit);
        while (scanned < stop && !isSpace(buffer_[scanned]))
            ++scanned;
        cut = scanned == limit;
        if (cut) return pos_ + maxNumberLength;
        if (scanned < end_ || endOfInput_) return scanned;
        const std::size_t offset = scanned - pos_;
        fill();  // moves the token to the front
        scanned = pos_ + offset;
    }
}

TextNumberReader::Status TextNumberReader::readDouble(double& value) {
    if (!skipSpace()) return readError_ != 0 ? Status::readError : Status::endOfFile;
    double parsed = 0.0;
    {
        // The common case in one pass: a plain decimal number that ends at
        // white space (or at the end of the input) inside the buffer.
        const char* first = buffer_.data() + pos_;
        const char* end = buffer_.data() + end_;
        const char* last = buffer_.data() + std::min(end_, pos_ + maxNumberLength + 1);
        const auto fast = std::from_chars(first, last, parsed);
        const bool ended = fast.ptr < end ? isSpace(*fast.ptr) : endOfInput_;
        if (fast.ec == std::errc() && ended && std::isfinite(parsed) &&
            static_cast<std::size_t>(fast.ptr - first) <= maxNumberLength) {
            value = parsed;
            pos_ = static_cast<std::size_t>(fast.ptr - buffer_.data());
            return Status::number;
        }
    }
    // A conversion never reaches past white space, so the whole token decides.
    bool cut = false;
    const std::size_t end = tokenWindow(cut);
    const char* first = buffer_.data() + pos_;
    const char* last = buffer_.data() + end;
    if (!cut) {
        const auto fast = std::from_chars(first, last, parsed);
        if (fast.ec == std::errc() && fast.ptr == last && std::isfinite(parsed)) {
            value = parsed;
            pos_ = end;
            return Status::number;
        }
    }
    // Any other spelling exactly as fscanf reads it; the rest of the token
    // (say "x" of "1.5x") is left for the next read, as in the stream. Of a
    // cut token, a number that ends inside the window is the one the whole
    // token gives (the character that ended it lies in the window as well).
    const std::string token(first, last);
    int consumed = 0;
    if (std::sscanf(token.c_str(), "%lf%n", &parsed, &consumed) != 1) return Status::notANumber;
    if (cut && static_cast<std::size_t>(consumed) >= maxNumberLength) return Status::notANumber;
    value = parsed;
    pos_ += static_cast<std::size_t>(consumed);
    return Status::number;
}

TextNumberReader::Status TextNumberReader::readInteger(int& value) {
    if (!skipSpace()) return readError_ != 0 ? Status::readError : Status::endOfFile;
    bool cut = false;
    const std::size_t end = tokenWindow(cut);
    std::size_t i = pos_;
    const bool negative = buffer_[i] == '-';
    if (buffer_[i] == '+' || buffer_[i] == '-') ++i;
    const std::size_t digitsBegin = i;
    // Saturates past the int range instead of overflowing.
    const long long limit = negative ? 2147483648LL : 2147483647LL;
    long long magnitude = 0;
    bool fits = true;
    for (; i < end && isDigit(buffer_[i]); ++i) {
        if (fits) magnitude = magnitude * 10 + (buffer_[i] - '0');
        if (magnitude > limit) fits = false;
    }
    if (i == digitsBegin) return Status::notANumber;
    if (cut && i == end) return Status::notANumber;  // the digits go on past the window
    pos_ = i;
    value = !fits ? INT_MIN : static_cast<int>(negative ? -magnitude : magnitude);
    return Status::number;
}

std::string describeFailure(const TextNumberReader& reader, TextNumberReader::Status status) {
    switch (status) {
        case TextNumberReader::Status::endOfFile:
            return "the end of the file";
        case TextNumberReader::Status::notANumber:
            return "a token that is not a number";
        case TextNumberReader::Status::readError:
            return std::string("a read error (") + std::strerror(reader.readErrorCode()) + ")";
        case TextNumberReader::Status::number:
            break;
    }
    return "a number";
}

}  // namespace qreg::detail
