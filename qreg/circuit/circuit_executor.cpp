// The executor of QuantumRegister::run: consecutive unconditional gates are
// collected into a blocked circuit (qreg/kernels/blocked_circuit.hpp), which
// runs them block by block in cache; any other operation (a measurement, a
// reset, a conditional operation, the permutations and transforms of the
// whole register, multiplyPhases, an operation of the register's own
// guarded fallbacks, and every kind this file does not know) first runs the
// gates collected before it and then goes through the register member it
// records (applyRecorded).
//
// Each gate is translated into the kernel its member calls, with the numbers
// the member derives from its arguments computed by the same functions
// (qreg/gates/internal/gate_factors.hpp, controlledRotationFactor): the
// blocked circuit then applies the very operations, in the same order, to
// every amplitude, so the bits are those of the members called one by one.
#include <cstdint>

#include "qreg/circuit/internal/circuit_executor.hpp"
#include "qreg/gates/internal/gate_factors.hpp"
#include "qreg/kernels/bits.hpp"
#include "qreg/kernels/blocked_circuit.hpp"
#include "qreg/kernels/contracts.hpp"

namespace qreg::detail {
namespace {

bool distinct(int a, int b, int c) {
    return a != b && a != c && b != c;
}

/// The mask of the controls of applyControlledMatrix.
std::uint64_t controlMask(const std::vector<int>& controls) {
    std::uint64_t mask = 0;
    for (int q : controls)
        mask |= bitOf(q);
    return mask;
}

/// Adds `operation` to `blocks` as the kernel call of its member; false
/// (adding nothing) for an operation that must run through its member.
bool addToBlocks(BlockedCircuit& blocks, const CircuitOperation& operation) {
    if (!operation.condition.always()) return false;
    const auto& q = operation.qubits;
    const Complex factor = operation.factor;
    switch (operation.kind) {
        case OperationKind::hadamard:
            blocks.addHadamard(q[0]);
            return true;
        case OperationKind::controlledRotation:
            blocks.addMaskedPhase(bitOf(q[0]) | bitOf(q[1]),
                                  controlledRotationFactor(q[1] - q[0], operation.inverse));
            return true;
        case OperationKind::controlledNot:
            blocks.addControlledNot(q[0], q[1]);
            return true;
        case OperationKind::phaseShift:
            blocks.addMaskedPhase(bitOf(q[0]), factor);
            return true;
        case OperationKind::controlledPhaseShift:
            blocks.addMaskedPhase(bitOf(q[0]) | bitOf(q[1]), factor);
            return true;
        case OperationKind::doublyControlledPhaseShift:
            blocks.addMaskedPhase(bitOf(q[0]) | bitOf(q[1]) | bitOf(q[2]), factor);
            return true;
        case OperationKind::controlledPhaseCircuit:
            // Repeated qubits: the member's five guarded steps.
            if (!distinct(q[0], q[1], q[2])) return false;
            blocks.addControlledPhaseCircuit(q[0], q[1], q[2], factor);
            return true;
        case OperationKind::zRotation:
            blocks.addZRotation(q[0], factor);
            return true;
        case OperationKind::xxRotation:
            blocks.addXxRotation(q[0], q[1], operation.numbers[0], operation.numbers[1]);
            return true;
        case OperationKind::pauliX:
            blocks.addPauliX(q[0]);
            return true;
        case OperationKind::pauliY:
            blocks.addPauliY(q[0]);
            return true;
        case OperationKind::pauliZ:
            blocks.addNegateMasked(bitOf(q[0]));
            return true;
        case OperationKind::sGate:
            blocks.addMultiplyByIMasked(bitOf(q[0]), operation.inverse);
            return true;
        case OperationKind::tGate:
            blocks.addMaskedPhase(bitOf(q[0]), tGateFactor(operation.inverse));
            return true;
        case OperationKind::rotateX: {
            const HalfAngle h = halfAngle(operation.numbers[0]);
            blocks.addRotateX(q[0], h.c, h.s);
            return true;
        }
        case OperationKind::rotateY: {
            const HalfAngle h = halfAngle(operation.numbers[0]);
            blocks.addRotateY(q[0], h.c, h.s);
            return true;
        }
        case OperationKind::rotateZ: {
            const HalfAngle h = halfAngle(operation.numbers[0]);
            blocks.addZRotation(q[0], Complex{h.c, h.s});
            return true;
        }
        case OperationKind::swapQubits:
            blocks.addSwap(q[0], q[1]);
            return true;
        case OperationKind::applyMatrix:
            blocks.addControlledMatrix(0, q[0], operation.matrix);
            return true;
        case OperationKind::applyControlledMatrix:
            blocks.addControlledMatrix(controlMask(operation.controls), q[0], operation.matrix);
            return true;
        default:
            return false;
    }
}

/// Runs the collected gates and empties the collection.
void flush(BlockedCircuit& blocks, QuantumRegister& reg) {
    if (blocks.empty()) return;
    blocks.run(reg.amp, reg.qubits, nullptr);
    blocks.clear();
}

}  // namespace

void runOperations(QuantumRegister& reg, const std::vector<CircuitOperation>& operations,
                   std::vector<int>& bits) {
    BlockedCircuit blocks;
    // Every operation in order: a gate joins the collection, anything else
    // runs after the gates collected before it.
    for (const CircuitOperation& operation : operations) {
        if (addToBlocks(blocks, operation)) continue;
        flush(blocks, reg);
        applyRecorded(reg, operation, bits);
    }
    flush(blocks, reg);
}

}  // namespace qreg::detail
