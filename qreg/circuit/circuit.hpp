// Circuits: gates recorded once and applied to a register by
// QuantumRegister::run.
//
// A Circuit of n qubits records calls through members that carry the names
// and the arguments of the register's own gate members (hadamard,
// controlledPhaseShift, applyMatrix, rotateZ, swapQubits, ...), plus the
// measurement and reset of one qubit, the decoherence channels
// (applyDepolarizing, applyAmplitudeDamping, applyKraus, ...: one
// quantum-jump step each, qreg/noise/channels.hpp) and operations that run
// only when classical bits hold a given value. `reg.run(c)` applies the
// recorded operations in order, each through the register member it records,
// so a circuit gives bit for bit the amplitudes (and the draws) of the same
// members called one by one, at every thread count.
//
// Arguments are checked when an operation is recorded, not when it runs: a
// qubit outside 0 .. n-1, qubits that must differ and do not, a range that is
// not a nonempty range of qubits, a control list that repeats a qubit or
// holds the target, a classical bit outside the circuit's bits: each throws
// ArgumentError (qreg/core/error.hpp) naming the member and the argument, and
// the circuit is left as it was. The exact gates of the register (hadamard,
// controlledNot, phaseShift, ...) ignore such arguments and change nothing;
// a circuit refuses them instead, because an operation that silently does
// nothing is almost always a mistake in the program that records it.
//
// The record (for the executors that walk it): a circuit is a plain vector of
// CircuitOperation, in the order recorded. Each record holds its kind, the
// qubit arguments in the order of the member, the member's other arguments
// (the inverse flag, a phase factor, an angle or a cosine and sine, a 2x2
// matrix, a control list, a table of phases), the classical bit it writes and
// the condition it runs under. touchedQubits names the qubits an operation
// reads or changes, so that an executor can group consecutive operations
// whose qubits fit a block of amplitudes without decoding every kind; it may
// change where and when the work on an amplitude happens, never the
// operations that amplitude sees or their order.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "qreg/core/complex.hpp"

namespace qreg {

/// Which member an operation records.
enum class OperationKind : std::uint8_t {
    // exact gates (qreg/gates/exact_gates.cpp)
    hadamard,
    controlledRotation,
    controlledNot,
    phaseShift,
    controlledPhaseShift,
    doublyControlledPhaseShift,
    controlledPhaseCircuit,
    zRotation,
    xxRotation,
    multiplyPhases,
    // permutations and Fourier transforms (qreg/gates/transforms.cpp)
    bitReverse,
    bitReverseRange,
    fourier,
    fourierRange,
    // general gates (qreg/gates/general_gates.cpp)
    pauliX,
    pauliY,
    pauliZ,
    sGate,
    tGate,
    rotateX,
    rotateY,
    rotateZ,
    swapQubits,
    applyMatrix,
    applyControlledMatrix,
    // read-out (qreg/readout/measurement.cpp)
    measureQubit,
    reset,
    // decoherence channels (qreg/noise/channels.cpp)
    applyDepolarizing,
    applyDephasing,
    applyAmplitudeDamping,
    applyGeneralizedAmplitudeDamping,
    applyKraus,          ///< applyKraus(q, operators)
    applyTwoQubitKraus,  ///< applyKraus(a, b, operators)
};

/// True for the gates, permutations and transforms; false for measureQubit,
/// reset and the channels (the operations that draw from the random source).
bool isGate(OperationKind kind);

/// The name of the member an operation of this kind records: "hadamard",
/// "controlledNot", ..., "applyKraus" for both Kraus kinds.
const char* operationName(OperationKind kind);

/// The classical bits an operation waits for: it runs when bits
/// firstBit .. firstBit + bitCount - 1, read as a binary number with
/// firstBit as its lowest bit, equal `value`; bitCount 0 means always.
struct Condition {
    int firstBit = 0;
    int bitCount = 0;
    std::uint64_t value = 0;

    bool always() const { return bitCount == 0; }
};

/// One recorded call. Only the fields its kind uses are set; the others keep
/// their defaults.
struct CircuitOperation {
    OperationKind kind = OperationKind::hadamard;
    /// The member's qubit arguments in its order (hadamard(q): {q};
    /// controlledNot(target, control): {target, control}; applyMatrix and
    /// applyControlledMatrix: {q}); for bitReverseRange and fourierRange the
    /// range {first, last}. Unused entries are -1.
    std::array<int, 3> qubits{{-1, -1, -1}};
    /// The inverse flag of controlledRotation, sGate, tGate, fourier and
    /// fourierRange, as given.
    int inverse = 0;
    /// The factor of phaseShift, the controlled phase shifts,
    /// controlledPhaseCircuit and zRotation.
    Complex factor{0.0, 0.0};
    /// theta of the rotations; cosFactor and sinFactor of xxRotation.
    std::array<double, 2> numbers{{0.0, 0.0}};
    /// The row-major matrix of applyMatrix and applyControlledMatrix.
    std::array<Complex, 4> matrix{};
    /// The controls of applyControlledMatrix.
    std::vector<int> controls;
    /// The 2^n factors of multiplyPhases, copied when recorded (shared by the
    /// copies of the circuit).
    std::shared_ptr<const std::vector<Complex>> phases;
    /// The Kraus operators of applyKraus on one qubit and on two, copied when
    /// recorded (shared by the copies of the circuit); the probability or
    /// gamma of the other channels is numbers[0], the excited population of
    /// applyGeneralizedAmplitudeDamping numbers[1].
    std::shared_ptr<const std::vector<std::array<Complex, 4>>> krausOperators;
    std::shared_ptr<const std::vector<std::array<Complex, 16>>> twoQubitKrausOperators;
    /// The classical bit a measurement writes; -1 otherwise.
    int bit = -1;
    Condition condition;
};

/// The mask of the qubits whose index bits the operation reads or changes in
/// a circuit of `qubits` qubits: its qubit arguments and controls, the range
/// of a range member, every qubit for bitReverse, fourier and multiplyPhases.
std::uint64_t touchedQubits(const CircuitOperation& operation, int qubits);

/// A recorded sequence of operations on n qubits and m classical bits.
class Circuit {
  public:
    /// An empty circuit of `qubits` qubits (0 .. 23) and `classicalBits`
    /// classical bits (0 or more); throws ArgumentError for other counts.
    explicit Circuit(int qubits, int classicalBits = 0);

    int qubits() const { return qubits_; }
    int classicalBits() const { return classicalBits_; }
    /// The number of recorded operations (every recorded call is one,
    /// measurements and resets included).
    std::size_t gateCount() const { return operations_.size(); }
    const std::vector<CircuitOperation>& operations() const { return operations_; }
    /// True when every operation is an unconditional gate: no measurement,
    /// no reset, no channel, no condition. Such a circuit draws nothing from
    /// the random source and gives the same state every time.
    bool isGatesOnly() const;

    // ---- exact gates: as the register's, but refused when out of range ----
    void hadamard(int q);
    /// low < high, both qubits.
    void controlledRotation(int low, int high, int inverse);
    /// Distinct qubits.
    void controlledNot(int target, int control);
    void phaseShift(int q, Complex factor);
    /// Qubits; they may repeat, as on the register.
    void controlledPhaseShift(int a, int b, Complex factor);
    void doublyControlledPhaseShift(int a, int b, int c, Complex factor);
    /// Qubits; they may repeat (the register then runs the five steps one by
    /// one, each with its own guard).
    void controlledPhaseCircuit(int a, int b, int c, Complex factor);
    void zRotation(int q, Complex factor);
    /// Distinct qubits.
    void xxRotation(int a, int b, double cosFactor, double sinFactor);
    /// Copies the 2^n factors (factors must not be null).
    void multiplyPhases(const Complex* factors);

    // ---- permutations and Fourier transforms -------------------------------
    void bitReverse();
    /// 0 <= first < last <= n.
    void bitReverseRange(int first, int last);
    void fourier(int inverse);
    /// 0 <= first < last <= n.
    void fourierRange(int inverse, int first, int last);

    // ---- general gates: the checks of the register's own members -----------
    void pauliX(int q);
    void pauliY(int q);
    void pauliZ(int q);
    void sGate(int q, int inverse);
    void tGate(int q, int inverse);
    void rotateX(int q, double theta);
    void rotateY(int q, double theta);
    void rotateZ(int q, double theta);
    void swapQubits(int a, int b);
    void applyMatrix(int q, const std::array<Complex, 4>& m);
    void applyControlledMatrix(const std::vector<int>& controls, int q,
                               const std::array<Complex, 4>& m);

    // ---- read-out and classical control ------------------------------------
    /// measureQubit(q) on the register; the outcome goes to classical bit
    /// `bit` (0 .. classicalBits-1).
    void measureQubit(int q, int bit);
    /// Measures qubit q and, when the outcome is 1, applies pauliX(q): the
    /// qubit ends in state 0. One draw of the random source.
    void reset(int q);

    // ---- decoherence channels: the checks of the register's own members ----
    /// Probabilities 0 .. 1; Kraus sets as the register's applyKraus takes
    /// them (qreg/noise/channels.hpp), checked and copied when recorded.
    void applyDepolarizing(int q, double p);
    void applyDephasing(int q, double p);
    void applyAmplitudeDamping(int q, double gamma);
    void applyGeneralizedAmplitudeDamping(int q, double gamma, double excitedPopulation);
    void applyKraus(int q, const std::vector<std::array<Complex, 4>>& operators);
    /// Distinct qubits a and b.
    void applyKraus(int a, int b, const std::vector<std::array<Complex, 16>>& operators);

    /// Appends the operations of `body`, a circuit of the same qubit and
    /// classical bit counts.
    void append(const Circuit& body);
    /// Appends the operations of `body` (as append does), each to run only
    /// when `condition` holds; the condition's bits must lie inside the
    /// circuit's classical bits (bitCount >= 1), and body must hold no
    /// condition of its own.
    void appendIf(const Condition& condition, const Circuit& body);

  private:
    // The noise model inserts its channels after the gates of a copy.
    friend class NoiseModel;

    CircuitOperation& record(OperationKind kind, int a = -1, int b = -1, int c = -1);
    void requireSameShape(const char* call, const Circuit& body) const;

    int qubits_;
    int classicalBits_;
    std::vector<CircuitOperation> operations_;
};

}  // namespace qreg
