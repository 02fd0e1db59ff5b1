// The wave-packet example as a process, and gnuplot on its script.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

const std::string scriptPath = std::string(QREG_SOURCE_DIR) + "/examples/wave_packet_plot.gp";

/// Full path of an executable found on PATH, or "" when there is none.
std::string findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

test::ProcessResult runExample(const test::TempDir& dir, const std::vector<std::string>& args) {
    return test::runProcess(QREG_WAVE_PACKET_PLOT_PATH, "wave_packet_plot", args, dir.path());
}

/// The density grid as rows of probabilities (a blank line starts a row).
std::vector<std::vector<double>> readGrid(const std::string& path) {
    std::vector<std::vector<double>> rows;
    std::istringstream in(test::readFile(path));
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            rows.emplace_back();
        } else if (!rows.empty()) {
            rows.back().push_back(std::stod(line));
        }
    }
    return rows;
}

// The example writes both tables of a 64 x 64 map, and the packet shows up
// where its centre (site 1400, row 21) and momentum (pi/2, column 16) put it.
TEST(WavePacketExample, WritesTheMapWithThePacketInPlace) {
    test::TempDir dir;
    const test::ProcessResult result = runExample(dir, {"table.dat", "grid.dat"});
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("written to table.dat and grid.dat"), std::string::npos);

    const std::vector<std::vector<double>> rows = readGrid(dir.file("grid.dat"));
    ASSERT_EQ(rows.size(), 64u);
    int peakRow = -1, peakColumn = -1;
    double peak = -1, total = 0;
    for (int r = 0; r < 64; ++r) {
        ASSERT_EQ(rows[r].size(), 64u) << "row " << r;
        for (int c = 0; c < 64; ++c) {
            total += rows[r][c];
            if (rows[r][c] > peak) peak = rows[r][c], peakRow = r, peakColumn = c;
        }
    }
    EXPECT_EQ(peakRow, 21);
    EXPECT_EQ(peakColumn, 16);
    EXPECT_NEAR(total, 1.0, 1e-8);  // the map is normalised

    std::istringstream table(test::readFile(dir.file("table.dat")));
    int lines = 0;
    for (std::string line; std::getline(table, line);)
        ++lines;
    EXPECT_EQ(lines, 4096);
}

TEST(WavePacketExample, DefaultNamesAndUnwritableOutput) {
    test::TempDir dir;
    EXPECT_EQ(runExample(dir, {}).exitStatus, 0);
    EXPECT_TRUE(test::fileExists(dir.file("wave_packet_table.dat")));
    EXPECT_TRUE(test::fileExists(dir.file("wave_packet_grid.dat")));

    const test::ProcessResult failed = runExample(dir, {"missing/table.dat"});
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_EQ(failed.err,
              "wave_packet_plot: cannot write <missing/table.dat>: No such file or directory\n");
}

// gnuplot accepts both tables and the script, headless, and draws a PNG.
TEST(WavePacketExample, GnuplotDrawsThePicture) {
    const std::string gnuplot = findOnPath("gnuplot");
    if (gnuplot.empty()) {
        GTEST_SKIP() << "gnuplot is not on PATH: the plot script was not checked "
                        "(install gnuplot-nox to run this test)";
    }
    test::TempDir dir;
    ASSERT_EQ(runExample(dir, {"table.dat", "grid.dat"}).exitStatus, 0);

    const test::ProcessResult plot = test::runProcess(
        gnuplot, "gnuplot",
        {"-e", "table='table.dat'; grid='grid.dat'; output='packet.png'", scriptPath}, dir.path());
    EXPECT_EQ(plot.exitStatus, 0) << plot.err;
    EXPECT_EQ(plot.err, "");  // no warnings about the data either
    const std::string png = test::readFile(dir.file("packet.png"));
    ASSERT_GT(png.size(), 1000u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

}  // namespace
}  // namespace qreg
