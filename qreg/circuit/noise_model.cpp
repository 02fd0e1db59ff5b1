// Noise models (noise_model.hpp): the channels, the rules, the circuit with the
// channels inserted, and the register members that run it.
#include "qreg/circuit/noise_model.hpp"

#include <string>

#include "qreg/core/internal/argument_checks.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/noise/internal/channel_checks.hpp"

namespace qreg {

namespace {

// Callers pass 0 <= q < 64, since a shift by 64 or more is undefined. The operand is widened to 64
// bits before the shift so that the result can be combined with the masks of touchedQubits.
std::uint64_t bitOf(int q) {
    return std::uint64_t{1} << q;
}

}  // namespace

// ---- channels ------------------------------------------------------------------

Channel Channel::depolarizing(double p) {
    // The check comes before the object exists, and the constructor is private, so a strength
    // outside the range of a probability cannot get into a Channel through this factory.
    detail::requireProbability("Channel::depolarizing", "p", p);
    Channel channel(Kind::depolarizing);
    channel.strength_ = p;
    return channel;
}

Channel Channel::dephasing(double p) {
    detail::requireProbability("Channel::dephasing", "p", p);
    Channel channel(Kind::dephasing);
    channel.strength_ = p;
    return channel;
}

Channel Channel::amplitudeDamping(double gamma) {
    detail::requireProbability("Channel::amplitudeDamping", "gamma", gamma);
    Channel channel(Kind::amplitudeDamping);
    channel.strength_ = gamma;
    return channel;
}

Channel Channel::generalizedAmplitudeDamping(double gamma, double excitedPopulation) {
    detail::requireProbability("Channel::generalizedAmplitudeDamping", "gamma", gamma);
    // With both arguments out of range, the error is about gamma, which is checked first.
    detail::requireProbability("Channel::generalizedAmplitudeDamping", "excitedPopulation",
                               excitedPopulation);
    Channel channel(Kind::generalizedAmplitudeDamping);
    channel.strength_ = gamma;
    channel.excitedPopulation_ = excitedPopulation;
    return channel;
}

Channel Channel::kraus(const std::vector<std::array<Complex, 4>>& operators) {
    detail::requireKrausSet("Channel::kraus", operators);
    Channel channel(Kind::kraus);
    // The operators are copied out of the caller's vector once, into a const list. Copies of the
    // Channel, such as the one each rule holds, share that list instead of duplicating the
    // matrices.
    channel.operators_ = std::make_shared<const std::vector<std::array<Complex, 4>>>(operators);
    return channel;
}

Channel Channel::kraus(const std::vector<std::array<Complex, 16>>& operators) {
    detail::requireKrausSet("Channel::kraus", operators);
    Channel channel(Kind::twoQubitKraus);
    channel.twoQubitOperators_ =
        std::make_shared<const std::vector<std::array<Complex, 16>>>(operators);
    return channel;
}

// Dispatches on kind_, which also says which fields are meaningful: each operator pointer is set
// only by the factory of its own kind, so it is dereferenced only under that case. b is read only
// for twoQubitKraus; one-qubit callers leave it at -1.
void Channel::recordOn(Circuit& circuit, int a, int b) const {
    switch (kind_) {
        case Kind::depolarizing:
            return circuit.applyDepolarizing(a, strength_);
        case Kind::dephasing:
            return circuit.applyDephasing(a, strength_);
        case Kind::amplitudeDamping:
            return circuit.applyAmplitudeDamping(a, strength_);
        case Kind::generalizedAmplitudeDamping:
            return circuit.applyGeneralizedAmplitudeDamping(a, strength_, excitedPopulation_);
        case Kind::kraus:
            return circuit.applyKraus(a, *operators_);
        case Kind::twoQubitKraus:
            return circuit.applyKraus(a, b, *twoQubitOperators_);
    }
}

// ---- the rules -----------------------------------------------------------------

NoiseModel& NoiseModel::add(const char* call, Rule rule) {
    // Only onQubit passes a qubit >= 0, the other two pass -1, so this test concerns onQubit
    // alone. It comes first, so a two-qubit channel given to onQubit with allQubits is reported
    // for the qubit, not for the targets.
    if (rule.channel.qubits() == 2 && rule.qubit >= 0) {
        detail::refuseArgument(call,
                               "a two-qubit channel goes after two-qubit gates, not on one "
                               "qubit");
    }
    if (rule.channel.qubits() == 2 && rule.targets == NoiseTargets::allQubits) {
        detail::refuseArgument(call,
                               "a two-qubit channel goes on the qubits of a gate "
                               "(NoiseTargets::gateQubits), not on all qubits");
    }
    rules_.push_back(std::move(rule));
    return *this;
}

NoiseModel& NoiseModel::afterEveryGate(const Channel& channel, NoiseTargets targets) {
    // The hadamard is a placeholder: applyTo ignores a rule's kind when everyKind is true.
    return add("NoiseModel::afterEveryGate",
               Rule{channel, true, OperationKind::hadamard, -1, targets});
}

NoiseModel& NoiseModel::afterGate(OperationKind kind, const Channel& channel,
                                  NoiseTargets targets) {
    // applyTo consults the rules only after gates, so a rule for any other kind would never match.
    if (!isGate(kind)) {
        detail::refuseArgument("NoiseModel::afterGate",
                               std::string(operationName(kind)) +
                                   " is a measurement, a reset or a channel, not a gate");
    }
    return add("NoiseModel::afterGate", Rule{channel, false, kind, -1, targets});
}

NoiseModel& NoiseModel::onQubit(int q, const Channel& channel, NoiseTargets targets) {
    // The circuit is not known yet, so q is held only to the largest register here; applyTo
    // compares it with the circuit's own size.
    if (q < 0 || q >= maxQubits) {
        detail::refuseArgument("NoiseModel::onQubit", "qubit q = " + std::to_string(q) +
                                                          " is not a qubit of a register (0 .. " +
                                                          std::to_string(maxQubits - 1) + ")");
    }
    return add("NoiseModel::onQubit", Rule{channel, true, OperationKind::hadamard, q, targets});
}

// ---- the circuit with the channels ---------------------------------------------

void NoiseModel::recordAfter(const Rule& rule, const CircuitOperation& gate, int qubits,
                             Circuit& expanded) const {
    const std::uint64_t acted = touchedQubits(gate, qubits);
    if (rule.channel.qubits() == 2) {
        // Gates on one qubit, or on three or more, get no two-qubit channel and raise no error.
        // Past this line acted is nonzero, which the two bit scans below need.
        if (__builtin_popcountll(acted) != 2) return;
        const int low = __builtin_ctzll(acted);
        // For a gate on qubits 1 and 4, acted is 18 (binary 10010): the lowest set bit gives low =
        // 1, and 59 leading zeros give high = 63 - 59 = 4.
        const int high = 63 - __builtin_clzll(acted);
        rule.channel.recordOn(expanded, low, high);
        return;
    }
    // In a circuit of 3 qubits allQubits gives 8 - 1 = 7, whatever the gate; a gate on qubits 0
    // and 2 with gateQubits gives 5.
    std::uint64_t targets = rule.targets == NoiseTargets::allQubits ? bitOf(qubits) - 1 : acted;
    // Narrows the mask to onQubit's qubit. From a mask of 5, qubit 2 leaves 4 and gets the
    // channel, while qubit 1 leaves 0 and gets nothing.
    if (rule.qubit >= 0) targets &= bitOf(rule.qubit);
    for (int q = 0; q < qubits; ++q) {
        if ((targets & bitOf(q)) != 0) rule.channel.recordOn(expanded, q);
    }
}

Circuit NoiseModel::applyTo(const Circuit& circuit) const {
    const int qubits = circuit.qubits();
    for (const Rule& rule : rules_) {
        // Rules without a qubit hold -1 and pass. Testing every rule up front means a misfit is
        // reported even if the rule would never have matched a gate.
        if (rule.qubit >= qubits) {
            detail::requireQubit("NoiseModel::applyTo", "q (of onQubit)", rule.qubit, qubits);
        }
    }
    Circuit expanded(qubits, circuit.classicalBits());
    for (const CircuitOperation& operation : circuit.operations()) {
        // The whole operation is copied, its condition included. The loop walks the input circuit,
        // not expanded, so inserted channels do not attract channels themselves.
        expanded.operations_.push_back(operation);
        if (!isGate(operation.kind)) continue;
        // Taken after the gate is appended, so the range from first on holds just this gate's
        // channels. An index stays valid when the vector reallocates, where an iterator would not.
        const std::size_t first = expanded.operations_.size();
        for (const Rule& rule : rules_) {
            if (rule.everyKind || rule.kind == operation.kind)
                recordAfter(rule, operation, qubits, expanded);
        }
        // The channels of a conditional gate run when the gate runs.
        for (std::size_t k = first; k < expanded.operations_.size(); ++k)
            expanded.operations_[k].condition = operation.condition;
    }
    return expanded;
}

// ---- the register members ----------------------------------------------------------

std::vector<int> QuantumRegister::run(const Circuit& circuit, const NoiseModel& noise) {
    // The expansion is rebuilt on each call; for repeated runs, call applyTo once and run its
    // result.
    return run(noise.applyTo(circuit));
}

void QuantumRegister::fourierWithDecoherence(int inverse, const NoiseModel& noise) {
    // The gates of fourier, in its order; the bit reversal after them.
    Circuit gates(qubits);
    // For 3 qubits this records: hadamard 2; rotation (1,2), hadamard 1; rotations (0,2) and
    // (0,1), hadamard 0. The order matters because each recorded gate is followed by its channels.
    for (int j = qubits - 1; j >= 0; --j) {
        for (int i = qubits - 1; i > j; --i)
            gates.controlledRotation(j, i, inverse);
        gates.hadamard(j);
    }
    run(noise.applyTo(gates));
    // Called on the register rather than recorded in gates, so no rule puts a channel after it.
    bitReverse();
}

}  // namespace qreg
