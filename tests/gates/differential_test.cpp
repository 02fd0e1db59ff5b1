// The optimised gates and transforms against the plain loops of
// tests/reference/gates/plain_gates, bit for bit (memcmp), on random states,
// for every qubit argument and range (out-of-range ones included) on small
// registers and a few chosen ones on large registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control_sets.hpp"
#include "qreg/core/quantum_register.hpp"
#include "tests/reference/gates/plain_gates.hpp"
#include "tests/reference/gates/plain_general_gates.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

// Gate builders turn a set of qubit arguments into Operation entries, each pairing a
// QuantumRegister call with the plain loop that takes the same arguments. The tests collect these
// entries into lists per register size and hand them to expectSameBits, which runs both halves on
// copies of one seeded state. Entries do not chain: each starts from that same state, so their
// order has no effect on the results. The fixed numbers below are shared by both halves, so a
// mismatch comes from the computation and not from the input.
const Complex factor{0.8, -0.6};
// Its squared modulus is 1.5625 + 0.25 = 1.8125, while factor has 0.64 + 0.36 = 1. With this
// value, conjugating is not the same as inverting.
const Complex offCircle{1.25, 0.5};

// The plain half gets only the raw amplitudes and two counts, so it cannot lean on the register's
// own methods. The lambdas stored here capture by value, which lets an entry outlive the builder
// call that made it.
struct Operation {
    std::string name;
    std::function<void(QuantumRegister&)> optimised;
    std::function<void(Complex*, int, int)> plain;  // (amp, qubits, rowQubits)
};

// Runs both versions on copies of one random state of n qubits with the given
// row split; reports the first operation whose results differ in any bit.
void expectSameBits(int n, int rowQubits, const std::vector<Operation>& operations,
                    std::uint32_t seed) {
    QuantumRegister start = test::randomRegister(n, seed);
    // The split is set before the copies are made, because the plain half reads it back from its
    // own copy.
    start.setRowQubits(rowQubits);
    for (const Operation& op : operations) {
        // Fresh copies for each operation keep an earlier result from feeding into a later one, so
        // a mismatch belongs to the named operation alone.
        QuantumRegister optimised = start;
        QuantumRegister plain = start;
        op.optimised(optimised);
        op.plain(plain.amp, plain.qubits, plain.rowQubits);
        // EXPECT_TRUE does not end the loop: the remaining operations still run, and further
        // mismatches are reported too.
        EXPECT_TRUE(test::bitIdentical(optimised, plain))
            << op.name << " on " << n << " qubits, rowQubits " << rowQubits;
    }
}

// Builds the argument part of an operation's name, as in "(2,5)" for {2, 5}.
std::string args(std::initializer_list<int> values) {
    std::string text = "(";
    for (int v : values)
        text += std::to_string(v) + ",";
    // The loop leaves a trailing comma, "(2,5,", which becomes the closing bracket. The list must
    // not be empty, or the opening bracket would be overwritten instead.
    text.back() = ')';
    return text;
}

// q may lie outside the register; both halves receive it unchanged and must then agree on the
// outcome. The third lambda parameter stays unnamed because these gates do not use the row split.
std::vector<Operation> oneQubitGates(int q) {
    return {
        {"hadamard" + args({q}), [=](QuantumRegister& r) { r.hadamard(q); },
         [=](Complex* a, int n, int) { reference::hadamard(a, n, q); }},
        {"phaseShift" + args({q}), [=](QuantumRegister& r) { r.phaseShift(q, factor); },
         [=](Complex* a, int n, int) { reference::phaseShift(a, n, q, factor); }},
        {"zRotation" + args({q}), [=](QuantumRegister& r) { r.zRotation(q, offCircle); },
         [=](Complex* a, int n, int) { reference::zRotation(a, n, q, offCircle); }},
    };
}

std::vector<Operation> twoQubitGates(int a, int b) {
    return {
        {"controlledRotation" + args({a, b, 0}),
         [=](QuantumRegister& r) { r.controlledRotation(a, b, 0); },
         [=](Complex* p, int n, int) { reference::controlledRotation(p, n, a, b, 0); }},
        {"controlledRotation" + args({a, b, 1}),
         [=](QuantumRegister& r) { r.controlledRotation(a, b, 1); },
         [=](Complex* p, int n, int) { reference::controlledRotation(p, n, a, b, 1); }},
        {"controlledNot" + args({a, b}), [=](QuantumRegister& r) { r.controlledNot(a, b); },
         [=](Complex* p, int n, int) { reference::controlledNot(p, n, a, b); }},
        {"controlledPhaseShift" + args({a, b}),
         [=](QuantumRegister& r) { r.controlledPhaseShift(a, b, offCircle); },
         [=](Complex* p, int n, int) { reference::controlledPhaseShift(p, n, a, b, offCircle); }},
        {"xxRotation" + args({a, b}), [=](QuantumRegister& r) { r.xxRotation(a, b, 0.6, -0.8); },
         [=](Complex* p, int n, int) { reference::xxRotation(p, n, a, b, 0.6, -0.8); }},
    };
}

// The callers also pass triples with repeated qubits, so the order and overlap of the arguments
// are part of what is compared.
std::vector<Operation> threeQubitGates(int a, int b, int c) {
    return {
        {"doublyControlledPhaseShift" + args({a, b, c}),
         [=](QuantumRegister& r) { r.doublyControlledPhaseShift(a, b, c, offCircle); },
         [=](Complex* p, int n, int) {
             reference::doublyControlledPhaseShift(p, n, a, b, c, offCircle);
         }},
        {"controlledPhaseCircuit" + args({a, b, c}),
         [=](QuantumRegister& r) { r.controlledPhaseCircuit(a, b, c, offCircle); },
         [=](Complex* p, int n, int) {
             reference::controlledPhaseCircuit(p, n, a, b, c, offCircle);
         }},
    };
}

// The range is half open: (3, 16) covers qubits 3 to 15. Empty, reversed and out-of-range bounds
// are passed on as they are.
std::vector<Operation> rangeOperations(int first, int last) {
    std::vector<Operation> ops = {
        {"bitReverseRange" + args({first, last}),
         [=](QuantumRegister& r) { r.bitReverseRange(first, last); },
         [=](Complex* p, int n, int) { reference::bitReverseRange(p, n, first, last); }},
    };
    for (int inverse : {0, 1}) {
        ops.push_back(
            {"fourierRange" + args({inverse, first, last}),
             [=](QuantumRegister& r) { r.fourierRange(inverse, first, last); },
             [=](Complex* p, int n, int) { reference::fourierRange(p, n, inverse, first, last); }});
    }
    return ops;
}

// The operations that depend on the row split, and the whole-register ones.
std::vector<Operation> registerOperations() {
    // LargeRegisters picks entries from this list by position, so inserting or reordering entries
    // changes what it runs. fourierLowQubits has no plain twin of its own: it is compared with the
    // forward transform over qubits 0 to n - rows - 1, an empty range when rows equals n.
    return {
        {"bitReverse", [](QuantumRegister& r) { r.bitReverse(); },
         [](Complex* p, int n, int) { reference::bitReverse(p, n); }},
        {"fourier(0)", [](QuantumRegister& r) { r.fourier(0); },
         [](Complex* p, int n, int) { reference::fourier(p, n, 0); }},
        {"fourier(1)", [](QuantumRegister& r) { r.fourier(1); },
         [](Complex* p, int n, int) { reference::fourier(p, n, 1); }},
        {"transposeGrid", [](QuantumRegister& r) { r.transposeGrid(); },
         [](Complex* p, int n, int rows) { reference::transposeGrid(p, n, rows); }},
        {"fourierLowQubits", [](QuantumRegister& r) { r.fourierLowQubits(); },
         [](Complex* p, int n, int rows) { reference::fourierRange(p, n, 0, 0, n - rows); }},
        {"fourierRows", [](QuantumRegister& r) { r.fourierRows(); },
         [](Complex* p, int n, int rows) { reference::fourierRows(p, n, rows); }},
        {"toPhaseSpaceGrid", [](QuantumRegister& r) { r.toPhaseSpaceGrid(); },
         [](Complex* p, int n, int rows) { reference::toPhaseSpaceGrid(p, n, rows); }},
    };
}

// `more` is taken by value so that its entries can be moved out; a builder's temporary result is
// then passed along without copying the stored functions.
void append(std::vector<Operation>& to, std::vector<Operation> more) {
    for (Operation& op : more)
        to.push_back(std::move(op));
}

TEST(Differential, EveryGateArgumentUpToFourteenQubits) {
    for (int n = 0; n <= 14; ++n) {
        std::vector<Operation> ops;
        // The loops run one step past each end, so -1 and n test the out-of-range behaviour. At n
        // = 0 both values are out of range.
        for (int a = -1; a <= n; ++a) {
            append(ops, oneQubitGates(a));
            for (int b = -1; b <= n; ++b)
                append(ops, twoQubitGates(a, b));
        }
        // Every triple on small registers; on larger ones the triples that
        // put the qubits low, high and in between, in every order.
        const std::vector<int> chosen =
            n <= 7 ? std::vector<int>{} : std::vector<int>{0, 1, n / 2, n - 1};
        // At n = 7 the full loop has 9 values per position, or 729 triples; the four chosen qubits
        // above that give 64.
        if (n <= 7) {
            for (int a = -1; a <= n; ++a)
                for (int b = -1; b <= n; ++b)
                    for (int c = -1; c <= n; ++c)
                        append(ops, threeQubitGates(a, b, c));
        } else {
            for (int a : chosen)
                for (int b : chosen)
                    for (int c : chosen)
                        append(ops, threeQubitGates(a, b, c));
        }
        // A random register serves as a source of 2^n factors. Its seed differs from the one used
        // for the state below, so the factors are not simply the amplitudes themselves.
        QuantumRegister phases = test::randomRegister(n, 999u + n);
        const std::vector<Complex> factors(phases.amp, phases.amp + phases.size);
        // Each lambda captures its own copy of the vector, so factors.data() points into storage
        // that lives as long as the operation.
        ops.push_back(
            {"multiplyPhases", [=](QuantumRegister& r) { r.multiplyPhases(factors.data()); },
             [=](Complex* p, int q, int) { reference::multiplyPhases(p, q, factors.data()); }});
        expectSameBits(n, (n + 1) / 2, ops, 1000u + n);
    }
}

// The entries are all different and the matrix is not unitary (the first alone has squared modulus
// 1.3), so a swapped or conjugated entry changes the result.
const std::array<Complex, 4> matrix{Complex{0.3, -1.1}, Complex{0.7, 0.2}, Complex{-0.4, 0.9},
                                    Complex{1.3, 0.5}};

// The general gates on one valid qubit q.
std::vector<Operation> generalOneQubitGates(int q) {
    // applyMatrix is checked against the controlled version with an empty control list, which must
    // act on the whole register.
    std::vector<Operation> ops = {
        {"pauliX" + args({q}), [=](QuantumRegister& r) { r.pauliX(q); },
         [=](Complex* a, int n, int) { reference::pauliX(a, n, q); }},
        {"pauliY" + args({q}), [=](QuantumRegister& r) { r.pauliY(q); },
         [=](Complex* a, int n, int) { reference::pauliY(a, n, q); }},
        {"pauliZ" + args({q}), [=](QuantumRegister& r) { r.pauliZ(q); },
         [=](Complex* a, int n, int) { reference::pauliZ(a, n, q); }},
        {"applyMatrix" + args({q}), [=](QuantumRegister& r) { r.applyMatrix(q, matrix); },
         [=](Complex* a, int n, int) { reference::applyControlledMatrix(a, n, {}, q, matrix); }},
    };
    for (int inverse : {0, 1}) {
        ops.push_back({"sGate" + args({q, inverse}),
                       [=](QuantumRegister& r) { r.sGate(q, inverse); },
                       [=](Complex* a, int n, int) { reference::sGate(a, n, q, inverse); }});
        ops.push_back({"tGate" + args({q, inverse}),
                       [=](QuantumRegister& r) { r.tGate(q, inverse); },
                       [=](Complex* a, int n, int) { reference::tGate(a, n, q, inverse); }});
    }
    // Both halves receive the angle itself, so the coefficients they derive from it are part of
    // the bitwise comparison.
    for (double theta : {0.9, -2.3}) {
        // The name is put together by hand because args takes only ints, and a double variable in
        // its braces would be a narrowing error.
        const std::string angle = "(" + std::to_string(q) + ", " + std::to_string(theta) + ")";
        ops.push_back({"rotateX" + angle, [=](QuantumRegister& r) { r.rotateX(q, theta); },
                       [=](Complex* a, int n, int) { reference::rotateX(a, n, q, theta); }});
        ops.push_back({"rotateY" + angle, [=](QuantumRegister& r) { r.rotateY(q, theta); },
                       [=](Complex* a, int n, int) { reference::rotateY(a, n, q, theta); }});
        ops.push_back({"rotateZ" + angle, [=](QuantumRegister& r) { r.rotateZ(q, theta); },
                       [=](Complex* a, int n, int) { reference::rotateZ(a, n, q, theta); }});
    }
    return ops;
}

Operation swapGate(int a, int b) {
    return {"swapQubits" + args({a, b}), [=](QuantumRegister& r) { r.swapQubits(a, b); },
            [=](Complex* p, int n, int) { reference::swapQubits(p, n, a, b); }};
}

// The name keeps the comma after the last control: {0, 7} on qubit 18 reads
// "applyControlledMatrix({0,7,}, 18)".
Operation controlledMatrix(const std::vector<int>& controls, int q) {
    std::string name = "applyControlledMatrix({";
    for (int c : controls)
        name += std::to_string(c) + ",";
    name += "}, " + std::to_string(q) + ")";
    // Capturing the reference parameter by value copies the vector, so callers may pass a
    // temporary such as {19}.
    return {name, [=](QuantumRegister& r) { r.applyControlledMatrix(controls, q, matrix); },
            [=](Complex* p, int n, int) {
                reference::applyControlledMatrix(p, n, controls, q, matrix);
            }};
}

// The general gates refuse bad arguments with an error (their table is in
// general_gates_test.cpp), so only valid ones come here: every qubit, every
// pair up to 10 qubits and the pairs of chosen qubits beyond, and the control
// sets of control_sets.hpp for every target.
TEST(Differential, GeneralGatesUpToFourteenQubits) {
    // Starts at 1 because a register of zero qubits has no valid target.
    for (int n = 1; n <= 14; ++n) {
        std::vector<Operation> ops;
        // For tiny n this list holds repeats and even -1, which does no harm: up to 10 qubits it
        // is not consulted, and later it only filters valid a and b.
        const std::vector<int> chosen{0, 1, n / 2, n - 2, n - 1};
        for (int a = 0; a < n; ++a) {
            append(ops, generalOneQubitGates(a));
            for (int b = 0; b < n; ++b) {
                const bool pick =
                    n <= 10 || (std::find(chosen.begin(), chosen.end(), a) != chosen.end() &&
                                std::find(chosen.begin(), chosen.end(), b) != chosen.end());
                if (a != b && pick) ops.push_back(swapGate(a, b));
            }
            // The number of sets is 2^(n-1) up to 5 qubits, so 16 at n = 5, and n + 4 beyond, so
            // 18 at n = 14.
            for (const std::vector<int>& controls : test::controlSets(n, a))
                ops.push_back(controlledMatrix(controls, a));
        }
        expectSameBits(n, (n + 1) / 2, ops, 5000u + n);
    }
}

TEST(Differential, EveryRangeAndRowSplitUpToFourteenQubits) {
    for (int n = 0; n <= 14; ++n) {
        std::vector<Operation> ops;
        // All ranges (one step past each end included) up to 10 qubits; beyond,
        // ranges that start or end at the edges or in the middle.
        std::vector<int> bounds;
        // As `last` is exclusive, n is still a valid end and n + 1 is the first invalid one. At n
        // = 14 the filter keeps -1, 0, 1, 7, 13, 14 and 15, giving 49 pairs.
        for (int k = -1; k <= n + 1; ++k) {
            if (n <= 10 || k <= 1 || k >= n - 1 || k == n / 2) bounds.push_back(k);
        }
        for (int first : bounds)
            for (int last : bounds)
                append(ops, rangeOperations(first, last));
        expectSameBits(n, (n + 1) / 2, ops, 2000u + n);
        for (int rows = 0; rows <= n; ++rows) {
            // rows stays below 32, so each pair of n and rows gets its own seed.
            expectSameBits(n, rows, registerOperations(), 3000u + 32u * n + rows);
        }
    }
}

TEST(Differential, LargeRegisters) {
    std::vector<Operation> gates;
    for (int q : {0, 1, 9, 17, 18, 19})
        append(gates, oneQubitGates(q));
    for (int a : {0, 10, 19})
        for (int b : {1, 11, 18})
            append(gates, twoQubitGates(a, b));
    // The qubits are neither ascending nor adjacent, so the gate cannot rely on sorted arguments.
    append(gates, threeQubitGates(19, 2, 11));
    for (int q : {0, 1, 19})
        append(gates, generalOneQubitGates(q));
    gates.push_back(swapGate(0, 19));
    gates.push_back(swapGate(18, 3));
    gates.push_back(controlledMatrix({19}, 0));
    gates.push_back(controlledMatrix({0, 7}, 18));
    expectSameBits(20, 10, gates, 4000);

    const std::vector<Operation> whole = registerOperations();
    // bitReverse, fourier(0), fourier(1), transposeGrid at 20 and 19 qubits.
    expectSameBits(20, 9, {whole[0], whole[1], whole[3]}, 4001);
    // 12 row qubits against 7 others makes the grid far from square; the 9 and 11 above lean the
    // other way.
    expectSameBits(19, 12, {whole[2], whole[3]}, 4002);
    expectSameBits(18, 9, {whole[5], whole[6]}, 4003);
    // Leaves qubits 0 to 2 below the range and 16 and 17 above it, so both must be carried along
    // untouched.
    expectSameBits(18, 9, rangeOperations(3, 16), 4004);
    // A range above the in-cache blocks (only tiles) and one crossing them.
    expectSameBits(20, 10, rangeOperations(14, 20), 4005);
}

}  // namespace
}  // namespace qreg
