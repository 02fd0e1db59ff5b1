// The block formatter and parser of the text state files against the C
// library: every field must be byte for byte what printf("%25.17le") writes,
// and every number bit for bit what successive fscanf("%lf") calls read.
#include "qreg/io/internal/number_text.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/reference/io/plain_text_io.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

using detail::TextNumberReader;
using test::fromBits;
using test::toBits;

std::string printfField(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%25.17le", value);
    return text;
}

std::string fastField(double value) {
    char field[detail::amplitudeFieldWidth];
    detail::formatAmplitudeField(value, field);
    return std::string(field, sizeof field);
}

/// Doubles where an exact formatter most easily goes wrong.
std::vector<double> awkwardDoubles() {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {0.0,     -0.0,    inf,      -inf,    5e-324,
                                  -5e-324, DBL_MIN, -DBL_MIN, DBL_MAX, -DBL_MAX,
                                  1e-310,  0.1,     1.0 / 3,  2.0 / 3, 9007199254740993.0,
                                  1e17,    1e18,    1e22,     1e23,    123456789012345678.0,
                                  0.5,     1.0};
    // Powers of ten and their neighbours: where the exponent changes.
    for (int k = -320; k <= 308; ++k) {
        const double power = std::strtod(("1e" + std::to_string(k)).c_str(), nullptr);
        for (double v : {power, std::nextafter(power, 0.0), std::nextafter(power, inf)}) {
            values.push_back(v);
            values.push_back(-v);
        }
    }
    // Exact ties: an integer part of d digits plus j / 2^(19-d) with j odd
    // has 19 significant digits ending in 5, so the 18th digit rounds to even.
    std::mt19937_64 engine(99);
    for (int d = 1; d <= 5; ++d) {
        for (int trial = 0; trial < 400; ++trial) {
            const double integer = std::pow(10.0, d - 1) + static_cast<double>(engine() % 9000);
            const std::uint64_t j = (engine() % (std::uint64_t{1} << (19 - d))) | 1U;
            values.push_back(integer + std::ldexp(static_cast<double>(j), -(19 - d)));
        }
    }
    // Values just below a rounding up to the next power of ten.
    for (int k = -40; k <= 20; ++k) {
        values.push_back(
            std::strtod(("9.999999999999999995e" + std::to_string(k)).c_str(), nullptr));
        values.push_back(
            std::strtod(("9.99999999999999999e" + std::to_string(k)).c_str(), nullptr));
    }
    return values;
}

TEST(NumberText, FieldsAreThoseOfPrintfOnAwkwardDoubles) {
    for (double value : awkwardDoubles()) {
        ASSERT_EQ(fastField(value), printfField(value)) << std::hexfloat << value;
    }
}

TEST(NumberText, FieldsAreThoseOfPrintfOnRandomBitPatternsAndAmplitudes) {
    std::mt19937_64 engine(20261222);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::uniform_real_distribution<double> exponent(-330.0, 310.0);
    for (int i = 0; i < 300000; ++i) {
        const double bits = fromBits(engine());    // any double, NaNs too
        const double amplitude = uniform(engine);  // a typical amplitude
        const double scaled = uniform(engine) * std::pow(10.0, exponent(engine));  // any size
        for (double value : {bits, amplitude, scaled}) {
            ASSERT_EQ(fastField(value), printfField(value)) << std::hexfloat << value;
        }
    }
}

TEST(NumberText, NotANumberIsSpelledWithItsSign) {
    const double quiet = std::numeric_limits<double>::quiet_NaN();
    for (double value :
         {quiet, -quiet, fromBits(0x7ff0000000000001ULL), fromBits(0xfff8dead00000000ULL)}) {
        EXPECT_EQ(fastField(value), printfField(value));
    }
    EXPECT_EQ(fastField(-quiet), std::string(21, ' ') + "-nan");
}

TEST(NumberText, LineIsTheTwoFieldsWithSpaceAndLineFeed) {
    char line[detail::amplitudeLineLength + 1] = {};
    const Complex amplitude{-0.70710678118654757, 1e-300};
    EXPECT_EQ(detail::formatAmplitudeLine(amplitude, line), line + 52);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%25.17le %25.17le\n", amplitude.re, amplitude.im);
    EXPECT_EQ(std::string(line), expected);
}

// ---- parsing ------------------------------------------------------------------

struct ReadOutcome {
    std::vector<std::uint64_t> bits;  ///< the numbers read, as bit patterns
    bool endedCleanly = false;        ///< stopped at the end of the input
};

ReadOutcome readWithFscanf(const std::string& path, bool integers) {
    ReadOutcome outcome;
    std::FILE* file = std::fopen(path.c_str(), "r");
    for (;;) {
        double value = 0.0;
        int integer = 0;
        const int got =
            integers ? std::fscanf(file, "%d", &integer) : std::fscanf(file, "%lf", &value);
        if (got != 1) {
            outcome.endedCleanly = got == EOF && std::feof(file);
            break;
        }
        outcome.bits.push_back(integers ? static_cast<std::uint64_t>(integer) : toBits(value));
    }
    std::fclose(file);
    return outcome;
}

ReadOutcome readWithBlocks(const std::string& path, bool integers) {
    ReadOutcome outcome;
    std::FILE* file = std::fopen(path.c_str(), "r");
    TextNumberReader reader(file);
    for (;;) {
        double value = 0.0;
        int integer = 0;
        const auto status = integers ? reader.readInteger(integer) : reader.readDouble(value);
        if (status != TextNumberReader::Status::number) {
            outcome.endedCleanly = status == TextNumberReader::Status::endOfFile;
            break;
        }
        outcome.bits.push_back(integers ? static_cast<std::uint64_t>(integer) : toBits(value));
    }
    std::fclose(file);
    return outcome;
}

void expectSameAsFscanf(const std::string& path, const std::string& label, bool integers = false) {
    const ReadOutcome expected = readWithFscanf(path, integers);
    const ReadOutcome actual = readWithBlocks(path, integers);
    ASSERT_EQ(actual.bits.size(), expected.bits.size()) << label;
    for (std::size_t i = 0; i < expected.bits.size(); ++i) {
        ASSERT_EQ(actual.bits[i], expected.bits[i]) << label << ": number " << i;
    }
    // A stream that fscanf reads to its end must not be reported as broken.
    if (expected.endedCleanly) {
        EXPECT_TRUE(actual.endedCleanly) << label;
    }
}

const char* const oddTokens[] = {
    "+4",
    ".5",
    "-.5e-3",
    "5.",
    "00000001.5",
    "1E5",
    "1e+05",
    "-1e-05",
    "0x1p3",
    "0X1.8P-2",
    "-0x.8p1",
    "0x1.fffffffffffffp1023",
    "0x1p-1074",
    "nan",
    "-nan",
    "NaN",
    "nan(123)",
    "nan(abc_1)",
    "inf",
    "-Infinity",
    "INFINITY",
    "1e400",
    "-1e400",
    "1e-400",
    "4.9e-324",
    "2.4703282292062327e-324",
    "2.4703282292062328e-324",
    "2.2250738585072011e-308",
    "9007199254740993",
    "9007199254740993.00000000000000000001",
    "0.1000000000000000055511151231257827021181583404541015625",
    "123456789012345678901234567890",
    "1.5x",
    "1e5e5",
    "2147483648",
    "-2147483649",
    "007",
    "12abc",
    "-0",
    "+-1",
    "1e",
    "1e+",
    "0x",
    "0xg",
    ".",
    "-",
    "+",
    "e5",
    "nan(",
    "infinit",
    "x",
};

/// True when the integer that "%d" would take from the token's start lies
/// outside the range of int.
bool outsideInt(const std::string& token) {
    std::size_t i = (token[0] == '+' || token[0] == '-') ? 1 : 0;
    long long magnitude = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (token[i] - '0');
        if (magnitude > 2147483648LL) return true;
    }
    return magnitude > (token[0] == '-' ? 2147483648LL : 2147483647LL);
}

TEST(NumberText, IntegersOutsideTheIntRangeGiveTheSmallestInt) {
    test::TempDir dir;
    const std::string path = dir.file("integers.txt");
    test::writeFile(path,
                    "2147483647 -2147483648 2147483648 -2147483649 99999999999999999999999 7");
    std::FILE* file = std::fopen(path.c_str(), "r");
    TextNumberReader reader(file);
    for (int expected : {INT_MAX, INT_MIN, INT_MIN, INT_MIN, INT_MIN, 7}) {
        int value = 0;
        ASSERT_EQ(reader.readInteger(value), TextNumberReader::Status::number);
        EXPECT_EQ(value, expected);
    }
    std::fclose(file);
}

TEST(NumberText, ReadsEverySpellingAsFscanfDoes) {
    test::TempDir dir;
    const std::string path = dir.file("tokens.txt");
    const char* const separators[] = {" ", "\t", "\r\n", "\n\n  ", "\v\f"};
    // Each odd token on its own after some good numbers, and then followed by
    // more numbers, read both as reals and as integers.
    for (const std::string token : oddTokens) {
        for (const char* tail : {"", " 7", "\n-2.5e-1 "}) {
            const std::string contents = "1 2.5\r\n" + token + tail;
            test::writeFile(path, contents);
            expectSameAsFscanf(path, contents);
            // "%d" past the int range is undefined; those give INT_MIN below.
            if (outsideInt(token)) continue;
            const std::string integers = "-1\t+2\r\n" + token + tail;
            test::writeFile(path, integers);
            expectSameAsFscanf(path, integers + " (as integers)", true);
        }
    }
    // Every token that fscanf reads whole, in one stream with mixed
    // separators, long digit strings (up to the 4096 characters of the
    // readers' window) and tokens across the first read blocks.
    std::string contents;
    std::mt19937 engine(5);
    int whole = 0;
    for (int repeat = 0; repeat < 3; ++repeat) {
        for (const char* token : oddTokens) {
            double value = 0.0;
            int consumed = 0;
            if (std::sscanf(token, "%lf%n", &value, &consumed) != 1 ||
                consumed != static_cast<int>(std::strlen(token))) {
                continue;
            }
            contents += token;
            contents += separators[engine() % 5];
            ++whole;
        }
    }
    contents += "0." + std::string(4093, '3') + "1 ";
    contents += "1" + std::string(400, '0') + " ";
    contents += std::string(4089, '0') + "1.25e-3\n";
    test::writeFile(path, contents);
    expectSameAsFscanf(path, "mixed stream");
    EXPECT_EQ(readWithBlocks(path, false).bits.size(), static_cast<std::size_t>(whole) + 3);
}

/// What the reader makes of text, read as doubles (or integers) to its end:
/// each number as "%.17g", each failure as its status name.
std::vector<std::string> readAll(const std::string& text, bool integers) {
    std::string copy = text;
    std::FILE* file = fmemopen(copy.data(), copy.size(), "r");
    TextNumberReader reader(file);
    std::vector<std::string> outcome;
    for (;;) {
        double value = 0.0;
        int integer = 0;
        const auto status = integers ? reader.readInteger(integer) : reader.readDouble(value);
        if (status == TextNumberReader::Status::endOfFile) break;
        if (status != TextNumberReader::Status::number) {
            outcome.push_back(detail::describeFailure(reader, status));
            break;
        }
        char text[40];
        if (integers) {
            std::snprintf(text, sizeof text, "%d", integer);
        } else {
            std::snprintf(text, sizeof text, "%.17g", value);
        }
        outcome.push_back(text);
    }
    std::fclose(file);
    return outcome;
}

// A token is looked at up to its first 4096 characters: a number that ends
// inside them reads as fscanf reads it (the rest of the token left for the
// next read), one that would reach beyond them is not a number.
TEST(NumberText, TokensAreLookedAtUpToTheirFirst4096Characters) {
    ASSERT_EQ(detail::maxNumberLength, 4096u);
    const std::string token = "a token that is not a number";
    const std::string third = "0.33333333333333331";
    const struct {
        std::string text;
        bool integers;
        std::vector<std::string> outcome;
    } cases[] = {
        {"0." + std::string(4093, '3') + "1 7", false, {third, "7"}},
        {"0." + std::string(4094, '3') + "1 7", false, {token}},
        {std::string(4095, '0') + "5 7", false, {"5", "7"}},
        {std::string(4096, '0') + "5 7", false, {token}},
        {"+0x" + std::string(4092, '0') + "1 7", false, {"1", "7"}},
        {"+0x" + std::string(4093, '0') + "1 7", false, {token}},
        {"1.5" + std::string(4093, 'x'), false, {"1.5", token}},
        {"1.5" + std::string(5000, 'x'), false, {"1.5", token}},
        {"1e5" + std::string(5000, 'e'), false, {"100000", token}},
        {"1e" + std::string(5000, '5'), false, {token}},
        {std::string(100000, 'z'), false, {token}},
        {std::string(100000, '\0'), false, {token}},
        {std::string(4095, '0') + "5 7", true, {"5", "7"}},
        {"-" + std::string(4094, '0') + "5 7", true, {"-5", "7"}},
        {std::string(4096, '0') + "5 7", true, {token}},
        {"12" + std::string(5000, 'x'), true, {"12", token}},
        {std::string(100000, '9'), true, {token}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readAll(c.text, c.integers), c.outcome)
            << c.text.size() << " characters from " << c.text.substr(0, 12)
            << (c.integers ? " (as integers)" : "");
    }
}

TEST(NumberText, ReadsFormattedRandomDoublesAcrossBlockBoundaries) {
    // More than three read blocks of the text file format, plus odd layouts.
    std::mt19937_64 engine(17);
    std::string contents;
    char field[detail::amplitudeFieldWidth];
    for (int i = 0; i < 150000; ++i) {
        double value;
        do
            value = fromBits(engine());
        while (std::isnan(value));
        detail::formatAmplitudeField(value, field);
        contents.append(field, sizeof field);
        contents += (i % 7 == 0) ? "\r\n" : (i % 5 == 0 ? "\t" : " ");
    }
    test::TempDir dir;
    const std::string path = dir.file("random.txt");
    test::writeFile(path, contents);
    expectSameAsFscanf(path, "random doubles");
}

TEST(NumberText, StateFilesMatchThePlainPrintfAndFscanfVersions) {
    test::TempDir dir;
    QuantumRegister reg = test::randomRegister(13, 41);
    reg.amp[1] = Complex{-0.0, std::numeric_limits<double>::infinity()};
    reg.amp[2] = Complex{5e-324, -std::numeric_limits<double>::quiet_NaN()};
    reg.amp[3] = Complex{1e300, -1e-300};
    reg.setRowQubits(4);
    reg.writeText(dir.file("fast.txt"));
    reference::writeText(reg, dir.file("plain.txt"));
    EXPECT_EQ(test::readFile(dir.file("fast.txt")), test::readFile(dir.file("plain.txt")));

    QuantumRegister fast(3), plain(3);
    fast.readText(dir.file("plain.txt"));
    reference::readText(plain, dir.file("plain.txt"));
    EXPECT_EQ(fast.qubits, plain.qubits);
    EXPECT_EQ(fast.rowQubits, plain.rowQubits);
    EXPECT_TRUE(test::bitIdentical(fast, plain));
}

}  // namespace
}  // namespace qreg
