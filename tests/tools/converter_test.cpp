// The converter run as a real process in a temporary directory: messages,
// exit statuses, output naming, and which files are created.
#include "tools/converter.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "qreg/picture/picture_settings.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

const std::string samplePath = std::string(QREG_SOURCE_DIR) + "/data/psi.raw";

class ConverterTest : public ::testing::Test {
  protected:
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
    auto result = run({"psi.raw", "12"});  // SIZE changes nothing outside picture mode
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, announcement(rawToText, "psi.txt"));
    EXPECT_EQ(result.err, "");
    const std::string text = read("psi.txt");
    EXPECT_EQ(text.size(), 5u + 52u * 1024u);
    EXPECT_EQ(text.substr(0, 5), "10 5\n");

    result = run({"psi.txt"});  // psi.raw exists: the new file gets ".new"
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, announcement(textToRaw, "psi.raw.new"));
    EXPECT_EQ(read("psi.raw.new"), read("psi.raw"));

    write("psi.txt.new", "stale");  // overwritten without a test
    result = run({"psi.raw"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, announcement(rawToText, "psi.txt.new"));
    EXPECT_EQ(read("psi.txt.new"), text);
}

TEST_F(ConverterTest, TextHeaderSizesTheRegisterAndFreeLayoutIsRead) {
    write("small.txt", "3 1\r\n1 0\t2 0\n\n3 0 4 0 5 0 6 0 7 0 8 -1e-3\n");
    const auto result = run({"small.txt"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, announcement(textToRaw, "small.raw"));
    const std::string raw = read("small.raw");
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

    copySample(".raw");
    result = run({".raw"});
    EXPECT_EQ(result.out, announcement(rawToText, ".txt"));
    result = run({".raw"});
    EXPECT_EQ(result.out, announcement(rawToText, ".txt.new"));
    EXPECT_EQ(read(".txt.new"), read(".txt"));
}

TEST_F(ConverterTest, OtherNamesAreIgnoredQuietly) {
    copySample("x.RAW");
    copySample("x.raw.bak");
    copySample("raw");
    const auto before = listing();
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
    write("short.raw", "12345678");
    write("big.txt", "24 0\n1 0\n");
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

TEST_F(ConverterTest, UnreadableInputsAreErrorsOnStandardError) {
    write("early.txt", "2 1\n1 0\n0 1\n");
    write("word.txt", "1 0\n1 0\nzero 1\n");
    std::filesystem::create_directory(file("folder.raw"));
    const struct {
        std::string input;
        std::string err;
    } cases[] = {
        {"early.txt",
         "stateconv: cannot read <early.txt>: expected the real part of amplitude 2, found the end "
         "of the file\n"},
        {"word.txt",
         "stateconv: cannot read <word.txt>: expected the real part of amplitude 1, found a token "
         "that is not a number\n"},
        {"folder.raw", "stateconv: cannot read <folder.raw>: Is a directory\n"},
    };
    const auto before = listing();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto result = run({c.input});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.out, "");  // no announcement: the input was not read
        EXPECT_EQ(result.err, c.err);
    }
    EXPECT_EQ(listing(), before);
}

TEST_F(ConverterTest, OutputThatCannotBeWrittenFailsAndLeavesNoPartialFile) {
    copySample("psi.raw");
    // Both text names taken by directories: the output cannot be created.
    std::filesystem::create_directory(file("psi.txt"));
    std::filesystem::create_directory(file("psi.txt.new"));
    auto result = run({"psi.raw"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, announcement(rawToText, "psi.txt.new"));
    EXPECT_EQ(result.err, "stateconv: cannot write <psi.txt.new>: Is a directory\n");

    // A full device behind a link: the write fails, the link stays.
    QuantumRegister(10).writeText(file("two.txt"));
    write("two.raw", "");
    ASSERT_EQ(symlink("/dev/full", file("two.raw.new").c_str()), 0);
    result = run({"two.txt"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, announcement(textToRaw, "two.raw.new"));
    EXPECT_EQ(result.err, "stateconv: cannot write <two.raw.new>: No space left on device\n");
    EXPECT_TRUE(test::fileExists(file("two.raw.new")));
}

TEST_F(ConverterTest, DirectoryWithoutWritePermission) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    std::filesystem::create_directory(file("locked"));
    copySample("locked/psi.raw");
    ASSERT_EQ(chmod(file("locked").c_str(), 0555), 0);
    const auto result = run({"locked/psi.raw"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "stateconv: cannot write <locked/psi.txt>: Permission denied\n");
    EXPECT_FALSE(test::fileExists(file("locked/psi.txt")));
}

TEST_F(ConverterTest, PictureModeWritesTheFigFileInsteadOfConverting) {
    copySample("psi.raw");
    write("psi.fig", "an older picture");  // overwritten: no ".fig.new"
    QuantumRegister(4).writeText(file("four.txt"));
    const struct {
        std::string argv0;
        std::string input;
        std::string out;
    } cases[] = {
        {"amp2pic", "psi.raw", announcement("raw-file being transformed to fig-file:", "psi.fig")},
        {"/opt/amp2pic/bin/stateconv", "psi.raw",
         announcement("raw-file being transformed to fig-file:", "psi.fig")},
        {"./my-amp2pic", "four.txt",
         announcement("txt-file being transformed to fig-file:", "four.fig")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv0 + " " + c.input);
        const auto result = run({c.input, "8"}, c.argv0);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        const std::string fig = c.input.substr(0, c.input.size() - 4) + ".fig";
        EXPECT_EQ(read(fig).substr(0, 9), "#FIG 3.2\n");
        EXPECT_FALSE(test::fileExists(file("psi.txt")));
        EXPECT_FALSE(test::fileExists(file("four.raw")));
        EXPECT_FALSE(test::fileExists(file("psi.fig.new")));
    }
}

class PictureSizeTest : public test::FatalSinkTest {
  protected:
    void TearDown() override {
        pictureWidthCm = 16.0;
        pictureHeightCm = 16.0;
        test::FatalSinkTest::TearDown();
    }
};

TEST_F(PictureSizeTest, SizeArgumentIsReadAsARealNumberOfCentimetres) {
    const struct {
        const char* size;
        double expected;
    } cases[] = {{"8.5", 8.5},   {"", 16.0},     {"abc", 16.0},
                 {"12cm", 12.0}, {"  7e0", 7.0}, {"-3", -3.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        pictureWidthCm = 16.0;
        pictureHeightCm = 16.0;
        // A missing input ends the run right after the arguments are read.
        const char* argv[] = {"stateconv", "missing-input.raw", c.size};
        EXPECT_EQ(test::fatalText([&] { tools::runConverter(3, argv); }),
                  "Input file: <missing-input.raw> not found!\n");
        EXPECT_EQ(pictureWidthCm, c.expected);
        EXPECT_EQ(pictureHeightCm, c.expected);
    }
}

}  // namespace
}  // namespace qreg
