// The GHZ sampling example as a process: only the two outcomes of equal bits,
// in Born proportions, the same counts on every run, and its usage line for
// bad arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

test::ProcessResult runExample(const test::TempDir& dir, const std::vector<std::string>& args) {
    return test::runProcess(QREG_GHZ_SAMPLING_PATH, "ghz_sampling", args, dir.path());
}

TEST(GhzSamplingExample, PrintsTwoBalancedOutcomesTheSameOnEveryRun) {
    test::TempDir dir;
    const test::ProcessResult result = runExample(dir, {"5", "4000"});
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    const std::vector<std::string> out = test::lines(result.out);
    ASSERT_EQ(out.size(), 4u) << result.out;
    EXPECT_EQ(out[0], "GHZ state of 5 qubits, 4000 shots from the seeds 111111 1111111");
    ASSERT_EQ(out[1].substr(0, 6), "00000 ");
    ASSERT_EQ(out[2].substr(0, 6), "11111 ");
    const int zeros = std::stoi(out[1].substr(6));
    const int ones = std::stoi(out[2].substr(6));
    EXPECT_EQ(zeros + ones, 4000);
    // Chi-square with one degree of freedom below its 99.99 % quantile.
    const double d = zeros - 2000.0;
    EXPECT_LT(2 * d * d / 2000.0, 15.137) << zeros << " / " << ones;
    EXPECT_EQ(out[3], "<X...X> = 1.000000");

    EXPECT_EQ(runExample(dir, {"5", "4000"}).out, result.out);
    const test::ProcessResult defaults = runExample(dir, {});
    ASSERT_EQ(defaults.exitStatus, 0) << defaults.err;
    EXPECT_EQ(test::lines(defaults.out).at(0),
              "GHZ state of 3 qubits, 1000 shots from the seeds 111111 1111111");
}

TEST(GhzSamplingExample, RefusesBadArguments) {
    test::TempDir dir;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"0"}, {"24"}, {"3x"}, {"3", "-1"}, {"3", "1", "2"}}) {
        const test::ProcessResult result = runExample(dir, args);
        EXPECT_EQ(result.exitStatus, 2) << args[0];
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("usage: ghz_sampling"), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace qreg
