// Text and raw state files: exact bytes, round trips, header parsing, raw
// sizes and the byte-order repair.
#include "qreg/io/state_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qreg/io/internal/raw_records.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

using test::fatalText;
using test::fromBits;

// GoogleTest builds a new fixture object for each test, so `dir_` and the paths made from it
// belong to one test. The helpers use fixed names: a second `textFile` or `sparseFile` call in the
// same test writes to the same path, so each file has to be read before the next one is made.
class StateFilesTest : public test::FatalSinkTest {
  protected:
    std::string file(const std::string& name) const { return dir_.file(name); }

    /// A text file with the given header and `count` amplitudes (i, -i).
    std::string textFile(const std::string& header, int count) {
        std::string contents = header + "\n";
        // With count 3 the lines are "0 0", "1 -1" and "2 -2". The distinct values show whether an
        // amplitude landed at its own index with its parts in the right order; count 0 leaves the
        // header alone.
        for (int i = 0; i < count; ++i)
            contents += std::to_string(i) + " " + std::to_string(-i) + "\n";
        const std::string path = file("state.txt");
        test::writeFile(path, contents);
        return path;
    }

    /// A sparse file of `bytes` bytes (nothing is written to disk).
    std::string sparseFile(long long bytes) {
        const std::string path = file("sparse.raw");
        // `truncate` does not create a file, so an empty one has to exist before it can be
        // stretched to the wanted size.
        test::writeFile(path, "");
        EXPECT_EQ(truncate(path.c_str(), bytes), 0);
        return path;
    }

  private:
    test::TempDir dir_;
};

// Runs the action and returns the text of the FileError it throws; exceptions of other types pass
// through. If nothing is thrown, the test is marked as failed and an empty string comes back,
// which then fails the caller's text comparison too.
std::string cannotRead(const std::function<void()>& action) {
    try {
        action();
    } catch (const FileError& error) {
        return error.what();
    }
    ADD_FAILURE() << "expected FileError";
    return {};
}

// Zero qubits still mean 2^0 = 1 amplitude. The expected line pins the layout: each number is
// right-aligned in 25 columns, with one space between the two and a newline after them.
TEST_F(StateFilesTest, ZeroQubitTextFileIsExact) {
    const std::string path = file("zero.txt");
    QuantumRegister(0).writeText(path);
    EXPECT_EQ(test::readFile(path),
              "0 0\n"
              "  1.00000000000000000e+00   0.00000000000000000e+00\n");
}

// The register is filled with random bit patterns, then its first entries are overwritten with
// edge values: signed zeros, infinities, subnormals and the limits of double. Reading back into a
// register of another size also shows that the header alone sets the new size and row qubits.
TEST_F(StateFilesTest, TextRoundTripIsBitForBitWithFixedLineLength) {
    const double inf = std::numeric_limits<double>::infinity();
    const double special[] = {
        0.0,     -0.0,    inf,      -inf,   5e-324, -5e-324, 2.2250738585072009e-308,
        DBL_MIN, DBL_MAX, -DBL_MAX, 1e-310, 0.1,    1.0 / 3, -1e22};
    QuantumRegister reg(11);
    std::mt19937_64 bits(20261222);
    for (int i = 0; i < reg.size; ++i) {
        double parts[2];
        for (double& part : parts) {
            // NaN patterns are drawn again because the text "nan" does not carry the payload bits,
            // so a bit-for-bit comparison could not hold for them.
            do
                part = fromBits(bits());
            while (std::isnan(part));
        }
        reg.amp[i] = Complex{parts[0], parts[1]};
    }
    const int count = static_cast<int>(sizeof special / sizeof special[0]);
    // Pairing the list with its own reverse puts each special value once in a real part and once
    // in an imaginary part: entry 0 becomes (0.0, -1e22) and entry 13 becomes (-1e22, 0.0).
    for (int i = 0; i < count; ++i)
        reg.amp[i] = Complex{special[i], special[count - 1 - i]};
    reg.setRowQubits(3);

    const std::string path = file("round.txt");
    reg.writeText(path);
    // A line takes 25 + 1 + 25 + 1 = 52 bytes. The widest value, a negative one with a three-digit
    // exponent such as -DBL_MAX, needs 1 + 19 + 5 = 25 characters and just fills its column, so
    // 2^11 = 2048 amplitudes give an exact file size.
    EXPECT_EQ(test::readFile(path).size(), std::string("11 3\n").size() + 52u * 2048u);
    QuantumRegister back(4);
    back.readText(path);
    EXPECT_EQ(back.qubits, 11);
    EXPECT_EQ(back.rowQubits, 3);
    EXPECT_TRUE(test::bitIdentical(back, reg));
}

// One row of the header tables. The sign of `rowQubits` selects the branch in the loops: from 0 up
// the read must succeed with these values, below 0 it must end with the message that prints
// `qubits`.
struct HeaderCase {
    const char* header;
    int qubits;     // expected qubits, or the count in allocate's message
    int rowQubits;  // -1: the run ends with allocate's message
};

TEST_F(StateFilesTest, RealHeaderIsShiftedByATenthAndTruncated) {
    // Each number gets 0.1 added and is then cut toward zero: 2.95 gives 3.05 and so 3, 2.85 gives
    // 2.95 and so 2, -0.95 gives -0.85 and so 0. Row qubits are then held within 0 and the qubit
    // count, so 7 becomes 3 and -2 becomes 0. Values no int can hold appear as INT_MIN in the
    // message, and as row qubits they end at 0 rather than at the upper bound.
    const HeaderCase cases[] = {
        {"10 5", 10, 5},        {"3 7", 3, 3},           {"3 -2", 3, 0},    {"2.95 1", 3, 1},
        {"2.85 1", 2, 1},       {"-0.95 0", 0, 0},       {"2\t1e10", 2, 0}, {"2 nan", 2, 0},
        {"+4 .5", 4, 0},        {"-1.2 0", -1, -1},      {"24 5", 24, -1},  {"1e10 5", INT_MIN, -1},
        {"nan 1", INT_MIN, -1}, {"-inf 1", INT_MIN, -1},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.header);
        // The count stays 0 for rejected headers because shifting by a negative count such as -1
        // or INT_MIN is undefined, and because 24 qubits would mean writing over 16 million lines
        // that are not needed.
        const int count = c.rowQubits < 0 ? 0 : 1 << c.qubits;
        const std::string path = textFile(c.header, count);
        QuantumRegister reg(10);
        if (c.rowQubits < 0) {
            EXPECT_EQ(fatalText([&] { reg.readText(path); }),
                      "nbq  =  " + std::to_string(c.qubits) + "   is a wrong qubit-number !!\n");
            EXPECT_EQ(reg.qubits, 10);  // untouched, still usable
            EXPECT_EQ(reg.amp[0].re, 1.0);
            continue;
        }
        reg.readText(path);
        EXPECT_EQ(reg.qubits, c.qubits);
        EXPECT_EQ(reg.size, 1 << c.qubits);
        EXPECT_EQ(reg.rowQubits, c.rowQubits);
        // The last entry holds its own index only if all the amplitudes before it were consumed in
        // order.
        EXPECT_EQ(reg.amp[reg.size - 1].re, reg.size - 1);
        EXPECT_EQ(reg.amp[reg.size - 1].im, -(reg.size - 1));
    }
}

TEST_F(StateFilesTest, IntegerHeaderIsTakenAsItIs) {
    // No tenth is added here. Row qubits are held within the same bounds as for the real header,
    // and an integer too large for int ends as INT_MIN for the qubits and as 0 for the row qubits.
    const HeaderCase cases[] = {{"10 5", 10, 5},         {"3 7", 3, 3},
                                {"3 -2", 3, 0},          {"+2 1", 2, 1},
                                {"24 1", 24, -1},        {"-1 1", -1, -1},
                                {"2 99999999999", 2, 0}, {"99999999999 1", INT_MIN, -1}};
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.header);
        const std::string path = textFile(c.header, c.rowQubits < 0 ? 0 : 1 << c.qubits);
        QuantumRegister reg(10);
        if (c.rowQubits < 0) {
            EXPECT_EQ(fatalText([&] { reg.readTextIntegerHeader(path); }),
                      "nbq  =  " + std::to_string(c.qubits) + "   is a wrong qubit-number !!\n");
            continue;
        }
        reg.readTextIntegerHeader(path);
        EXPECT_EQ(reg.qubits, c.qubits);
        EXPECT_EQ(reg.rowQubits, c.rowQubits);
        EXPECT_EQ(reg.amp[reg.size - 1].im, -(reg.size - 1));
    }
    // "%d" stops at the point of 2.95; ".95" is no integer.
    const std::string path = textFile("2.95 1", 8);
    QuantumRegister reg(10);
    EXPECT_NE(cannotRead([&] { reg.readTextIntegerHeader(path); })
                  .find("expected the row qubits of the header (an integer), found a token that "
                        "is not a number"),
              std::string::npos);
}

// When the header names the size the register already has, the array must stay where it is, so
// pointers to it remain usable after the read. Comparing the address before and after shows this.
TEST_F(StateFilesTest, EqualQubitCountOverwritesInPlace) {
    QuantumRegister reg = test::randomRegister(2, 7);
    const Complex* array = reg.amp;
    reg.readText(textFile("2 0", 4));
    EXPECT_EQ(reg.amp, array);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(reg.amp[i].re, i);
        EXPECT_EQ(reg.amp[i].im, -i);
    }
}

// Numbers are separated by any run of blanks, tabs, carriage returns or newlines, and line breaks
// carry no meaning. The text holds the header 2 1 and then four pairs: (1, 4), (0.5, -0.25), (nan,
// -inf) and (-0, 1e-320).
TEST_F(StateFilesTest, FreeLayoutAndEveryNumberSpellingAreRead) {
    const std::string path = file("layout.txt");
    test::writeFile(path, "  2\t1\r\n\n1 +4\r\n.5   -2.5e-1\n\n nan -INF\r\n-0\t\t1e-320\n");
    QuantumRegister reg(10);
    reg.readText(path);
    ASSERT_EQ(reg.qubits, 2);
    EXPECT_EQ(reg.amp[0].re, 1.0);
    EXPECT_EQ(reg.amp[0].im, 4.0);
    EXPECT_EQ(reg.amp[1].re, 0.5);
    EXPECT_EQ(reg.amp[1].im, -0.25);
    EXPECT_TRUE(std::isnan(reg.amp[2].re));
    EXPECT_EQ(reg.amp[2].im, -std::numeric_limits<double>::infinity());
    // The sign bit is tested because -0.0 == 0.0 is true, so a plain comparison would miss a lost
    // sign.
    EXPECT_TRUE(std::signbit(reg.amp[3].re));
    EXPECT_EQ(reg.amp[3].im, 1e-320);
}

// The message counts amplitudes from 0: a header of 2 qubits asks for four, and a file that stops
// after two pairs lacks the real part of amplitude 2. A lone "-" counts as a token that is not a
// number, even when a digit follows after a blank.
TEST_F(StateFilesTest, UnreadableTextNamesTheFileAndTheMissingNumber) {
    const struct {
        const char* contents;
        const char* expected;
    } cases[] = {
        {"", "expected the qubit count of the header, found the end of the file"},
        {"two 1\n", "expected the qubit count of the header, found a token that is not a number"},
        {"2", "expected the row qubits of the header, found the end of the file"},
        {"2 0\n1 0\n0 1\n", "expected the real part of amplitude 2, found the end of the file"},
        {"1 0\n1 0\n0", "expected the imaginary part of amplitude 1, found the end of the file"},
        {"1 0\n1 0\n0 x\n",
         "expected the imaginary part of amplitude 1, found a token that is not a number"},
        {"1 0\n1 0 - 1\n",
         "expected the real part of amplitude 1, found a token that is not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contents);
        const std::string path = file("bad.txt");
        test::writeFile(path, c.contents);
        QuantumRegister reg(3);
        EXPECT_EQ(cannotRead([&] { reg.readText(path); }),
                  "cannot read <" + path + ">: " + c.expected);
    }
    // A directory opens but cannot be read.
    QuantumRegister reg(3);
    EXPECT_NE(cannotRead([&] { reg.readText(file("")); }).find("read error (Is a directory)"),
              std::string::npos);
}

// A file that cannot be found takes the fatal route, whose message `fatalText` returns, and not
// the FileError that unreadable contents raise. Each text is compared in full, and only the two
// size queries name the path.
TEST_F(StateFilesTest, MissingInputFilesEndWithTheFixedTexts) {
    const std::string missing = file("missing");
    QuantumRegister reg(2);
    EXPECT_EQ(fatalText([&] { reg.readText(missing); }), "Inputfile not found !!\n");
    EXPECT_EQ(fatalText([&] { reg.readTextIntegerHeader(missing); }), "Inputfile not found !!\n");
    EXPECT_EQ(fatalText([&] { reg.readRaw(missing); }), "Inputfile for raw-loading not found !!\n");
    EXPECT_EQ(fatalText([&] { qubitsForRawFile(missing); }),
              "Input file: <" + missing + "> not found!\n");
    EXPECT_EQ(fatalText([&] { fileSize(missing); }), "Input file: <" + missing + "> not found!\n");
}

// The result is the largest n for which the whole 16-byte records number at least 5/6 of 2^n.
// Three records (48 bytes) fall short of 5/6 * 4 = 3.33 and give 1; seven reach 5/6 * 8 = 6.67 and
// give 3. Bytes beyond the last whole record are ignored, and without one whole record the result
// is INT_MIN.
TEST_F(StateFilesTest, RawQubitCountFollowsTheFiveSixthsRule) {
    const struct {
        long long bytes;
        int qubits;
    } cases[] = {
        {0, INT_MIN},
        {15, INT_MIN},
        {16, 0},
        {32, 1},
        {48, 1},
        {64, 2},
        {80, 2},
        {112, 3},
        // 23 qubits from 5/6 of 2^23 records up to just below 5/6 of 2^24.
        {16LL * 6990506, 22},
        {16LL * 6990507, 23},
        {16LL * 13981013, 23},
        {16LL * 13981014, 24},
        {16LL * 13981013 + 15, 23},
        {2147483647, 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string path = sparseFile(c.bytes);
        EXPECT_EQ(qubitsForRawFile(path), c.qubits);
        EXPECT_EQ(fileSize(path), c.bytes);
    }
    // A size beyond 32 bits (signed) counts as not found.
    const std::string huge = sparseFile(2147483648LL);
    EXPECT_EQ(fatalText([&] { qubitsForRawFile(huge); }),
              "Input file: <" + huge + "> not found!\n");
    EXPECT_EQ(fatalText([&] { fileSize(huge); }), "Input file: <" + huge + "> not found!\n");
}

TEST_F(StateFilesTest, RawWriteIsTheMemoryImageAndReadsBack) {
    const QuantumRegister reg = test::randomRegister(9, 3);
    const std::string path = file("round.raw");
    reg.writeRaw(path);
    const std::string bytes = test::readFile(path);
    // This must stop the test on failure, since the `memcmp` below takes its length from the file
    // and would run past the array if the file were too long.
    ASSERT_EQ(bytes.size(), 16u * 512u);
    EXPECT_EQ(std::memcmp(bytes.data(), reg.amp, bytes.size()), 0);
    QuantumRegister back(9);
    back.setRowQubits(2);
    back.readRaw(path);
    EXPECT_TRUE(test::bitIdentical(back, reg));
    EXPECT_EQ(back.rowQubits, 2);  // not stored in the file
    // The 512 records lie between 5/6 * 512 = 426.7 and 5/6 * 1024 = 853.3, so the size alone
    // leads back to 9 qubits.
    EXPECT_EQ(QuantumRegister(qubitsForRawFile(path)).qubits, 9);
}

// The register decides how much is wanted, the file how much there is. 80 bytes are five records,
// of which two qubits take four; 56 bytes are three and a half, of which three are used; 15 bytes
// hold none, so nothing changes.
TEST_F(StateFilesTest, RawReadUsesWholeRecordsAndStopsAtTheRegisterSize) {
    const QuantumRegister source = test::randomRegister(3, 11);
    const std::string image(reinterpret_cast<const char*>(source.amp), 16 * 8);
    const Complex marker{0.25, -0.75};
    const struct {
        std::size_t bytes;
        int qubits;
        int recordsRead;
    } cases[] = {{80, 2, 4}, {112, 3, 7}, {56, 2, 3}, {15, 1, 0}, {128, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string path = file("part.raw");
        test::writeFile(path, image.substr(0, c.bytes));
        QuantumRegister reg(c.qubits);
        // Filling the register with a known value first makes untouched entries recognisable after
        // the read.
        for (int i = 0; i < reg.size; ++i)
            reg.amp[i] = marker;
        reg.readRaw(path);
        for (int i = 0; i < reg.size; ++i) {
            const Complex expected = i < c.recordsRead ? source.amp[i] : marker;
            EXPECT_EQ(std::memcmp(&reg.amp[i], &expected, 16), 0) << i;
        }
    }
}

/// A stream over bytes that hands them out `piece` at a time and, after
/// them, ends or fails.
struct PieceStream {
    std::string bytes;
    std::size_t piece;
    bool fails;
    // Carries the progress from one `read` call to the next, so each stream object can be read
    // through once.
    std::size_t position = 0;

    // Static, because the stdio callback is a plain function; the object arrives through `cookie`
    // and must outlive the FILE opened on it.
    static ssize_t read(void* cookie, char* buffer, std::size_t wanted) {
        PieceStream& self = *static_cast<PieceStream*>(cookie);
        // Once the bytes are used up, 0 tells stdio that the stream has ended and -1 that reading
        // failed.
        if (self.position == self.bytes.size()) return self.fails ? -1 : 0;
        const std::size_t count = std::min({wanted, self.piece, self.bytes.size() - self.position});
        std::memcpy(buffer, self.bytes.data() + self.position, count);
        self.position += count;
        return static_cast<ssize_t>(count);
    }
};

// Whatever the stream gives (pieces that split records, an end or a failure
// inside a record), only whole records reach the array; the entries after
// them keep their values.
TEST_F(StateFilesTest, RawRecordsArriveWholeWhateverTheStreamDelivers) {
    const QuantumRegister source = test::randomRegister(3, 12);
    const std::string image(reinterpret_cast<const char*>(source.amp), 16 * 8);
    const Complex marker{0.25, -0.75};
    // The stream holds 55 bytes, three records and 7 bytes more. Pieces of 1, 5 and 23 bytes cut
    // through records, 16 matches them exactly, and 4096 delivers everything in one go.
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{5}, std::size_t{16}, std::size_t{23}, std::size_t{4096}}) {
        for (const bool fails : {false, true}) {
            SCOPED_TRACE(std::to_string(piece) + (fails ? ", failing" : ", ending"));
            PieceStream stream{image.substr(0, 3 * 16 + 7), piece, fails};
            // Only the read callback is set, so the stream cannot seek, and the reader has to
            // manage without knowing the size.
            cookie_io_functions_t functions{};
            functions.read = PieceStream::read;
            std::FILE* file = fopencookie(&stream, "r", functions);
            ASSERT_NE(file, nullptr);
            std::vector<Complex> array(8, marker);
            std::size_t bytes = 0;
            EXPECT_EQ(detail::readWholeRecords(file, array.data(), array.size(), &bytes), 3u);
            EXPECT_EQ(std::ferror(file) != 0, fails);
            if (!fails) {
                EXPECT_EQ(bytes, 3u * 16 + 7);  // the partial record counted
            }
            std::fclose(file);
            for (int i = 0; i < 8; ++i) {
                const Complex expected = i < 3 ? source.amp[i] : marker;
                EXPECT_EQ(std::memcmp(&array[i], &expected, 16), 0) << i;
            }
        }
    }
    // readRaw on a pipe, which has no size: the same.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The 55 bytes fit into the pipe's buffer, so this write returns although nobody is reading
    // yet.
    ASSERT_EQ(write(ends[1], image.data(), 3 * 16 + 7), 3 * 16 + 7);
    // The write end has to be closed before the read: while it is open, an emptied pipe means
    // "wait for more" and not the end of the data.
    close(ends[1]);
    QuantumRegister reg(3);
    for (int i = 0; i < reg.size; ++i)
        reg.amp[i] = marker;
    reg.readRaw("/dev/fd/" + std::to_string(ends[0]));
    close(ends[0]);
    for (int i = 0; i < reg.size; ++i) {
        const Complex expected = i < 3 ? source.amp[i] : marker;
        EXPECT_EQ(std::memcmp(&reg.amp[i], &expected, 16), 0) << i;
    }
}

/// Counts the calls of the input wait handler and throws at the given one.
struct WaitEnded {};
// The handler takes no arguments, so its count and its limit live in these two variables, which
// `EndingWait` sets anew for each wait.
int waitCalls = 0;
int waitCallsBeforeEnd = 0;
void countAndEndWait() {
    if (++waitCalls == waitCallsBeforeEnd) throw WaitEnded{};
}

/// Installs countAndEndWait while it lives, ending the wait at call `end`.
class EndingWait {
  public:
    // Remembers the handler that was in place so that the destructor can put it back, also when
    // the test scope is left early.
    explicit EndingWait(int end) : previous_(setInputWaitHandler(countAndEndWait)) {
        waitCalls = 0;
        waitCallsBeforeEnd = end;
    }
    ~EndingWait() { setInputWaitHandler(previous_); }
    // A copy would restore the previous handler a second time, possibly while another object still
    // needs its own.
    EndingWait(const EndingWait&) = delete;
    EndingWait& operator=(const EndingWait&) = delete;

  private:
    InputWaitHandler previous_;
};

// A FIFO is opened without waiting for its writer and read as its data come,
// in pieces, to the same bits as the file; while it delivers nothing the
// wait handler is called, and an exception it throws ends the read (before
// the header, with the register as it was).
TEST_F(StateFilesTest, TextFromAFifoIsReadAsItComesAndTheWaitCanBeEnded) {
    QuantumRegister written = test::randomRegister(5, 31);
    written.setRowQubits(2);
    written.writeText(file("state.txt"));
    const std::string text = test::readFile(file("state.txt"));
    const std::string fifo = file("state.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        // Opening a FIFO for writing blocks until a reader has it open, so the writer needs a
        // thread of its own.
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            // The text has 4 + 32 * 52 = 1668 bytes and goes out as 700, 700 and 268. Byte 700
            // falls inside a line, so a number or a pair can arrive in two parts.
            for (std::size_t at = 0; at < text.size(); at += 700) {
                const std::size_t piece = std::min<std::size_t>(700, text.size() - at);
                EXPECT_EQ(::write(fd, text.data() + at, piece), static_cast<ssize_t>(piece));
                // The pause lets the reader empty the FIFO, so that it meets gaps between the
                // pieces.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ::close(fd);
        });
        QuantumRegister reg(2);
        reg.readText(fifo);
        writer.join();
        EXPECT_TRUE(test::bitIdentical(reg, written));
        EXPECT_EQ(reg.rowQubits, 2);
    }
    const QuantumRegister before = test::randomRegister(2, 7);
    {
        SCOPED_TRACE("no writer comes");
        // No thread opens the FIFO here, so the read can only end through the exception at the
        // third handler call.
        const EndingWait ending(3);
        QuantumRegister reg(before);
        EXPECT_THROW(reg.readTextIntegerHeader(fifo), WaitEnded);
        EXPECT_EQ(waitCalls, 3);
        EXPECT_TRUE(test::bitIdentical(reg, before));
    }
    {
        SCOPED_TRACE("the writer stops halfway and keeps the FIFO open");
        // Keeps the writer's descriptor open until the read is over. Closing it earlier would show
        // the reader an end of file, which raises a FileError instead of calling the wait handler.
        std::promise<void> readerEnded;
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            // 100 bytes cover the header (4), the first amplitude line (52) and 44 bytes of the
            // second, so the data break off inside a line.
            EXPECT_EQ(::write(fd, text.data(), 100), 100);
            readerEnded.get_future().wait();
            ::close(fd);
        });
        const EndingWait ending(2);
        QuantumRegister reg(before);
        EXPECT_THROW(reg.readText(fifo), WaitEnded);
        // Has to come before `join`: the writer waits for this signal, and joining first would
        // block both threads for good.
        readerEnded.set_value();
        writer.join();
        EXPECT_EQ(waitCalls, 2);
    }
}

// Builds what the other byte order would hold for the same values, leaving the argument as it is.
QuantumRegister swappedCopy(const QuantumRegister& reg) {
    QuantumRegister copy(reg);
    copy.swapByteOrder();
    return copy;
}

TEST_F(StateFilesTest, ByteOrderIsRepairedExactlyWhenANaNAppears) {
    // The low byte 0x7f and the next byte 0xf8 read as NaN in the other order.
    const double nanWhenSwapped = fromBits(0x3fd555555555f87fULL);
    QuantumRegister withNaN = test::randomRegister(4, 5);
    withNaN.amp[6].im = nanWhenSwapped;
    QuantumRegister withoutNaN(4);  // 1.0 reversed is a tiny subnormal, no NaN
    QuantumRegister holdsNaN(2);
    holdsNaN.amp[1].re = std::numeric_limits<double>::quiet_NaN();
    // The rule looks at the values read and nothing else: one NaN reverses the whole register,
    // none leaves it alone. So the second case stays in the opposite order, and the third, whose
    // NaN was stored in the right order, is reversed as well.
    const struct {
        const char* name;
        QuantumRegister fileImage;
        QuantumRegister expected;
        bool repaired;
    } cases[] = {
        {"opposite order with a NaN", swappedCopy(withNaN), withNaN, true},
        {"opposite order without a NaN", swappedCopy(withoutNaN), swappedCopy(withoutNaN), false},
        {"right order holding a NaN", holdsNaN, swappedCopy(holdsNaN), true},
        {"right order", withNaN, withNaN, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("order.raw");
        c.fileImage.writeRaw(path);
        // A raw file has no header, so the register must be given the size of the image
        // beforehand.
        QuantumRegister reg(c.fileImage.qubits);
        // The notice goes to standard output. Capturing starts anew for each case, so the text
        // compared below comes from this one read.
        testing::internal::CaptureStdout();
        reg.readRaw(path);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  c.repaired ? "Converting to Little-Endian format.\n" : "");
        EXPECT_TRUE(test::bitIdentical(reg, c.expected));
    }
}

TEST_F(StateFilesTest, SwappingTwiceRestoresAndOnceReversesEveryDouble) {
    QuantumRegister reg = test::randomRegister(6, 9);
    const QuantumRegister original(reg);
    reg.swapByteOrder();
    const unsigned char* before = reinterpret_cast<const unsigned char*>(original.amp);
    const unsigned char* after = reinterpret_cast<const unsigned char*>(reg.amp);
    for (int byte = 0; byte < 16 * reg.size; ++byte) {
        // Bytes are mirrored within each 8-byte double, so real and imaginary parts keep their
        // places: byte 10 lies in the second double at offset 2 and must come from 8 + 7 - 2 = 13.
        ASSERT_EQ(after[byte], before[(byte / 8) * 8 + 7 - byte % 8]) << byte;
    }
    reg.swapByteOrder();
    EXPECT_TRUE(test::bitIdentical(reg, original));
}

}  // namespace
}  // namespace qreg
