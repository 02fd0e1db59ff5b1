// The general gates: each against its dense matrix (the rotations against
// the exponential series of their generator) on random states of 1 to 10
// qubits, for every qubit, pair and a representative set of control sets;
// unitarity on every basis state; the exactness of the moves and sign flips;
// and every refused argument.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control_sets.hpp"
#include "dense_reference.hpp"
#include "qreg/core/error.hpp"
#include "qreg/core/quantum_register.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

using test::Dense;
using test::DenseMatrix;
using test::product;

const Dense i1(0.0, 1.0);

// A matrix far from unitary, every entry with both parts, so that a swapped
// row or column, a conjugate or a transposed layout shows.
const std::array<Complex, 4> general{Complex{0.3, -1.1}, Complex{0.7, 0.2}, Complex{-0.4, 0.9},
                                     Complex{1.3, 0.5}};

// The layout is row-major: m[1] is row 0, column 1, the factor that carries the |1> amplitude into
// |0>. Tests of applyMatrix and applyControlledMatrix both compare against this reading, so
// transposing it here would change the convention they check.
DenseMatrix denseOf(const std::array<Complex, 4>& m) {
    return {{Dense(m[0].re, m[0].im), Dense(m[1].re, m[1].im)},
            {Dense(m[2].re, m[2].im), Dense(m[3].re, m[3].im)}};
}

// exp(-i theta P / 2) summed as its power series (40 terms): an oracle that
// does not assume the closed form cos - i sin P of the gates.
DenseMatrix exponential(const DenseMatrix& pauli, double theta) {
    // The series is built term by term: A^(k-1)/(k-1)! is multiplied by the generator A and
    // divided by k, so no factorial is formed on its own.
    const std::size_t d = pauli.size();
    DenseMatrix sum(d, std::vector<Dense>(d, 0.0));
    DenseMatrix term(d, std::vector<Dense>(d, 0.0));
    for (std::size_t k = 0; k < d; ++k)
        term[k][k] = 1.0;
    DenseMatrix generator = pauli;
    // The generator is scaled in place, entry by entry, from P to -i theta P / 2 before any power
    // is taken.
    for (auto& row : generator)
        for (Dense& x : row)
            x *= Dense(0.0, -theta / 2.0);
    // Each pass adds the current term before computing the next, so the sum holds the powers 0 to
    // 39 and the term made by the last pass is dropped. For the largest angle used, theta = 7, the
    // last term added is 3.5^39 / 39!, below 1e-24, far under double rounding.
    for (int k = 1; k <= 40; ++k) {
        for (std::size_t r = 0; r < d; ++r)
            for (std::size_t c = 0; c < d; ++c)
                sum[r][c] += term[r][c];
        term = product(term, generator);
        for (auto& row : term)
            for (Dense& x : row)
                x /= static_cast<double>(k);
    }
    return sum;
}

const DenseMatrix denseX{{0.0, 1.0}, {1.0, 0.0}};
const DenseMatrix denseY{{0.0, -i1}, {i1, 0.0}};
const DenseMatrix denseZ{{1.0, 0.0}, {0.0, -1.0}};

// One row of the gate table: a call on a chosen qubit and the 2x2 matrix it has to equal. The
// signature is reduced to register and qubit, so angles, flags and matrices are bound inside the
// callable.
struct OneQubitGate {
    // Besides labelling traces, the name acts as a key: the unitarity test skips the entry called
    // exactly "applyMatrix". Renaming that entry would send the non-unitary matrix through the
    // orthonormality check.
    std::string name;
    std::function<void(QuantumRegister&, int)> apply;
    DenseMatrix matrix;
};

// The table is rebuilt on each call and shared by the matrix comparison and the unitarity test.
// The inverse of tGate is requested with -2 rather than 1, so that a gate testing its flag for
// equality with 1 instead of for nonzero would fail here.
std::vector<OneQubitGate> oneQubitGates() {
    std::vector<OneQubitGate> gates = {
        {"pauliX", [](QuantumRegister& r, int q) { r.pauliX(q); }, denseX},
        {"pauliY", [](QuantumRegister& r, int q) { r.pauliY(q); }, denseY},
        {"pauliZ", [](QuantumRegister& r, int q) { r.pauliZ(q); }, denseZ},
        {"sGate", [](QuantumRegister& r, int q) { r.sGate(q, 0); }, {{1.0, 0.0}, {0.0, i1}}},
        {"sGate inverse",
         [](QuantumRegister& r, int q) { r.sGate(q, 1); },
         {{1.0, 0.0}, {0.0, -i1}}},
        {"tGate",
         [](QuantumRegister& r, int q) { r.tGate(q, 0); },
         {{1.0, 0.0}, {0.0, std::polar(1.0, M_PI / 4)}}},
        {"tGate inverse",
         [](QuantumRegister& r, int q) { r.tGate(q, -2); },
         {{1.0, 0.0}, {0.0, std::polar(1.0, -M_PI / 4)}}},
        {"applyMatrix", [](QuantumRegister& r, int q) { r.applyMatrix(q, general); },
         denseOf(general)},
    };
    // The angle 7.0 lies past 2 pi on purpose of the half angle: cos(3.5) is about -0.936, while
    // reducing 7.0 by 2 pi first would give cos(0.358), about +0.936. A rotation repeats only
    // after 4 pi, so a wrong reduction shows as a flipped sign.
    for (double theta : {0.9, -2.3, 7.0}) {
        const std::string angle = "(" + std::to_string(theta) + ")";
        // The lambdas capture by value because theta ends with its loop pass, while the stored
        // callables run after this function has returned.
        gates.push_back({"rotateX" + angle, [=](QuantumRegister& r, int q) { r.rotateX(q, theta); },
                         exponential(denseX, theta)});
        gates.push_back({"rotateY" + angle, [=](QuantumRegister& r, int q) { r.rotateY(q, theta); },
                         exponential(denseY, theta)});
        gates.push_back({"rotateZ" + angle, [=](QuantumRegister& r, int q) { r.rotateZ(q, theta); },
                         exponential(denseZ, theta)});
    }
    return gates;
}

// The swap of qubits (a, b) over the sub-index (bit 0 = a, bit 1 = b).
const DenseMatrix denseSwap{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}};

// m on the sub-index bit 0 (the target) where every other sub-index bit (the
// controls) is set, the identity elsewhere.
DenseMatrix controlledDense(const std::array<Complex, 4>& m, std::size_t controls) {
    // The sub-index has one target bit and one bit per control, hence 2^(controls + 1) rows. Two
    // controls give d = 8.
    const std::size_t d = std::size_t{2} << controls;
    // A mask with one set bit per control. With no controls it is 0, every row then satisfies the
    // condition below, and the result is the plain 2x2 block.
    const std::size_t all = (std::size_t{1} << controls) - 1;
    const DenseMatrix block = denseOf(m);
    DenseMatrix full(d, std::vector<Dense>(d, 0.0));
    for (std::size_t r = 0; r < d; ++r) {
        for (std::size_t c = 0; c < d; ++c) {
            // Shifting out the target bit leaves the control bits. Row and column must both have
            // them all set; with two controls that is 6 and 7 only, so the block fills the last
            // two rows and columns.
            if ((r >> 1) == all && (c >> 1) == all) {
                full[r][c] = block[r & 1][c & 1];
            } else if (r == c) {
                // Everything outside the block is the identity, which is what makes the comparison
                // notice a gate that touches amplitudes whose controls are not all set.
                full[r][c] = 1.0;
            }
        }
    }
    return full;
}

std::string where(int n, const std::string& what) {
    return std::to_string(n) + " qubits, " + what;
}

TEST(GeneralGates, OneQubitGatesMatchTheirMatrices) {
    const std::vector<OneQubitGate> gates = oneQubitGates();
    for (int n = 1; n <= 10; ++n) {
        for (int q = 0; q < n; ++q) {
            // As q stays below 16, the seed 100 + 16n + q is different for each pair of n and q,
            // and a failure can be reproduced from the traced values alone.
            const QuantumRegister start = test::randomRegister(n, 100u + 16u * n + q);
            for (const OneQubitGate& gate : gates) {
                SCOPED_TRACE(where(n, gate.name + " on " + std::to_string(q)));
                // Every gate works on a fresh copy, so an error in one gate cannot spill into the
                // checks of the next.
                QuantumRegister reg = start;
                gate.apply(reg, q);
                // The expected state is computed from start, since reg has already been changed in
                // place. The list {q} tells which register qubit stands for bit 0 of the matrix's
                // sub-index.
                test::expectNear(reg, test::applyDense(gate.matrix, {q}, test::denseState(start)));
            }
        }
    }
}

// Both (a, b) and (b, a) are run, so an implementation that relies on a < b is caught. The sizes
// begin at 2 because a swap needs two different qubits.
TEST(GeneralGates, SwapMatchesItsPermutationForEveryPair) {
    for (int n = 2; n <= 10; ++n) {
        const QuantumRegister start = test::randomRegister(n, 300u + n);
        for (int a = 0; a < n; ++a) {
            for (int b = 0; b < n; ++b) {
                if (a == b) continue;
                SCOPED_TRACE(
                    where(n, "swapQubits(" + std::to_string(a) + ", " + std::to_string(b) + ")"));
                QuantumRegister reg = start;
                reg.swapQubits(a, b);
                test::expectNear(reg, test::applyDense(denseSwap, {a, b}, test::denseState(start)));
            }
        }
    }
}

// The matrix used is not unitary, so a factor applied twice or left out changes the result instead
// of hiding behind a kept norm.
TEST(GeneralGates, ControlledMatrixMatchesItsMatrixForTheControlSets) {
    for (int n = 1; n <= 10; ++n) {
        for (int q = 0; q < n; ++q) {
            const QuantumRegister start = test::randomRegister(n, 500u + 16u * n + q);
            for (const std::vector<int>& controls : test::controlSets(n, q)) {
                std::string name = "target " + std::to_string(q) + ", controls {";
                for (int c : controls)
                    name += std::to_string(c) + " ";
                SCOPED_TRACE(where(n, name + "}"));
                QuantumRegister reg = start;
                reg.applyControlledMatrix(controls, q, general);
                // The target has to come first, because controlledDense puts it at bit 0 of the
                // sub-index and the controls above it. For target 2 and controls {0, 3} the list
                // is {2, 0, 3}, and the block acts where sub-index bits 1 and 2 are set. The order
                // among the controls does not matter, as they are only tested for being all set.
                std::vector<int> lifted{q};
                lifted.insert(lifted.end(), controls.begin(), controls.end());
                test::expectNear(reg, test::applyDense(controlledDense(general, controls.size()),
                                                       lifted, test::denseState(start)));
            }
        }
    }
}

// The columns U|k> of every gate on 3 qubits are orthonormal, and a
// normalised 10-qubit state keeps its norm.
TEST(GeneralGates, UnitaryOnEveryBasisStateAndNormKept) {
    // exp(-i 0.7 (X + Z) / sqrt 2): a unitary matrix with no zero entry.
    const double c = std::cos(0.7);
    // Dividing by sqrt 2 normalises the axis (X + Z), so each row has squared length cos^2(0.7) +
    // 2 s^2 = 0.585 + 0.415 = 1.
    const double s = std::sin(0.7) / std::sqrt(2.0);
    const std::array<Complex, 4> unitary{Complex{c, -s}, Complex{0.0, -s}, Complex{0.0, -s},
                                         Complex{c, s}};
    // Every case is reduced to a callable that takes just the register, so gates with different
    // argument lists can go through the same column check.
    std::vector<std::pair<std::string, std::function<void(QuantumRegister&)>>> cases;
    for (const OneQubitGate& gate : oneQubitGates()) {
        if (gate.name == "applyMatrix") continue;  // not unitary
        // Capturing by value copies the whole gate, although the loop variable is a reference. The
        // table returned by oneQubitGates() is gone once this loop ends and the cases run later,
        // so a reference capture would dangle.
        for (int q : {0, 2})
            cases.push_back({gate.name + " on " + std::to_string(q),
                             [=](QuantumRegister& r) { gate.apply(r, q); }});
    }
    cases.push_back({"swapQubits(0, 2)", [](QuantumRegister& r) { r.swapQubits(0, 2); }});
    cases.push_back({"swapQubits(2, 1)", [](QuantumRegister& r) { r.swapQubits(2, 1); }});
    cases.push_back(
        {"unitary matrix on 1", [=](QuantumRegister& r) { r.applyMatrix(1, unitary); }});
    cases.push_back({"controlled on 0 by {1, 2}", [=](QuantumRegister& r) {
                         r.applyControlledMatrix({1, 2}, 0, unitary);
                     }});
    cases.push_back({"controlled on 2 by {0}",
                     [=](QuantumRegister& r) { r.applyControlledMatrix({0}, 2, unitary); }});
    // This check finds lost norm and columns that overlap, but it accepts any unitary: X in place
    // of Y would pass. Telling the gates apart is left to the comparisons with their matrices.
    for (const auto& [name, gate] : cases) {
        SCOPED_TRACE(name);
        std::vector<std::vector<Dense>> columns;
        for (int k = 0; k < 8; ++k) {
            // Applied to the basis state |k>, a gate leaves column k of its 8x8 matrix in the
            // register.
            QuantumRegister basis(3, k);
            gate(basis);
            columns.push_back(test::denseState(basis));
        }
        for (int a = 0; a < 8; ++a) {
            for (int b = 0; b < 8; ++b) {
                Dense inner = 0;
                for (int i = 0; i < 8; ++i)
                    inner += std::conj(columns[a][i]) * columns[b][i];
                // The inner products of all column pairs form U^dagger U, which must be the
                // identity. Taking the modulus of the complex difference bounds the real and the
                // imaginary error together. The bound of 1e-15 leaves room for a few roundings
                // only.
                EXPECT_NEAR(std::abs(inner - Dense(a == b ? 1.0 : 0.0)), 0.0, 1e-15) << a << b;
            }
        }
    }
    QuantumRegister state = test::randomRegister(10, 77);
    // Normalising first fixes the expected norm at 1 whatever the scale of the random state.
    state.normalize();
    state.pauliY(9);
    state.rotateX(3, 1.1);
    state.rotateY(0, -0.4);
    state.rotateZ(5, 2.9);
    state.tGate(7, 0);
    state.swapQubits(0, 9);
    state.applyControlledMatrix({1, 8}, 4, unitary);
    // The bound is wider than for single columns because rounding from the whole chain of gates
    // and from the sum over 1024 amplitudes adds up.
    EXPECT_NEAR(state.norm(), 1.0, 1e-14);
}

// X and SWAP move amplitudes, Y moves parts and flips signs, Z and S flip
// signs: exactly, so signs of zero, infinities and NaN payloads come out as
// the documented moves and negations make them.
TEST(GeneralGates, MovesAndSignFlipsAreExact) {
    // Bit 63 is the sign bit of an IEEE double. Toggling it by XOR negates any value, zeros and
    // NaNs included, without doing arithmetic on it.
    const std::uint64_t sign = std::uint64_t{1} << 63;
    // These values expose arithmetic where only a move or a negation is due: infinity times 0
    // gives NaN, an operation on a signalling NaN makes it quiet, 0 - 0.0 gives +0.0 and not -0.0,
    // and flushing subnormals would turn 4.9e-324 into 0.
    const double specials[] = {-0.0,
                               0.0,
                               test::fromBits(0x7ff8000000000123),  // quiet NaN with a payload
                               test::fromBits(0xfff4000000000456),  // signalling, negative
                               INFINITY,
                               4.9e-324,
                               -1.5};
    // The offset of 3 gives the two parts of an amplitude different entries of the table, so
    // swapping re and im shows. Amplitude 4, for instance, is (infinity, -0.0).
    QuantumRegister start(3);
    for (int i = 0; i < 8; ++i)
        start.amp[i] = Complex{specials[i % 7], specials[(i + 3) % 7]};
    // Comparison is done on bit patterns because == treats -0.0 and 0.0 as equal and never finds a
    // NaN equal to itself.
    auto bits = [](double x) { return test::toBits(x); };
    for (int q = 0; q < 3; ++q) {
        SCOPED_TRACE("qubit " + std::to_string(q));
        // XOR with this mask gives the index that differs in qubit q alone: for q = 1, index 5
        // pairs with 7.
        const std::uint64_t m = std::uint64_t{1} << q;
        QuantumRegister x = start, y = start, z = start, s = start, sInverse = start;
        x.pauliX(q);
        y.pauliY(q);
        z.pauliZ(q);
        s.sGate(q, 0);
        sInverse.sGate(q, 1);
        for (std::uint64_t i = 0; i < 8; ++i) {
            const Complex a = start.amp[i];
            const Complex partner = start.amp[i ^ m];
            const bool set = (i & m) != 0;
            EXPECT_EQ(bits(x.amp[i].re), bits(partner.re)) << i;
            EXPECT_EQ(bits(x.amp[i].im), bits(partner.im)) << i;
            // Y: (x0, x1) -> ((x1.im, -x1.re), (-x0.im, x0.re)).
            EXPECT_EQ(bits(y.amp[i].re), bits(partner.im) ^ (set ? sign : 0)) << i;
            // For q = 0 and i = 0 the partner is amplitude 1, (0.0, infinity), so Y has to give
            // (infinity, -0.0), with the minus on the zero kept.
            EXPECT_EQ(bits(y.amp[i].im), bits(partner.re) ^ (set ? 0 : sign)) << i;
            EXPECT_EQ(bits(z.amp[i].re), bits(a.re) ^ (set ? sign : 0)) << i;
            EXPECT_EQ(bits(z.amp[i].im), bits(a.im) ^ (set ? sign : 0)) << i;
            // S: (re, im) -> (-im, re) where set; the inverse (im, -re).
            EXPECT_EQ(bits(s.amp[i].re), set ? bits(a.im) ^ sign : bits(a.re)) << i;
            // For q = 0, amplitude 1 is (0.0, infinity): S makes it (-infinity, 0.0) and the
            // inverse (infinity, -0.0). Where the bit is clear both parts stay as they were.
            EXPECT_EQ(bits(s.amp[i].im), set ? bits(a.re) : bits(a.im)) << i;
            EXPECT_EQ(bits(sInverse.amp[i].re), set ? bits(a.im) : bits(a.re)) << i;
            EXPECT_EQ(bits(sInverse.amp[i].im), set ? bits(a.re) ^ sign : bits(a.im)) << i;
        }
    }
    QuantumRegister swapped = start;
    swapped.swapQubits(2, 0);
    for (std::uint64_t i = 0; i < 8; ++i) {
        // Exchanging two bits changes the index only when they differ, and then flipping both does
        // it: 1 goes to 4, 6 goes to 3, and 5 stays. The map is its own inverse, so it serves
        // equally as source or destination index.
        const std::uint64_t j = ((i >> 2) & 1) != ((i >> 0) & 1) ? i ^ 0b101 : i;
        EXPECT_EQ(bits(swapped.amp[i].re), bits(start.amp[j].re)) << i;
        EXPECT_EQ(bits(swapped.amp[i].im), bits(start.amp[j].im)) << i;
    }
}

// Being exact, these products of gates give back the state bit for bit:
// X X, Y Y, Z Z, S S^-1, SWAP SWAP, and S S is Z.
TEST(GeneralGates, ExactInvolutionsRestoreEveryBit) {
    const QuantumRegister start = test::randomRegister(5, 41);
    const std::vector<std::pair<std::string, std::function<void(QuantumRegister&, int)>>> twice = {
        {"X X",
         [](QuantumRegister& r, int q) {
             r.pauliX(q);
             r.pauliX(q);
         }},
        {"Y Y",
         [](QuantumRegister& r, int q) {
             // The first Y gives (x1.im, -x1.re) and (-x0.im, x0.re); the second moves the parts
             // back and negates each flipped one again, so the signs cancel without rounding.
             r.pauliY(q);
             r.pauliY(q);
         }},
        {"Z Z",
         [](QuantumRegister& r, int q) {
             r.pauliZ(q);
             r.pauliZ(q);
         }},
        {"S S^-1",
         [](QuantumRegister& r, int q) {
             r.sGate(q, 0);
             r.sGate(q, 1);
         }},
        {"S^-1 S",
         [](QuantumRegister& r, int q) {
             r.sGate(q, 1);
             r.sGate(q, 0);
         }},
        {"SWAP SWAP", [](QuantumRegister& r, int q) {
             // The second qubit always differs from q, since adding 2 modulo 5 never returns to
             // the start; q = 4 pairs with 1. The second call reverses the arguments, so the
             // result must not depend on their order either.
             r.swapQubits(q, (q + 2) % 5);
             r.swapQubits((q + 2) % 5, q);
         }}};
    for (int q = 0; q < 5; ++q) {
        for (const auto& [name, gates] : twice) {
            QuantumRegister reg = start;
            gates(reg, q);
            EXPECT_TRUE(test::bitIdentical(reg, start)) << name << " on " << q;
        }
        QuantumRegister ss = start;
        QuantumRegister z = start;
        // Two S gates take (re, im) to (-im, re) and then to (-re, -im), the same two negations
        // that Z makes, so bit identity can be demanded.
        ss.sGate(q, 0);
        ss.sGate(q, 0);
        z.pauliZ(q);
        EXPECT_TRUE(test::bitIdentical(ss, z)) << "S S on " << q;
    }
}

// A call with its bad arguments already bound, plus the text its error has to contain.
struct RefusedCall {
    const char* name;
    std::function<void(QuantumRegister&)> call;
    const char* message;  ///< a part of what() that names the argument
};

// Every refused argument throws ArgumentError naming it and leaves the
// 3-qubit register bit for bit as it was.
TEST(GeneralGates, RefusedArgumentsThrowAndChangeNothing) {
    const std::array<Complex, 4> m = general;
    // The values -1 and 3 sit just outside the valid range 0 .. 2. The call with 2147483647, the
    // largest int, covers a check that computes q + 1 and would overflow.
    const std::vector<RefusedCall> calls = {
        {"pauliX(-1)", [](QuantumRegister& r) { r.pauliX(-1); },
         "QuantumRegister::pauliX: qubit q = -1 is not a qubit of this 3-qubit register (0 .. 2)"},
        {"pauliX(3)", [](QuantumRegister& r) { r.pauliX(3); }, "pauliX: qubit q = 3"},
        {"pauliY(3)", [](QuantumRegister& r) { r.pauliY(3); }, "pauliY: qubit q = 3"},
        {"pauliZ(-5)", [](QuantumRegister& r) { r.pauliZ(-5); }, "pauliZ: qubit q = -5"},
        {"sGate(3)", [](QuantumRegister& r) { r.sGate(3, 0); }, "sGate: qubit q = 3"},
        {"tGate(-1)", [](QuantumRegister& r) { r.tGate(-1, 1); }, "tGate: qubit q = -1"},
        {"rotateX(3)", [](QuantumRegister& r) { r.rotateX(3, 0.5); }, "rotateX: qubit q = 3"},
        {"rotateY(-1)", [](QuantumRegister& r) { r.rotateY(-1, 0.5); }, "rotateY: qubit q = -1"},
        {"rotateZ(2147483647)", [](QuantumRegister& r) { r.rotateZ(2147483647, 0.5); },
         "rotateZ: qubit q = 2147483647"},
        {"swapQubits(1, 1)", [](QuantumRegister& r) { r.swapQubits(1, 1); },
         "swapQubits: qubits a and b are both 1; they must differ"},
        {"swapQubits(-1, 0)", [](QuantumRegister& r) { r.swapQubits(-1, 0); },
         "swapQubits: qubit a = -1"},
        {"swapQubits(0, 3)", [](QuantumRegister& r) { r.swapQubits(0, 3); },
         "swapQubits: qubit b = 3"},
        {"applyMatrix(3)", [=](QuantumRegister& r) { r.applyMatrix(3, m); },
         "applyMatrix: qubit q = 3"},
        {"applyControlledMatrix({0}, 3)",
         [=](QuantumRegister& r) { r.applyControlledMatrix({0}, 3, m); },
         "applyControlledMatrix: qubit q = 3"},
        {"applyControlledMatrix({1, 3}, 0)",
         [=](QuantumRegister& r) {
             // The first control is valid and the second is not, so the message must give the
             // position in the list as well as the value.
             r.applyControlledMatrix({1, 3}, 0, m);
         },
         "applyControlledMatrix: qubit controls[1] = 3 is not a qubit"},
        {"applyControlledMatrix({-1}, 0)",
         [=](QuantumRegister& r) { r.applyControlledMatrix({-1}, 0, m); },
         "qubit controls[0] = -1 is not a qubit"},
        {"applyControlledMatrix({2, 1, 2}, 0)",
         [=](QuantumRegister& r) {
             // The repeated control is not next to its twin, so comparing neighbours alone would
             // miss it. The message names both positions.
             r.applyControlledMatrix({2, 1, 2}, 0, m);
         },
         "qubits controls[0] and controls[2] are both 2; they must differ"},
        {"applyControlledMatrix({1, 0}, 0)",
         [=](QuantumRegister& r) {
             r.applyControlledMatrix({1, 0}, 0, m);
         },
         "qubits controls[1] and q are both 0; they must differ"},
    };
    for (const RefusedCall& refused : calls) {
        QuantumRegister reg = test::randomRegister(3, 8);
        reg.amp[5] = Complex{-0.0, 0.0};  // a signed zero must survive too
        // The copy is taken after the signed zero is stored; taken earlier, it would differ from
        // reg before the call was made.
        const QuantumRegister before = reg;
        test::expectArgumentError([&] { refused.call(reg); }, refused.message, refused.name);
        // A refused call must finish its checks before it writes any amplitude, or a half-applied
        // gate would show here.
        EXPECT_TRUE(test::bitIdentical(reg, before)) << refused.name;
    }
    // With no qubits there is no valid index, even 0, and the message has an ending of its own in
    // place of a range.
    QuantumRegister empty(0);
    // The exception is caught by hand so that the complete text can be compared. An exception of
    // another type leaves the test body, and GoogleTest reports it as a failure.
    try {
        empty.pauliX(0);
        ADD_FAILURE() << "pauliX on 0 qubits threw nothing";
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(),
                     "QuantumRegister::pauliX: qubit q = 0 is not a qubit of this "
                     "0-qubit register (it has none)");
    }
}

}  // namespace
}  // namespace qreg
