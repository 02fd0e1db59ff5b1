// Recording circuits (Circuit) and running them (QuantumRegister::run).
//
// Every recording member checks its arguments with the checks of the
// register's general gates (qreg/core/internal/argument_checks.hpp) and
// appends one record; run hands the records to the executor
// (circuit_executor.cpp), which runs the gates it knows block by block and
// everything else through the register member the record names, so the
// arithmetic is that of the members themselves.
#include "qreg/circuit/circuit.hpp"

#include <string>

#include "qreg/circuit/internal/circuit_executor.hpp"
#include "qreg/core/error.hpp"
#include "qreg/core/internal/argument_checks.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/core/qubit_guards.hpp"
#include "qreg/noise/internal/channel_checks.hpp"

namespace qreg {

using detail::requireDistinctQubits;
using detail::requireQubit;

namespace {

// Needs q in 0 .. 63, since a shift by a negative count or by 64 is undefined. The one is 64 bits
// wide so that qubits above 31 work too.
std::uint64_t bitOf(int q) {
    return std::uint64_t{1} << q;
}

// The mask of qubits 0 .. qubits-1: 3 gives binary 111 and 0 gives 0. A count of 64 is answered
// separately because bitOf(64) would shift by the full width of the type.
std::uint64_t allQubits(int qubits) {
    return qubits >= 64 ? ~std::uint64_t{0} : bitOf(qubits) - 1;
}

/// Qubits first .. last-1.
std::uint64_t rangeMask(int first, int last) {
    // Removes the qubits below first from those below last: first = 1 and last = 4 give 1111
    // without 0001, which is 1110. An empty range, first equal to last, gives 0.
    return allQubits(last) & ~allQubits(first);
}

// Checks in the order a, b, c, so the first bad argument is the one refused. The three are not
// compared with each other.
void requireQubits(const char* call, int a, int b, int c, int qubits) {
    requireQubit(call, "a", a, qubits);
    requireQubit(call, "b", b, qubits);
    requireQubit(call, "c", c, qubits);
}

void requireRange(const char* call, int first, int last, int qubits) {
    detail::requireQubitRange(call, first, last, qubits);
}

[[noreturn]] void refuseCircuit(const char* call, const std::string& what) {
    detail::refuseArgument(call, what);
}

// Accepts 0 .. bits-1. A circuit without classical bits refuses every index and gets its own
// wording, because the range in the usual message would read 0 .. -1.
void requireClassicalBit(const char* call, const char* name, int bit, int bits) {
    if (bit >= 0 && bit < bits) return;
    std::string text =
        std::string(name) + " = " + std::to_string(bit) + " is not a classical bit of this circuit";
    refuseCircuit(call, bits == 0 ? text + " (it has none)"
                                  : text + " (0 .. " + std::to_string(bits - 1) + ")");
}

// Compares bitCount classical bits, starting at firstBit, with value, whose lowest bit belongs to
// firstBit. With firstBit = 1, bitCount = 2 and value = 2 the condition holds when bits[1] is 0
// and bits[2] is 1. With bitCount = 0 and value = 0 no bit is read and the result is true.
bool conditionHolds(const Condition& condition, const std::vector<int>& bits) {
    // A value with bits above the compared ones is never equal to them.
    if (condition.bitCount < 64 && (condition.value >> condition.bitCount) != 0) return false;
    for (int k = 0; k < condition.bitCount; ++k) {
        // A condition may span more than 64 classical bits, but value has only 64. The bits beyond
        // are compared with 0, which also avoids an undefined shift by 64 or more.
        const int wanted = k < 64 ? static_cast<int>((condition.value >> k) & 1) : 0;
        if (bits[static_cast<std::size_t>(condition.firstBit + k)] != wanted) return false;
    }
    return true;
}

}  // namespace

// Lists the kinds that are not gates: measurement, reset and the decoherence channels. The default
// branch counts everything else as a gate, so a new kind that measures or draws has to be added to
// the list by hand.
bool isGate(OperationKind kind) {
    switch (kind) {
        case OperationKind::measureQubit:
        case OperationKind::reset:
        case OperationKind::applyDepolarizing:
        case OperationKind::applyDephasing:
        case OperationKind::applyAmplitudeDamping:
        case OperationKind::applyGeneralizedAmplitudeDamping:
        case OperationKind::applyKraus:
        case OperationKind::applyTwoQubitKraus:
            return false;
        default:
            return true;
    }
}

// The enumerator's value is the index into the table, so the names must stand in the order of
// OperationKind. The last two entries are equal on purpose: both Kraus kinds record overloads of
// the one member applyKraus.
const char* operationName(OperationKind kind) {
    static const char* const names[] = {"hadamard",
                                        "controlledRotation",
                                        "controlledNot",
                                        "phaseShift",
                                        "controlledPhaseShift",
                                        "doublyControlledPhaseShift",
                                        "controlledPhaseCircuit",
                                        "zRotation",
                                        "xxRotation",
                                        "multiplyPhases",
                                        "bitReverse",
                                        "bitReverseRange",
                                        "fourier",
                                        "fourierRange",
                                        "pauliX",
                                        "pauliY",
                                        "pauliZ",
                                        "sGate",
                                        "tGate",
                                        "rotateX",
                                        "rotateY",
                                        "rotateZ",
                                        "swapQubits",
                                        "applyMatrix",
                                        "applyControlledMatrix",
                                        "measureQubit",
                                        "reset",
                                        "applyDepolarizing",
                                        "applyDephasing",
                                        "applyAmplitudeDamping",
                                        "applyGeneralizedAmplitudeDamping",
                                        "applyKraus",
                                        "applyKraus"};
    // Compares only the number of names with the last enumerator, so it catches a missing name but
    // not two that are swapped. It relies on applyTwoQubitKraus staying the last kind.
    static_assert(sizeof names / sizeof names[0] ==
                      static_cast<std::size_t>(OperationKind::applyTwoQubitKraus) + 1,
                  "one name per kind");
    return names[static_cast<std::size_t>(kind)];
}

// Returns the qubits an operation acts on as a bit mask, bit q standing for qubit q. The classical
// bits of a measurement or a condition are not part of it.
std::uint64_t touchedQubits(const CircuitOperation& operation, int qubits) {
    switch (operation.kind) {
        // These kinds are recorded without any qubit argument although they act on the whole
        // register, so the general path below would wrongly give an empty mask.
        case OperationKind::bitReverse:
        case OperationKind::fourier:
        case OperationKind::multiplyPhases:
            return allQubits(qubits);
        case OperationKind::bitReverseRange:
        case OperationKind::fourierRange:
            // Here the two slots hold the bounds of a range, not two qubits: 1 and 4 mean qubits
            // 1, 2 and 3, whereas the general path would mark 1 and 4.
            return rangeMask(operation.qubits[0], operation.qubits[1]);
        default:
            break;
    }
    // Slots below 0 name no qubit and are skipped, as shifting by them would be undefined. A
    // controlled matrix on qubit 1 with controls 0 and 3 gives binary 1011.
    std::uint64_t mask = 0;
    for (int q : operation.qubits)
        if (q >= 0) mask |= bitOf(q);
    for (int q : operation.controls)
        mask |= bitOf(q);
    return mask;
}

// Zero is accepted for both counts. The limits set here are what every recording member later
// checks its qubit and bit arguments against.
Circuit::Circuit(int qubits, int classicalBits) : qubits_(qubits), classicalBits_(classicalBits) {
    if (qubits < 0 || qubits > maxQubits) {
        refuseCircuit("Circuit::Circuit", "qubits = " + std::to_string(qubits) +
                                              " is not a qubit count of a register (0 .. " +
                                              std::to_string(maxQubits) + ")");
    }
    if (classicalBits < 0) {
        refuseCircuit("Circuit::Circuit",
                      "classicalBits = " + std::to_string(classicalBits) + " is below 0");
    }
}

// True only when each operation is a gate and runs unconditionally, so a single gate added by
// appendIf makes it false. An empty circuit counts as gates only.
bool Circuit::isGatesOnly() const {
    for (const CircuitOperation& operation : operations_) {
        if (!operation.condition.always() || !isGate(operation.kind)) return false;
    }
    return true;
}

// Appends an operation and returns it so that the caller can fill in its remaining fields. The
// reference points into operations_ and may dangle after the next append, so it must be used at
// once. Callers check their arguments before calling this, so a refused call leaves the circuit as
// it was.
CircuitOperation& Circuit::record(OperationKind kind, int a, int b, int c) {
    CircuitOperation& operation = operations_.emplace_back();
    operation.kind = kind;
    operation.qubits = {{a, b, c}};
    return operation;
}

// ---- exact gates -----------------------------------------------------------

void Circuit::hadamard(int q) {
    requireQubit("Circuit::hadamard", "q", q, qubits_);
    record(OperationKind::hadamard, q);
}

// The slots hold low and then high, the order in which apply passes them on. The same agreement
// between recording member and apply holds for every kind, so the two must be changed together.
void Circuit::controlledRotation(int low, int high, int inverse) {
    detail::requireOrderedQubits("Circuit::controlledRotation", "low", low, "high", high, qubits_);
    record(OperationKind::controlledRotation, low, high).inverse = inverse;
}

// The target goes into slot 0 and the control into slot 1, matching the argument order of the
// register's member.
void Circuit::controlledNot(int target, int control) {
    requireDistinctQubits("Circuit::controlledNot", "target", target, "control", control, qubits_);
    record(OperationKind::controlledNot, target, control);
}

void Circuit::phaseShift(int q, Complex factor) {
    requireQubit("Circuit::phaseShift", "q", q, qubits_);
    record(OperationKind::phaseShift, q).factor = factor;
}

// Each qubit is checked on its own, without the test for distinct qubits that controlledNot makes.
void Circuit::controlledPhaseShift(int a, int b, Complex factor) {
    requireQubit("Circuit::controlledPhaseShift", "a", a, qubits_);
    requireQubit("Circuit::controlledPhaseShift", "b", b, qubits_);
    record(OperationKind::controlledPhaseShift, a, b).factor = factor;
}

void Circuit::doublyControlledPhaseShift(int a, int b, int c, Complex factor) {
    requireQubits("Circuit::doublyControlledPhaseShift", a, b, c, qubits_);
    record(OperationKind::doublyControlledPhaseShift, a, b, c).factor = factor;
}

void Circuit::controlledPhaseCircuit(int a, int b, int c, Complex factor) {
    requireQubits("Circuit::controlledPhaseCircuit", a, b, c, qubits_);
    record(OperationKind::controlledPhaseCircuit, a, b, c).factor = factor;
}

void Circuit::zRotation(int q, Complex factor) {
    requireQubit("Circuit::zRotation", "q", q, qubits_);
    record(OperationKind::zRotation, q).factor = factor;
}

void Circuit::xxRotation(int a, int b, double cosFactor, double sinFactor) {
    requireDistinctQubits("Circuit::xxRotation", "a", a, "b", b, qubits_);
    record(OperationKind::xxRotation, a, b).numbers = {{cosFactor, sinFactor}};
}

// Reads one factor per basis state, so factors must point to at least 2^qubits values, for example
// 8 for 3 qubits. They are copied, and the caller may change or free the array as soon as the call
// returns.
void Circuit::multiplyPhases(const Complex* factors) {
    if (factors == nullptr) detail::refuseArgument("Circuit::multiplyPhases", "factors is null");
    const std::size_t size = std::size_t{1} << qubits_;
    // The table is constant and held by a shared pointer, so operations copied by append and
    // appendIf share one table instead of each duplicating 2^qubits numbers. It is built before
    // the record is added.
    auto table = std::make_shared<const std::vector<Complex>>(factors, factors + size);
    record(OperationKind::multiplyPhases).phases = std::move(table);
}

// ---- permutations and Fourier transforms -----------------------------------

void Circuit::bitReverse() {
    record(OperationKind::bitReverse);
}

// The range is half-open: it covers first .. last-1, which is how touchedQubits reads the two
// slots.
void Circuit::bitReverseRange(int first, int last) {
    requireRange("Circuit::bitReverseRange", first, last, qubits_);
    record(OperationKind::bitReverseRange, first, last);
}

// No qubits are recorded because the transform covers the whole register. The inverse flag is
// stored as given and handed to the register's member at run time.
void Circuit::fourier(int inverse) {
    record(OperationKind::fourier).inverse = inverse;
}

void Circuit::fourierRange(int inverse, int first, int last) {
    requireRange("Circuit::fourierRange", first, last, qubits_);
    record(OperationKind::fourierRange, first, last).inverse = inverse;
}

// ---- general gates -----------------------------------------------------------

void Circuit::pauliX(int q) {
    requireQubit("Circuit::pauliX", "q", q, qubits_);
    record(OperationKind::pauliX, q);
}

void Circuit::pauliY(int q) {
    requireQubit("Circuit::pauliY", "q", q, qubits_);
    record(OperationKind::pauliY, q);
}

void Circuit::pauliZ(int q) {
    requireQubit("Circuit::pauliZ", "q", q, qubits_);
    record(OperationKind::pauliZ, q);
}

void Circuit::sGate(int q, int inverse) {
    requireQubit("Circuit::sGate", "q", q, qubits_);
    record(OperationKind::sGate, q).inverse = inverse;
}

void Circuit::tGate(int q, int inverse) {
    requireQubit("Circuit::tGate", "q", q, qubits_);
    record(OperationKind::tGate, q).inverse = inverse;
}

// The angle is kept in numbers[0], and only the kind tells apply which axis it belongs to.
void Circuit::rotateX(int q, double theta) {
    requireQubit("Circuit::rotateX", "q", q, qubits_);
    record(OperationKind::rotateX, q).numbers[0] = theta;
}

void Circuit::rotateY(int q, double theta) {
    requireQubit("Circuit::rotateY", "q", q, qubits_);
    record(OperationKind::rotateY, q).numbers[0] = theta;
}

void Circuit::rotateZ(int q, double theta) {
    requireQubit("Circuit::rotateZ", "q", q, qubits_);
    record(OperationKind::rotateZ, q).numbers[0] = theta;
}

void Circuit::swapQubits(int a, int b) {
    requireDistinctQubits("Circuit::swapQubits", "a", a, "b", b, qubits_);
    record(OperationKind::swapQubits, a, b);
}

void Circuit::applyMatrix(int q, const std::array<Complex, 4>& m) {
    requireQubit("Circuit::applyMatrix", "q", q, qubits_);
    record(OperationKind::applyMatrix, q).matrix = m;
}

// The target is given to the list check along with the controls, so that the check can compare
// them with it. The controls live in a vector of their own because their number is open, while the
// fixed slots hold three qubits at most.
void Circuit::applyControlledMatrix(const std::vector<int>& controls, int q,
                                    const std::array<Complex, 4>& m) {
    requireQubit("Circuit::applyControlledMatrix", "q", q, qubits_);
    detail::requireQubitList("Circuit::applyControlledMatrix", "controls", controls, qubits_,
                             "target q", q);
    CircuitOperation& operation = record(OperationKind::applyControlledMatrix, q);
    operation.matrix = m;
    operation.controls = controls;
}

// ---- read-out and classical control ------------------------------------------

void Circuit::measureQubit(int q, int bit) {
    // Both indices are checked while recording, so a circuit built without classical bits can't
    // hold a measurement. Two measurements may name the same bit, and the later outcome then
    // replaces the earlier one.
    requireQubit("Circuit::measureQubit", "q", q, qubits_);
    requireClassicalBit("Circuit::measureQubit", "bit", bit, classicalBits_);
    record(OperationKind::measureQubit, q).bit = bit;
}

// Needs no classical bit: the outcome found while resetting is used inside apply and is not
// reported.
void Circuit::reset(int q) {
    requireQubit("Circuit::reset", "q", q, qubits_);
    record(OperationKind::reset, q);
}

// ---- decoherence channels ------------------------------------------------------

void Circuit::applyDepolarizing(int q, double p) {
    // The probability is checked now, so a bad value is refused at the line that builds the
    // circuit and not later during a run. The other channels with probabilities do the same.
    requireQubit("Circuit::applyDepolarizing", "q", q, qubits_);
    detail::requireProbability("Circuit::applyDepolarizing", "p", p);
    record(OperationKind::applyDepolarizing, q).numbers[0] = p;
}

void Circuit::applyDephasing(int q, double p) {
    requireQubit("Circuit::applyDephasing", "q", q, qubits_);
    detail::requireProbability("Circuit::applyDephasing", "p", p);
    record(OperationKind::applyDephasing, q).numbers[0] = p;
}

void Circuit::applyAmplitudeDamping(int q, double gamma) {
    requireQubit("Circuit::applyAmplitudeDamping", "q", q, qubits_);
    detail::requireProbability("Circuit::applyAmplitudeDamping", "gamma", gamma);
    record(OperationKind::applyAmplitudeDamping, q).numbers[0] = gamma;
}

// Both numbers have to be probabilities. They are stored as gamma and then excitedPopulation, and
// apply reads them back by position, so the order matters.
void Circuit::applyGeneralizedAmplitudeDamping(int q, double gamma, double excitedPopulation) {
    const char* call = "Circuit::applyGeneralizedAmplitudeDamping";
    requireQubit(call, "q", q, qubits_);
    detail::requireProbability(call, "gamma", gamma);
    detail::requireProbability(call, "excitedPopulation", excitedPopulation);
    record(OperationKind::applyGeneralizedAmplitudeDamping, q).numbers = {
        {gamma, excitedPopulation}};
}

// The set is checked as a whole and then copied into a constant shared vector. Later changes to
// the caller's vector don't reach the circuit, and copies of the operation share the matrices.
void Circuit::applyKraus(int q, const std::vector<std::array<Complex, 4>>& operators) {
    requireQubit("Circuit::applyKraus", "q", q, qubits_);
    detail::requireKrausSet("Circuit::applyKraus", operators);
    record(OperationKind::applyKraus, q).krausOperators =
        std::make_shared<const std::vector<std::array<Complex, 4>>>(operators);
}

// Has a kind of its own, although the member's name is the same, because its matrices have 16
// entries instead of 4 and are kept in a separate field.
void Circuit::applyKraus(int a, int b, const std::vector<std::array<Complex, 16>>& operators) {
    requireDistinctQubits("Circuit::applyKraus", "a", a, "b", b, qubits_);
    detail::requireKrausSet("Circuit::applyKraus", operators);
    record(OperationKind::applyTwoQubitKraus, a, b).twoQubitKrausOperators =
        std::make_shared<const std::vector<std::array<Complex, 16>>>(operators);
}

// Both counts must be equal; a smaller body is refused as well. Operations that were checked
// against the body's limits are therefore valid here without a second check.
void Circuit::requireSameShape(const char* call, const Circuit& body) const {
    if (body.qubits_ == qubits_ && body.classicalBits_ == classicalBits_) return;
    refuseCircuit(call, "the body has " + std::to_string(body.qubits_) + " qubits and " +
                            std::to_string(body.classicalBits_) + " classical bits, this circuit " +
                            std::to_string(qubits_) + " and " + std::to_string(classicalBits_));
}

// Adds the operations with the conditions they already carry. Appending a circuit to itself
// doubles it: 3 operations become 6.
void Circuit::append(const Circuit& body) {
    requireSameShape("Circuit::append", body);
    // A copy first: body may be this circuit.
    const std::vector<CircuitOperation> added = body.operations_;
    operations_.insert(operations_.end(), added.begin(), added.end());
}

// Adds the body's operations, each marked with the condition. All checks come before the
// insertion, so a refused call adds nothing. The value itself is not checked: one that doesn't fit
// into bitCount bits is accepted, and its operations never run.
void Circuit::appendIf(const Condition& condition, const Circuit& body) {
    requireSameShape("Circuit::appendIf", body);
    if (condition.bitCount < 1) {
        refuseCircuit("Circuit::appendIf",
                      "bitCount = " + std::to_string(condition.bitCount) + " is below 1");
    }
    requireClassicalBit("Circuit::appendIf", "firstBit", condition.firstBit, classicalBits_);
    // Computed in long long because firstBit + bitCount could overflow an int. With 4 classical
    // bits, firstBit = 2 and bitCount = 3 give lastBit = 4, which is refused, while bitCount = 2
    // gives 3 and is accepted.
    const long long lastBit = static_cast<long long>(condition.firstBit) + condition.bitCount - 1;
    if (lastBit >= classicalBits_) {
        refuseCircuit("Circuit::appendIf",
                      "bits " + std::to_string(condition.firstBit) + " .. " +
                          std::to_string(lastBit) +
                          " reach beyond the classical bits of this circuit (0 .. " +
                          std::to_string(classicalBits_ - 1) + ")");
    }
    // An operation has room for one condition only, so a nested one would be overwritten below and
    // its meaning lost.
    for (const CircuitOperation& operation : body.operations_) {
        if (!operation.condition.always())
            refuseCircuit("Circuit::appendIf", "the body holds a conditional operation");
    }
    // The copy keeps the body unchanged and also allows it to be this circuit, whose vector can't
    // be the source of an insertion into itself.
    std::vector<CircuitOperation> added = body.operations_;
    for (CircuitOperation& operation : added)
        operation.condition = condition;
    // The condition is tested separately for every operation when its turn comes. A measurement in
    // the body that changes a compared bit therefore affects whether the operations after it run.
    operations_.insert(operations_.end(), added.begin(), added.end());
}

// ---- running ---------------------------------------------------------------------

namespace {

/// The register member that `operation` records, with its arguments.
void apply(QuantumRegister& reg, const CircuitOperation& operation, std::vector<int>& bits) {
    // The meaning of the slots depends on the kind: qubits for most, range bounds for the two
    // range kinds. The switch has no default, which lets a compiler warn when a new kind has no
    // case here.
    const auto& q = operation.qubits;
    switch (operation.kind) {
        case OperationKind::hadamard:
            return reg.hadamard(q[0]);
        case OperationKind::controlledRotation:
            return reg.controlledRotation(q[0], q[1], operation.inverse);
        case OperationKind::controlledNot:
            return reg.controlledNot(q[0], q[1]);
        case OperationKind::phaseShift:
            return reg.phaseShift(q[0], operation.factor);
        case OperationKind::controlledPhaseShift:
            return reg.controlledPhaseShift(q[0], q[1], operation.factor);
        case OperationKind::doublyControlledPhaseShift:
            return reg.doublyControlledPhaseShift(q[0], q[1], q[2], operation.factor);
        case OperationKind::controlledPhaseCircuit:
            return reg.controlledPhaseCircuit(q[0], q[1], q[2], operation.factor);
        case OperationKind::zRotation:
            return reg.zRotation(q[0], operation.factor);
        case OperationKind::xxRotation:
            return reg.xxRotation(q[0], q[1], operation.numbers[0], operation.numbers[1]);
        case OperationKind::multiplyPhases:
            return reg.multiplyPhases(operation.phases->data());
        case OperationKind::bitReverse:
            return reg.bitReverse();
        case OperationKind::bitReverseRange:
            return reg.bitReverseRange(q[0], q[1]);
        case OperationKind::fourier:
            return reg.fourier(operation.inverse);
        case OperationKind::fourierRange:
            return reg.fourierRange(operation.inverse, q[0], q[1]);
        case OperationKind::pauliX:
            return reg.pauliX(q[0]);
        case OperationKind::pauliY:
            return reg.pauliY(q[0]);
        case OperationKind::pauliZ:
            return reg.pauliZ(q[0]);
        case OperationKind::sGate:
            return reg.sGate(q[0], operation.inverse);
        case OperationKind::tGate:
            return reg.tGate(q[0], operation.inverse);
        case OperationKind::rotateX:
            return reg.rotateX(q[0], operation.numbers[0]);
        case OperationKind::rotateY:
            return reg.rotateY(q[0], operation.numbers[0]);
        case OperationKind::rotateZ:
            return reg.rotateZ(q[0], operation.numbers[0]);
        case OperationKind::swapQubits:
            return reg.swapQubits(q[0], q[1]);
        case OperationKind::applyMatrix:
            return reg.applyMatrix(q[0], operation.matrix);
        case OperationKind::applyControlledMatrix:
            return reg.applyControlledMatrix(operation.controls, q[0], operation.matrix);
        case OperationKind::measureQubit:
            // The outcome goes into the run's classical bits, where conditions of later operations
            // read it.
            bits[static_cast<std::size_t>(operation.bit)] = reg.measureQubit(q[0]);
            return;
        case OperationKind::reset:
            // Measuring leaves the qubit in a definite state, and an outcome of 1 is then flipped
            // to 0 by pauliX. The measurement uses up a random draw even if the qubit was already
            // 0.
            if (reg.measureQubit(q[0]) != 0) reg.pauliX(q[0]);
            return;
        case OperationKind::applyDepolarizing:
            return reg.applyDepolarizing(q[0], operation.numbers[0]);
        case OperationKind::applyDephasing:
            return reg.applyDephasing(q[0], operation.numbers[0]);
        case OperationKind::applyAmplitudeDamping:
            return reg.applyAmplitudeDamping(q[0], operation.numbers[0]);
        case OperationKind::applyGeneralizedAmplitudeDamping:
            return reg.applyGeneralizedAmplitudeDamping(q[0], operation.numbers[0],
                                                        operation.numbers[1]);
        case OperationKind::applyKraus:
            return reg.applyKraus(q[0], *operation.krausOperators);
        case OperationKind::applyTwoQubitKraus:
            return reg.applyKraus(q[0], q[1], *operation.twoQubitKrausOperators);
    }
}

}  // namespace

// Runs one recorded operation through the register's own member. If the condition fails, nothing
// happens at all: the state and the bits stay as they are, and a skipped measurement takes no
// random draw.
void detail::applyRecorded(QuantumRegister& reg, const CircuitOperation& operation,
                           std::vector<int>& bits) {
    if (conditionHolds(operation.condition, bits)) apply(reg, operation, bits);
}

// Runs the circuit on this register in place and returns its classical bits. The qubit counts must
// be equal, which is checked before the state is touched.
std::vector<int> QuantumRegister::run(const Circuit& circuit) {
    if (circuit.qubits() != qubits) {
        detail::refuseArgument("QuantumRegister::run",
                               "the circuit has " + std::to_string(circuit.qubits()) +
                                   " qubits, this register " + std::to_string(qubits));
    }
    // Every run starts with all bits 0, so a condition on a bit that has not been measured yet
    // compares with 0, and nothing carries over from an earlier run.
    std::vector<int> bits(static_cast<std::size_t>(circuit.classicalBits()), 0);
    detail::runOperations(*this, circuit.operations(), bits);
    return bits;
}

}  // namespace qreg
