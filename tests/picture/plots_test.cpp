// Plot tables: byte-exact layouts for the three shapes of a 2-qubit view,
// a parse-back check on a larger view (their failing paths are in
// tests/core/output_file_test.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "qreg/core/quantum_register.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

/// Probabilities 1, 0.25, 1e-20 and 0: an integer, a plain fraction, a value
/// in exponent notation and a bare zero.
QuantumRegister fourProbabilities(int rowQubits) {
    QuantumRegister reg(2);
    reg.amp[0] = {1, 0};
    reg.amp[1] = {0, 0.5};
    reg.amp[2] = {1e-10, 0};
    reg.amp[3] = {0, 0};
    reg.setRowQubits(rowQubits);
    return reg;
}

struct Layout {
    int rowQubits;
    const char* table;
    const char* grid;
};

const Layout layouts[] = {
    // One row: y is 0 throughout, x steps by 2 pi / 4; one blank line at the top.
    {0,
     "        0.0000000000                     0                     1\n"
     "        1.5707963268                     0                  0.25\n"
     "        3.1415926536                     0                 1e-20\n"
     "        4.7123889804                     0                     0\n",
     "\n"
     "                   1\n"
     "                0.25\n"
     "               1e-20\n"
     "                   0\n"},
    // Two rows of two columns: (0, 0), (pi, 0), (0, pi), (pi, pi).
    {1,
     "        0.0000000000                     0                     1\n"
     "        3.1415926536                     0                  0.25\n"
     "        0.0000000000           3.141592654                 1e-20\n"
     "        3.1415926536           3.141592654                     0\n",
     "\n"
     "                   1\n"
     "                0.25\n"
     "\n"
     "               1e-20\n"
     "                   0\n"},
    // One column: x is 0 throughout, y steps by 2 pi / 4; a blank line before
    // every value.
    {2,
     "        0.0000000000                     0                     1\n"
     "        0.0000000000           1.570796327                  0.25\n"
     "        0.0000000000           3.141592654                 1e-20\n"
     "        0.0000000000            4.71238898                     0\n",
     "\n"
     "                   1\n"
     "\n"
     "                0.25\n"
     "\n"
     "               1e-20\n"
     "\n"
     "                   0\n"},
};

TEST(PlotTables, ExactLayoutForEveryRowSplit) {
    test::TempDir dir;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE("rowQubits " + std::to_string(layout.rowQubits));
        const QuantumRegister reg = fourProbabilities(layout.rowQubits);
        reg.writePhaseSpaceTable(dir.file("table.dat"));
        reg.writeDensityGrid(dir.file("grid.dat"));
        EXPECT_EQ(test::readFile(dir.file("table.dat")), layout.table);
        EXPECT_EQ(test::readFile(dir.file("grid.dat")), layout.grid);
    }
}

TEST(PlotTables, PointsAboveCompareWithTheProbabilityItself) {
    test::TempDir dir;
    const std::string path = dir.file("points.dat");
    const std::string origin = "        0.0000000000          0.0000000000\n";
    const std::string right = "        3.1415926536          0.0000000000\n";
    const std::string up = "        0.0000000000          3.1415926536\n";
    const std::string corner = "        3.1415926536          3.1415926536\n";
    const QuantumRegister reg = fourProbabilities(1);
    const struct {
        double level;
        std::string expected;
    } cases[] = {
        {-1.0, origin + right + up + corner},  // a negative level lists every index
        {0.0, origin + right + up},            // 1e-20 is above 0, the zero is not
        {0.25, origin},                        // equal to the level: not written
        {1.0, ""},                             // nothing exceeds a probability of 1
    };
    for (const auto& c : cases) {
        reg.writePointsAbove(path, c.level);
        EXPECT_EQ(test::readFile(path), c.expected) << "level " << c.level;
    }
    // Even a basis state, whose probability is exactly 1, is not above 1;
    // the file is still created.
    std::remove(path.c_str());
    QuantumRegister(3, 5).writePointsAbove(path, 1.0);
    EXPECT_TRUE(test::fileExists(path));
    EXPECT_EQ(test::readFile(path), "");
}

// Three qubits split into 2 rows of 4 columns: every table line parses back
// to its index's coordinates and probability, and the grid has its blank
// lines in front of rows 0 and 1 only.
TEST(PlotTables, LargerViewParsesBack) {
    const double pi = 3.141592653589793;
    test::TempDir dir;
    QuantumRegister reg = test::randomRegister(3, 11);
    reg.setRowQubits(1);
    reg.writePhaseSpaceTable(dir.file("table.dat"));
    reg.writeDensityGrid(dir.file("grid.dat"));

    std::istringstream table(test::readFile(dir.file("table.dat")));
    std::string line;
    int i = 0;
    for (; std::getline(table, line); ++i) {
        double x = -1, y = -1, p = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf", &x, &y, &p), 3) << line;
        const double expected = reg.amp[i].re * reg.amp[i].re + reg.amp[i].im * reg.amp[i].im;
        EXPECT_NEAR(x, (i % 4) * pi / 2, 1e-10) << i;
        EXPECT_NEAR(y, (i / 4) * pi, 1e-9) << i;
        EXPECT_NEAR(p, expected, 1e-9 * expected) << i;
    }
    EXPECT_EQ(i, 8);

    std::istringstream grid(test::readFile(dir.file("grid.dat")));
    std::string blanks;
    while (std::getline(grid, line))
        blanks += line.empty() ? 'B' : 'v';
    EXPECT_EQ(blanks, "BvvvvBvvvv");
}

}  // namespace
}  // namespace qreg
