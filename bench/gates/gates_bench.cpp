// Times every exact gate, the general gates, the permutations and the Fourier transforms at 16,
// 20 and 23 qubits, next to the streaming pass over a register of the same
// size (timed right after every call of the operation, see
// timeAgainstStreamingPass) and next to the plain loops of
// tests/reference/gates. The table after the runs gives, for each operation
// and size, the optimised time, the plain time, the optimised time as a
// multiple of the streaming pass and the speed-up over the plain loops.
//
//   bench_gates [--benchmark_filter=REGEX] [--qreg_sizes=16,20,23] [--qreg_no_plain]
#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "qreg/core/quantum_register.hpp"
#include "tests/reference/gates/plain_gates.hpp"
#include "tests/reference/gates/plain_general_gates.hpp"

namespace {

using qreg::Complex;
using qreg::QuantumRegister;
using qreg::bench::Variant;

// Its modulus is 1 (0.36 + 0.64 = 1), so the phase gates keep the norm of the state however many
// times a benchmark applies them to the same register.
const Complex unitFactor{0.6, 0.8};
// A unitary matrix with no zero entry, exp(-i 0.7 (X + Z) / sqrt 2) =
// [c - i s, -i s; -i s, c + i s] with c = cos 0.7, s = sin 0.7 / sqrt 2.
const double matrixC = 0.7648421872844885;
const double matrixS = 0.45553069520608563;
// Row-major order: entries (0,0), (0,1), (1,0), (1,1). Each row has squared norm c^2 + 2 s^2 =
// 0.585 + 0.415 = 1, so repeated application neither grows nor shrinks the state. Changing one of
// the two constants without the other breaks that.
const std::array<Complex, 4> unitary{Complex{matrixC, -matrixS}, Complex{0.0, -matrixS},
                                     Complex{0.0, -matrixS}, Complex{matrixC, matrixS}};
// Both sides of rotateX, rotateY and rotateZ get this one value, so each pair of times is for the
// same rotation.
const double angle = 0.7;

// One operation in two forms that must do the same work with the same arguments, since their times
// are set against each other. The callables are held by value, so a copy of a Target can be kept
// by a registered benchmark after the list it came from is gone.
struct Target {
    // Goes into benchmarkName for both variants, so it has to be distinct within the list of one
    // size.
    std::string name;
    std::function<void(QuantumRegister&)> optimised;
    // The row count matters only to transposeGrid, fourierRows and toPhaseSpaceGrid; the other
    // entries leave that parameter unnamed.
    std::function<void(Complex*, int, int)> plain;  // (amp, qubits, rowQubits)
};

// Unit-modulus factors for multiplyPhases, shared by every run of one size.
std::map<int, std::unique_ptr<Complex[]>> phaseArrays;

// Builds the 2^n factors on the first call for a size and hands back the same array afterwards.
// The map keeps ownership, so callers must not delete the pointer. It stays valid when other sizes
// are added, because the array lives on the heap and only its unique_ptr sits in the map.
const Complex* phasesFor(int n) {
    // For a new size operator[] inserts a null pointer, which the test below takes as "not built
    // yet". Binding by reference makes reset() store the array in the map itself.
    std::unique_ptr<Complex[]>& array = phaseArrays[n];
    if (!array) {
        // The 1 is widened before the shift, so the count is computed in size_t; n = 23 gives
        // 8388608 factors.
        const std::size_t size = std::size_t{1} << n;
        array.reset(new Complex[size]);
        // Odd indices get 0.6 + 0.8i and even ones get i. Neighbours therefore differ, and the
        // multiplication is not the same as one global factor.
        for (std::size_t i = 0; i < size; ++i)
            array[i] = (i & 1) ? unitFactor : Complex{0.0, 1.0};
    }
    return array.get();
}

// Builds the list of operations for n qubits, in the order in which main registers them. It is
// called again for the summary table, so for a given n it must yield the same names every time. It
// needs n >= 3: low, mid and high are then distinct and mid + 1 is still a qubit. With n = 2, mid
// and high would both be 1 and mid + 1 would be 2, past the last qubit.
std::vector<Target> targets(int n) {
    const int low = 0;
    // Integer division: n = 16 gives mid 8 and high 15, n = 23 gives mid 11 and high 22.
    const int mid = n / 2;
    const int high = n - 1;
    // Fetched here, while the list is being built, so that filling the array never falls inside a
    // timed loop.
    const Complex* phases = phasesFor(n);
    namespace reference = qreg::reference;
    // The lambdas capture by value because low, mid, high and phases are locals that end with this
    // call, while the lambdas run much later. For phases only the pointer is copied, which is
    // enough since phaseArrays owns the factors.
    return {
        {"hadamard(low)", [=](QuantumRegister& r) { r.hadamard(low); },
         [=](Complex* a, int q, int) { reference::hadamard(a, q, low); }},
        {"hadamard(mid)", [=](QuantumRegister& r) { r.hadamard(mid); },
         [=](Complex* a, int q, int) { reference::hadamard(a, q, mid); }},
        {"hadamard(high)", [=](QuantumRegister& r) { r.hadamard(high); },
         [=](Complex* a, int q, int) { reference::hadamard(a, q, high); }},
        {"controlledRotation(low,low+1)",
         [=](QuantumRegister& r) { r.controlledRotation(0, 1, 0); },
         [=](Complex* a, int q, int) { reference::controlledRotation(a, q, 0, 1, 0); }},
        {"controlledRotation(mid,high)",
         [=](QuantumRegister& r) { r.controlledRotation(mid, high, 0); },
         [=](Complex* a, int q, int) { reference::controlledRotation(a, q, mid, high, 0); }},
        {"phaseShift(high)", [=](QuantumRegister& r) { r.phaseShift(high, unitFactor); },
         [=](Complex* a, int q, int) { reference::phaseShift(a, q, high, unitFactor); }},
        {"phaseShift(low)", [=](QuantumRegister& r) { r.phaseShift(low, unitFactor); },
         [=](Complex* a, int q, int) { reference::phaseShift(a, q, low, unitFactor); }},
        {"controlledPhaseShift(low,high)",
         [=](QuantumRegister& r) { r.controlledPhaseShift(low, high, unitFactor); },
         [=](Complex* a, int q, int) {
             reference::controlledPhaseShift(a, q, low, high, unitFactor);
         }},
        {"doublyControlledPhaseShift(low,mid,high)",
         [=](QuantumRegister& r) { r.doublyControlledPhaseShift(low, mid, high, unitFactor); },
         [=](Complex* a, int q, int) {
             reference::doublyControlledPhaseShift(a, q, low, mid, high, unitFactor);
         }},
        {"controlledNot(low,high)", [=](QuantumRegister& r) { r.controlledNot(low, high); },
         [=](Complex* a, int q, int) { reference::controlledNot(a, q, low, high); }},
        {"controlledNot(high,mid)", [=](QuantumRegister& r) { r.controlledNot(high, mid); },
         [=](Complex* a, int q, int) { reference::controlledNot(a, q, high, mid); }},
        {"controlledPhaseCircuit(low,mid,high)",
         [=](QuantumRegister& r) { r.controlledPhaseCircuit(low, mid, high, unitFactor); },
         [=](Complex* a, int q, int) {
             reference::controlledPhaseCircuit(a, q, low, mid, high, unitFactor);
         }},
        {"zRotation(mid)", [=](QuantumRegister& r) { r.zRotation(mid, unitFactor); },
         [=](Complex* a, int q, int) { reference::zRotation(a, q, mid, unitFactor); }},
        {"xxRotation(low,high)", [=](QuantumRegister& r) { r.xxRotation(low, high, 0.6, 0.8); },
         [=](Complex* a, int q, int) { reference::xxRotation(a, q, low, high, 0.6, 0.8); }},
        {"xxRotation(mid,mid+1)", [=](QuantumRegister& r) { r.xxRotation(mid, mid + 1, 0.6, 0.8); },
         [=](Complex* a, int q, int) { reference::xxRotation(a, q, mid, mid + 1, 0.6, 0.8); }},
        // The general gates.
        {"pauliX(low)", [=](QuantumRegister& r) { r.pauliX(low); },
         [=](Complex* a, int q, int) { reference::pauliX(a, q, low); }},
        {"pauliX(mid)", [=](QuantumRegister& r) { r.pauliX(mid); },
         [=](Complex* a, int q, int) { reference::pauliX(a, q, mid); }},
        {"pauliX(high)", [=](QuantumRegister& r) { r.pauliX(high); },
         [=](Complex* a, int q, int) { reference::pauliX(a, q, high); }},
        {"pauliY(low)", [=](QuantumRegister& r) { r.pauliY(low); },
         [=](Complex* a, int q, int) { reference::pauliY(a, q, low); }},
        {"pauliY(mid)", [=](QuantumRegister& r) { r.pauliY(mid); },
         [=](Complex* a, int q, int) { reference::pauliY(a, q, mid); }},
        {"pauliZ(low)", [=](QuantumRegister& r) { r.pauliZ(low); },
         [=](Complex* a, int q, int) { reference::pauliZ(a, q, low); }},
        {"pauliZ(mid)", [=](QuantumRegister& r) { r.pauliZ(mid); },
         [=](Complex* a, int q, int) { reference::pauliZ(a, q, mid); }},
        {"sGate(low)", [=](QuantumRegister& r) { r.sGate(low, 0); },
         [=](Complex* a, int q, int) { reference::sGate(a, q, low, 0); }},
        {"sGate(mid,inverse)", [=](QuantumRegister& r) { r.sGate(mid, 1); },
         [=](Complex* a, int q, int) { reference::sGate(a, q, mid, 1); }},
        {"tGate(low)", [=](QuantumRegister& r) { r.tGate(low, 0); },
         [=](Complex* a, int q, int) { reference::tGate(a, q, low, 0); }},
        {"tGate(mid)", [=](QuantumRegister& r) { r.tGate(mid, 0); },
         [=](Complex* a, int q, int) { reference::tGate(a, q, mid, 0); }},
        {"rotateX(low)", [=](QuantumRegister& r) { r.rotateX(low, angle); },
         [=](Complex* a, int q, int) { reference::rotateX(a, q, low, angle); }},
        {"rotateX(mid)", [=](QuantumRegister& r) { r.rotateX(mid, angle); },
         [=](Complex* a, int q, int) { reference::rotateX(a, q, mid, angle); }},
        {"rotateY(low)", [=](QuantumRegister& r) { r.rotateY(low, angle); },
         [=](Complex* a, int q, int) { reference::rotateY(a, q, low, angle); }},
        {"rotateY(high)", [=](QuantumRegister& r) { r.rotateY(high, angle); },
         [=](Complex* a, int q, int) { reference::rotateY(a, q, high, angle); }},
        {"rotateZ(low)", [=](QuantumRegister& r) { r.rotateZ(low, angle); },
         [=](Complex* a, int q, int) { reference::rotateZ(a, q, low, angle); }},
        {"rotateZ(mid)", [=](QuantumRegister& r) { r.rotateZ(mid, angle); },
         [=](Complex* a, int q, int) { reference::rotateZ(a, q, mid, angle); }},
        {"swapQubits(low,high)", [=](QuantumRegister& r) { r.swapQubits(low, high); },
         [=](Complex* a, int q, int) { reference::swapQubits(a, q, low, high); }},
        {"swapQubits(mid,mid+1)", [=](QuantumRegister& r) { r.swapQubits(mid, mid + 1); },
         [=](Complex* a, int q, int) { reference::swapQubits(a, q, mid, mid + 1); }},
        {"applyMatrix(low)", [=](QuantumRegister& r) { r.applyMatrix(low, unitary); },
         [=](Complex* a, int q, int) { reference::applyControlledMatrix(a, q, {}, low, unitary); }},
        {"applyMatrix(mid)", [=](QuantumRegister& r) { r.applyMatrix(mid, unitary); },
         [=](Complex* a, int q, int) { reference::applyControlledMatrix(a, q, {}, mid, unitary); }},
        {"applyMatrix(high)", [=](QuantumRegister& r) { r.applyMatrix(high, unitary); },
         [=](Complex* a, int q, int) {
             // The plain side uses one matrix routine for both cases: an empty control list turns
             // it into the uncontrolled counterpart of applyMatrix.
             reference::applyControlledMatrix(a, q, {}, high, unitary);
         }},
        {"applyControlledMatrix({low},high)",
         [=](QuantumRegister& r) { r.applyControlledMatrix({low}, high, unitary); },
         [=](Complex* a, int q, int) {
             reference::applyControlledMatrix(a, q, {low}, high, unitary);
         }},
        {"applyControlledMatrix({high},low)",
         [=](QuantumRegister& r) { r.applyControlledMatrix({high}, low, unitary); },
         [=](Complex* a, int q, int) {
             // The mirror of the entry before it: here the control is the highest qubit and the
             // target the lowest, so both orders of control and target are timed.
             reference::applyControlledMatrix(a, q, {high}, low, unitary);
         }},
        {"applyControlledMatrix({low,high},mid)",
         [=](QuantumRegister& r) {
             // Two controls with the target between them, the only matrix entry with more than one
             // control.
             r.applyControlledMatrix({low, high}, mid, unitary);
         },
         [=](Complex* a, int q, int) {
             reference::applyControlledMatrix(a, q, {low, high}, mid, unitary);
         }},
        {"multiplyPhases", [=](QuantumRegister& r) { r.multiplyPhases(phases); },
         [=](Complex* a, int q, int) { reference::multiplyPhases(a, q, phases); }},
        {"bitReverse", [](QuantumRegister& r) { r.bitReverse(); },
         [](Complex* a, int q, int) { reference::bitReverse(a, q); }},
        {"transposeGrid", [](QuantumRegister& r) { r.transposeGrid(); },
         [](Complex* a, int q, int rows) { reference::transposeGrid(a, q, rows); }},
        {"fourier(0)", [](QuantumRegister& r) { r.fourier(0); },
         [](Complex* a, int q, int) { reference::fourier(a, q, 0); }},
        {"fourier(1)", [](QuantumRegister& r) { r.fourier(1); },
         [](Complex* a, int q, int) { reference::fourier(a, q, 1); }},
        {"fourierRows", [](QuantumRegister& r) { r.fourierRows(); },
         [](Complex* a, int q, int rows) { reference::fourierRows(a, q, rows); }},
        {"toPhaseSpaceGrid", [](QuantumRegister& r) { r.toPhaseSpaceGrid(); },
         [](Complex* a, int q, int rows) { reference::toPhaseSpaceGrid(a, q, rows); }},
    };
}

}  // namespace

// Strips the program's own options, registers the benchmarks size by size, then runs them and
// builds the table. Registration only stores callables; the gates run inside runAndSummarise.
int main(int argc, char** argv) {
    using namespace qreg::bench;
    const std::vector<int> sizes = takeSizes(argc, argv, {16, 20, 23});
    bool withPlain = true;
    // Starts at 1 because argv[0] is the program name.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--qreg_no_plain") {
            withPlain = false;
            // Closes the gap by moving the later arguments one place left; std::copy allows this
            // overlap because the destination starts before the source. With {prog,
            // --qreg_no_plain, --x} and i = 1 the result is {prog, --x} and argc becomes 2.
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            // The next argument has just moved into slot i, so the index steps back to let the
            // loop examine it. Without this, the second of two adjacent flags would be skipped.
            --i;
        }
    }
    for (int n : sizes) {
        registerStreamingPass(n);
        for (const Target& target : targets(n)) {
            // The temporary string behind c_str() lives until the end of the whole statement, and
            // the library copies the name during registration.
            benchmark::RegisterBenchmark(benchmarkName(target.name, Variant::optimised, n).c_str(),
                                         [n, target](benchmark::State& state) {
                                             // The lambda holds copies of n and target, since both
                                             // loop variables are gone when it runs. The register
                                             // is made at the start of each run, before any
                                             // timing.
                                             QuantumRegister reg = randomState(n);
                                             // UseManualTime makes the library report the time
                                             // handed to it by the helper instead of the length of
                                             // the whole loop, which also contains the streaming
                                             // passes.
                                             timeAgainstStreamingPass(state, reg, target.optimised);
                                         })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            // With --qreg_no_plain the slow loops are not registered at all, so a filter cannot
            // bring them back.
            if (withPlain) {
                benchmark::RegisterBenchmark(benchmarkName(target.name, Variant::plain, n).c_str(),
                                             [n, target](benchmark::State& state) {
                                                 QuantumRegister reg = randomState(n);
                                                 // Here the library's own timer covers the loop, so
                                                 // nothing but the plain call and the memory barrier
                                                 // belongs in it. The state is not reset: each
                                                 // iteration works on the result of the one before.
                                                 for (auto _ : state) {
                                                     target.plain(reg.amp, reg.qubits,
                                                                  reg.rowQubits);
                                                     // Makes the compiler treat the amplitudes as
                                                     // observed, so it cannot drop or postpone the
                                                     // writes.
                                                     benchmark::ClobberMemory();
                                                 }
                                             })
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    // Capturing sizes by reference is enough, because main is still active when the table is
    // built.
    return runAndSummarise(argc, argv, [&](const Recorder& times) {
        return std::vector<Table>{
            optimisedAgainstPlain("Gates and transforms: optimised against the plain loops", times,
                                  sizes, [](int n) { return namesOf(targets(n)); })};
    });
}
