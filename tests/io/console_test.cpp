// Console listings and input, run in a child process with real standard
// input and output.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

test::ProcessResult probe(const std::string& mode, const std::string& input = "") {
    test::TempDir dir;
    return test::runProcess(QREG_CONSOLE_PROBE_PATH, "console_probe", {mode}, dir.path(), input);
}

TEST(Console, PrintOfZeroQubitRegisterHasFourLines) {
    const test::ProcessResult result = probe("print0");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out,
              "Zustand\n"
              "----------------\n"
              "    0        1.00000000  +  i *       0.00000000\n"
              "\n");
}

TEST(Console, PrintListsSignedPartsWithEightDecimals) {
    EXPECT_EQ(probe("print1").out,
              "psi\n"
              "----------------\n"
              "    0       -0.50000000  +  i *       0.25000000\n"
              "    1        0.00000000  +  i *    -123.45678913\n"
              "\n");
}

TEST(Console, PrintComplexUsesFifteenDecimals) {
    EXPECT_EQ(probe("complex").out,
              "       1.500000000000000 + i *       -2.000000000000000\n"
              "      -0.250000000000000 + i *        0.000000000000000\n");
}

const std::string prompts = "Realteil:      Imaginaerteil: ";

TEST(Console, ReadComplex) {
    const struct {
        const char* input;
        const char* result;
        const char* rest;  // input left unread in the stream
    } cases[] = {
        {"1.5 -2\n", "(1.5, -2)", "\n"},
        {"  3e-1\n\n  -4.25 tail", "(0.29999999999999999, -4.25)", " tail"},
        {"abc\n", "(0, 0)", "abc\n"},  // bad input: both parts stay 0
        {"7 x\n", "(7, 0)", "x\n"},    // only the imaginary part is bad
        {"", "(0, 0)", ""},            // end of input at the first prompt
        {"2.5\n", "(2.5, 0)", ""},     // end of input at the second prompt
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("input \"") + c.input + "\"");
        const test::ProcessResult result = probe("read", c.input);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.out, prompts + "\n" + c.result + "\nrest:" + c.rest);
    }
}

}  // namespace
}  // namespace qreg
