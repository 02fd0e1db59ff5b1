// The converter run as a real process in a temporary directory: messages,
// exit statuses, output naming, and which files are created. Unreadable
// inputs and outputs that cannot be written are in bad_input_test.cpp; the
// picture mode and its SIZE argument in tests/picture/amp2pic_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "qreg/picture/png_picture.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

const std::string samplePath = std::string(QREG_SOURCE_DIR) + "/data/psi.raw";

// Each test runs with a new fixture object and so with an empty directory of its own. This matters
// because the output name depends on which files exist: a psi.txt left by another test would turn
// the expected psi.txt into psi.txt.new.
class ConverterTest : public ::testing::Test {
  protected:
    // One binary serves all the names: argv0 decides whether it behaves as stateconv, amp2pic or
    // amp2png. Relative names in args are looked up in the temporary directory.
    test::ProcessResult run(const std::vector<std::string>& args,
                            const std::string& argv0 = "stateconv") {
        return test::runProcess(QREG_STATECONV_PATH, argv0, args, dir_.path());
    }
    std::string file(const std::string& name) const { return dir_.file(name); }
    std::string read(const std::string& name) const { return test::readFile(file(name)); }
    void write(const std::string& name, const std::string& contents) {
        test::writeFile(file(name), contents);
    }
    void copySample(const std::string& name) { write(name, test::readFile(samplePath)); }

    // Holds files and directories at any depth, as a set so that the order of iteration does not
    // matter. Comparing two listings shows a created or removed entry, but not a file whose
    // contents changed.
    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
            names.insert(std::filesystem::relative(entry.path(), dir_.path()).string());
        }
        return names;
    }

  private:
    test::TempDir dir_;
};

std::string announcement(const std::string& firstLine, const std::string& output) {
    return firstLine + "\n  ->  " + output + "\n";
}
const char* const rawToText = "raw-file being transformed to txt-file:";
const char* const textToRaw = "txt-file being transformed to raw-file";

TEST_F(ConverterTest, SampleGoesToTextAndBackWithIdenticalBytes) {
    copySample("psi.raw");
    auto result = run({"psi.raw"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, announcement(rawToText, "psi.txt"));
    EXPECT_EQ(result.err, "");
    const std::string text = read("psi.txt");
    // The header "10 5\n" takes 5 bytes, then come 2^10 = 1024 amplitudes at 52 bytes each: 53253
    // bytes in all.
    EXPECT_EQ(text.size(), 5u + 52u * 1024u);
    EXPECT_EQ(text.substr(0, 5), "10 5\n");

    result = run({"psi.txt"});  // psi.raw exists: the new file gets ".new"
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, announcement(textToRaw, "psi.raw.new"));
    EXPECT_EQ(read("psi.raw.new"), read("psi.raw"));

    // psi.txt is still there from the first run, so this run must pick psi.txt.new; the old
    // contents show whether that file was really replaced.
    write("psi.txt.new", "stale");  // overwritten without a test
    result = run({"psi.raw"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, announcement(rawToText, "psi.txt.new"));
    EXPECT_EQ(read("psi.txt.new"), text);
}

TEST_F(ConverterTest, TextHeaderSizesTheRegisterAndFreeLayoutIsRead) {
    // The 3 in the header announces 2^3 = 8 amplitudes, that is 16 numbers, here separated by CR
    // LF, tabs, a blank line and single spaces.
    write("small.txt", "3 1\r\n1 0\t2 0\n\n3 0 4 0 5 0 6 0 7 0 8 -1e-3\n");
    const auto result = run({"small.txt"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, announcement(textToRaw, "small.raw"));
    const std::string raw = read("small.raw");
    // 8 amplitudes of two 8-byte doubles are 128 bytes, so the raw file has no header. ASSERT
    // stops the test on a shorter file, since the copy below reads bytes 112 to 127.
    ASSERT_EQ(raw.size(), 8u * 16u);
    double last[2];
    std::memcpy(last, raw.data() + 7 * 16, 16);
    EXPECT_EQ(last[0], 8.0);
    EXPECT_EQ(last[1], -1e-3);
}

TEST_F(ConverterTest, NamesOfAnyLengthAndTheBareExtension) {
    const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e');
    std::filesystem::create_directories(file(deep));
    copySample(deep + "/psi.raw");
    auto result = run({deep + "/psi.raw"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, announcement(rawToText, deep + "/psi.txt"));
    EXPECT_TRUE(test::fileExists(file(deep + "/psi.txt")));

    // The name is nothing but the extension. std::filesystem::path reports no extension for such a
    // name, yet the converter must recognise it.
    copySample(".raw");
    result = run({".raw"});
    EXPECT_EQ(result.out, announcement(rawToText, ".txt"));
    result = run({".raw"});
    EXPECT_EQ(result.out, announcement(rawToText, ".txt.new"));
    EXPECT_EQ(read(".txt.new"), read(".txt"));
}

TEST_F(ConverterTest, OtherNamesAreIgnoredQuietly) {
    // These three hold real sample data, so the name alone can be the reason for ignoring them:
    // wrong case, .raw not at the end, no dot.
    copySample("x.RAW");
    copySample("x.raw.bak");
    copySample("raw");
    const auto before = listing();
    // An empty argument is ignored, whereas no argument at all is fatal in the next test. The last
    // three name no file and still give no message.
    for (const std::string name : {"x.RAW", "x.raw.bak", "raw", "", "x.tx", "txt"}) {
        SCOPED_TRACE(name);
        const auto result = run({name});
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(listing(), before);
}

TEST_F(ConverterTest, FatalTextsOnStandardOutputCreateNothing) {
    // Half of one 16-byte amplitude, so the file holds no whole one; the message then shows the
    // smallest 32-bit int as the qubit number.
    write("short.raw", "12345678");
    write("big.txt", "24 0\n1 0\n");
    // The message shows -1 for this header: the fraction is cut off towards zero, not rounded down
    // to -2.
    write("negative.txt", "-1.2 0\n");
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{}, "Missing filename!\n"},
        {{"nothere.raw"}, "Input file: <nothere.raw> not found!\n"},
        {{"nothere.txt"}, "Inputfile not found !!\n"},
        {{"short.raw"}, "nbq  =  -2147483648   is a wrong qubit-number !!\n"},
        {{"big.txt"}, "nbq  =  24   is a wrong qubit-number !!\n"},
        {{"negative.txt"}, "nbq  =  -1   is a wrong qubit-number !!\n"},
    };
    const auto before = listing();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        for (const char* argv0 : {"stateconv", "amp2pic"}) {
            const auto result = run(c.args, argv0);
            EXPECT_EQ(result.exitStatus, 1);
            EXPECT_EQ(result.out, c.out);
            EXPECT_EQ(result.err, "");
        }
    }
    EXPECT_EQ(listing(), before);
}

// -h / --help and --version as the first argument, under every name: the
// usage or the version on standard output, exit status 0, no file. A FILE
// that only begins with '-' is still a file.
TEST_F(ConverterTest, HelpAndVersionUnderEveryNameAndDashedFilesStayFiles) {
    // Taken under the default name and compared under the others, so the usage must not depend on
    // argv0; the version line does name it.
    const std::string usage = run({"--help"}).out;
    for (const char* name : {"stateconv", "amp2pic", "amp2png"}) {
        SCOPED_TRACE(name);
        for (const char* option : {"-h", "--help"}) {
            // ignored.raw does not exist, so treating it as input would give the not-found text
            // and status 1.
            const auto result = run({option, "ignored.raw"}, name);
            EXPECT_EQ(result.exitStatus, 0);
            EXPECT_EQ(result.out, usage);
            EXPECT_EQ(result.err, "");
        }
        const auto version = run({"--version"}, name);
        EXPECT_EQ(version.exitStatus, 0);
        EXPECT_EQ(version.out, std::string(name) + " (qreg) " + QREG_VERSION_TEXT + "\n");
    }
    EXPECT_EQ(usage.rfind("Usage: stateconv FILE ", 0), 0u) << usage;
    for (const char* text : {"amp2pic   FILE [SIZE]", "amp2png   FILE [WIDTH]", "x.txt.new",
                             "x.png", "docs/converter.md"}) {
        EXPECT_NE(usage.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(listing(), std::set<std::string>{});

    copySample("-h.raw");
    auto result = run({"-h.raw"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, announcement(rawToText, "-h.txt"));
    // Missing on purpose: the not-found text proves that the word was taken as a file name and not
    // as --version.
    result = run({"--version.txt"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "Inputfile not found !!\n");
    // Other words that begin with '-' are names like any other: left alone.
    result = run({"--verbose"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "");
}

// A build without the PNG writer (QREG_PNG=OFF): amp2png says so before the
// input is read, and writes nothing.
TEST_F(ConverterTest, Amp2pngWithoutPngSupportSaysSoAndWritesNothing) {
    if (pngPicturesBuilt()) GTEST_SKIP() << "this build holds the PNG writer";
    copySample("psi.raw");
    const auto result = run({"psi.raw"}, "amp2png");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    // This message goes to standard error, unlike the fatal texts above, which go to standard
    // output.
    EXPECT_EQ(result.err,
              "amp2png: cannot convert <psi.raw>: PNG support is not built into this program "
              "(build qreg with libpng, Debian's libpng-dev, and the CMake option QREG_PNG)\n");
    EXPECT_EQ(listing(), std::set<std::string>{"psi.raw"});
}

}  // namespace
}  // namespace qreg
