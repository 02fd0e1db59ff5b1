// Same bits at every thread count: every threaded operation on random states
// of 0 to 20 qubits at 1, 2, 3, 5 threads and the machine's count, with the
// split threshold lowered to one amplitude so that registers of every size
// are cut into chunks, compared byte for byte (memcmp for amplitudes, whole
// files for the writers, the seeds for the random draws) against the plain
// single-threaded reference of tests/reference, or, where there is none,
// against the library on one thread with the threshold in force. More threads
// than cores is allowed, so this holds on any machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qreg/core/error.hpp"
#include "qreg/core/internal/parallel.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/core/threads.hpp"
#include "tests/noise/channel_test_support.hpp"
#include "tests/noise/noise_test_fixture.hpp"
#include "tests/reference/gates/plain_gates.hpp"
#include "tests/reference/gates/plain_general_gates.hpp"
#include "tests/reference/io/plain_text_io.hpp"
#include "tests/reference/noise/plain_channels.hpp"
#include "tests/reference/noise/plain_noise.hpp"
#include "tests/reference/picture/plain_phase_space.hpp"
#include "tests/reference/picture/plain_picture.hpp"
#include "tests/reference/readout/plain_readout.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

// The standard lets hardware_concurrency return 0 when it cannot tell, so the machine's count is
// at least 1. It stays last in the list because the held-helpers test reads it with back(). On a
// machine with 2 cores the list is {1, 2, 3, 5, 2}, and the repeated count merely runs again.
std::vector<int> threadCounts() {
    const int machine = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return {1, 2, 3, 5, machine};
}

/// Runs `action` on `threads` threads with every register split (threshold
/// one amplitude), then restores the defaults.
template <typename Action>
void onThreads(int threads, Action&& action) {
    // Both settings are process-wide, so they are changed only around the action. The two resets
    // are not reached if the action throws: an expected exception has to be caught inside the
    // action, and TearDown repeats the resets for any other.
    setThreadCount(threads);
    detail::setParallelThreshold(1);
    action();
    detail::setParallelThreshold(0);
    setThreadCount(0);
}

/// Runs `action` on one thread, the way the library ran before threads.
template <typename Action>
void serially(Action&& action) {
    // The split threshold is left alone here, so an action runs with whatever threshold is in
    // force. A reference that must come from one thread has to go through this function, since
    // outside it the default thread count applies.
    setThreadCount(1);
    action();
    setThreadCount(0);
}

/// The amplitudes and the seeds after an operation.
struct Outcome {
    // The seeds are kept beside the amplitudes because an operation that draws one number too
    // many, or draws when it should not, could still leave the right amplitudes. Comparing both
    // catches that, and it also holds gates that draw nothing to leaving the seeds alone.
    QuantumRegister state;
    test::SeedPair seeds;
};

// Fixture of all tests below. It compares by running the same operation through run() once for the
// reference and once per thread count, each time from the same start register and the same process
// state, so that the thread count is the only thing that differs between the library runs.
class ThreadCounts : public test::NoiseTest {
  protected:
    void SetUp() override {
        NoiseTest::SetUp();
        // The handler found at this point is remembered and put back in TearDown, so the
        // replacement lasts for one test only. The tests that expect StuckRandomSource or collect
        // error texts need failures to arrive as exceptions.
        previousFatal_ = setFatalHandler(throwingFatalHandler);
    }
    void TearDown() override {
        // These repeat the resets at the end of onThreads and serially, for a test whose action
        // left by an exception. Without them the next test would start with a forced thread count
        // or a threshold of one amplitude.
        detail::setParallelThreshold(0);
        setThreadCount(0);
        setFatalHandler(previousFatal_);
        NoiseTest::TearDown();
    }

    /// `op` on a fresh process state and a copy of `start` (prepare sets up
    /// the imperfection model or other process state first).
    static Outcome run(const QuantumRegister& start,
                       const std::function<void(QuantumRegister&)>& op) {
        // The reset comes first so that each run draws from the same seeds and finds no
        // imperfection model of an earlier run. Whatever an operation needs in process state must
        // therefore be set up inside `op`; set before the call, it would be lost.
        resetProcessState();
        // The operation works on this copy, so one start register serves the reference and every
        // thread count.
        Outcome outcome{start, {}};
        op(outcome.state);
        // Read directly after the operation, before anything else can draw a random number.
        outcome.seeds = test::currentSeeds();
        return outcome;
    }

  private:
    FatalHandler previousFatal_ = nullptr;

  protected:
    /// `op` at every thread count against `expected`.
    static void expectAtEveryCount(const std::string& what, const QuantumRegister& start,
                                   const std::function<void(QuantumRegister&)>& op,
                                   const Outcome& expected) {
        // The settings are back at their defaults when the two checks run, since only the
        // operation itself is inside onThreads. Both checks are EXPECT, so a mismatch at one count
        // does not hide the results at the others.
        for (int threads : threadCounts()) {
            // A register of 0 qubits only holds the place: the assignment inside the lambda
            // replaces it with the result, whatever its size.
            Outcome actual{QuantumRegister(0), {}};
            onThreads(threads, [&] { actual = run(start, op); });
            EXPECT_TRUE(test::bitIdentical(actual.state, expected.state))
                << what << " on " << threads << " threads";
            EXPECT_TRUE(actual.seeds == expected.seeds) << what << " on " << threads << " threads";
        }
    }
};

using PlainGate = std::function<void(Complex*, int, int)>;  // (amp, qubits, rowQubits)

// One gate in two forms: `op` calls the library on a register, `plain` does the same on the bare
// amplitudes. The name is also a key, looked up in the list of cases that run at 20 qubits.
struct GateCase {
    std::string name;
    std::function<void(QuantumRegister&)> op;
    PlainGate plain;
    int minQubits = 0;  ///< the general gates refuse registers too small for their qubits
};

// Builds the table of gates for one register size. The lambdas hold a copy of the pointer
// `factors`, not of the numbers behind it, so the array must outlive the returned cases and hold
// one factor for each of the 2^n amplitudes.
std::vector<GateCase> gateCases(int n, const Complex* factors) {
    // A factor of modulus 1, as 0.8 * 0.8 + 0.6 * 0.6 = 0.64 + 0.36 = 1, so multiplying by it
    // keeps the norm up to rounding.
    const Complex factor{0.8, -0.6};
    // This matrix is not unitary: the squared moduli of its first row are 0.37 and 0.58, which add
    // to 0.95. That does not matter here, because the test compares the bits of two computations
    // and not the norm of the result.
    const std::array<Complex, 4> matrix = {Complex{0.6, 0.1}, Complex{-0.3, 0.7},
                                           Complex{0.25, -0.5}, Complex{0.9, 0.05}};
    // For 5 qubits top = 4, mid = 2 and low = 1; for 3 qubits 2, 1 and 1. On small registers they
    // coincide: at 2 qubits all three are 1, and at 0 or 1 qubits all are 0. This is where the
    // minimum sizes come from: swapQubits(top, low) and the controls {0, mid} on top need 3 qubits
    // to name different ones, swapQubits(0, top) needs 2.
    const int top = std::max(0, n - 1), mid = n / 2, low = std::min(1, top);
    return {
        {"hadamard(0)", [](QuantumRegister& r) { r.hadamard(0); },
         [](Complex* a, int q, int) { reference::hadamard(a, q, 0); }},
        {"hadamard(top)", [=](QuantumRegister& r) { r.hadamard(top); },
         [=](Complex* a, int q, int) { reference::hadamard(a, q, top); }},
        {"controlledRotation", [=](QuantumRegister& r) { r.controlledRotation(low, top, 1); },
         [=](Complex* a, int q, int) { reference::controlledRotation(a, q, low, top, 1); }},
        {"controlledNot", [=](QuantumRegister& r) { r.controlledNot(mid, top); },
         [=](Complex* a, int q, int) { reference::controlledNot(a, q, mid, top); }},
        {"phaseShift", [=](QuantumRegister& r) { r.phaseShift(mid, factor); },
         [=](Complex* a, int q, int) { reference::phaseShift(a, q, mid, factor); }},
        {"controlledPhaseShift",
         [=](QuantumRegister& r) { r.controlledPhaseShift(top, 0, factor); },
         [=](Complex* a, int q, int) { reference::controlledPhaseShift(a, q, top, 0, factor); }},
        {"doublyControlledPhaseShift",
         [=](QuantumRegister& r) { r.doublyControlledPhaseShift(0, mid, top, factor); },
         [=](Complex* a, int q, int) {
             reference::doublyControlledPhaseShift(a, q, 0, mid, top, factor);
         }},
        {"controlledPhaseCircuit",
         [=](QuantumRegister& r) { r.controlledPhaseCircuit(top, low, 0, factor); },
         [=](Complex* a, int q, int) {
             reference::controlledPhaseCircuit(a, q, top, low, 0, factor);
         }},
        {"zRotation",
         [=](QuantumRegister& r) {
             r.zRotation(mid, Complex{1.25, 0.5});
         },
         [=](Complex* a, int q, int) {
             reference::zRotation(a, q, mid, Complex{1.25, 0.5});
         }},
        {"xxRotation", [=](QuantumRegister& r) { r.xxRotation(0, top, 0.6, 0.8); },
         [=](Complex* a, int q, int) { reference::xxRotation(a, q, 0, top, 0.6, 0.8); }},
        {"multiplyPhases", [=](QuantumRegister& r) { r.multiplyPhases(factors); },
         [=](Complex* a, int q, int) { reference::multiplyPhases(a, q, factors); }},
        {"bitReverse", [](QuantumRegister& r) { r.bitReverse(); },
         [](Complex* a, int q, int) { reference::bitReverse(a, q); }},
        {"bitReverseRange", [=](QuantumRegister& r) { r.bitReverseRange(low, top); },
         [=](Complex* a, int q, int) { reference::bitReverseRange(a, q, low, top); }},
        {"transposeGrid", [](QuantumRegister& r) { r.transposeGrid(); },
         [](Complex* a, int q, int r) { reference::transposeGrid(a, q, r); }},
        {"fourier(0)", [](QuantumRegister& r) { r.fourier(0); },
         [](Complex* a, int q, int) { reference::fourier(a, q, 0); }},
        {"fourier(1)", [](QuantumRegister& r) { r.fourier(1); },
         [](Complex* a, int q, int) { reference::fourier(a, q, 1); }},
        {"fourierRange", [=](QuantumRegister& r) { r.fourierRange(0, low, top); },
         [=](Complex* a, int q, int) { reference::fourierRange(a, q, 0, low, top); }},
        {"fourierRows", [](QuantumRegister& r) { r.fourierRows(); },
         [](Complex* a, int q, int r) { reference::fourierRows(a, q, r); }},
        {"toPhaseSpaceGrid", [](QuantumRegister& r) { r.toPhaseSpaceGrid(); },
         [](Complex* a, int q, int r) { reference::toPhaseSpaceGrid(a, q, r); }},
        // The general gates, each on qubit 0 (neighbouring pairs, runs of
        // length 1) and on a higher qubit, and the controlled matrix with a
        // control on bit 0, a target on bit 0 and neither.
        {"pauliX(0)", [](QuantumRegister& r) { r.pauliX(0); },
         [](Complex* a, int q, int) { reference::pauliX(a, q, 0); }, 1},
        {"pauliX(top)", [=](QuantumRegister& r) { r.pauliX(top); },
         [=](Complex* a, int q, int) { reference::pauliX(a, q, top); }, 1},
        {"pauliY(0)", [](QuantumRegister& r) { r.pauliY(0); },
         [](Complex* a, int q, int) { reference::pauliY(a, q, 0); }, 1},
        {"pauliY(mid)", [=](QuantumRegister& r) { r.pauliY(mid); },
         [=](Complex* a, int q, int) { reference::pauliY(a, q, mid); }, 1},
        {"pauliZ(0)", [](QuantumRegister& r) { r.pauliZ(0); },
         [](Complex* a, int q, int) { reference::pauliZ(a, q, 0); }, 1},
        {"pauliZ(top)", [=](QuantumRegister& r) { r.pauliZ(top); },
         [=](Complex* a, int q, int) { reference::pauliZ(a, q, top); }, 1},
        {"sGate(0)", [](QuantumRegister& r) { r.sGate(0, 0); },
         [](Complex* a, int q, int) { reference::sGate(a, q, 0, 0); }, 1},
        {"sGate(mid, inverse)", [=](QuantumRegister& r) { r.sGate(mid, 1); },
         [=](Complex* a, int q, int) { reference::sGate(a, q, mid, 1); }, 1},
        {"tGate(0, inverse)", [](QuantumRegister& r) { r.tGate(0, 1); },
         [](Complex* a, int q, int) { reference::tGate(a, q, 0, 1); }, 1},
        {"tGate(top)", [=](QuantumRegister& r) { r.tGate(top, 0); },
         [=](Complex* a, int q, int) { reference::tGate(a, q, top, 0); }, 1},
        {"rotateX(0)", [](QuantumRegister& r) { r.rotateX(0, 0.7); },
         [](Complex* a, int q, int) { reference::rotateX(a, q, 0, 0.7); }, 1},
        {"rotateX(top)", [=](QuantumRegister& r) { r.rotateX(top, -2.1); },
         [=](Complex* a, int q, int) { reference::rotateX(a, q, top, -2.1); }, 1},
        {"rotateY(0)", [](QuantumRegister& r) { r.rotateY(0, 1.3); },
         [](Complex* a, int q, int) { reference::rotateY(a, q, 0, 1.3); }, 1},
        {"rotateY(mid)", [=](QuantumRegister& r) { r.rotateY(mid, 0.4); },
         [=](Complex* a, int q, int) { reference::rotateY(a, q, mid, 0.4); }, 1},
        {"rotateZ(mid)", [=](QuantumRegister& r) { r.rotateZ(mid, 2.9); },
         [=](Complex* a, int q, int) { reference::rotateZ(a, q, mid, 2.9); }, 1},
        {"swapQubits(0, top)", [=](QuantumRegister& r) { r.swapQubits(0, top); },
         [=](Complex* a, int q, int) { reference::swapQubits(a, q, 0, top); }, 2},
        {"swapQubits(top, low)", [=](QuantumRegister& r) { r.swapQubits(top, low); },
         [=](Complex* a, int q, int) { reference::swapQubits(a, q, top, low); }, 3},
        {"applyMatrix(0)", [=](QuantumRegister& r) { r.applyMatrix(0, matrix); },
         [=](Complex* a, int q, int) { reference::applyControlledMatrix(a, q, {}, 0, matrix); }, 1},
        {"applyMatrix(top)", [=](QuantumRegister& r) { r.applyMatrix(top, matrix); },
         [=](Complex* a, int q, int) { reference::applyControlledMatrix(a, q, {}, top, matrix); },
         1},
        {"applyControlledMatrix({top}, 0)",
         [=](QuantumRegister& r) { r.applyControlledMatrix({top}, 0, matrix); },
         [=](Complex* a, int q, int) { reference::applyControlledMatrix(a, q, {top}, 0, matrix); },
         2},
        {"applyControlledMatrix({0, mid}, top)",
         [=](QuantumRegister& r) {
             r.applyControlledMatrix({0, mid}, top, matrix);
         },
         [=](Complex* a, int q, int) {
             reference::applyControlledMatrix(a, q, {0, mid}, top, matrix);
         },
         3},
        {"applyControlledMatrix({top}, low)",
         [=](QuantumRegister& r) { r.applyControlledMatrix({top}, low, matrix); },
         [=](Complex* a, int q, int) {
             reference::applyControlledMatrix(a, q, {top}, low, matrix);
         },
         3},
        // The collapses of the measurements (the sums and the draw before
        // them stay on the calling thread).
        {"measureQubit(0), measureQubit(top)",
         [=](QuantumRegister& r) {
             // The second measurement acts on the state the first one collapsed and continues its
             // random sequence, so a wrong first outcome also shows in the second. With one qubit
             // top is 0 and the same qubit is measured twice.
             r.measureQubit(0);
             r.measureQubit(top);
         },
         [=](Complex* a, int q, int) {
             reference::measureQubit(a, q, 0);
             reference::measureQubit(a, q, top);
         },
         1},
        {"measureAll", [](QuantumRegister& r) { r.measureAll(); },
         [](Complex* a, int q, int) { reference::measureAll(a, q); }},
    };
}

// The reference goes through run() like the library gate, so the seeds are compared for each gate
// as well as the amplitudes. The plain loops get the row qubits as an argument because they see
// only the bare array.
TEST_F(ThreadCounts, GatesPermutationsFourierStagesAndCollapsesMatchThePlainLoops) {
    // The plain loops are slow on the largest registers: a few there.
    const std::set<std::string> atTwenty = {"hadamard(top)",
                                            "fourier(0)",
                                            "transposeGrid",
                                            "bitReverse",
                                            "pauliY(0)",
                                            "applyControlledMatrix({0, mid}, top)",
                                            "measureQubit(0), measureQubit(top)"};
    // The sizes run from a single amplitude, where there is nothing to cut, to 2^20 = 1048576. On
    // the smallest ones there are fewer amplitudes than threads, for example 2 amplitudes for 5
    // threads.
    for (int n : {0, 1, 2, 5, 8, 11, 14, 17, 20}) {
        QuantumRegister start = test::randomRegister(n, 100u + n);
        // The operations on the grid depend on this split. For odd n the two parts differ, for
        // example 2 row qubits and 3 others at n = 5, so swapped rows and columns cannot go
        // unnoticed.
        start.setRowQubits(n / 2);
        // The phase factors are the amplitudes of a second random register with its own seed. It
        // has to stay alive through the loop below, because the gate cases point into it.
        const QuantumRegister factorSource = test::randomRegister(n, 200u + n);
        for (const GateCase& c : gateCases(n, factorSource.amp)) {
            // The names are matched as whole strings. A gate renamed in gateCases but not in
            // `atTwenty` would drop out of the 20-qubit run without any failure.
            if (n < c.minQubits || (n == 20 && atTwenty.count(c.name) == 0)) continue;
            Outcome expected =
                run(start, [&](QuantumRegister& r) { c.plain(r.amp, r.qubits, r.rowQubits); });
            expectAtEveryCount(c.name + " on " + std::to_string(n) + " qubits", start, c.op,
                               expected);
        }
    }
}

// These two operations are compared with the library itself on one thread. The test therefore
// shows that the thread count does not change the result, not that the result is right.
TEST_F(ThreadCounts, FourierLowQubitsAndWavePacketsMatchOneThread) {
    for (int n : {0, 1, 4, 9, 13, 16}) {
        QuantumRegister start = test::randomRegister(n, 300u + n);
        start.setRowQubits(n / 2);
        const std::vector<std::pair<std::string, std::function<void(QuantumRegister&)>>> cases = {
            {"fourierLowQubits", [](QuantumRegister& r) { r.fourierLowQubits(); }},
            {"addWavePacket", [](QuantumRegister& r) { r.addWavePacket(37.5, 0.3, 9.0); }},
        };
        for (const auto& named : cases) {
            const std::string& name = named.first;
            const std::function<void(QuantumRegister&)>& op = named.second;
            Outcome expected{QuantumRegister(0), {}};
            // The reference has to be forced onto one thread: called directly, run() would use the
            // default thread count.
            serially([&] { expected = run(start, op); });
            expectAtEveryCount(name + " on " + std::to_string(n) + " qubits", start, op, expected);
        }
    }
}

TEST_F(ThreadCounts, PhaseSpaceMapMatchesThePlainAlgorithm) {
    for (int n : {0, 2, 6, 10, 14}) {
        // The extremes give a grid of a single row (0 row qubits) and one in which all qubits
        // number rows; n / 2 lies between. For n = 0 the three values are equal and the same case
        // runs three times.
        for (int rows : {0, n / 2, n}) {
            QuantumRegister start = test::randomRegister(n, 400u + 10u * n + rows);
            start.setRowQubits(rows);
            const Outcome expected =
                run(start, [](QuantumRegister& r) { reference::toPhaseSpace(r); });
            expectAtEveryCount(
                "toPhaseSpace on " + std::to_string(n) + " qubits, " + std::to_string(rows) +
                    " row qubits",
                start, [](QuantumRegister& r) { r.toPhaseSpace(); }, expected);
        }
    }
}

// A noisy gate depends on the order in which random numbers are handed out. Were the draws made by
// the threads as they come, the amplitudes would depend on timing; equal amplitudes and equal
// final seeds together show that the order is that of the plain loop.
TEST_F(ThreadCounts, NoisyGatesDrawTheSameValuesAndGiveTheSameBits) {
    for (int n : {0, 1, 3, 7, 11, 14}) {
        const QuantumRegister start = test::randomRegister(n, 500u + n);
        for (int inverse : {0, 1}) {
            const Outcome expected =
                run(start, [&](QuantumRegister& r) { reference::noisyFourier(r, inverse, 0.3); });
            expectAtEveryCount(
                "noisyFourier(" + std::to_string(inverse) + ") on " + std::to_string(n) + " qubits",
                start, [&](QuantumRegister& r) { r.noisyFourier(inverse, 0.3); }, expected);
        }
        // The pair of gates below uses qubits 0 and n - 1, which coincide for n = 1, while n - 1
        // is -1 for n = 0.
        if (n < 2) continue;
        // Both plain gates share one run, so the second continues the random sequence where the
        // first left it. The library lambda below must keep the same gates, arguments and order.
        const Outcome mixed = run(start, [&](QuantumRegister& r) {
            reference::noisyHadamard(r, n - 1, 0.7);
            reference::noisyControlledNot(r, 0, n - 1, 1.9);
        });
        expectAtEveryCount(
            "noisyHadamard, noisyControlledNot on " + std::to_string(n) + " qubits", start,
            [&](QuantumRegister& r) {
                r.noisyHadamard(n - 1, 0.7);
                r.noisyControlledNot(0, n - 1, 1.9);
            },
            mixed);
    }
}

// The channels' weights are blocked sums and their updates elementwise: the
// same draws and bits at every count, for qubits inside one sum block and
// across blocks (12 and above), against the plain literal versions.
TEST_F(ThreadCounts, ChannelsDrawTheSameValuesAndGiveTheSameBits) {
    // The sets with matrices of 4 entries (2 by 2) go to the calls that name one qubit, those with
    // 16 entries (4 by 4) to the calls that name two.
    const auto kraus = test::randomKrausSet<4>(3, 61);
    const auto kraus2 = test::randomKrausSet<16>(4, 62);
    for (int n : {3, 12, 13, 16}) {
        QuantumRegister start = test::randomRegister(n, 520u + n);
        start.normalize();
        // Bit 12 is the first whose pairs lie a whole block of 4096 amplitudes apart. With n = 13
        // top is 12, so the two halves of a pair fall into different sum blocks; with n = 12 top
        // is 11 and the whole register is one block.
        const int top = n - 1;
        const int mid = n / 2;
        const auto plain = [&](QuantumRegister& r) {
            // Three rounds let each channel also act on what the others left behind: a draw or a
            // rounding that differs in one round carries on into the next. The two lambdas must
            // list the same channels in the same order, since every draw moves the seeds for those
            // after it.
            for (int round = 0; round < 3; ++round) {
                reference::applyDepolarizing(r.amp, n, top, 0.6);
                reference::applyDephasing(r.amp, n, 0, 0.5);
                reference::applyGeneralizedAmplitudeDamping(r.amp, n, top, 0.4, 0.0);
                reference::applyGeneralizedAmplitudeDamping(r.amp, n, mid, 0.5, 0.3);
                reference::applyKraus(r.amp, n, top, kraus);
                reference::applyKraus(r.amp, n, top, 0, kraus2);
                reference::applyKraus(r.amp, n, mid, top, kraus2);
            }
        };
        const auto channels = [&](QuantumRegister& r) {
            for (int round = 0; round < 3; ++round) {
                r.applyDepolarizing(top, 0.6);
                r.applyDephasing(0, 0.5);
                // Its plain counterpart is the generalized damping with a last argument of 0.0, so
                // this line also holds the two library channels to the same draws and bits in that
                // limit.
                r.applyAmplitudeDamping(top, 0.4);
                r.applyGeneralizedAmplitudeDamping(mid, 0.5, 0.3);
                r.applyKraus(top, kraus);
                r.applyKraus(top, 0, kraus2);
                r.applyKraus(mid, top, kraus2);
            }
        };
        expectAtEveryCount("channels on " + std::to_string(n) + " qubits", start, channels,
                           run(start, plain));
    }
}

// The random source is made to fail inside a threaded operation. Two things must hold at every
// count: the exception reaches the caller, and the register is still the one it was, which is only
// possible if the failure comes before the first amplitude is written.
TEST_F(ThreadCounts, StuckRandomSourceThrowsBeforeAnyChangeAtEveryCount) {
    const QuantumRegister start = test::randomRegister(14, 7);
    for (int threads : threadCounts()) {
        QuantumRegister reg = start;
        onThreads(threads, [&] {
            // The seeds are set here by hand and the gate is called directly, because run() would
            // reset the process state and with it these zeros.
            seed1 = 0;
            seed2 = 0;
            // The exception is caught inside the action, so onThreads still gets to restore the
            // thread count and the threshold.
            EXPECT_THROW(reg.noisyFourier(0, 1.0), StuckRandomSource) << threads << " threads";
        });
        EXPECT_TRUE(test::bitIdentical(reg, start)) << threads << " threads";
    }
}

TEST_F(ThreadCounts, ImperfectCircuitsMatchThePlainAlgorithmOrOneThread) {
    // Three settings are used below: detuning and coupling together, then each one alone with the
    // other exactly 0, so that a path that skips a vanishing term is compared too.
    struct Model {
        double detuning, coupling;
        int width;
    };
    for (int n : {0, 1, 4, 9, 13}) {
        const QuantumRegister start = test::randomRegister(n, 600u + n);
        for (const Model& m : {Model{0.2, 0.05, 3}, Model{0.2, 0.0, 2}, Model{0.0, 0.05, 1}}) {
            const std::string model = " on " + std::to_string(n) + " qubits, D " +
                                      std::to_string(m.detuning) + ", C " +
                                      std::to_string(m.coupling);
            // Puts the setup of the model in front of an operation. It has to happen inside the
            // operation because run() resets the process state first. The setup thus also runs at
            // the thread count under test. Model and operation are captured by value, since the
            // returned function outlives the argument.
            const auto withModel = [m](std::function<void(QuantumRegister&)> op) {
                return [m, op](QuantumRegister& r) {
                    r.setupImperfections(m.detuning, m.coupling, m.width);
                    op(r);
                };
            };
            for (int inverse : {0, 1}) {
                // Only the circuit is the plain one here: the model it reads is set up by the
                // library in both runs.
                const Outcome expected = run(start, withModel([inverse](QuantumRegister& r) {
                                                 reference::fourierWithImperfections(r, inverse);
                                             }));
                expectAtEveryCount("fourierWithImperfections" + model, start,
                                   withModel([inverse](QuantumRegister& r) {
                                       r.fourierWithImperfections(inverse);
                                   }),
                                   expected);
            }
            const int top = std::max(0, n - 1);
            const std::vector<std::pair<std::string, std::function<void(QuantumRegister&)>>> cases =
                {
                    {"controlledPhaseCircuitWithImperfections",
                     [top](QuantumRegister& r) {
                         // The three qubits differ once the register is large enough: 12, 0 and 6
                         // for n = 13, and 3, 0 and 1 for n = 4. For 0 and 1 qubits all three are
                         // 0.
                         r.controlledPhaseCircuitWithImperfections(top, 0, top / 2,
                                                                   Complex{0.6, 0.8});
                     }},
                    {"imperfectionStep, evolve",
                     [](QuantumRegister& r) {
                         r.imperfectionStep();
                         r.evolve(3.0, 4);
                     }},
                    {"applyStepPhases", [](QuantumRegister& r) { r.applyStepPhases(3); }},
                    {"fourierWithBatchedPhases",
                     [](QuantumRegister& r) { r.fourierWithBatchedPhases(1); }},
                    {"makeStepPhases",
                     [](QuantumRegister& r) {
                         // The function returns an array and leaves the comparison nothing to look
                         // at in the register. Copying its r.size entries over the amplitudes lets
                         // the usual comparison of states check them bit by bit.
                         const std::unique_ptr<Complex[]> phases = r.makeStepPhases(5);
                         std::copy(phases.get(), phases.get() + r.size, r.amp);
                     }},
                };
            for (const auto& named : cases) {
                const std::string& name = named.first;
                const std::function<void(QuantumRegister&)>& op = named.second;
                Outcome expected{QuantumRegister(0), {}};
                serially([&] { expected = run(start, withModel(op)); });
                expectAtEveryCount(name + model, start, withModel(op), expected);
            }
        }
    }
}

// ---- files ------------------------------------------------------------------

TEST_F(ThreadCounts, TextAndPictureFilesHaveTheSameBytes) {
    for (int n : {0, 1, 5, 10, 14, 17}) {
        QuantumRegister reg = test::randomRegister(n, 700u + n);
        reg.setRowQubits(n / 2);
        // Zeros, a subnormal and a huge value take the other formatting paths.
        if (n >= 5) {
            // The negative zero compares equal to 0.0 as a number, so only the text and the
            // bitwise check after reading back can tell whether its sign was kept. The condition
            // on n ensures that the indices 1 and 2 exist.
            reg.amp[1] = Complex{0.0, -0.0};
            // 5e-320 lies below the smallest normal double, about 2.2e-308, and 1e300 is near the
            // upper end of the range.
            reg.amp[2] = Complex{5e-320, 1e300};
        }
        reference::writeText(reg, directory().file("plain.txt"));
        reference::writePicture(reg, directory().file("plain.fig"), 3);
        const std::string plainText = test::readFile(directory().file("plain.txt"));
        const std::string plainPicture = test::readFile(directory().file("plain.fig"));
        // The plot tables have no plain twin: one thread is their reference.
        const auto writeTables = [&](const std::string& suffix) {
            reg.writePhaseSpaceTable(directory().file("table" + suffix));
            reg.writePointsAbove(directory().file("points" + suffix), 0.5);
            reg.writeDensityGrid(directory().file("grid" + suffix));
        };
        serially([&] { writeTables(".one"); });
        for (int threads : threadCounts()) {
            const std::string what =
                std::to_string(n) + " qubits on " + std::to_string(threads) + " threads";
            onThreads(threads, [&] {
                reg.writeText(directory().file("text.txt"));
                reg.writePicture(directory().file("picture.fig"), 3);
            });
            // Comparing inside EXPECT_TRUE keeps a failure readable: EXPECT_EQ would print both
            // files, which hold up to 131072 amplitudes.
            EXPECT_TRUE(test::readFile(directory().file("text.txt")) == plainText) << what;
            EXPECT_TRUE(test::readFile(directory().file("picture.fig")) == plainPicture) << what;
            onThreads(threads, [&] { writeTables(".many"); });
            for (const std::string name : {"table", "points", "grid"}) {
                EXPECT_TRUE(test::readFile(directory().file(name + ".many")) ==
                            test::readFile(directory().file(name + ".one")))
                    << name << ", " << what;
            }
            // Starts with one qubit on purpose unlike the file, so that the reader has to take
            // both the size and the row qubits from the header. It reads the file of the plain
            // writer, so an error made alike in the library's writer and reader cannot cancel out.
            QuantumRegister back(1);
            onThreads(threads, [&] { back.readText(directory().file("plain.txt")); });
            EXPECT_TRUE(test::bitIdentical(back, reg)) << what;
            EXPECT_EQ(back.rowQubits, reg.rowQubits) << what;
        }
    }
}

/// A text state file of 2^n amplitudes spelled the many ways formatted input
/// accepts, with runs of white space of every length, so that numbers start
/// and end at every offset of the pieces the threaded reader cuts.
std::string looselySpelledFile(int n, std::uint32_t seed, std::vector<double>& values) {
    // The values are appended to `values` in file order, real and imaginary part in turn, so the
    // vector should be empty on entry. The engine also picks spelling and spacing, hence a given
    // seed repeats the same file with the same standard library.
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const char* const spaces = " \t\n\r\v\f";
    std::string text = std::to_string(n) + " " + std::to_string(n / 2) + "\n";
    char token[64];
    // Two numbers per amplitude: for n = 14 this is 2 << 14 = 32768 numbers for 16384 amplitudes.
    for (std::size_t i = 0; i < (std::size_t{2} << n); ++i) {
        const double value = uniform(engine);
        switch (engine() % 4) {
            case 0:
                std::snprintf(token, sizeof token, "%.17g", value);
                break;
            case 1:
                // Sign, digit, point, 17 digits and an exponent such as e-01 make at most 24
                // characters for these values, so the width of 25 puts at least one blank in front
                // of the number.
                std::snprintf(token, sizeof token, "%25.17le", value);
                break;
            case 2:
                // Between 0 and 8 decimals. With 0 decimals the number has no point at all, and a
                // small negative value becomes "-0".
                std::snprintf(token, sizeof token, "%.*f", int(engine() % 9), value);
                break;
            default:
                std::snprintf(token, sizeof token, "%.3E", value);
                break;
        }
        text += token;
        // The expected value is parsed back from the token, not taken from `value`, because the
        // short spellings round: 0.123456 written with two decimals is 0.12 in the file, and that
        // is what a reader must return.
        std::sscanf(token, "%lf", &values.emplace_back());
        // Between 1 and 40 white space characters. At least one is needed, or two neighbouring
        // numbers would run together.
        for (std::uint32_t k = 1 + engine() % 40; k > 0; --k)
            text += spaces[engine() % 6];
    }
    return text;
}

TEST_F(ThreadCounts, TextReaderReadsEverySpellingAndFailsTheSameWay) {
    constexpr int n = 14;
    std::vector<double> values;
    std::string text = looselySpelledFile(n, 9, values);
    // Tokens that the plain number parser leaves to the stream reader: a sign,
    // a token longer than it reads, hexadecimal, "inf" and text after a number
    // ("1.5x" reads as 1.5, then fails on "x").
    const std::size_t late = text.size() * 3 / 4;
    // The place is directly behind a line end, so the inserted token stands between two numbers
    // and never splits one. Three quarters into the file it is far from the first piece, so a
    // threaded reader has to report a failure that a later piece meets.
    const std::size_t at = text.find('\n', late) + 1;
    struct Variant {
        std::string name, insert;
    };
    // No result is written down for the inserted tokens: whatever one thread gives, a value or an
    // error text, is what the other counts must give. The hexadecimal token, for instance, stands
    // for 1.5 / 2 = 0.75, but the test does not say whether the reader takes it.
    const Variant variants[] = {
        {"all plain", ""},
        {"plus sign", "+0.5 "},
        {"long token", "0.00000000000000000000000000000000000000012 "},
        {"hexadecimal", "0x1.8p-1 "},
        {"infinity", "inf "},
        {"trailing text", "1.5x "},
        {"not a number", "abc "},
    };
    for (const Variant& v : variants) {
        // The inserted token pushes the last number out of the register.
        std::string contents = text;
        contents.insert(at, v.insert);
        const std::string path = directory().file("loose.txt");
        test::writeFile(path, contents);
        QuantumRegister serial(1);
        std::string serialError;
        serially([&] { serialError = test::errorText([&] { serial.readText(path); }); });
        // Only the unchanged file has an answer known beforehand, so the one-thread reader is
        // checked here against the plain reader and against the generated values. These are
        // ASSERTs because everything after them takes the one-thread result as its reference.
        if (v.insert.empty()) {
            QuantumRegister expected(1);
            reference::readText(expected, path);
            ASSERT_EQ(serialError, "") << v.name;
            ASSERT_TRUE(test::bitIdentical(serial, expected)) << v.name;
            // Treats the amplitudes as a flat array of doubles, real part before imaginary part,
            // the order in which the file lists them.
            ASSERT_EQ(std::memcmp(serial.amp, values.data(), sizeof(double) * values.size()), 0);
        }
        for (int threads : threadCounts()) {
            QuantumRegister reg(1);
            std::string error;
            onThreads(threads, [&] { error = test::errorText([&] { reg.readText(path); }); });
            EXPECT_EQ(error, serialError) << v.name << " on " << threads << " threads";
            // After a failed read only the error texts are compared, not what the register holds.
            if (serialError.empty()) {
                EXPECT_TRUE(test::bitIdentical(reg, serial)) << v.name << " on " << threads;
            }
        }
    }
    // A file as writeText writes it (each number right-aligned in 25
    // characters: placed by its layout), as it is, with a field that is not
    // a plain number, with one line shifted by a blank, and with CR LF line
    // ends (both out of that layout).
    {
        const QuantumRegister written = test::randomRegister(n, 10);
        const std::string path = directory().file("written.txt");
        written.writeText(path);
        const std::string layout = test::readFile(path);
        // The start of a line well inside the file: the header line is skipped, then 9000 lines of
        // 52 characters each, two fields of 25 with a separator and the line end. That is 468000
        // characters behind the header, at amplitude 9000 of 16384.
        const std::size_t line = layout.find('\n') + 1 + 52 * 9000;
        // Each line end becomes two characters, so a line is 53 long instead of 52 and the
        // expected position drifts further off with every line.
        std::string crlf;
        for (char c : layout)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        // Here the second member is the whole file, not a token to insert. The field of inf is 22
        // blanks and 3 letters, again 25 characters, so all later lines keep their places and only
        // this field's content is unusual; the extra blank instead moves everything behind it by
        // one.
        const Variant laidOut[] = {
            {"as written", layout},
            {"a field of inf", std::string(layout).replace(line, 25, std::string(22, ' ') + "inf")},
            {"a shifted line", std::string(layout).insert(line, " ")},
            {"CR LF", crlf},
        };
        for (const Variant& v : laidOut) {
            test::writeFile(path, v.insert);
            QuantumRegister serial(1);
            std::string serialError;
            serially([&] { serialError = test::errorText([&] { serial.readText(path); }); });
            // Unlike the tokens above, all four files must be read without an error, including the
            // one with an infinite amplitude.
            EXPECT_EQ(serialError, "") << v.name;
            if (v.name == "as written") {
                EXPECT_TRUE(test::bitIdentical(serial, written));
            }
            for (int threads : threadCounts()) {
                QuantumRegister reg(1);
                std::string error;
                onThreads(threads, [&] { error = test::errorText([&] { reg.readText(path); }); });
                EXPECT_EQ(error, serialError) << v.name << " on " << threads << " threads";
                EXPECT_TRUE(test::bitIdentical(reg, serial)) << v.name << " on " << threads;
            }
        }
    }
    // A file cut short in the middle of the numbers.
    const std::string path = directory().file("short.txt");
    // The header still announces 14 qubits, but about half of the 32768 numbers are gone, and the
    // cut may fall within a number.
    test::writeFile(path, text.substr(0, text.size() / 2));
    QuantumRegister serial(1);
    std::string serialError;
    serially([&] { serialError = test::errorText([&] { serial.readText(path); }); });
    // Makes sure there is an error to compare: two empty texts would also be equal.
    EXPECT_NE(serialError, "");
    for (int threads : threadCounts()) {
        QuantumRegister reg(1);
        onThreads(threads, [&] {
            EXPECT_EQ(test::errorText([&] { reg.readText(path); }), serialError)
                << threads << " threads";
        });
    }
}

// /dev/full is a Linux device on which every write fails as if the disk were full, so the files
// can be opened and the failure comes only while writing. The threads may notice it at different
// moments, yet the caller must see one and the same text.
TEST_F(ThreadCounts, FailedWritesGiveTheSameErrorAtEveryCount) {
    const QuantumRegister reg = test::randomRegister(14, 11);
    for (const std::string kind : {"text", "picture", "table"}) {
        const auto write = [&] {
            return test::errorText([&] {
                if (kind == "text")
                    reg.writeText("/dev/full");
                else if (kind == "picture")
                    reg.writePicture("/dev/full", 2);
                else
                    reg.writePhaseSpaceTable("/dev/full");
            });
        };
        std::string serialError;
        serially([&] { serialError = write(); });
        EXPECT_NE(serialError, "") << kind;
        for (int threads : threadCounts()) {
            onThreads(threads,
                      [&] { EXPECT_EQ(write(), serialError) << kind << " on " << threads; });
        }
    }
}

/// The general read-out sums of a register, literally in the blocked order:
/// ascending within each block of 4096 indices, the block sums added in
/// ascending order.
double blockedPauliSum(const QuantumRegister& reg, std::uint64_t flips, std::uint64_t signs,
                       int yCount) {
    // The order of the additions is part of the result, since floating-point sums change with
    // their grouping. Fixed blocks make that grouping independent of the thread count: threads may
    // share out the blocks, but not move their borders. A register of up to 12 qubits is a single
    // block.
    double total = 0.0;
    for (std::uint64_t start = 0; start < std::uint64_t(reg.size); start += 4096) {
        double sum = 0.0;
        for (std::uint64_t i = start; i < start + 4096 && i < std::uint64_t(reg.size); ++i) {
            const Complex a = reg.amp[i];
            // The partner of index i has the bits of `flips` inverted. With flips = 0 it is the
            // amplitude itself, and the term becomes its squared modulus.
            const Complex b = reg.amp[i ^ flips];
            // Re(i^y conj(b) a).
            const double re = b.re * a.re + b.im * a.im;
            const double im = b.re * a.im - b.im * a.re;
            // With conj(b) a = re + i im, each factor i turns the number by a quarter: one Y gives
            // i re - im with real part -im, two give -re, three give im, and four are back at re.
            // Hence only the last two bits of yCount count.
            const double term = (yCount & 3) == 0   ? re
                                : (yCount & 3) == 1 ? -im
                                : (yCount & 3) == 2 ? -re
                                                    : im;
            // The sign is negative when an odd number of the bits in `signs` is set in i. For
            // signs = 6 and i = 5 the common bits are 4, a single one, so the term is subtracted;
            // for i = 6 there are two and it is added.
            sum = __builtin_parityll(i & signs) != 0 ? sum - term : sum + term;
        }
        total = total + sum;
    }
    return total;
}

TEST_F(ThreadCounts, ReadOutSumsAreTheBlockedSumsAtEveryCount) {
    for (int n : {1, 3, 12, 13, 16, 20}) {
        // 12 qubits fill exactly one block of 4096, 13 make two and 20 make 256, so the sums are
        // compared with and without block sums to add up.
        const QuantumRegister reg = test::randomRegister(n, 700u + n);
        const int top = std::max(0, n - 1);
        // The literal sums: X on qubit 0, Z on the middle one and Y on the top
        // one (flips 1 | top, signs top | mid, one Y), and Z alone.
        const std::uint64_t top1 = std::uint64_t{1} << top;
        const std::uint64_t mid1 = std::uint64_t{1} << (n / 2);
        // For n = 3 top is 2 and the middle qubit 1, so flips = 1 | 4 = 5 and signs = 4 | 2 = 6;
        // the bit of the Y is in both masks, as Y flips and changes sign. Below 2 qubits the three
        // letters would fall on the same qubit, so 0.0 is a filler and the check below is skipped.
        const double pauli = n < 2 ? 0.0 : blockedPauliSum(reg, 1 | top1, top1 | mid1, 1);
        const double z = blockedPauliSum(reg, 0, mid1, 0);
        std::vector<int> shots;
        serially([&] {
            // The seeds are reset before every sampling, here, for the plain version and at each
            // thread count, so that all of them use the same draws.
            resetSeeds();
            shots = reg.sampleOutcomes(40);
        });
        resetSeeds();
        const std::vector<int> plainShots = reference::sampleOutcomes(reg.amp, n, 40);
        EXPECT_EQ(shots, plainShots) << n << " qubits";
        for (int threads : threadCounts()) {
            const std::string what = std::to_string(n) + " qubits on " + std::to_string(threads);
            onThreads(threads, [&] {
                if (n >= 2) {
                    EXPECT_EQ(test::toBits(reg.expectationPauli("XZY", {0, n / 2, top})),
                              test::toBits(pauli))
                        << what;
                }
                EXPECT_EQ(test::toBits(reg.expectationZ(n / 2)), test::toBits(z)) << what;
                resetSeeds();
                EXPECT_EQ(reg.sampleOutcomes(40), shots) << what;
            });
            // This probability is compared with the library on one thread. The register does not
            // change, so the value is the same in each round of the loop.
            double serialOne = 0.0;
            serially([&] { serialOne = reg.probabilityOfOne(top); });
            onThreads(threads, [&] {
                EXPECT_EQ(test::toBits(reg.probabilityOfOne(top)), test::toBits(serialOne)) << what;
            });
        }
    }
}

/// Every kind of pass (forEachChunk, runChunks with per-thread scratch, a
/// blocked circuit's phases, the in-order writer, the in-place text writer,
/// the text reader's phases, a blocked sum) with the helpers held back: the
/// calling thread runs every chunk alone and returns, with the bits of one
/// thread.
TEST_F(ThreadCounts, HeldHelpersLeaveEveryPassToTheCallingThread) {
    const QuantumRegister start = test::randomRegister(16, 800);
    const std::string text = directory().file("held.txt");
    const std::string table = directory().file("held.table");
    // The order matters: the model is set up before the circuit that uses it, and the text is
    // written before it is read back into the same register. The last line stores the read-out sum
    // in an amplitude, so that the comparison of states covers it as well.
    const auto passes = [&](QuantumRegister& r) {
        r.hadamard(3);
        r.bitReverse();
        r.fourier(0);
        r.setupImperfections(0.1, 0.02, 4);
        r.fourierWithImperfections(0);
        r.writeText(text);
        r.writePhaseSpaceTable(table);
        r.readText(text);
        r.setRowQubits(8);
        r.toPhaseSpace();
        r.amp[0].re = r.expectationPauli("XY", {1, 9});
    };
    Outcome expected{QuantumRegister(0), {}};
    serially([&] { expected = run(start, passes); });
    // Read into memory at once, because the runs below write to the same path.
    const std::string expectedTable = test::readFile(table);
    for (int threads : {2, 5}) {
        detail::holdHelpers(true);
        // Taken after the helpers are held and before the run, so an unchanged counter means that
        // the calling thread ran all chunks by itself.
        const std::uint64_t before = detail::chunksRunByHelpers();
        Outcome held{QuantumRegister(0), {}};
        onThreads(threads, [&] { held = run(start, passes); });
        EXPECT_EQ(detail::chunksRunByHelpers(), before) << threads << " threads";
        // Released before the results are compared, so that the helpers are free again for the
        // next round and for the rest of the test.
        detail::holdHelpers(false);
        EXPECT_TRUE(test::bitIdentical(held.state, expected.state)) << threads << " threads";
        EXPECT_TRUE(held.seeds == expected.seeds) << threads << " threads";
        EXPECT_TRUE(test::readFile(table) == expectedTable) << threads << " threads";
    }
    // Released, the helpers take part again: within a number of passes (not
    // a time) far beyond what they need to wake on a busy machine.
    const std::uint64_t before = detail::chunksRunByHelpers();
    QuantumRegister big = test::randomRegister(20, 801);
    // At least 2 threads, so that there is a helper to wait for even on a machine with one core.
    // The loop ends as soon as a helper has run a chunk; k % 20 goes through all qubits of the
    // register in turn. The resulting amplitudes are not looked at.
    onThreads(std::max(2, threadCounts().back()), [&] {
        for (int k = 0; k < 1000 && detail::chunksRunByHelpers() == before; ++k)
            big.hadamard(k % 20);
    });
#if QREG_TEST_THREADS
    EXPECT_GT(detail::chunksRunByHelpers(), before);
#else
    // In this configuration no helper may ever run a chunk, so the loop above goes through all
    // 1000 rounds and the counter must not have moved.
    EXPECT_EQ(detail::chunksRunByHelpers(), before);
#endif
}

}  // namespace
}  // namespace qreg
