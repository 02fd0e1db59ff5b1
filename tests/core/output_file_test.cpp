/*
 * Writes real files in temporary directories to test an output file through its whole life:
 * opening, formatted and plain writes, closing, and failure at each stage. Failures must arrive as
 * FileError with the system's reason, and a file abandoned before close() must not stay behind.
 */
#include "qreg/core/output_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

TEST(OutputFile, WritesAndCloses) {
    test::TempDir dir;
    const std::string path = dir.file("out.txt");
    OutputFile out(path, OutputFile::Mode::text);
    out.printf("%d %d\n", 3, 2);
    out.puts("tail\n");
    out.close();
    EXPECT_EQ(test::readFile(path), "3 2\ntail\n");
}

TEST(OutputFile, UnopenableFileNamesThePathAndReason) {
    test::TempDir dir;
    // The directory "missing" does not exist, so opening fails before anything is written.
    const std::string path = dir.file("missing/out.txt");
    try {
        OutputFile out(path, OutputFile::Mode::text);
        FAIL() << "expected FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot write <" + path + ">: No such file or directory");
    }
}

TEST(OutputFile, FullDiskIsReportedAndLinkKept) {
    test::TempDir dir;
    const std::string link = dir.file("full.raw");
    ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
    try {
        OutputFile out(link, OutputFile::Mode::binary);
        // On /dev/full writes fail for lack of space. Buffering decides whether that surfaces here
        // or in close(), so both calls stand inside the try.
        out.puts(std::string(100000, 'x'));
        out.close();
        FAIL() << "expected FileError";
    } catch (const FileError& error) {
        EXPECT_NE(std::string(error.what()).find("No space left on device"), std::string::npos);
    }
    EXPECT_TRUE(test::fileExists(link));  // the user's link survives
}

TEST(OutputFile, PartialRegularFileIsRemovedWhenUnwinding) {
    test::TempDir dir;
    const std::string path = dir.file("partial.txt");
    try {
        OutputFile out(path, OutputFile::Mode::text);
        out.puts("half");
        // Thrown before close(), so the destructor meets an unfinished file.
        throw std::runtime_error("writer gave up");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(test::fileExists(path));
}

}  // namespace
}  // namespace qreg
