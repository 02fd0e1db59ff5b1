// Circuits: random circuits over every kind of operation against the dense
// matrices of their gates (1 to 10 qubits); reg.run(c) against the same
// members called one by one, bit for bit and seed for seed, at several sizes
// and thread counts; measurement, reset and conditions; every refused record.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qreg/circuit/circuit.hpp"
#include "qreg/core/error.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/core/threads.hpp"
#include "qreg/kernels/blocked_circuit.hpp"
#include "tests/gates/dense_reference.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

using test::Dense;
using DenseState = std::vector<Dense>;
using Rng = std::mt19937;

// A factor off the unit circle and a matrix far from unitary, so that a
// conjugate, a swapped entry or a transposed layout shows.
const Complex factor{0.6, -1.3};
const std::array<Complex, 4> general{Complex{0.3, -1.1}, Complex{0.7, 0.2}, Complex{-0.4, 0.9},
                                     Complex{1.3, 0.5}};

Dense dense(Complex z) {
    return Dense(z.re, z.im);
}

// Qubit q is bit q of an amplitude's index, qubit 0 the lowest: bit(2) is 4. The one is shifted as
// a 64-bit value, so the masks match the 64-bit indices of the loops below.
std::uint64_t bit(int q) {
    return std::uint64_t{1} << q;
}

// ---- dense operations ----------------------------------------------------------

/// Every amplitude whose index has all the bits of mask set, times f.
std::function<void(DenseState&)> maskedPhase(std::uint64_t mask, Dense f) {
    // The closure takes mask and f by value, because a Step keeps it long after the arguments are
    // gone. Callers build mask with |, so a qubit named twice counts once, and a mask of 0 would
    // select the whole state.
    return [=](DenseState& s) {
        for (std::uint64_t i = 0; i < s.size(); ++i)
            if ((i & mask) == mask) s[i] *= f;
    };
}

/// m on qubit q where every control bit is set.
std::function<void(DenseState&)> controlledDense(const std::array<Complex, 4>& m,
                                                 std::vector<int> controls, int q) {
    return [=](DenseState& s) {
        // With no controls the mask stays 0 and the test below lets all pairs through, which is
        // how matrixDense gets a plain gate.
        std::uint64_t mask = 0;
        for (int c : controls)
            mask |= bit(c);
        for (std::uint64_t i = 0; i < s.size(); ++i) {
            // Each pair is handled once, from its index with qubit q clear. With q = 1 and control
            // 0 on three qubits, mask is 1 and i = 1 and i = 5 pass, giving the pairs (1, 3) and
            // (5, 7). A control equal to q would leave the state as it is, since no index has that
            // bit both clear and set.
            if ((i & bit(q)) != 0 || (i & mask) != mask) continue;
            // Both amplitudes are read before either is written, as each new value needs both old
            // ones.
            const Dense a0 = s[i];
            const Dense a1 = s[i | bit(q)];
            // The matrix is stored row by row: m[0] and m[1] make the amplitude with the qubit
            // clear, m[2] and m[3] the one with it set.
            s[i] = dense(m[0]) * a0 + dense(m[1]) * a1;
            s[i | bit(q)] = dense(m[2]) * a0 + dense(m[3]) * a1;
        }
    };
}

std::function<void(DenseState&)> matrixDense(const std::array<Complex, 4>& m, int q) {
    return controlledDense(m, {}, q);
}

/// The amplitude at i moves to index(i).
std::function<void(DenseState&)> permutation(std::function<std::uint64_t(std::uint64_t)> index) {
    return [=](DenseState& s) {
        // The result goes to a second vector, because writing in place would overwrite amplitudes
        // that are still to be moved. index must be one-to-one on 0 .. size - 1; otherwise two
        // amplitudes would land on one place and another would stay zero.
        DenseState moved(s.size());
        for (std::uint64_t i = 0; i < s.size(); ++i)
            moved[index(i)] = s[i];
        s = moved;
    };
}

// Reverses the bits first .. last - 1 of i and keeps the others; last itself is outside the range.
// For i = 2, first = 1 and last = 4, bit 1 goes to mirror 1 + 4 - 1 - 1 = 3, bit 2 stays and the
// clear bit 3 goes to 1, so the result is 8.
std::uint64_t reverseBits(std::uint64_t i, int first, int last) {
    std::uint64_t out = i;
    for (int k = first; k < last; ++k) {
        const int mirror = first + last - 1 - k;
        // The bit is taken from i and not from out, whose upper half already holds mirrored bits
        // once k passes the middle.
        out = (out & ~bit(mirror)) | (((i >> k) & 1) << mirror);
    }
    return out;
}

// The matrix of exp(-i theta/2 P) for the Pauli matrix P of the axis, in row order. The angle is
// halved, so theta = pi about x gives c = 0 and s = 1 up to rounding, which is -i times pauliX. An
// axis other than 'x' and 'y' is taken as z.
std::array<Complex, 4> rotation(char axis, double theta) {
    const double c = std::cos(theta / 2);
    const double s = std::sin(theta / 2);
    if (axis == 'x') return {Complex{c, 0}, Complex{0, -s}, Complex{0, -s}, Complex{c, 0}};
    if (axis == 'y') return {Complex{c, 0}, Complex{-s, 0}, Complex{s, 0}, Complex{c, 0}};
    return {Complex{c, -s}, Complex{0, 0}, Complex{0, 0}, Complex{c, s}};
}

const double r = 1.0 / std::sqrt(2.0);
const std::array<Complex, 4> hadamardMatrix{Complex{r, 0}, Complex{r, 0}, Complex{r, 0},
                                            Complex{-r, 0}};

// ---- the operations of the tests -------------------------------------------------

/// One operation with its arguments: recorded in a circuit, called on a
/// register, and (for the gates) applied to a dense state.
struct Step {
    // The three functions must stand for one operation with the same arguments, since the tests
    // compare their effects. They hold those arguments by value, so a step can be recorded once
    // and called again for several thread counts.
    std::function<void(Circuit&)> record;
    std::function<void(QuantumRegister&)> call;
    std::function<void(DenseState&)> dense;  // empty for measurement and reset
};

// The same member call recorded and made directly.
#define BOTH(member) \
    [=](Circuit& recorded) { recorded.member; }, [=](QuantumRegister& called) { called.member; }

// Draws the arguments of the operations. The generator is held by reference, so successive draws,
// and successive pickers on one generator, continue a single sequence; moving a draw changes all
// the circuits that follow it.
struct Picker {
    Rng& rng;
    int n;
    /// Qubits drawn half of the time where not empty (those of the register).
    std::vector<int> favoured = {};

    int qubit() {
        // An empty list is tested first, so that no draw is spent on the flag when there are no
        // favoured qubits.
        if (!favoured.empty() && flag() != 0) {
            const int q =
                favoured[std::uniform_int_distribution<std::size_t>(0, favoured.size() - 1)(rng)];
            // Favoured qubits may lie outside the register, as qubitsBesideTheCuts does not filter
            // them. Such a pick falls through to the uniform draw below.
            if (q >= 0 && q < n) return q;
        }
        return std::uniform_int_distribution<int>(0, n - 1)(rng);
    }
    /// A qubit other than a.
    int other(int a) {
        // Draws again until the qubit differs from a, which would not end on a one-qubit register.
        // The cases that call this therefore have minQubits 2.
        int b = qubit();
        while (b == a)
            b = qubit();
        return b;
    }
    int flag() { return std::uniform_int_distribution<int>(0, 1)(rng); }
    // The range reaches past a full turn in both directions, 2 pi being about 6.28.
    double angle() { return std::uniform_real_distribution<double>(-7.0, 7.0)(rng); }
    std::vector<int> controlsFor(int q) {
        std::vector<int> controls;
        // Takes up to three controls, going up from qubit 0 with an even chance for each, and
        // leaves out the target. The list may be empty, and on one qubit it has to be, so
        // applyControlledMatrix can be drawn at that size too.
        for (int k = 0; k < n; ++k)
            if (k != q && flag() != 0 && controls.size() < 3) controls.push_back(k);
        // The controls were collected in ascending order; the shuffle lets them reach the member
        // in other orders as well.
        std::shuffle(controls.begin(), controls.end(), rng);
        return controls;
    }
};

struct OperationCase {
    // The tests also pick cases by this name: multiplyPhases is left out at large sizes, and the
    // phase gates and the Hadamard gate are looked up for the long runs. A renamed case must be
    // renamed there too.
    const char* name;
    int minQubits;
    // Draws new arguments at each call, so one case gives many different steps.
    std::function<Step(Picker&)> make;
};

std::vector<OperationCase> gateCases() {
    return {
        {"hadamard", 1,
         [](Picker& p) {
             const int q = p.qubit();
             // BOTH expands to two closures with a comma between them, which fill record and call;
             // the dense form is the third member.
             return Step{BOTH(hadamard(q)), matrixDense(hadamardMatrix, q)};
         }},
        {"controlledRotation", 2,
         [](Picker& p) {
             const int a = p.qubit();
             const int b = p.other(a);
             // controlledRotation refuses qubits out of order, so the two draws are sorted first.
             const int low = std::min(a, b);
             const int high = std::max(a, b);
             // The inverse is asked for with -3, so that a nonzero value other than 1 has to count
             // as inverse as well.
             const int inverse = p.flag() != 0 ? -3 : 0;
             // The angle halves with each step of distance between the qubits: pi/2 for
             // neighbours, pi/4 for qubits 1 and 3. The phase falls on the indices with both bits
             // set.
             const double angle = (inverse != 0 ? -M_PI : M_PI) / std::pow(2.0, high - low);
             return Step{BOTH(controlledRotation(low, high, inverse)),
                         maskedPhase(bit(low) | bit(high), std::polar(1.0, angle))};
         }},
        {"controlledNot", 2,
         [](Picker& p) {
             const int t = p.qubit();
             const int c = p.other(t);
             const std::array<Complex, 4> x{Complex{0, 0}, Complex{1, 0}, Complex{1, 0},
                                            Complex{0, 0}};
             return Step{BOTH(controlledNot(t, c)), controlledDense(x, {c}, t)};
         }},
        {"phaseShift", 1,
         [](Picker& p) {
             const int q = p.qubit();
             return Step{BOTH(phaseShift(q, factor)), maskedPhase(bit(q), dense(factor))};
         }},
        {"controlledPhaseShift (qubits may repeat)", 1,
         [](Picker& p) {
             // When a and b come out equal the mask has a single bit, and the gate acts as
             // phaseShift on that qubit.
             const int a = p.qubit();
             const int b = p.qubit();
             return Step{BOTH(controlledPhaseShift(a, b, factor)),
                         maskedPhase(bit(a) | bit(b), dense(factor))};
         }},
        {"doublyControlledPhaseShift", 1,
         [](Picker& p) {
             // The three draws are independent and may coincide: a = b = 1 and c = 3 give the mask
             // 2 | 2 | 8 = 10, a phase on two qubits.
             const int a = p.qubit();
             const int b = p.qubit();
             const int c = p.qubit();
             return Step{BOTH(doublyControlledPhaseShift(a, b, c, factor)),
                         maskedPhase(bit(a) | bit(b) | bit(c), dense(factor))};
         }},
        {"controlledPhaseCircuit (qubits may repeat)", 1,
         [](Picker& p) {
             const int a = p.qubit();
             const int b = p.qubit();
             const int c = p.qubit();
             const std::array<Complex, 4> x{Complex{0, 0}, Complex{1, 0}, Complex{1, 0},
                                            Complex{0, 0}};
             // CNOT(b, c), CPS(a, b, conj f), CNOT(b, c), CPS(a, b, f), CPS(a, c, f); a
             // CNOT of equal qubits does nothing.
             auto cnot = [=](DenseState& s) {
                 if (b != c) controlledDense(x, {c}, b)(s);
             };
             // For distinct qubits with a set, the first CNOT makes the conjugate fall where b and
             // c differ, and the second puts the amplitudes back. With b and c both set the
             // product is f * f; with one of them set it is |f|^2, here 0.36 + 1.69 = 2.05; with
             // neither it is 1. On the unit circle only f * f on all three bits would remain, so
             // the factor off it checks the intermediate steps too.
             auto steps = [=](DenseState& s) {
                 cnot(s);
                 maskedPhase(bit(a) | bit(b), std::conj(dense(factor)))(s);
                 cnot(s);
                 maskedPhase(bit(a) | bit(b), dense(factor))(s);
                 maskedPhase(bit(a) | bit(c), dense(factor))(s);
             };
             return Step{BOTH(controlledPhaseCircuit(a, b, c, factor)), steps};
         }},
        {"zRotation", 1,
         [](Picker& p) {
             const int q = p.qubit();
             return Step{BOTH(zRotation(q, factor)), [=](DenseState& s) {
                             // Both halves of the state are multiplied, by the conjugate where the
                             // qubit is clear and by the factor where it is set, whereas
                             // phaseShift leaves the clear half alone.
                             for (std::uint64_t i = 0; i < s.size(); ++i)
                                 s[i] *=
                                     (i & bit(q)) != 0 ? dense(factor) : std::conj(dense(factor));
                         }};
         }},
        {"xxRotation", 2,
         [](Picker& p) {
             const int a = p.qubit();
             const int b = p.other(a);
             const double theta = p.angle();
             const double c = std::cos(theta);
             const double s = std::sin(theta);
             // exp(i theta X_a X_b) = c + i s X_a X_b.
             return Step{BOTH(xxRotation(a, b, c, s)), [=](DenseState& state) {
                             // Each amplitude mixes with the one that has both qubits flipped, so
                             // the old state must stay readable until the loop ends. With a = 0
                             // and b = 2, index 1 pairs with 1 ^ 1 ^ 4 = 4.
                             DenseState out(state.size());
                             for (std::uint64_t i = 0; i < state.size(); ++i)
                                 out[i] = c * state[i] + Dense(0, s) * state[i ^ bit(a) ^ bit(b)];
                             state = out;
                         }};
         }},
        {"multiplyPhases", 1,
         [](Picker& p) {
             std::vector<Complex> phases(std::size_t{1} << p.n);
             for (Complex& z : phases)
                 z = Complex{std::cos(p.angle()), std::sin(p.angle())};
             // Each closure owns a copy of the table, so the pointer from data() is good for as
             // long as the step exists.
             return Step{[=](Circuit& c) { c.multiplyPhases(phases.data()); },
                         [=](QuantumRegister& g) { g.multiplyPhases(phases.data()); },
                         [=](DenseState& s) {
                             for (std::size_t i = 0; i < s.size(); ++i)
                                 s[i] *= dense(phases[i]);
                         }};
         }},
        {"bitReverse", 1,
         [](Picker& p) {
             const int n = p.n;
             return Step{BOTH(bitReverse()),
                         permutation([=](std::uint64_t i) { return reverseBits(i, 0, n); })};
         }},
        {"bitReverseRange", 1,
         [](Picker& p) {
             const int first = p.qubit();
             // last is the end of the range and not part of it. Drawing it from first + 1 to n
             // keeps the range nonempty and lets it reach the top qubit; a range of one qubit
             // reverses to itself.
             const int last = std::uniform_int_distribution<int>(first + 1, p.n)(p.rng);
             return Step{BOTH(bitReverseRange(first, last)),
                         permutation([=](std::uint64_t i) { return reverseBits(i, first, last); })};
         }},
        {"fourier", 1,
         [](Picker& p) {
             const int n = p.n;
             const int inverse = p.flag();
             return Step{BOTH(fourier(inverse)), [=](DenseState& s) {
                             // The flag becomes the sign passed to the reference transform: 0
                             // gives 1, and 1 gives -1.
                             s = test::denseFourier(s, 0, n, inverse != 0 ? -1 : 1);
                         }};
         }},
        {"fourierRange", 1,
         [](Picker& p) {
             const int first = p.qubit();
             const int last = std::uniform_int_distribution<int>(first + 1, p.n)(p.rng);
             const int inverse = p.flag();
             return Step{BOTH(fourierRange(inverse, first, last)), [=](DenseState& s) {
                             s = test::denseFourier(s, first, last, inverse != 0 ? -1 : 1);
                         }};
         }},
        {"pauliX", 1,
         [](Picker& p) {
             const int q = p.qubit();
             return Step{
                 BOTH(pauliX(q)),
                 matrixDense({Complex{0, 0}, Complex{1, 0}, Complex{1, 0}, Complex{0, 0}}, q)};
         }},
        {"pauliY", 1,
         [](Picker& p) {
             const int q = p.qubit();
             return Step{
                 BOTH(pauliY(q)),
                 matrixDense({Complex{0, 0}, Complex{0, -1}, Complex{0, 1}, Complex{0, 0}}, q)};
         }},
        {"pauliZ", 1,
         [](Picker& p) {
             const int q = p.qubit();
             return Step{BOTH(pauliZ(q)), maskedPhase(bit(q), -1.0)};
         }},
        {"sGate", 1,
         [](Picker& p) {
             const int q = p.qubit();
             const int inverse = p.flag();
             return Step{BOTH(sGate(q, inverse)), maskedPhase(bit(q), Dense(0, inverse ? -1 : 1))};
         }},
        {"tGate", 1,
         [](Picker& p) {
             const int q = p.qubit();
             const int inverse = p.flag();
             return Step{BOTH(tGate(q, inverse)),
                         maskedPhase(bit(q), std::polar(1.0, (inverse ? -M_PI : M_PI) / 4))};
         }},
        {"rotateX", 1,
         [](Picker& p) {
             const int q = p.qubit();
             const double theta = p.angle();
             return Step{BOTH(rotateX(q, theta)), matrixDense(rotation('x', theta), q)};
         }},
        {"rotateY", 1,
         [](Picker& p) {
             const int q = p.qubit();
             const double theta = p.angle();
             return Step{BOTH(rotateY(q, theta)), matrixDense(rotation('y', theta), q)};
         }},
        {"rotateZ", 1,
         [](Picker& p) {
             const int q = p.qubit();
             const double theta = p.angle();
             return Step{BOTH(rotateZ(q, theta)), matrixDense(rotation('z', theta), q)};
         }},
        {"swapQubits", 2,
         [](Picker& p) {
             const int a = p.qubit();
             const int b = p.other(a);
             return Step{BOTH(swapQubits(a, b)), permutation([=](std::uint64_t i) {
                             // An index moves only when its two bits differ, and flipping both
                             // then exchanges them: with a = 0 and b = 2, index 1 goes to 4 and 4
                             // to 1, while 5 stays.
                             const bool differ = ((i >> a) & 1) != ((i >> b) & 1);
                             return differ ? i ^ bit(a) ^ bit(b) : i;
                         })};
         }},
        {"applyMatrix", 1,
         [](Picker& p) {
             const int q = p.qubit();
             return Step{BOTH(applyMatrix(q, general)), matrixDense(general, q)};
         }},
        {"applyControlledMatrix", 1,
         [](Picker& p) {
             const int q = p.qubit();
             const std::vector<int> controls = p.controlsFor(q);
             return Step{BOTH(applyControlledMatrix(controls, q, general)),
                         controlledDense(general, controls, q)};
         }},
    };
}

/// The read-out operations: they draw, so they have no dense form.
std::vector<OperationCase> readoutCases() {
    return {
        {"measureQubit", 1,
         [](Picker& p) {
             const int q = p.qubit();
             // The bit is 0 or 1 because expectRunGivesTheBitsOfTheCalls records into a circuit
             // with two classical bits.
             const int b = std::uniform_int_distribution<int>(0, 1)(p.rng);
             return Step{[=](Circuit& c) { c.measureQubit(q, b); },
                         [=](QuantumRegister& g) { g.measureQubit(q); },
                         {}};
         }},
        {"reset", 1,
         [](Picker& p) {
             const int q = p.qubit();
             return Step{[=](Circuit& c) { c.reset(q); },
                         [=](QuantumRegister& g) {
                             // A reset is spelled out as a measurement followed by X when it reads
                             // 1. The recorded reset must therefore use the same draws as
                             // measureQubit and leave the same bits.
                             if (g.measureQubit(q) != 0) g.pauliX(q);
                         },
                         {}};
         }},
    };
}

/// `count` operations of n qubits drawn from the cases that fit, each case
/// once before any repeats; their qubits are the favoured ones half of the
/// time.
std::vector<Step> randomSteps(const std::vector<OperationCase>& cases, int n, int count, Rng& rng,
                              std::vector<int> favoured = {}) {
    // Points into cases, which outlives the call. At least one case must fit n, since the upper
    // limit size() - 1 of the later draw would wrap round on an empty list.
    std::vector<const OperationCase*> fitting;
    for (const OperationCase& c : cases)
        if (n >= c.minQubits) fitting.push_back(&c);
    std::shuffle(fitting.begin(), fitting.end(), rng);
    Picker picker{rng, n, std::move(favoured)};
    std::vector<Step> steps;
    for (int k = 0; k < count; ++k) {
        // The shuffled list is first taken in order and only then drawn from at random. A count
        // below its length therefore gives distinct cases, but not all of them.
        const std::size_t which =
            k < static_cast<int>(fitting.size())
                ? static_cast<std::size_t>(k)
                : std::uniform_int_distribution<std::size_t>(0, fitting.size() - 1)(rng);
        steps.push_back(fitting[which]->make(picker));
    }
    return steps;
}

TEST(Circuit, RandomCircuitsOfEveryGateKindMatchTheirDenseMatrices) {
    const std::vector<OperationCase> cases = gateCases();
    Rng rng(20240523);
    for (int n = 1; n <= 10; ++n) {
        for (int trial = 0; trial < 3; ++trial) {
            SCOPED_TRACE("n=" + std::to_string(n) + " trial " + std::to_string(trial));
            // The 25 cases and 6 more make 31 steps. On one qubit 21 cases fit, so 10 steps are
            // repeats drawn at random; from two qubits on all 25 appear and 6 are added.
            const std::vector<Step> steps =
                randomSteps(cases, n, static_cast<int>(cases.size()) + 6, rng);
            Circuit circuit(n);
            QuantumRegister reg = test::randomRegister(n, 7u * n + trial);
            // The dense copy is taken before the run changes reg. The dense steps are applied
            // while recording, but the register sees the whole circuit at once afterwards.
            DenseState expected = test::denseState(reg);
            for (const Step& step : steps) {
                step.record(circuit);
                step.dense(expected);
            }
            // Composite operations such as fourier and controlledPhaseCircuit count as one gate
            // each, just like a single-qubit gate.
            EXPECT_EQ(circuit.gateCount(), steps.size());
            EXPECT_TRUE(circuit.isGatesOnly());
            reg.run(circuit);
            test::expectNear(reg, expected, 1e-9);
        }
    }
}

// The run against the members called one by one: the same bits and the same
// draws (measurements and resets included), at 1 to 23 qubits, on 1, 2, 3
// and all threads with every register split over the threads. Half of the
// qubits are drawn from either side of each boundary of the blocked run (the
// always-low qubits of a block, its first-level pieces, the block itself)
// and the top qubits, so that gates pair, select and straddle across every
// cut and segments end where a high qubit does not fit.
/// The qubits on either side of every cut of the blocked run of a register
/// of n qubits, drawn half of the time.
std::vector<int> qubitsBesideTheCuts(int n) {
    using detail::BlockedCircuit;
    std::vector<int> favoured;
    for (int cut : {BlockedCircuit::alwaysLowQubits, BlockedCircuit::pieceQubits,
                    BlockedCircuit::blockQubits, n - 1}) {
        // No cut is checked against n: a small register yields qubits above its top, and n = 1
        // yields -1. Picker::qubit discards these.
        favoured.push_back(cut - 1);
        favoured.push_back(cut);
    }
    return favoured;
}

/// reg.run of the steps recorded against the steps called one by one on
/// `start` (two classical bits), bit for bit and seed for seed, at 1, 2, 3
/// and all threads.
void expectRunGivesTheBitsOfTheCalls(const std::vector<Step>& steps, const QuantumRegister& start) {
    const int n = start.qubits;
    Circuit circuit(n, 2);
    for (const Step& step : steps)
        step.record(circuit);
    // hardware_concurrency may return 0 when the count is unknown, so at least one thread is asked
    // for.
    const int machine = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int threads : {1, 2, 3, machine}) {
        SCOPED_TRACE("n=" + std::to_string(n) + " threads=" + std::to_string(threads));
        setThreadCount(threads);
        // A threshold of 1 makes even the smallest registers take the threaded path.
        detail::setParallelThreshold(1);
        QuantumRegister oneByOne = start;
        // Both sides start from the same seeds, here and again before the run, so that their
        // measurements draw the same numbers.
        resetSeeds();
        for (const Step& step : steps)
            step.call(oneByOne);
        // Must be read before the second resetSeeds, which would erase where the direct calls
        // ended.
        const SeedPair seedsOneByOne = currentSeeds();
        QuantumRegister run = start;
        resetSeeds();
        run.run(circuit);
        EXPECT_TRUE(test::bitIdentical(run, oneByOne));
        // Equal amplitudes alone could hide a draw too many or too few after the last measurement;
        // the final seeds show it.
        EXPECT_EQ(currentSeeds(), seedsOneByOne);
    }
    // The two settings outlast the loop, so they are put back to 0 for the tests that follow.
    detail::setParallelThreshold(0);
    setThreadCount(0);
}

TEST(CircuitBits, RunGivesTheBitsAndSeedsOfTheMembersCalledOneByOne) {
    std::vector<OperationCase> cases = gateCases();
    for (const OperationCase& c : readoutCases())
        cases.push_back(c);
    // A table of 2^n phases per record and call is too big to copy around
    // at the largest sizes.
    std::vector<OperationCase> withoutPhaseTable;
    // At 23 qubits one such table would have 8,388,608 entries, against 65,536 at 16 qubits, where
    // the case is still drawn.
    for (const OperationCase& c : cases)
        if (std::string(c.name) != "multiplyPhases") withoutPhaseTable.push_back(c);
    Rng rng(77);
    std::vector<int> sizes;
    for (int n = 1; n <= 16; ++n)
        sizes.push_back(n);
    // 23 is the largest qubit count a circuit accepts.
    sizes.insert(sizes.end(), {19, 23});
    for (int n : sizes) {
        const std::vector<OperationCase>& drawn = n <= 16 ? cases : withoutPhaseTable;
        // Twice the number of cases lets each one that fits appear once and leaves at least as
        // many steps again for random repeats.
        const std::vector<Step> steps =
            randomSteps(drawn, n, 2 * static_cast<int>(drawn.size()), rng, qubitsBesideTheCuts(n));
        expectRunGivesTheBitsOfTheCalls(steps, test::randomRegister(n, 1000u + n));
    }
}

TEST(CircuitBits, LongRunsOfPhaseGatesGiveTheBitsOfTheMembers) {
    // Runs of phase gates (each a multiplication of the amplitudes its
    // qubits select) that the blocked run takes through a block together,
    // broken now and then by a Hadamard gate, over the lowest qubits and
    // those beside the cuts. Some amplitudes are -0 - 0.5i, which a
    // multiplication by 1 would turn into +0 - 0.5i: an amplitude a gate
    // does not select must be left as it is.
    const std::vector<std::string> phaseGates = {"controlledRotation", "phaseShift",
                                                 "controlledPhaseShift (qubits may repeat)",
                                                 "doublyControlledPhaseShift", "tGate"};
    std::vector<OperationCase> phases;
    OperationCase hadamard{};
    for (const OperationCase& c : gateCases()) {
        if (std::find(phaseGates.begin(), phaseGates.end(), c.name) != phaseGates.end())
            phases.push_back(c);
        if (std::string(c.name) == "hadamard") hadamard = c;
    }
    // A name in the list that matches no case would quietly shorten the test, so the counts must
    // agree.
    ASSERT_EQ(phases.size(), phaseGates.size());
    Rng rng(91);
    for (int n : {1, 2, 3, 4, 5, 6, 9, 10, 14, 15, 19}) {
        std::vector<int> favoured = qubitsBesideTheCuts(n);
        for (int q = 0; q < 4; ++q)
            favoured.push_back(q);
        std::vector<Step> steps;
        // Each of the six runs has 1 to 80 phase gates and ends with one Hadamard gate, so the
        // gates are taken together in groups of very different lengths.
        for (int run = 0; run < 6; ++run) {
            const int length = std::uniform_int_distribution<int>(1, 80)(rng);
            for (const Step& step : randomSteps(phases, n, length, rng, favoured))
                steps.push_back(step);
            steps.push_back(randomSteps({hadamard}, n, 1, rng, favoured).front());
        }
        QuantumRegister start = test::randomRegister(n, 2000u + n);
        // The real part of (-0 - 0.5i) * (1 + 0i) is (-0)(1) - (-0.5)(0) = -0 + 0 = +0. Since -0
        // == +0 holds, only a comparison of bits can tell the two apart. The overwritten state
        // need not have norm 1, as both sides start from the same one.
        for (std::size_t i = 0; i < static_cast<std::size_t>(start.size); i += 3)
            start.amp[i] = Complex{-0.0, -0.5};
        expectRunGivesTheBitsOfTheCalls(steps, start);
    }
}

TEST(Circuit, MeasurementsWriteTheirBitsAndResetLeavesZero) {
    // |q2 q1 q0> = |101>: qubit 0 and 2 read 1, qubit 1 reads 0, whatever the draws.
    QuantumRegister reg(3, 5);
    Circuit circuit(3, 4);
    // Qubits go to bits with other numbers, so that exchanged arguments would show in the result.
    circuit.measureQubit(0, 3);
    circuit.measureQubit(1, 0);
    circuit.measureQubit(2, 1);
    circuit.reset(2);
    circuit.measureQubit(2, 2);
    EXPECT_FALSE(circuit.isGatesOnly());
    // Bit 0 holds qubit 1 (0), bit 1 holds qubit 2 (1), bit 2 holds qubit 2 after its reset (0)
    // and bit 3 holds qubit 0 (1).
    EXPECT_EQ(reg.run(circuit), (std::vector<int>{0, 1, 0, 1}));
    // The reset clears qubit 2, which takes the basis state from 5 to 1.
    EXPECT_TRUE(test::bitIdentical(reg, QuantumRegister(3, 1)));
}

TEST(Circuit, ConditionalOperationsRunWhenTheirBitsHoldTheValue) {
    // Bits 0..2 measured from |q2 q1 q0> = |011>, i.e. bit value 3 (q0, q1 set).
    struct Case {
        Condition condition;
        bool runs;
    };
    // The fields are first bit, bit count and value, with the first bit the lowest of the number.
    // {1, 2, 1} reads bits 1 and 2, which are 1 and 0, and so matches 1. The last case asks for
    // 11, whose low three bits are 3: cutting the value down to three bits would wrongly match.
    const std::vector<Case> cases = {
        {{0, 3, 3}, true}, {{0, 3, 1}, false}, {{0, 2, 3}, true},      {{1, 2, 1}, true},
        {{2, 1, 0}, true}, {{2, 1, 1}, false}, {{0, 3, 3 + 8}, false},  // a value beyond the bits
                                                                        // never matches
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("condition on bits " + std::to_string(c.condition.firstBit) + " + " +
                     std::to_string(c.condition.bitCount) +
                     " == " + std::to_string(c.condition.value));
        Circuit circuit(4, 3);
        // The measurements come first in the circuit, because the condition reads the bits they
        // write.
        for (int q = 0; q < 3; ++q)
            circuit.measureQubit(q, q);
        Circuit body(4, 3);
        // Qubit 3 is not measured and starts at 0. X and then H give it amplitudes of opposite
        // sign, so leaving out either gate of the body would show.
        body.pauliX(3);
        body.hadamard(3);
        circuit.appendIf(c.condition, body);
        EXPECT_FALSE(circuit.operations().back().condition.always());
        QuantumRegister reg(4, 3);
        reg.run(circuit);
        QuantumRegister expected(4, 3);
        if (c.runs) {
            expected.pauliX(3);
            expected.hadamard(3);
        }
        EXPECT_TRUE(test::bitIdentical(reg, expected));
    }
}

TEST(Circuit, RecordsCopyTheirArgumentsAndAppendAddsTheBody) {
    std::vector<Complex> phases{Complex{0, 1}, Complex{-1, 0}, Complex{1, 0}, Complex{0.6, 0.8}};
    Circuit circuit(2);
    circuit.multiplyPhases(phases.data());
    circuit.hadamard(1);
    phases.assign(4, Complex{0, 0});  // the circuit holds its own copy
    // The body and the circuit are one object here, so append must add the two original records
    // without following its own growth.
    circuit.append(circuit);          // appending itself doubles it
    ASSERT_EQ(circuit.gateCount(), 4u);
    QuantumRegister run = test::randomRegister(2, 5);
    QuantumRegister oneByOne = run;
    run.run(circuit);
    const std::vector<Complex> original{Complex{0, 1}, Complex{-1, 0}, Complex{1, 0},
                                        Complex{0.6, 0.8}};
    // The doubled circuit is the table and the Hadamard gate twice over, in that order.
    for (int k = 0; k < 2; ++k) {
        oneByOne.multiplyPhases(original.data());
        oneByOne.hadamard(1);
    }
    EXPECT_TRUE(test::bitIdentical(run, oneByOne));
}

TEST(Circuit, TouchedQubitsNameTheQubitsOfEachOperation) {
    Circuit circuit(6);
    circuit.hadamard(4);
    circuit.controlledNot(1, 5);
    circuit.applyControlledMatrix({0, 3}, 2, general);
    circuit.fourierRange(0, 2, 5);
    circuit.bitReverse();
    circuit.doublyControlledPhaseShift(1, 1, 3, factor);
    // Qubit k is bit k of the mask: controlledNot(1, 5) gives 2 + 32 = 0x22, controls 0 and 3 with
    // target 2 give 1 + 8 + 4 = 0x0d, and the range 2 .. 5 without its end gives 4 + 8 + 16 =
    // 0x1c. bitReverse covers all six qubits, and the repeated qubit 1 counts once.
    const std::vector<std::uint64_t> expected = {0x10, 0x22, 0x0d, 0x1c, 0x3f, 0x0a};
    ASSERT_EQ(circuit.gateCount(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(touchedQubits(circuit.operations()[k], 6), expected[k]) << "operation " << k;
}

// Every refused record: the message, and the circuit unchanged.
TEST(Circuit, RefusesBadArgumentsWhenRecorded) {
    struct Case {
        // Applied to a circuit of 3 qubits and 2 classical bits that already holds one gate; the
        // limits in the messages follow from these sizes.
        std::function<void(Circuit&)> record;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[](Circuit& c) { c.hadamard(3); },
         "Circuit::hadamard: qubit q = 3 is not a qubit of this 3-qubit register (0 .. 2)"},
        {[](Circuit& c) { c.phaseShift(-1, factor); }, "phaseShift: qubit q = -1"},
        {[](Circuit& c) { c.zRotation(7, factor); }, "zRotation: qubit q = 7"},
        {[](Circuit& c) { c.controlledRotation(2, 1, 0); },
         "Circuit::controlledRotation: qubits low = 2 and high = 1 are out of order; low must be "
         "below high"},
        {[](Circuit& c) { c.controlledRotation(1, 1, 0); },
         "qubits low = 1 and high = 1 are out of order"},
        {[](Circuit& c) { c.controlledRotation(0, 3, 0); }, "qubit high = 3"},
        {[](Circuit& c) { c.controlledNot(1, 1); },
         "controlledNot: qubits target and control are both 1; they must differ"},
        {[](Circuit& c) { c.controlledNot(0, 5); }, "qubit control = 5"},
        {[](Circuit& c) { c.xxRotation(2, 2, 1.0, 0.0); }, "xxRotation: qubits a and b are both 2"},
        {[](Circuit& c) { c.controlledPhaseShift(0, 3, factor); },
         "controlledPhaseShift: qubit b = 3"},
        {[](Circuit& c) { c.doublyControlledPhaseShift(0, 1, -2, factor); },
         "doublyControlledPhaseShift: qubit c = -2"},
        {[](Circuit& c) { c.controlledPhaseCircuit(3, 1, 2, factor); },
         "controlledPhaseCircuit: qubit a = 3"},
        {[](Circuit& c) { c.multiplyPhases(nullptr); }, "multiplyPhases: factors is null"},
        {[](Circuit& c) { c.bitReverseRange(2, 2); },
         "Circuit::bitReverseRange: range first = 2 .. last = 2 is not a nonempty range of qubits "
         "of this 3-qubit register (0 <= first < last <= 3)"},
        {[](Circuit& c) { c.bitReverseRange(-1, 2); }, "range first = -1 .. last = 2"},
        {[](Circuit& c) { c.fourierRange(0, 1, 4); }, "fourierRange: range first = 1 .. last = 4"},
        {[](Circuit& c) { c.pauliY(3); }, "pauliY: qubit q = 3"},
        {[](Circuit& c) { c.tGate(-1, 0); }, "tGate: qubit q = -1"},
        {[](Circuit& c) { c.swapQubits(0, 0); }, "swapQubits: qubits a and b are both 0"},
        {[](Circuit& c) { c.applyMatrix(3, general); }, "applyMatrix: qubit q = 3"},
        {[](Circuit& c) {
             c.applyControlledMatrix({0, 0}, 1, general);
         },
         "Circuit::applyControlledMatrix: qubits controls[0] and controls[1] are both 0; they must "
         "differ"},
        {[](Circuit& c) { c.applyControlledMatrix({2}, 2, general); },
         "qubits controls[0] and target q are both 2; they must differ"},
        {[](Circuit& c) { c.measureQubit(0, 2); },
         "Circuit::measureQubit: bit = 2 is not a classical bit of this circuit (0 .. 1)"},
        {[](Circuit& c) { c.measureQubit(3, 0); }, "measureQubit: qubit q = 3"},
        {[](Circuit& c) { c.reset(5); }, "reset: qubit q = 5"},
        {[](Circuit& c) { c.append(Circuit(4, 2)); },
         "Circuit::append: the body has 4 qubits and 2 classical bits, this circuit 3 and 2"},
        {[](Circuit& c) {
             c.appendIf({0, 0, 0}, Circuit(3, 2));
         },
         "Circuit::appendIf: bitCount = 0 is below 1"},
        {[](Circuit& c) {
             // Two bits from bit 1 on end at 1 + 2 - 1 = 2, one past the last classical bit.
             c.appendIf({1, 2, 0}, Circuit(3, 2));
         },
         "Circuit::appendIf: bits 1 .. 2 reach beyond the classical bits of this circuit (0 .. 1)"},
        {[](Circuit& c) {
             c.appendIf({-1, 1, 0}, Circuit(3, 2));
         },
         "firstBit = -1"},
        {[](Circuit& c) {
             // The first appendIf is valid and makes body hold a conditional operation; it is the
             // second that must be refused, as conditions do not nest.
             Circuit inner(3, 2);
             inner.hadamard(0);
             Circuit body(3, 2);
             body.appendIf({0, 1, 1}, inner);
             c.appendIf({1, 1, 0}, body);
         },
         "Circuit::appendIf: the body holds a conditional operation"},
    };
    for (const Case& c : cases) {
        Circuit circuit(3, 2);
        // With one gate recorded beforehand, a count of 1 afterwards shows that the refused call
        // neither added a record nor cleared the circuit.
        circuit.hadamard(0);
        test::expectArgumentError([&] { c.record(circuit); }, c.message, c.message);
        EXPECT_EQ(circuit.gateCount(), 1u) << c.message;
    }
    // These are refused by the constructor itself, so they need no circuit and stand outside the
    // table.
    test::expectArgumentError([] { Circuit(24); },
                              "Circuit::Circuit: qubits = 24 is not a qubit count of a register "
                              "(0 .. 23)",
                              "24 qubits");
    test::expectArgumentError([] { Circuit(-1); }, "qubits = -1", "-1 qubits");
    test::expectArgumentError([] { Circuit(2, -1); },
                              "Circuit::Circuit: classicalBits = -1 is below 0", "-1 bits");
}

TEST(Circuit, RunRefusesARegisterOfAnotherSize) {
    Circuit circuit(3);
    circuit.hadamard(0);
    QuantumRegister reg = test::randomRegister(4, 9);
    // The Hadamard gate would change the random state, so equality with this copy shows that the
    // sizes are checked before any amplitude is touched.
    const QuantumRegister before = reg;
    test::expectArgumentError([&] { reg.run(circuit); },
                              "QuantumRegister::run: the circuit has 3 qubits, this register 4",
                              "run");
    EXPECT_TRUE(test::bitIdentical(reg, before));
}

}  // namespace
}  // namespace qreg
