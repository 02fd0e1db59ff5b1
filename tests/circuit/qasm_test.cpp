// The OpenQASM 2.0 reader: the standard algorithms in tests/data/qasm with
// their known outcomes, the Fourier transform against the dense one, every
// expression form, every refusal with its line, column and message, the
// layout of registers and bit strings, which measurements are final, and the
// operations a program records (the same bits as the same circuit recorded
// in C++).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qreg/circuit/qasm.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/readout/outcome_counts.hpp"
#include "tests/gates/dense_reference.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

// The macro QREG_TEST_DATA_DIR has to be defined for the build as something a std::string can be
// made from; `name` is appended as it stands, so a misspelt one shows up as an error in whoever
// reads the path.
std::string dataFile(const std::string& name) {
    return std::string(QREG_TEST_DATA_DIR) + "/qasm/" + name;
}

// Bit q of `index` is the value of qubit q, so index 5 = 0b101 asks for qubits 0 and 2 at one. The
// squared modulus is not divided by the norm, so a state that lost its norm fails the comparisons
// too.
double probability(const QuantumRegister& reg, int index) {
    const Complex a = reg.amp[index];
    return a.re * a.re + a.im * a.im;
}

// Comparing this sum with the shots asked for shows that no shot was dropped or counted twice,
// which the separate counts would not reveal.
int totalShots(const std::map<std::string, int>& counts) {
    int total = 0;
    for (const auto& entry : counts)
        total += entry.second;
    return total;
}

/// Runs with fixed seeds, so that every count is the same on every machine.
QasmRun runWithSeeds(const QasmProgram& program, int shots) {
    // The seeds have to be set before the run, since sampling draws from that generator. A test
    // that wants to repeat these draws by hand must set the same pair again, as
    // RunSamplesAGatesOnlyProgramFromOneState does.
    setSeeds(SeedPair{12345u, 678910u});
    return runQasm(program, shots);
}

// One row of the table below: `file` is a name for dataFile, and `gatesOnly` is what isGatesOnly()
// must say once the final measurements have been taken out of the circuit.
struct Algorithm {
    std::string file;
    bool gatesOnly;
    /// Checks the state before the final measurements and the counts.
    std::function<void(const QasmRun&)> check;
};

// This checks one direction: a string outside `allowed` fails, but an allowed string that never
// came up does not. Callers that need every outcome to appear compare counts.size() as well.
void expectOnly(const std::map<std::string, int>& counts, const std::set<std::string>& allowed) {
    for (const auto& [bits, count] : counts)
        EXPECT_EQ(allowed.count(bits), 1u) << bits << " read " << count << " times";
}

// Each program is parsed, run for 1000 shots from the fixed seeds and handed to its own check. The
// trace names the file, because a failure inside a lambda would otherwise not tell which program
// it came from.
TEST(Qasm, StandardAlgorithmsGiveTheirKnownOutcomes) {
    const std::vector<Algorithm> algorithms = {
        {"ghz.qasm", true,
         [](const QasmRun& run) {
             // The state is the one before measurement, so both halves of the superposition are
             // still there: index 0 is 00000 and index 31 is 11111. After a collapse one of them
             // would be 1 and the other 0.
             EXPECT_NEAR(probability(run.state, 0), 0.5, 1e-15);
             EXPECT_NEAR(probability(run.state, 31), 0.5, 1e-15);
             expectOnly(run.counts, {"00000", "11111"});
             // Together with expectOnly this means that both strings came up, not just one of
             // them.
             EXPECT_EQ(run.counts.size(), 2u);
         }},
        {"bernstein_vazirani.qasm", true,
         [](const QasmRun& run) {
             // The data qubits hold 1011, the ancilla |->.
             EXPECT_NEAR(probability(run.state, 11) + probability(run.state, 16 + 11), 1.0, 1e-14);
             // 1011 is index 8 + 2 + 1 = 11; the ancilla is qubit 4 and adds 16, hence the sum
             // over indices 11 and 27 above. The counts have four bits because the ancilla is not
             // part of the string.
             expectOnly(run.counts, {"1011"});
         }},
        {"grover3.qasm", true,
         [](const QasmRun& run) {
             // With one marked state in eight, one Grover iteration gives (2.5 / sqrt(8))^2 = 6.25
             // / 8 = 25/32. The marked state is 101, index 5.
             EXPECT_NEAR(probability(run.state, 5), 25.0 / 32.0, 1e-14);
             // About 781 of 1000 shots are expected with a standard deviation near 13, so 700 lies
             // some six deviations below. If "101" never came up, at() throws and the test fails
             // as well.
             EXPECT_GT(run.counts.at("101"), 700);
         }},
        {"qft_inverse.qasm", true,
         [](const QasmRun& run) {
             // Index 6 is 0110, the input that the transform and its inverse must bring back.
             EXPECT_NEAR(probability(run.state, 6), 1.0, 1e-14);
             expectOnly(run.counts, {"0110"});
         }},
        {"teleport.qasm", false,
         [](const QasmRun& run) {
             // The first shot's state: the received qubit turned back to |0>.
             EXPECT_LT(run.state.probabilityOfOne(2), 1e-28);
             // Rerun per shot: out always 0, the measured pair all four ways.
             expectOnly(run.counts, {"0 0 0", "0 0 1", "0 1 0", "0 1 1"});
             // The measured pair has to show all four values, which takes a fresh run for each
             // shot: sampling one collapsed state would repeat a single pair.
             EXPECT_EQ(run.counts.size(), 4u);
         }},
    };
    for (const Algorithm& algorithm : algorithms) {
        SCOPED_TRACE(algorithm.file);
        const QasmProgram program = readQasm(dataFile(algorithm.file));
        EXPECT_EQ(program.circuit.isGatesOnly(), algorithm.gatesOnly);
        const QasmRun run = runWithSeeds(program, 1000);
        EXPECT_EQ(totalShots(run.counts), 1000);
        algorithm.check(run);
    }
}

// The first half of qft_inverse.qasm is the transform b[y] = 2^(-2)
// sum_x exp(+2 pi i x y / 16) a[x] of |0110>, up to the global phase its
// gates' definitions give.
TEST(Qasm, FourierTransformBuiltFromGatesIsTheDenseTransform) {
    // The inverse transform is cut out of the program text, leaving the state after the forward
    // transform. The call must appear in the file exactly as written here: if find() returns npos,
    // erase() throws std::out_of_range instead of testing the wrong program.
    std::string text = test::readFile(dataFile("qft_inverse.qasm"));
    const std::string inverse = "iqft4 q[0], q[1], q[2], q[3];\n";
    text.erase(text.find(inverse), inverse.size());
    // Zero shots are enough, since the amplitudes are compared and not the counts.
    const QasmRun run = runQasm(parseQasm(text), 0);
    const std::vector<test::Dense> expected =
        test::denseFourier(test::denseState(QuantumRegister(4, 6)), 0, 4, 1);
    // Entry 0 is a usable divisor because every exponential is 1 at y = 0, which makes expected[0]
    // = 1/4. The quotient is the global phase; its modulus is checked next, as multiplying by it
    // would otherwise hide an error in scale.
    const test::Dense phase = test::Dense(run.state.amp[0].re, run.state.amp[0].im) / expected[0];
    EXPECT_NEAR(std::abs(phase), 1.0, 1e-14);
    std::vector<test::Dense> rotated = expected;
    for (test::Dense& x : rotated)
        x *= phase;
    test::expectNear(run.state, rotated, 1e-14);
}

const std::string header = "OPENQASM 2.0;\ninclude \"qelib1.inc\";\nqreg q[3];\ncreg c[3];\n";

// Comparing bytes is stricter than ==: 0.0 and -0.0 count as different, and there is no tolerance
// for rounding. Expected values therefore have to be computed by the same operations in the same
// order.
bool sameMatrix(const std::array<Complex, 4>& a, const std::array<Complex, 4>& b) {
    return std::memcmp(a.data(), b.data(), sizeof(Complex) * 4) == 0;
}

/// The matrix of the one operation the statement records.
std::array<Complex, 4> recordedMatrix(const std::string& statement) {
    // Gate definitions may come before the call in `statement`, since a definition alone records
    // nothing. The function returns a value, so ASSERT_ macros cannot be used in it; at(0) throws
    // if no operation was recorded.
    const QasmProgram program = parseQasm(header + statement);
    EXPECT_EQ(program.circuit.gateCount(), 1u) << statement;
    EXPECT_EQ(program.circuit.operations().at(0).kind, OperationKind::applyMatrix) << statement;
    return program.circuit.operations().at(0).matrix;
}

// Every form an expression takes, evaluated with the same IEEE operations
// and library functions as the C++ beside it (so the matrices are identical).
TEST(Qasm, ExpressionsEvaluateEveryFormInDoublePrecision) {
    const double pi = M_PI;
    // Several rows fix how operators group: "2^3^2" is 2^9 = 512 and not 8^2 = 64, "-2^2" is -4
    // and not 4, "8/2/2" is 2 and not 8, and "1-2-3" is -4 and not 2. A sign may also follow
    // another operator, as in "2*-3" and "2^-1".
    const std::vector<std::pair<std::string, double>> cases = {
        {"1", 1.0},
        {"1.5", 1.5},
        {".5", 0.5},
        {"2.", 2.0},
        {"1e-3", 1e-3},
        {"1.5E+2", 150.0},
        {"pi", pi},
        {"-pi", -pi},
        {"- -2", 2.0},
        {"2*-3", -6.0},
        {"1+2*3", 7.0},
        {"(1+2)*3", 9.0},
        {"8/2/2", 2.0},
        {"1-2-3", -4.0},
        {"2^3^2", std::pow(2.0, std::pow(3.0, 2.0))},
        {"-2^2", -std::pow(2.0, 2.0)},
        {"2^-1", std::pow(2.0, -1.0)},
        {"-pi/4", -pi / 4},
        {"pi/2+pi/4*3", pi / 2 + pi / 4 * 3},
        {"sin(pi/2)", std::sin(pi / 2)},
        {"cos(0.5)*2", std::cos(0.5) * 2},
        {"tan(pi/4)", std::tan(pi / 4)},
        {"exp(1)", std::exp(1.0)},
        {"ln(2)", std::log(2.0)},
        {"sqrt(2)", std::sqrt(2.0)},
        {"sin(cos(1))", std::sin(std::cos(1.0))},
        {"((((0.25))))", 0.25},
    };
    // Each text becomes the first angle of U with the other two at zero, so a different value
    // shows in the recorded matrix. The matrix is the way in, as the parser's value is not read
    // directly.
    for (const auto& [text, value] : cases) {
        EXPECT_TRUE(
            sameMatrix(recordedMatrix("U(" + text + ", 0, 0) q[0];"), qasmUMatrix(value, 0.0, 0.0)))
            << text;
    }
    // Parameters inside a gate, with every operator on them.
    EXPECT_TRUE(
        sameMatrix(recordedMatrix("gate g(a, b) r { U(a*b - a/b, -a + b, (-b)^a) r; }\n"
                                  "g(1.5, -2) q[1];"),
                   qasmUMatrix(1.5 * -2.0 - 1.5 / -2.0, -1.5 + -2.0, std::pow(-(-2.0), 1.5))));
}

struct Refusal {
    std::string text;  // after `header` unless it starts with "OPENQASM" or is empty
    // Lines and columns count from 1 and point at the start of the offending token: in "h q[3];"
    // the index 3 stands in column 5.
    int line;
    int column;
    std::string message;
};

std::string nestedExpansion() {
    std::string text = "gate g0 a { U(0,0,0) a; U(0,0,0) a; }\n";
    for (int k = 1; k <= 20; ++k) {
        text += "gate g" + std::to_string(k) + " a { g" + std::to_string(k - 1) + " a; g" +
                std::to_string(k - 1) + " a; }\n";
    }
    return text + "g20 q[0];";
}

TEST(Qasm, RefusesEveryErrorWithItsLineColumnAndMessage) {
    // Some rows depend on details of their text. The include with a zero byte gives its length,
    // 15, because a plain literal would end at that byte. In the row of 150 parentheses the first
    // stands in column 4, so column 84 is the 81st. The infinite angle from 1/t is reported at the
    // call g(0), where t gets its value.
    const std::vector<Refusal> cases = {
        {"", 1, 1,
         "expected 'OPENQASM 2.0;' at the start of the program, found the end of the file"},
        {"OPENQASM;", 1, 9, "expected the version 2.0, found ';'"},
        {"OPENQASM 3.0;\n", 1, 10, "OPENQASM 3.0 is not read here: this reader reads OpenQASM 2.0"},
        {"OPENQASM 2.0\nqreg q[1];", 2, 1, "expected ';', found 'qreg'"},
        {"OPENQASM 2.0;\nqreg q[1];\nh q[0];", 3, 1,
         "unknown gate 'h' (qelib1.inc defines it: include \"qelib1.inc\"; first)"},
        {"include \"other.inc\";", 5, 9,
         "cannot include \"other.inc\": only \"qelib1.inc\" is built in, and no other file is "
         "read"},
        {"include \"qelib1.inc\";", 5, 9, "\"qelib1.inc\" is already included"},
        {std::string("include \"a\x01\0b\";", 15), 5, 9,
         "cannot include \"a\\x01\\x00b\": only \"qelib1.inc\" is built in, and no other file "
         "is read"},
        {"include \"qelib1.inc;", 5, 9, "the string is not closed on its line"},
        {"OPENQASM 2.0;\nqreg h[1];\ninclude \"qelib1.inc\";", 3, 9,
         "\"qelib1.inc\" cannot be included here: 'h' is already declared: a qreg declared at "
         "line 2"},
        {"opaque g a;", 5, 1, "opaque gates are refused: they have no definition to simulate"},
        {"qreg r[0];", 5, 8, "a register holds at least one qubit"},
        {"qreg r[21];", 5, 8, "this register makes 24 qubits in all; at most 23 are simulated"},
        {"creg d[4094];", 5, 8,
         "this register makes 4097 classical bits in all; at most 4096 are simulated"},
        {"qreg q[2];", 5, 6, "'q' is already declared: a qreg declared at line 3"},
        {"gate h a { U(0,0,0) a; }", 5, 6, "'h' is already declared: a gate of qelib1.inc"},
        {"qreg Q[2];", 5, 6, "'Q' is not a name: names start with a lower-case letter"},
        {"qreg pi[2];", 5, 6, "expected a register name ('pi' is a keyword), found 'pi'"},
        {"qreg r[99999999999999999999];", 5, 8, "'99999999999999999999' is too large"},
        {"h q[3];", 5, 5, "q[3] is outside qreg 'q' (indices 0 .. 2)"},
        {"h c[0];", 5, 3, "'c' is a creg, not a qreg"},
        {"h r;", 5, 3, "unknown qreg 'r'"},
        {"h $;", 5, 3, "'$' starts no token of OpenQASM 2.0"},
        {std::string("h q[0];\x01"), 5, 8, "byte 0x01 starts no token of OpenQASM 2.0"},
        {"h q[0]", 5, 7, "expected ';', found the end of the file"},
        {"3;", 5, 1, "expected a statement, found '3'"},
        {"h q[0]; OPENQASM 2.0;", 5, 9, "'OPENQASM' may only start the program"},
        {"cx q[1], q[1];", 5, 10,
         "qubit q[1] is given twice; the qubits of one gate call must differ"},
        {"qreg r[2];\ncx q, r;", 6, 7,
         "qreg 'r' has 2 qubits, qreg 'q' 3: the registers of one statement must have the same "
         "size"},
        {"rx q[0];", 5, 1, "gate 'rx' takes 1 parameter, given 0"},
        {"cx(0.5) q[0], q[1];", 5, 1, "gate 'cx' takes 0 parameters, given 1"},
        {"cx q[0];", 5, 1, "gate 'cx' acts on 2 qubits, given 1"},
        {"U(1,2) q[0];", 5, 1, "gate 'U' takes 3 parameters, given 2"},
        {"U(0,0,0) q[0], q[1];", 5, 1, "gate 'U' acts on 1 qubit, given 2"},
        {"measure q[0] -> c;", 5, 17,
         "measure takes a qubit and a bit, or a qreg and a creg of the same size"},
        {"measure q[0] c[0];", 5, 14, "expected '->', found 'c'"},
        {"measure c[0] -> q[0];", 5, 9, "'c' is a creg, not a qreg"},
        {"reset c[0];", 5, 7, "'c' is a creg, not a qreg"},
        {"barrier r;", 5, 9, "unknown qreg 'r'"},
        {"if (q == 1) x q[0];", 5, 5, "'q' is a qreg; if compares a creg"},
        {"if (d == 1) x q[0];", 5, 5, "unknown creg 'd'"},
        {"if (c == 1) barrier q;", 5, 13,
         "expected a gate call, measure or reset after if (...), found 'barrier'"},
        {"if (c = 1) x q[0];", 5, 7, "'=' starts no token of OpenQASM 2.0"},
        {"gate g a { measure a -> c[0]; }", 5, 12,
         "expected U, CX, a gate call, barrier or '}' in the body of gate 'g', found 'measure'"},
        {"gate g a { x a[0]; }", 5, 15, "the qubits of a gate are not indexed inside its body"},
        {"gate g a { x b; }", 5, 14, "'b' is not a qubit of this gate"},
        {"gate g a { barrier b; }", 5, 20, "'b' is not a qubit of this gate"},
        {"gate g a { g a; }", 5, 12, "gate 'g' cannot call itself"},
        {"gate g a { f a; }", 5, 12, "unknown gate 'f'"},
        {"gate g(t) a { rx(u) a; }", 5, 18, "'u' is not a parameter of this gate"},
        {"gate g(t, t) a { }", 5, 11, "'t' is named twice in this gate"},
        {"gate g a { cx a, a; }", 5, 18,
         "'a' is given twice; the qubits of one statement must differ"},
        {"gate g a { cx a; }", 5, 12, "gate 'cx' acts on 2 qubits, given 1"},
        {"gate g a { h a;", 5, 16, "expected '}' closing gate 'g', found the end of the file"},
        {"rx(acos(1)) q[0];", 5, 4,
         "'acos' is not a function of OpenQASM 2.0 (sin, cos, tan, exp, ln, sqrt)"},
        {"rx(theta) q[0];", 5, 4,
         "'theta' is not defined here: outside a gate's body an expression holds numbers, pi "
         "and functions only"},
        {"rx(1e) q[0];", 5, 5, "the exponent of a number needs digits"},
        {"rx(1 +) q[0];", 5, 7, "expected a number, pi, a parameter, a function or '(', found ')'"},
        {"rx(1/0) q[0];", 5, 4,
         "this parameter of 'rx' evaluates to inf; parameters must be finite"},
        {"rx(ln(0)) q[0];", 5, 4,
         "this parameter of 'rx' evaluates to -inf; parameters must be finite"},
        {"rx(1e999) q[0];", 5, 4, "'1e999' is beyond the range of a double"},
        {"gate g(t) a { rx(1/t) a; }\ng(0) q[0];", 6, 1,
         "the expansion of 'g' gives U the angle inf; angles must be finite"},
        {"rx(" + std::string(150, '(') + "1" + std::string(150, ')') + ") q[0];", 5, 84,
         "the expression nests too deeply"},
        {nestedExpansion(), 26, 1, "the program expands to more than 1048576 operations"},
    };
    for (const Refusal& c : cases) {
        // rfind with position 0 can match at the very start alone, so this is a starts-with test.
        // The row "h q[0]; OPENQASM 2.0;" has the word further on and still gets the header.
        const bool whole = c.text.empty() || c.text.rfind("OPENQASM", 0) == 0;
        const std::string text = whole ? c.text : header + c.text;
        // The text is cut to 60 characters because the nested gates and the long row of
        // parentheses would flood the failure output.
        SCOPED_TRACE(c.text.substr(0, 60));
        try {
            parseQasm(text, "bad.qasm");
            // This line is reached when parseQasm returns without throwing; without it a wrongly
            // accepted program would pass unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const QasmError& error) {
            // what() joins source, line, column and message into one text, and the accessors below
            // must return the same parts separately, so both ways of reporting an error are held
            // to the table.
            EXPECT_EQ(std::string(error.what()), "bad.qasm:" + std::to_string(c.line) + ":" +
                                                     std::to_string(c.column) + ": " + c.message);
            EXPECT_EQ(error.line(), c.line);
            EXPECT_EQ(error.column(), c.column);
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(error.source(), "bad.qasm");
        }
    }
}

// There are three ways to fail here: a path that does not exist, a path that is a directory, and a
// readable file with an error in it. The first two are FileError, the last is QasmError.
TEST(Qasm, ReadQasmNamesTheFileItCannotRead) {
    test::TempDir dir;
    const std::string missing = dir.file("missing.qasm");
    try {
        readQasm(missing);
        ADD_FAILURE() << "read a missing file";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot read <" + missing + ">: No such file or directory");
    }
    try {
        // A directory needs its own case because on Linux opening one for reading can succeed,
        // with the error coming at the first read; checking the open alone would not catch it.
        readQasm(dir.path());
        ADD_FAILURE() << "read a directory";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()), "cannot read <" + dir.path() + ">: Is a directory");
    }
    const std::string bad = dir.file("bad.qasm");
    test::writeFile(bad, "OPENQASM 2.0;\nqreg q[1];\nU(0,0) q[0];\n");
    try {
        readQasm(bad);
        ADD_FAILURE() << "read a bad program";
    } catch (const QasmError& error) {
        // readQasm passes the path on as the source name, so the message leads to the file; the
        // wrong call is on the third line written above.
        EXPECT_EQ(std::string(error.what()), bad + ":3:1: gate 'U' takes 3 parameters, given 2");
    }
}

// Registers follow one another in declaration order; the bit string shows
// the last creg first, each with its highest bit first.
TEST(Qasm, RegistersAreLaidOutInDeclarationOrder) {
    // The qreg and creg declarations are interleaved on purpose for the numbering: qubits and bits
    // are counted separately. So a holds qubits 0 and 1, b holds 2 to 4, low holds bits 0 and 1,
    // and high holds bit 2.
    const QasmProgram program = parseQasm(
        "OPENQASM 2.0;\ninclude \"qelib1.inc\";\n"
        "qreg a[2];\ncreg low[2];\nqreg b[3];\ncreg high[1];\n"
        "x b[0];\nx a[0];\n"
        "measure a -> low;\nmeasure b[0] -> high[0];\n");
    // An ASSERT, since the next lines index the second register.
    ASSERT_EQ(program.quantumRegisters.size(), 2u);
    EXPECT_EQ(program.quantumRegisters[1].name, "b");
    EXPECT_EQ(program.quantumRegisters[1].first, 2);
    EXPECT_EQ(program.classicalRegisters[1].first, 2);
    EXPECT_EQ(program.circuit.qubits(), 5);
    EXPECT_EQ(program.circuit.classicalBits(), 3);
    const QasmRun run = runWithSeeds(program, 10);
    EXPECT_NEAR(probability(run.state, 0b00101), 1.0, 1e-15);  // qubits 0 (a[0]) and 2 (b[0])
    // Both x gates act on a basis state, so all ten shots agree: high reads 1, and low reads 01
    // because low[1] = 0 is written before low[0] = 1.
    EXPECT_EQ(run.counts, (std::map<std::string, int>{{"1 01", 10}}));
    // The argument is indexed by classical bit: low[0] = 0, low[1] = 1 and high[0] = 1 give "1", a
    // space, then "10".
    EXPECT_EQ(program.bitString({0, 1, 1}), "1 10");
}

TEST(Qasm, FinalMeasurementsAreThoseNothingDependsOnAfterwards) {
    struct Case {
        std::string statements;
        // The pairs are expected in program order, as the vectors are compared element by element.
        std::vector<std::pair<int, int>> final;  // (qubit, bit)
        bool gatesOnly;
    };
    // A barrier, or a gate on another qubit, leaves a measurement final; a later gate or reset on
    // its qubit, or an if that reads its bit, does not. In the sixth row h q[1] keeps the second
    // measurement in the circuit, and the first must stay with it: both write c[1], and moved to
    // the end the first would overwrite the later value. A measurement under an if is not final
    // either.
    const std::vector<Case> cases = {
        {"h q[0]; measure q[0] -> c[0]; measure q[1] -> c[1];", {{0, 0}, {1, 1}}, true},
        {"measure q -> c; barrier q;", {{0, 0}, {1, 1}}, true},
        {"measure q[0] -> c[0]; h q[0];", {}, false},
        {"measure q[0] -> c[0]; h q[1]; measure q[1] -> c[1];", {{0, 0}, {1, 1}}, true},
        {"measure q[0] -> c[0]; measure q[0] -> c[1];", {{0, 0}, {0, 1}}, true},
        {"measure q[0] -> c[1]; measure q[1] -> c[1]; h q[1];", {}, false},
        {"measure q[0] -> c[0]; cx q[1], q[0];", {}, false},
        {"measure q[0] -> c[0]; if (c == 1) x q[1]; measure q[1] -> c[1];", {{1, 1}}, false},
        {"measure q[0] -> c[0]; reset q[0];", {}, false},
        {"if (c == 0) measure q[0] -> c[0];", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statements);
        const QasmProgram program = parseQasm(
            "OPENQASM 2.0;\ninclude \"qelib1.inc\";\nqreg q[2];\ncreg c[2];\n" + c.statements);
        std::vector<std::pair<int, int>> final;
        for (const QasmMeasurement& m : program.finalMeasurements)
            final.emplace_back(m.qubit, m.bit);
        EXPECT_EQ(final, c.final);
        // A measurement that is not final stays in the circuit as an operation, which is what
        // makes isGatesOnly() false in those rows.
        EXPECT_EQ(program.circuit.isGatesOnly(), c.gatesOnly);
    }
}

// U is one applyMatrix of qasmUMatrix, CX one controlledNot, an if a
// condition on each operation it expands into: the program and the same
// circuit recorded in C++ give the same bits.
TEST(Qasm, ProgramsRecordTheSameOperationsAsTheCircuitBuiltInCpp) {
    const QasmProgram program = parseQasm(header +
                                          "U(0.3, 0.2, 0.1) q[1];\nCX q[1], q[0];\n"
                                          "u2(0.5, -0.5) q[2];\nif (c == 0) cz q[0], q[2];\n");
    Circuit circuit(3, 3);
    circuit.applyMatrix(1, qasmUMatrix(0.3, 0.2, 0.1));
    // controlledNot takes the target first and the control second, the reverse of CX q[1], q[0],
    // where q[1] is the control.
    circuit.controlledNot(0, 1);
    // u2(phi, lambda) is U(pi/2, phi, lambda), and the expected matrix is built from those three
    // angles.
    circuit.applyMatrix(2, qasmUMatrix(M_PI / 2, 0.5, -0.5));
    // The cz is recorded in a circuit of its own so that appendIf can put the condition on its
    // three operations: h on the target, a CX, and h again. Here h is U(pi/2, 0, pi).
    Circuit cz(3, 3);
    const std::array<Complex, 4> h = qasmUMatrix(M_PI / 2, 0.0, M_PI);
    cz.applyMatrix(2, h);
    cz.controlledNot(2, 0);
    cz.applyMatrix(2, h);
    // The condition covers the whole creg c: from bit 0, three bits, compared with the value 0.
    circuit.appendIf(Condition{0, 3, 0}, cz);
    // Both lists are indexed by the same k below, so the test has to stop here if their lengths
    // differ.
    ASSERT_EQ(program.circuit.gateCount(), circuit.gateCount());
    for (std::size_t k = 0; k < circuit.gateCount(); ++k) {
        const CircuitOperation& got = program.circuit.operations()[k];
        const CircuitOperation& want = circuit.operations()[k];
        EXPECT_EQ(got.kind, want.kind) << k;
        EXPECT_EQ(got.qubits, want.qubits) << k;
        EXPECT_TRUE(sameMatrix(got.matrix, want.matrix)) << k;
        EXPECT_EQ(got.condition.bitCount, want.condition.bitCount) << k;
    }
    // A random start fills the amplitudes, so a gate on the wrong qubit would change the result,
    // which it might not do on |000>. Neither circuit measures anything, so no seeds are needed.
    QuantumRegister fromQasm = test::randomRegister(3, 4);
    QuantumRegister fromCpp = fromQasm;
    fromQasm.run(program.circuit);
    fromCpp.run(circuit);
    EXPECT_TRUE(test::bitIdentical(fromQasm, fromCpp));
}

// A gates-only program is sampled from one state: its counts are those of
// sampleOutcomes from the same seeds.
TEST(Qasm, RunSamplesAGatesOnlyProgramFromOneState) {
    const QasmProgram program = readQasm(dataFile("grover3.qasm"));
    const QasmRun run = runWithSeeds(program, 500);
    // The run above has used up draws, so the same seeds are set again; otherwise sampleOutcomes
    // would continue the sequence and give other counts.
    setSeeds(SeedPair{12345u, 678910u});
    QuantumRegister reg(3);
    reg.run(program.circuit);
    std::map<std::string, int> expected;
    // An outcome is a basis index, written out here with the highest qubit first to match the
    // order of the program's bit strings: outcome 5 becomes "101".
    for (const auto& [outcome, count] : countOutcomes(reg.sampleOutcomes(500))) {
        std::string bits;
        for (int q = 2; q >= 0; --q)
            bits += ((outcome >> q) & 1) != 0 ? '1' : '0';
        expected[bits] = count;
    }
    EXPECT_EQ(run.counts, expected);
    // The state must be the one before sampling, so reading 500 shots has not collapsed it.
    EXPECT_TRUE(test::bitIdentical(run.state, reg));
    // Zero shots are accepted and give a state with no counts; -1 is the first value refused.
    EXPECT_TRUE(runQasm(program, 0).counts.empty());
    test::expectArgumentError([&] { runQasm(program, -1); }, "runQasm: shots = -1 is below 0",
                              "negative shots");
}

}  // namespace
}  // namespace qreg
