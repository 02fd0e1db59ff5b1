// The built-in qelib1.inc: every gate it defines against the matrix its name
// stands for, up to the global phase its definition gives (the relative-phase
// Toffolis up to their diagonal), on random states and random qubit orders;
// the exact global phases of U and of the simplest gates; the gates that are
// pure exchanges of amplitudes give the bits of the library's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "qreg/circuit/internal/qelib1.hpp"
#include "qreg/circuit/qasm.hpp"
#include "tests/gates/dense_reference.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

using test::Dense;
using test::DenseMatrix;
using test::product;

const Dense i1(0.0, 1.0);

// Square d by d, real ones on the diagonal. controlled() starts from it and overwrites only the
// block where the controls are set.
DenseMatrix identity(std::size_t d) {
    DenseMatrix m(d, std::vector<Dense>(d, 0.0));
    for (std::size_t k = 0; k < d; ++k)
        m[k][k] = 1.0;
    return m;
}

DenseMatrix scaled(Dense factor, DenseMatrix m) {
    for (auto& row : m)
        for (Dense& x : row)
            x *= factor;
    return m;
}

// The conjugate transpose, which for a unitary matrix is its inverse. m needs at least one row,
// because m[0] gives the column count.
DenseMatrix adjoint(const DenseMatrix& m) {
    DenseMatrix out(m[0].size(), std::vector<Dense>(m.size()));
    for (std::size_t r = 0; r < m.size(); ++r)
        for (std::size_t c = 0; c < m[0].size(); ++c)
            out[c][r] = std::conj(m[r][c]);
    return out;
}

DenseMatrix diagonal(const std::vector<Dense>& entries) {
    DenseMatrix m(entries.size(), std::vector<Dense>(entries.size(), 0.0));
    for (std::size_t k = 0; k < entries.size(); ++k)
        m[k][k] = entries[k];
    return m;
}

// The half angles give determinant 1 here and in ry and rx. rz(a) is therefore phase(a) times
// exp(-i a/2): a mere global phase on its own, but a different gate once it is controlled.
DenseMatrix rz(double a) {
    return diagonal({std::polar(1.0, -a / 2), std::polar(1.0, a / 2)});
}
DenseMatrix ry(double a) {
    return {{std::cos(a / 2), -std::sin(a / 2)}, {std::sin(a / 2), std::cos(a / 2)}};
}
DenseMatrix rx(double a) {
    return {{std::cos(a / 2), -i1 * std::sin(a / 2)}, {-i1 * std::sin(a / 2), std::cos(a / 2)}};
}
/// U(theta, phi, lambda) = Rz(phi) Ry(theta) Rz(lambda), the definition itself.
DenseMatrix uGate(double theta, double phi, double lambda) {
    return product(rz(phi), product(ry(theta), rz(lambda)));
}
DenseMatrix phase(double lambda) {
    return diagonal({1.0, std::polar(1.0, lambda)});
}

// These constants are initialised in the order written, so s2 has to stay above H and i1 above Y.
const double s2 = 1.0 / std::sqrt(2.0);
const DenseMatrix X{{0.0, 1.0}, {1.0, 0.0}};
const DenseMatrix Y{{0.0, -i1}, {i1, 0.0}};
const DenseMatrix Z = diagonal({1.0, -1.0});
const DenseMatrix H{{s2, s2}, {s2, -s2}};
// A square root of X: the diagonal of SX SX is 0.5i - 0.5i = 0, and each off-diagonal entry is 2
// (0.5 + 0.5i)(0.5 - 0.5i) = 1.
const DenseMatrix SX{{Dense(0.5, 0.5), Dense(0.5, -0.5)}, {Dense(0.5, -0.5), Dense(0.5, 0.5)}};

/// m on the last qubit of k + 1, where the first k (sub-index bits 0 .. k-1)
/// are all set.
DenseMatrix controlled(const DenseMatrix& m, int k) {
    // For k = 2 this gives d = 8, controls = 0b011 and target = 0b100, so only rows and columns 3
    // and 7 take entries of m. All others stay as in the identity.
    const std::size_t d = std::size_t{2} << k;
    const std::size_t controls = (std::size_t{1} << k) - 1;
    const std::size_t target = std::size_t{1} << k;
    DenseMatrix out = identity(d);
    for (std::size_t i = 0; i < d; ++i) {
        if ((i & controls) != controls) continue;
        for (std::size_t j = 0; j < d; ++j) {
            if ((j & controls) != controls) continue;
            // With the controls set in both indices, i and j can differ only in the target bit.
            // The two comparisons turn that bit into row and column 0 or 1 of m.
            out[i][j] = m[(i & target) != 0][(j & target) != 0];
        }
    }
    return out;
}

/// The permutation matrix sending |j> to |image(j)>.
template <typename Image>
DenseMatrix permutation(std::size_t d, Image image) {
    // Column j gets its single 1 in row image(j). The result is unitary only when image maps 0 ..
    // d-1 onto itself without repeats.
    DenseMatrix m(d, std::vector<Dense>(d, 0.0));
    for (std::size_t j = 0; j < d; ++j)
        m[image(j)][j] = 1.0;
    return m;
}

DenseMatrix swapMatrix() {
    // Exchanges bits 0 and 1 of the index: 1 becomes 2 and 2 becomes 1, while 0 and 3 stay.
    return permutation(4, [](std::size_t j) { return ((j & 1) << 1) | (j >> 1); });
}

/// exp(-i theta/2 P P) for the diagonal (Z Z) or the exchange (X X) form.
DenseMatrix twoQubitRotation(bool xx, double theta) {
    // P P squares to the identity, so the exponential is cos(theta/2) times the identity minus i
    // sin(theta/2) times P P. c and s are those two coefficients.
    const Dense c = std::cos(theta / 2);
    const Dense s = -i1 * std::sin(theta / 2);
    // Z Z is +1 on 00 and 11 and -1 on 01 and 10, which gives the sign pattern of s.
    if (!xx) return diagonal({c + s, c - s, c - s, c + s});
    // X X flips both bits, sending j to 3 - j, so s lands on the antidiagonal.
    DenseMatrix m = scaled(c, identity(4));
    for (std::size_t j = 0; j < 4; ++j)
        m[3 - j][j] += s;
    return m;
}

// The form with a real top left entry. It equals uGate times exp(i (phi + lambda)/2), a factor
// that a control turns into a relative phase, so cu and cu3 in the table need different matrices.
// std::polar takes no negative magnitude, so theta must lie in 0 .. pi.
DenseMatrix qiskitU3(double theta, double phi, double lambda) {
    const double c = std::cos(theta / 2);
    const double s = std::sin(theta / 2);
    return {{c, -std::polar(s, lambda)}, {std::polar(s, phi), std::polar(c, phi + lambda)}};
}

// One row of the table. The name is compared with the library's definitions, the call goes into a
// generated program, and the size of the matrix tells how many qubits the call takes. Bit k of a
// matrix index belongs to the k-th qubit argument.
struct LibraryGate {
    std::string name;
    std::string call;  // the gate with its parameters, as written in a program
    DenseMatrix matrix;
};

std::vector<LibraryGate> libraryGates() {
    // The same numbers are written out again in the call strings below. A value changed here must
    // be changed there too, or matrix and program describe different gates.
    const double a = 0.7, b = -1.9, c = 2.3, d = 0.4;
    const DenseMatrix ccx = controlled(X, 2);
    return {
        {"u3", "u3(0.7,-1.9,2.3)", uGate(a, b, c)},
        {"u2", "u2(-1.9,2.3)", uGate(M_PI / 2, b, c)},
        {"u1", "u1(2.3)", phase(c)},
        {"cx", "cx", controlled(X, 1)},
        {"id", "id", identity(2)},
        {"x", "x", X},
        {"y", "y", Y},
        {"z", "z", Z},
        {"h", "h", H},
        {"s", "s", phase(M_PI / 2)},
        {"sdg", "sdg", phase(-M_PI / 2)},
        {"t", "t", phase(M_PI / 4)},
        {"tdg", "tdg", phase(-M_PI / 4)},
        {"rx", "rx(0.7)", rx(a)},
        {"ry", "ry(0.7)", ry(a)},
        {"rz", "rz(0.7)", rz(a)},
        {"cz", "cz", controlled(Z, 1)},
        {"cy", "cy", controlled(Y, 1)},
        {"ch", "ch", controlled(H, 1)},
        {"ccx", "ccx", ccx},
        {"crz", "crz(0.7)", controlled(rz(a), 1)},
        {"cu1", "cu1(0.7)", controlled(phase(a), 1)},
        {"cu3", "cu3(0.7,-1.9,2.3)", controlled(uGate(a, b, c), 1)},
        {"u0", "u0(0.4)", identity(2)},
        {"u", "u(0.7,-1.9,2.3)", uGate(a, b, c)},
        {"p", "p(0.7)", phase(a)},
        {"sx", "sx", SX},
        {"sxdg", "sxdg", adjoint(SX)},
        {"swap", "swap", swapMatrix()},
        {"cswap", "cswap",
         permutation(8,
                     [](std::size_t j) {
                         // Bit 0 is the control: even indices stay, odd ones have bits 1 and 2
                         // exchanged. For example 3 (011) goes to 5 (101), and 7 stays.
                         if ((j & 1) == 0) return j;
                         return (j & 1) | ((j & 2) << 1) | ((j & 4) >> 1);
                     })},
        {"crx", "crx(0.7)", controlled(rx(a), 1)},
        {"cry", "cry(0.7)", controlled(ry(a), 1)},
        {"cp", "cp(0.7)", controlled(phase(a), 1)},
        {"csx", "csx", controlled(SX, 1)},
        {"cu", "cu(0.7,-1.9,2.3,0.4)",
         controlled(scaled(std::polar(1.0, d), qiskitU3(a, b, c)), 1)},
        {"rxx", "rxx(0.7)", twoQubitRotation(true, a)},
        {"rzz", "rzz(0.7)", twoQubitRotation(false, a)},
        {"c3x", "c3x", controlled(X, 3)},
        {"c3sqrtx", "c3sqrtx", controlled(SX, 3)},
        {"c4x", "c4x", controlled(X, 4)},
    };
}

/// The relative-phase Toffolis: the permutation of the Toffoli on k + 1
/// qubits, each basis state with a phase of its own.
struct RelativePhaseGate {
    std::string name;
    int controls;
};
// These are kept out of libraryGates() because a phase that varies with the basis state cannot be
// absorbed by the one global phase fitted there.
const std::vector<RelativePhaseGate> relativePhaseGates = {{"rccx", 2}, {"rc3x", 3}};

// The smallest k with 2^k at least the number of rows, so 2 rows give 1 and 32 rows give 5.
int qubitCount(const DenseMatrix& m) {
    int k = 0;
    while ((std::size_t{1} << k) < m.size())
        ++k;
    return k;
}

// The qubits become the gate's arguments in list order: n = 4, call "cx" and {3, 1} end the
// program with "cx q[3], q[1];".
std::string program(int n, const std::string& call, const std::vector<int>& qubits) {
    std::string text =
        "OPENQASM 2.0;\ninclude \"qelib1.inc\";\nqreg q[" + std::to_string(n) + "];\n" + call + " ";
    for (std::size_t k = 0; k < qubits.size(); ++k)
        text += (k > 0 ? ", q[" : "q[") + std::to_string(qubits[k]) + "]";
    return text + ";\n";
}

/// The phase g minimising |actual - g expected|, for states of equal norm.
Dense phaseBetween(const std::vector<Dense>& actual, const std::vector<Dense>& expected) {
    // The least-squares answer is the inner product of expected with actual, divided by the
    // squared length of expected. Only a nonzero expected state has one.
    Dense overlap = 0.0;
    double norm = 0.0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        overlap += std::conj(expected[i]) * actual[i];
        norm += std::norm(expected[i]);
    }
    return overlap / norm;
}

TEST(Qelib1, EveryGateIsItsMatrixUpToTheGlobalPhaseOfItsDefinition) {
    std::mt19937 rng(11);
    for (const LibraryGate& gate : libraryGates()) {
        const int k = qubitCount(gate.matrix);
        for (int trial = 0; trial < 3; ++trial) {
            // Shuffling all six qubits and keeping the first k gives distinct qubits in random
            // order. Six leaves a spectator even for c4x, which takes five.
            std::vector<int> order{0, 1, 2, 3, 4, 5};
            std::shuffle(order.begin(), order.end(), rng);
            order.resize(static_cast<std::size_t>(k));
            SCOPED_TRACE(gate.call + " on qubits " + ::testing::PrintToString(order));
            const QasmProgram parsed = parseQasm(program(6, gate.call, order));
            QuantumRegister reg = test::randomRegister(6, 31u * trial + k);
            // The reference must be computed before run(), which changes reg in place.
            const std::vector<Dense> expected =
                test::applyDense(gate.matrix, order, test::denseState(reg));
            reg.run(parsed.circuit);
            const Dense g = phaseBetween(test::denseState(reg), expected);
            // g is fitted to the result, so a state of the wrong length would still match after
            // the scaling below. Requiring |g| = 1 rules that out.
            EXPECT_NEAR(std::abs(g), 1.0, 1e-12);
            std::vector<Dense> rotated = expected;
            for (Dense& x : rotated)
                x *= g;
            test::expectNear(reg, rotated, 1e-12);
        }
    }
}

TEST(Qelib1, RelativePhaseToffolisPermuteAsTheToffoliWithUnitPhases) {
    for (const RelativePhaseGate& gate : relativePhaseGates) {
        const int n = gate.controls + 1;
        std::vector<int> qubits(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k)
            qubits[static_cast<std::size_t>(k)] = k;
        const QasmProgram parsed = parseQasm(program(n, gate.name, qubits));
        const int controls = (1 << gate.controls) - 1;
        for (int basis = 0; basis < (1 << n); ++basis) {
            QuantumRegister reg(n, basis);
            reg.run(parsed.circuit);
            // With all controls set the target bit flips, otherwise the state stays: for rccx, 3
            // goes to 7 and 7 to 3, while 5 remains 5.
            const int image = (basis & controls) == controls ? basis ^ (1 << gate.controls) : basis;
            SCOPED_TRACE(gate.name + " on basis state " + std::to_string(basis));
            // Only the magnitude is tested, since the phase may differ from state to state. In a
            // state of norm 1, magnitude 1 here leaves nothing for the other amplitudes.
            EXPECT_NEAR(std::hypot(reg.amp[image].re, reg.amp[image].im), 1.0, 1e-12);
        }
    }
}

TEST(Qelib1, TheTablesCoverEveryGateOfTheLibrary) {
    std::set<std::string> defined;
    const std::string library = detail::qelib1Source();
    // Only definitions at the start of a line are found. The 6 skipped characters are the newline
    // and "gate ", and the name then runs to the first space or opening parenthesis.
    for (std::size_t at = library.find("\ngate "); at != std::string::npos;
         at = library.find("\ngate ", at + 1)) {
        const std::size_t start = at + 6;
        defined.insert(library.substr(start, library.find_first_of(" (", start) - start));
    }
    std::set<std::string> tested;
    for (const LibraryGate& gate : libraryGates())
        tested.insert(gate.name);
    for (const RelativePhaseGate& gate : relativePhaseGates)
        tested.insert(gate.name);
    // Comparing the sets works both ways: a library gate without a table entry fails, and so does
    // an entry the library does not define.
    EXPECT_EQ(defined, tested);
}

// The global phase the definitions give, exactly: U is Rz(phi) Ry(theta)
// Rz(lambda) (no phase dropped), so h = -i H, x = -i X, cz = -CZ, and rz is
// the rotation itself.
TEST(Qelib1, GlobalPhasesAreThoseOfTheDefinitions) {
    const std::array<Complex, 4> u = qasmUMatrix(0.7, -1.9, 2.3);
    const DenseMatrix expected = uGate(0.7, -1.9, 2.3);
    // The four entries are stored row by row: k = 2 is row 1, column 0.
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(u[k].re, expected[k / 2][k % 2].real(), 1e-15);
        EXPECT_NEAR(u[k].im, expected[k / 2][k % 2].imag(), 1e-15);
    }
    struct Case {
        std::string call;
        DenseMatrix matrix;
    };
    // No phase is fitted in this test, so each matrix must carry its exact factor. u1(0.7) is
    // therefore compared with rz(0.7), not with phase(0.7).
    const std::vector<Case> cases = {
        {"h", scaled(-i1, H)},
        {"x", scaled(-i1, X)},
        {"u1(0.7)", rz(0.7)},
        {"rz(0.7)", rz(0.7)},
        {"cz", scaled(-1.0, controlled(Z, 1))},
        {"crz(0.7)", controlled(rz(0.7), 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const int k = qubitCount(c.matrix);
        // The first argument is the higher qubit, so exchanging the roles of control and target in
        // crz would show.
        const std::vector<int> order = k == 1 ? std::vector<int>{2} : std::vector<int>{2, 0};
        QuantumRegister reg = test::randomRegister(3, 5);
        const std::vector<Dense> want = test::applyDense(c.matrix, order, test::denseState(reg));
        reg.run(parseQasm(program(3, c.call, order)).circuit);
        test::expectNear(reg, want, 1e-14);
    }
}

// CX is the library's exact exchange, so cx and swap give the bits of
// controlledNot and swapQubits.
TEST(Qelib1, ExchangesGiveTheBitsOfTheLibrarysOwnGates) {
    const QuantumRegister start = test::randomRegister(4, 8);
    QuantumRegister cx = start;
    cx.run(parseQasm(program(4, "cx", {3, 1})).circuit);
    QuantumRegister controlledNot = start;
    // The target comes first here, whereas the program's cx names the control first: both flip
    // qubit 1 when qubit 3 is set.
    controlledNot.controlledNot(1, 3);
    EXPECT_TRUE(test::bitIdentical(cx, controlledNot));
    QuantumRegister swap = start;
    swap.run(parseQasm(program(4, "swap", {0, 2})).circuit);
    QuantumRegister swapQubits = start;
    swapQubits.swapQubits(0, 2);
    EXPECT_TRUE(test::bitIdentical(swap, swapQubits));
}

}  // namespace
}  // namespace qreg
