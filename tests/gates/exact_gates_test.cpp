// Exact gates: each against its matrix on small registers, the worked values,
// identities between gates, and every guard.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "dense_reference.hpp"
#include "qreg/core/quantum_register.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

using test::Dense;
using test::DenseMatrix;

// A factor off the unit circle, so that a conjugate mixed up with an inverse
// or a product taken in the wrong order shows.
const Complex factor{0.6, -1.3};
// The same number as factor, in the type the dense matrices use. The two must be changed together,
// or the phase gate tests compare different gates.
const Dense denseFactor(0.6, -1.3);

using Gate = std::function<void(QuantumRegister&, int, int, int)>;
// The matrix over the qubits (a, b, c)[0 .. arity-1]; bit k of its indices is
// the k-th of them.
using MatrixOf = std::function<DenseMatrix(int, int, int)>;

// Entry k belongs to sub-index k, whose lowest bit is the first listed qubit. For three qubits (a,
// b, c), entry 6 is therefore the case a = 0, b = 1, c = 1.
DenseMatrix diagonal(const std::vector<Dense>& entries) {
    DenseMatrix m(entries.size(), std::vector<Dense>(entries.size(), 0.0));
    for (std::size_t k = 0; k < entries.size(); ++k)
        m[k][k] = entries[k];
    return m;
}

// Runs `gate` on random states of 1 to 4 qubits, for every tuple of `arity`
// distinct qubits, against the dense product with its matrix.
void checkAgainstMatrix(int arity, const Gate& gate, const MatrixOf& matrixOf) {
    // Starts at arity because fewer qubits could not supply that many distinct ones.
    for (int n = arity; n <= 4; ++n) {
        for (int a = 0; a < n; ++a) {
            // A position the gate does not use runs once with the value 0, so no case is repeated.
            // A two-qubit gate on 4 qubits gets 12 ordered pairs, a three-qubit gate 24 triples.
            for (int b = 0; b < (arity > 1 ? n : 1); ++b) {
                for (int c = 0; c < (arity > 2 ? n : 1); ++c) {
                    // The arity test is needed here: for a one-qubit gate the placeholder b = 0
                    // would otherwise rule out a = 0.
                    if (arity > 1 && b == a) continue;
                    if (arity > 2 && (c == a || c == b)) continue;
                    std::vector<int> qubits{a, b, c};
                    // Drops the placeholders, turning {a, 0, 0} into {a}. Left in, they would add
                    // qubit 0 to the mask and index outside the 2 x 2 matrix.
                    qubits.resize(static_cast<std::size_t>(arity));
                    SCOPED_TRACE("n=" + std::to_string(n) + " a=" + std::to_string(a) +
                                 " b=" + std::to_string(b) + " c=" + std::to_string(c));
                    // a, b and c stay below 4, so the weights 16, 4 and 1 keep the seeds distinct:
                    // n = 3 with (2, 1, 0) gives 17 + 192 + 32 + 4 = 245.
                    QuantumRegister reg =
                        test::randomRegister(n, 17u + n * 64u + a * 16u + b * 4u + c);
                    // The expected state has to be computed first, since the gate then overwrites
                    // the register in place.
                    const std::vector<Dense> expected =
                        test::applyDense(matrixOf(a, b, c), qubits, test::denseState(reg));
                    gate(reg, a, b, c);
                    test::expectNear(reg, expected);
                }
            }
        }
    }
}

TEST(ExactGates, HadamardMatchesMatrix) {
    const double s = 1.0 / std::sqrt(2.0);
    checkAgainstMatrix(
        1, [](QuantumRegister& r, int a, int, int) { r.hadamard(a); },
        [&](int, int, int) {
            return DenseMatrix{{s, s}, {s, -s}};
        });
}

TEST(ExactGates, PhaseGatesMatchTheirMatrices) {
    checkAgainstMatrix(
        1, [](QuantumRegister& r, int a, int, int) { r.phaseShift(a, factor); },
        [](int, int, int) {
            return diagonal({1.0, denseFactor});
        });
    checkAgainstMatrix(
        1, [](QuantumRegister& r, int a, int, int) { r.zRotation(a, factor); },
        [](int, int, int) {
            // The bit value 0 gets the conjugate and 1 the factor itself. With a modulus other
            // than 1, the norm changes too, so this is a check of arithmetic and not of a physical
            // rotation.
            return diagonal({std::conj(denseFactor), denseFactor});
        });
    checkAgainstMatrix(
        2, [](QuantumRegister& r, int a, int b, int) { r.controlledPhaseShift(a, b, factor); },
        [](int, int, int) {
            // Only sub-index 3, where both qubits are 1, is multiplied, so swapping a and b makes
            // no difference.
            return diagonal({1.0, 1.0, 1.0, denseFactor});
        });
    checkAgainstMatrix(
        3,
        [](QuantumRegister& r, int a, int b, int c) {
            r.doublyControlledPhaseShift(a, b, c, factor);
        },
        [](int, int, int) {
            return diagonal({1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, denseFactor});
        });
}

TEST(ExactGates, ControlledRotationMatchesMatrixAndIgnoresReversedQubits) {
    // The value -3 checks that any nonzero flag selects the inverse, not just 1.
    for (int inverse : {0, 1, -3}) {
        checkAgainstMatrix(
            2, [&](QuantumRegister& r, int a, int b, int) { r.controlledRotation(a, b, inverse); },
            [&](int a, int b, int) {
                if (a > b) return diagonal({1.0, 1.0, 1.0, 1.0});
                // The angle halves with each step of distance: neighbours get pi/2, a factor of i,
                // and qubits 0 and 3 get pi/8. Equal qubits do not reach this line because
                // checkAgainstMatrix skips them.
                const double angle = (inverse != 0 ? -M_PI : M_PI) / std::pow(2.0, b - a);
                return diagonal({1.0, 1.0, 1.0, std::polar(1.0, angle)});
            });
    }
}

// The first argument is the target and the second the control, so exchanging them gives a
// different gate.
TEST(ExactGates, ControlledNotMatchesPermutation) {
    // Sub-index bit 0 is the target, bit 1 the control: |t=0,c=1> <-> |t=1,c=1>.
    checkAgainstMatrix(
        2, [](QuantumRegister& r, int a, int b, int) { r.controlledNot(a, b); },
        [](int, int, int) {
            return DenseMatrix{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}};
        });
}

TEST(ExactGates, XxRotationMatchesExponentialOfXx) {
    // The product XX squares to the identity, so exp(i theta XX) = cos(theta) + i sin(theta) XX.
    // The gate takes the cosine and sine and not the angle.
    const double theta = 0.37;
    const Dense c = std::cos(theta);
    const Dense is = Dense(0.0, std::sin(theta));
    checkAgainstMatrix(
        2,
        [&](QuantumRegister& r, int a, int b, int) {
            r.xxRotation(a, b, std::cos(theta), std::sin(theta));
        },
        [&](int, int, int) {
            // XX flips both bits, which pairs sub-index 0 with 3 and 1 with 2; hence the sine
            // terms on the antidiagonal.
            return DenseMatrix{{c, 0, 0, is}, {0, c, is, 0}, {0, is, c, 0}, {is, 0, 0, c}};
        });
}

TEST(ExactGates, ControlledPhaseCircuitMatchesItsNetPhases) {
    // Bit a set: factor^(xb + xc) * conj(factor)^(xb XOR xc), with |factor| != 1.
    const Dense f = denseFactor;
    const Dense g = std::conj(denseFactor);
    checkAgainstMatrix(
        3,
        [](QuantumRegister& r, int a, int b, int c) { r.controlledPhaseCircuit(a, b, c, factor); },
        [&](int, int, int) {
            // Sub-index 3 (a and b set) gives f * g = 0.36 + 1.69 = 2.05, and so does 5 (a and c
            // set). At 7 the XOR is 0, so g drops out and f * f = -1.33 - 1.56i remains. Index 1,
            // with a alone, keeps its value.
            return diagonal({1.0, 1.0, 1.0, f * g, 1.0, f * g, 1.0, f * f});
        });
}

TEST(ExactGates, WorkedValues) {
    // The expected values rely on a new register holding amplitude 1 at index 0 and 0 elsewhere.
    QuantumRegister one(1);
    one.hadamard(0);
    // Compared exactly, not within a tolerance: the result must be this very double.
    EXPECT_EQ(one.amp[0].re, 0.7071067811865476);
    EXPECT_EQ(one.amp[1].re, 0.7071067811865476);
    EXPECT_EQ(one.amp[0].im, 0.0);
    EXPECT_EQ(one.amp[1].im, 0.0);

    QuantumRegister xx(3);
    // With cosine 0 and sine 1 the whole amplitude moves to the index with bits 0 and 2 flipped, 0
    // to 5, and is multiplied by i.
    xx.xxRotation(0, 2, 0.0, 1.0);
    EXPECT_EQ(xx.amp[5].re, 0.0);
    EXPECT_EQ(xx.amp[5].im, 1.0);
    EXPECT_EQ(xx.amp[0].re, 0.0);

    QuantumRegister z = test::randomRegister(2, 3);
    const QuantumRegister before = z;
    z.zRotation(1, Complex{0.0, 1.0});
    for (int i = 0; i < 4; ++i) {
        // Multiplying by i turns (re, im) into (-im, re), and by its conjugate into (im, -re). Bit
        // 1 of the index decides which applies, as the gate acts on qubit 1.
        const double sign = (i & 2) ? 1.0 : -1.0;
        EXPECT_EQ(z.amp[i].re, -sign * before.amp[i].im);
        EXPECT_EQ(z.amp[i].im, sign * before.amp[i].re);
    }

    // b = c: both controlled-NOT steps do nothing; the states with bits a and
    // b set get conj(factor), factor and factor in this order.
    QuantumRegister circuit = test::randomRegister(3, 4);
    QuantumRegister steps = circuit;
    circuit.controlledPhaseCircuit(2, 0, 0, factor);
    // The order matters for bit equality, because rounded complex products are not associative.
    // The net phase f * f of the distinct-qubit case does not hold here: with no XOR formed, the
    // conjugate is applied as well.
    steps.controlledPhaseShift(2, 0, conj(factor));
    steps.controlledPhaseShift(2, 0, factor);
    steps.controlledPhaseShift(2, 0, factor);
    EXPECT_TRUE(test::bitIdentical(circuit, steps));
}

// Up to the sign of zero results, which the products may flip.
TEST(ExactGates, IdentityCoefficientsKeepValues) {
    QuantumRegister reg = test::randomRegister(3, 11);
    const QuantumRegister before = reg;
    reg.xxRotation(0, 2, 1.0, 0.0);
    reg.zRotation(1, Complex{1.0, 0.0});
    // EXPECT_EQ on doubles treats 0.0 and -0.0 as equal, which a bitwise comparison would not.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(reg.amp[i].re, before.amp[i].re);
        EXPECT_EQ(reg.amp[i].im, before.amp[i].im);
    }
}

// A qubit named twice counts once, so each gate must reduce to the one with fewer controls, with
// the same rounding.
TEST(ExactGates, RepeatedQubitsShrinkTheMask) {
    for (int q = 0; q < 3; ++q) {
        for (int r = 0; r < 3; ++r) {
            QuantumRegister twice = test::randomRegister(3, 5);
            QuantumRegister once = twice;
            twice.controlledPhaseShift(q, q, factor);
            once.phaseShift(q, factor);
            EXPECT_TRUE(test::bitIdentical(twice, once)) << q;
            // Both registers carry on from the previous step, which left them equal. When r equals
            // q, all three arguments coincide and both calls act on a single bit.
            twice.doublyControlledPhaseShift(q, q, r, factor);
            once.controlledPhaseShift(q, r, factor);
            EXPECT_TRUE(test::bitIdentical(twice, once)) << q << " " << r;
        }
    }
}

TEST(ExactGates, InversesUndoUpToRounding) {
    QuantumRegister reg = test::randomRegister(4, 6);
    const std::vector<Dense> start = test::denseState(reg);
    // Qubits 1 and 3 are two apart, so the pair multiplies by a phase of pi/4 and then by its
    // conjugate; neither product is exact in doubles.
    reg.controlledRotation(1, 3, 0);
    reg.controlledRotation(1, 3, 1);
    reg.hadamard(2);
    reg.hadamard(2);
    // The tolerance is a thousand times tighter than the default, leaving room for only a few
    // rounding steps.
    test::expectNear(reg, start, 1e-15);
}

// Each case holds a complete call with its arguments bound; the name appears only in the failure
// message.
struct GuardCase {
    const char* name;
    std::function<void(QuantumRegister&)> call;
};

// Every call below must leave a 3-qubit register bit for bit unchanged.
const std::vector<GuardCase> guardCases = {
    {"hadamard(-1)", [](QuantumRegister& r) { r.hadamard(-1); }},
    {"hadamard(3)", [](QuantumRegister& r) { r.hadamard(3); }},
    {"controlledRotation(1,1)", [](QuantumRegister& r) { r.controlledRotation(1, 1, 0); }},
    {"controlledRotation(2,1)", [](QuantumRegister& r) { r.controlledRotation(2, 1, 0); }},
    {"controlledRotation(-1,2)", [](QuantumRegister& r) { r.controlledRotation(-1, 2, 0); }},
    {"controlledRotation(0,3)", [](QuantumRegister& r) { r.controlledRotation(0, 3, 1); }},
    {"controlledNot(1,1)", [](QuantumRegister& r) { r.controlledNot(1, 1); }},
    {"controlledNot(-1,0)", [](QuantumRegister& r) { r.controlledNot(-1, 0); }},
    {"controlledNot(0,3)", [](QuantumRegister& r) { r.controlledNot(0, 3); }},
    {"controlledNot(3,0)", [](QuantumRegister& r) { r.controlledNot(3, 0); }},
    {"phaseShift(-1)", [](QuantumRegister& r) { r.phaseShift(-1, factor); }},
    {"phaseShift(3)", [](QuantumRegister& r) { r.phaseShift(3, factor); }},
    {"controlledPhaseShift(-1,0)",
     [](QuantumRegister& r) { r.controlledPhaseShift(-1, 0, factor); }},
    {"controlledPhaseShift(0,3)", [](QuantumRegister& r) { r.controlledPhaseShift(0, 3, factor); }},
    {"doublyControlled(0,1,3)",
     [](QuantumRegister& r) { r.doublyControlledPhaseShift(0, 1, 3, factor); }},
    {"doublyControlled(-1,1,2)",
     [](QuantumRegister& r) { r.doublyControlledPhaseShift(-1, 1, 2, factor); }},
    {"doublyControlled(0,9,2)",
     [](QuantumRegister& r) { r.doublyControlledPhaseShift(0, 9, 2, factor); }},
    {"zRotation(-1)", [](QuantumRegister& r) { r.zRotation(-1, factor); }},
    {"zRotation(3)", [](QuantumRegister& r) { r.zRotation(3, factor); }},
    {"xxRotation(1,1)", [](QuantumRegister& r) { r.xxRotation(1, 1, 0.3, 0.7); }},
    {"xxRotation(-1,0)", [](QuantumRegister& r) { r.xxRotation(-1, 0, 0.3, 0.7); }},
    {"xxRotation(0,3)", [](QuantumRegister& r) { r.xxRotation(0, 3, 0.3, 0.7); }},
    {"controlledPhaseCircuit(3,0,1)",
     [](QuantumRegister& r) { r.controlledPhaseCircuit(3, 0, 1, factor); }},
    {"bitReverseRange(2,2)", [](QuantumRegister& r) { r.bitReverseRange(2, 2); }},
    {"bitReverseRange(2,1)", [](QuantumRegister& r) { r.bitReverseRange(2, 1); }},
    {"bitReverseRange(-1,2)", [](QuantumRegister& r) { r.bitReverseRange(-1, 2); }},
    {"bitReverseRange(0,4)", [](QuantumRegister& r) { r.bitReverseRange(0, 4); }},
    {"bitReverseRange(-40,40)", [](QuantumRegister& r) { r.bitReverseRange(-40, 40); }},
    {"fourierRange(0,2,2)", [](QuantumRegister& r) { r.fourierRange(0, 2, 2); }},
    {"fourierRange(1,2,1)", [](QuantumRegister& r) { r.fourierRange(1, 2, 1); }},
    {"fourierRange(0,-1,2)", [](QuantumRegister& r) { r.fourierRange(0, -1, 2); }},
    {"fourierRange(0,1,4)", [](QuantumRegister& r) { r.fourierRange(0, 1, 4); }},
    {"fourierRange(1,-99,99)", [](QuantumRegister& r) { r.fourierRange(1, -99, 99); }},
};

TEST(ExactGates, GuardsLeaveTheRegisterUnchanged) {
    for (const GuardCase& guard : guardCases) {
        // A new register for each case keeps a guard that fails from disturbing the cases after
        // it.
        QuantumRegister reg = test::randomRegister(3, 8);
        reg.amp[5] = Complex{-0.0, 0.0};  // a signed zero must survive too
        // The snapshot comes after the signed zero is written, or the comparison would fail even
        // for a call that does nothing.
        const QuantumRegister before = reg;
        guard.call(reg);
        EXPECT_TRUE(test::bitIdentical(reg, before)) << guard.name;
    }
}

// With no qubits there is a single amplitude and index 0 is already out of range, so the gates
// must refuse it. The transforms have length 1 and must leave the value as it is.
TEST(ExactGates, ZeroQubitRegisterChangesOnlyUnderMultiplyPhases) {
    QuantumRegister reg(0);
    // A value with both parts nonzero makes a stray phase or scaling visible.
    reg.amp[0] = Complex{0.25, -0.5};
    const QuantumRegister before = reg;
    reg.hadamard(0);
    reg.controlledRotation(0, 1, 0);
    reg.controlledNot(0, 1);
    reg.phaseShift(0, factor);
    reg.controlledPhaseShift(0, 0, factor);
    reg.doublyControlledPhaseShift(0, 0, 0, factor);
    reg.controlledPhaseCircuit(0, 0, 0, factor);
    reg.zRotation(0, factor);
    reg.xxRotation(0, 1, 0.0, 1.0);
    reg.bitReverse();
    reg.bitReverseRange(0, 0);
    reg.transposeGrid();
    reg.fourier(0);
    reg.fourier(1);
    reg.fourierRange(0, 0, 0);
    reg.fourierLowQubits();
    reg.fourierRows();
    reg.toPhaseSpaceGrid();
    EXPECT_TRUE(test::bitIdentical(reg, before));

    // The single factor gives 2i * (0.25 - 0.5i) = 1 + 0.5i, which doubles hold exactly, so the
    // checks below need no tolerance.
    const Complex phases[1] = {Complex{0.0, 2.0}};
    reg.multiplyPhases(phases);
    EXPECT_EQ(reg.amp[0].re, 1.0);
    EXPECT_EQ(reg.amp[0].im, 0.5);
}

TEST(ExactGates, MultiplyPhasesMatchesDiagonal) {
    QuantumRegister reg = test::randomRegister(3, 9);
    // The amplitudes of a second random register supply the eight factors, one per amplitude of
    // reg.
    QuantumRegister phases = test::randomRegister(3, 10);
    // Copied before the call below, which changes reg in place.
    std::vector<Dense> expected = test::denseState(reg);
    for (int i = 0; i < 8; ++i)
        expected[i] *= Dense(phases.amp[i].re, phases.amp[i].im);
    reg.multiplyPhases(phases.amp);
    test::expectNear(reg, expected, 1e-15);
}

}  // namespace
}  // namespace qreg
