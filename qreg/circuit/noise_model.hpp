// Noise models: decoherence channels attached to the gates of a circuit.
//
// A NoiseModel is a list of rules, each a channel (Channel: one of the
// channels of qreg/noise/channels.hpp with its strengths) and where it goes:
//
//   noise.afterEveryGate(Channel::amplitudeDamping(1e-3));
//   noise.afterGate(OperationKind::controlledNot, Channel::depolarizing(1e-2));
//   noise.onQubit(3, Channel::dephasing(2e-3));
//   reg.run(circuit, noise);            // or: reg.run(noise.applyTo(circuit))
//
// applyTo(circuit) is the circuit with the channels inserted: after every gate
// (isGate: not after a measurement, a reset or a channel of the circuit's
// own), for every rule in the order the rules were added, the rule's channel
// on each of its qubits in ascending order. A rule's qubits after a gate:
//   - gateQubits (the default): the qubits the gate acts on (touchedQubits:
//     its qubit arguments and controls; every qubit for bitReverse, fourier
//     and multiplyPhases), those of onQubit's qubit only;
//   - allQubits: every qubit of the circuit, whether the gate acts on it or
//     not (decoherence while the gate runs elsewhere), only onQubit's qubit
//     for onQubit;
// and a two-qubit channel (Channel::kraus of 4x4 operators) goes after the
// gates that act on exactly two qubits, on those two (the lower one as its
// qubit a), with gateQubits only. A channel after a conditional gate runs
// under the gate's condition. So the draws of a noisy run follow the
// expanded circuit's order, one per channel: the trajectory is a pure function
// of the seeds, at every thread count.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "qreg/circuit/circuit.hpp"
#include "qreg/core/complex.hpp"

namespace qreg {

/// One decoherence channel with its strengths, checked when made (the checks
/// of the register's members, ArgumentError naming the factory).
class Channel {
  public:
    enum class Kind : std::uint8_t {
        depolarizing,
        dephasing,
        amplitudeDamping,
        generalizedAmplitudeDamping,
        kraus,
        twoQubitKraus,
    };

    static Channel depolarizing(double p);
    static Channel dephasing(double p);
    static Channel amplitudeDamping(double gamma);
    static Channel generalizedAmplitudeDamping(double gamma, double excitedPopulation);
    /// 2x2 Kraus operators, as QuantumRegister::applyKraus(q, operators).
    static Channel kraus(const std::vector<std::array<Complex, 4>>& operators);
    /// 4x4 Kraus operators, as QuantumRegister::applyKraus(a, b, operators).
    static Channel kraus(const std::vector<std::array<Complex, 16>>& operators);

    Kind kind() const { return kind_; }
    /// 2 for twoQubitKraus, 1 otherwise.
    int qubits() const { return kind_ == Kind::twoQubitKraus ? 2 : 1; }
    /// p or gamma; 0 for the Kraus sets.
    double strength() const { return strength_; }
    /// The excited population of generalizedAmplitudeDamping; 0 otherwise.
    double excitedPopulation() const { return excitedPopulation_; }

    /// Records the channel on qubit a (and b, for a two-qubit channel) at
    /// the end of the circuit, through the Circuit member of its name.
    void recordOn(Circuit& circuit, int a, int b = -1) const;

  private:
    explicit Channel(Kind kind) : kind_(kind) {}

    Kind kind_;
    double strength_ = 0.0;
    double excitedPopulation_ = 0.0;
    std::shared_ptr<const std::vector<std::array<Complex, 4>>> operators_;
    std::shared_ptr<const std::vector<std::array<Complex, 16>>> twoQubitOperators_;
};

/// Which qubits a rule's channel goes on after a gate (see the header
/// comment).
enum class NoiseTargets : std::uint8_t { gateQubits, allQubits };

/// A list of rules that attach channels to the gates of a circuit.
class NoiseModel {
  public:
    /// After every gate.
    NoiseModel& afterEveryGate(const Channel& channel,
                               NoiseTargets targets = NoiseTargets::gateQubits);
    /// After every gate of that kind (a gate kind: ArgumentError for
    /// measureQubit, reset and the channels).
    NoiseModel& afterGate(OperationKind kind, const Channel& channel,
                          NoiseTargets targets = NoiseTargets::gateQubits);
    /// On qubit q (0 .. 22): after every gate that acts on q, or with
    /// allQubits after every gate. A one-qubit channel (ArgumentError for a
    /// two-qubit one).
    NoiseModel& onQubit(int q, const Channel& channel,
                        NoiseTargets targets = NoiseTargets::gateQubits);

    /// The number of rules.
    std::size_t ruleCount() const { return rules_.size(); }

    /// The circuit with the channels of the rules after its gates. Throws
    /// ArgumentError, for a rule of onQubit whose qubit the circuit lacks.
    Circuit applyTo(const Circuit& circuit) const;

  private:
    struct Rule {
        Channel channel;
        bool everyKind;
        OperationKind kind;
        int qubit;  ///< -1: every qubit the targets give
        NoiseTargets targets;
    };

    NoiseModel& add(const char* call, Rule rule);
    /// The rule's channel after `gate` in a circuit of `qubits` qubits.
    void recordAfter(const Rule& rule, const CircuitOperation& gate, int qubits,
                     Circuit& expanded) const;

    std::vector<Rule> rules_;
};

}  // namespace qreg
