// Channels in circuits and noise models: the channel records run as the
// register's members called one by one (bits, draws, at several sizes and
// thread counts); every refused record, channel and rule; where a noise
// model puts its channels (the expanded circuit written out); reg.run with
// a model is the expanded circuit, and fourierWithDecoherence is the
// transform's gates with the channels after each (with strength 0, the bits
// of fourier).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "qreg/circuit/circuit.hpp"
#include "qreg/circuit/noise_model.hpp"
#include "qreg/core/error.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/core/threads.hpp"
#include "qreg/noise/channels.hpp"
#include "tests/noise/channel_test_support.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

using Set2 = std::vector<KrausOperator>;
using Set4 = std::vector<TwoQubitKrausOperator>;

QuantumRegister normalisedRandom(int n, std::uint32_t seed) {
    QuantumRegister reg = test::randomRegister(n, seed);
    reg.normalize();
    return reg;
}

/// The same calls recorded in a circuit and made on a register.
struct Calls {
    std::function<void(Circuit&)> record;
    std::function<void(QuantumRegister&)> call;
};

#define BOTH(member)                                                         \
    Calls {                                                                  \
        [=](Circuit& c) { c.member; }, [=](QuantumRegister& r) { r.member; } \
    }

// Gates, channels of every kind and a measurement, on the low, middle and
// top qubits: the circuit's bits and draws are the members'.
TEST(CircuitBits, ChannelRecordsGiveTheBitsAndDrawsOfTheMembers) {
    for (int n : {3, 13}) {
        const int top = n - 1;
        const int mid = n / 2;
        const Set2 kraus = test::randomKrausSet<4>(3, 5);
        const Set4 kraus2 = test::randomKrausSet<16>(2, 6);
        const std::vector<Calls> calls = {
            BOTH(hadamard(top)),
            BOTH(applyDepolarizing(top, 0.7)),
            BOTH(controlledNot(0, top)),
            BOTH(applyDephasing(0, 0.4)),
            BOTH(applyAmplitudeDamping(top, 0.6)),
            BOTH(rotateY(mid, 0.9)),
            BOTH(applyGeneralizedAmplitudeDamping(mid, 0.5, 0.25)),
            BOTH(applyKraus(mid, kraus)),
            BOTH(applyKraus(top, 0, kraus2)),
            Calls{[=](Circuit& c) { c.measureQubit(mid, 0); },
                  [=](QuantumRegister& r) { r.measureQubit(mid); }},
            BOTH(applyDepolarizing(0, 1.0)),
        };
        Circuit circuit(n, 1);
        for (const Calls& c : calls)
            c.record(circuit);
        EXPECT_FALSE(circuit.isGatesOnly());
        const QuantumRegister start = normalisedRandom(n, 90u + n);
        for (int threads : {1, 3}) {
            setThreadCount(threads);
            for (std::uint64_t k = 0; k < 4; ++k) {
                const SeedPair seeds = realisationSeeds({3, 4}, k);
                QuantumRegister oneByOne = start;
                setSeeds(seeds);
                for (const Calls& c : calls)
                    c.call(oneByOne);
                const SeedPair after = currentSeeds();
                QuantumRegister run = start;
                setSeeds(seeds);
                run.run(circuit);
                EXPECT_TRUE(test::bitIdentical(run, oneByOne)) << n << " qubits, k " << k;
                EXPECT_EQ(currentSeeds(), after) << n << " qubits, k " << k;
            }
        }
        setThreadCount(0);
    }
}

struct Refusal {
    std::string name;
    std::function<void()> call;
    std::string message;
};

const std::string outside3 = " is not a qubit of this 3-qubit register (0 .. 2)";

// A channel record, a channel and a rule are refused when made, with the
// register's own checks under their own names; the circuit stays as it was.
TEST(CircuitChannels, BadRecordsChannelsAndRulesAreRefusedWhenMade) {
    Circuit circuit(3);
    circuit.hadamard(0);
    const Set2 halfIdentity = {{Complex{0.5, 0}, Complex{0, 0}, Complex{0, 0}, Complex{0.5, 0}}};
    const std::vector<Refusal> refusals = {
        {"depolarizing q", [&] { circuit.applyDepolarizing(3, 0.1); },
         "Circuit::applyDepolarizing: qubit q = 3" + outside3},
        {"depolarizing p", [&] { circuit.applyDepolarizing(0, 1.5); },
         "Circuit::applyDepolarizing: p = 1.5 is outside 0 .. 1"},
        {"dephasing p", [&] { circuit.applyDephasing(2, -1e-3); },
         "Circuit::applyDephasing: p = -0.001 is outside 0 .. 1"},
        {"damping gamma", [&] { circuit.applyAmplitudeDamping(1, 2.0); },
         "Circuit::applyAmplitudeDamping: gamma = 2 is outside 0 .. 1"},
        {"generalized population", [&] { circuit.applyGeneralizedAmplitudeDamping(1, 0.5, 3.0); },
         "Circuit::applyGeneralizedAmplitudeDamping: excitedPopulation = 3 is outside 0 .. 1"},
        {"kraus empty", [&] { circuit.applyKraus(0, Set2{}); },
         "Circuit::applyKraus: operators: the list is empty"},
        {"kraus not complete", [&] { circuit.applyKraus(0, halfIdentity); },
         "Circuit::applyKraus: operators: sum K^dagger K differs from the identity by 0.75 at "
         "entry (0, 0), more than 1e-10"},
        {"kraus equal qubits", [&] { circuit.applyKraus(2, 2, test::randomKrausSet<16>(2, 1)); },
         "Circuit::applyKraus: qubits a and b are both 2; they must differ"},
        {"channel p", [] { Channel::depolarizing(-0.5); },
         "Channel::depolarizing: p = -0.5 is outside 0 .. 1"},
        {"channel gamma", [] { Channel::generalizedAmplitudeDamping(1.5, 0.5); },
         "Channel::generalizedAmplitudeDamping: gamma = 1.5 is outside 0 .. 1"},
        {"channel kraus", [&] { Channel::kraus(halfIdentity); },
         "Channel::kraus: operators: sum K^dagger K differs from the identity by 0.75 at entry "
         "(0, 0), more than 1e-10"},
        {"two-qubit channel on a qubit",
         [] { NoiseModel().onQubit(1, Channel::kraus(test::randomKrausSet<16>(2, 1))); },
         "NoiseModel::onQubit: a two-qubit channel goes after two-qubit gates, not on one qubit"},
        {"two-qubit channel on all qubits",
         [] {
             NoiseModel().afterEveryGate(Channel::kraus(test::randomKrausSet<16>(2, 1)),
                                         NoiseTargets::allQubits);
         },
         "NoiseModel::afterEveryGate: a two-qubit channel goes on the qubits of a gate "
         "(NoiseTargets::gateQubits), not on all qubits"},
        {"after a measurement",
         [] { NoiseModel().afterGate(OperationKind::measureQubit, Channel::dephasing(0.1)); },
         "NoiseModel::afterGate: measureQubit is a measurement, a reset or a channel, not a gate"},
        {"after a channel",
         [] { NoiseModel().afterGate(OperationKind::applyKraus, Channel::dephasing(0.1)); },
         "NoiseModel::afterGate: applyKraus is a measurement, a reset or a channel, not a gate"},
        {"on qubit 23", [] { NoiseModel().onQubit(23, Channel::dephasing(0.1)); },
         "NoiseModel::onQubit: qubit q = 23 is not a qubit of a register (0 .. 22)"},
        {"a rule's qubit beyond the circuit",
         [&] { NoiseModel().onQubit(4, Channel::dephasing(0.1)).applyTo(circuit); },
         "NoiseModel::applyTo: qubit q (of onQubit) = 4" + outside3},
    };
    for (const Refusal& refusal : refusals) {
        EXPECT_EQ(test::errorText<ArgumentError>(refusal.call), refusal.message) << refusal.name;
        EXPECT_EQ(circuit.gateCount(), 1u) << refusal.name;
    }
}

/// One line per operation: its kind's member name, its qubits and its
/// strengths, and the condition it runs under.
std::string described(const CircuitOperation& op) {
    std::string text = operationName(op.kind);
    for (int q : op.qubits)
        if (q >= 0) text += " " + std::to_string(q);
    if (!isGate(op.kind) && op.kind != OperationKind::measureQubit &&
        op.kind != OperationKind::reset && op.numbers[0] != 0.0) {
        char strength[32];
        std::snprintf(strength, sizeof strength, " %g", op.numbers[0]);
        text += strength;
    }
    if (!op.condition.always()) text += " if bit " + std::to_string(op.condition.firstBit);
    return text;
}

// After each gate (not after the measurement, nor after the circuit's own
// channel), rule by rule in the order added, qubit by qubit ascending: the
// acted qubits, every qubit with allQubits, the one qubit of onQubit, the
// two qubits of a two-qubit gate for a two-qubit channel; a conditional
// gate's channels under its condition.
TEST(NoiseModel, ChannelsFollowTheGatesInRuleAndQubitOrder) {
    Circuit body(3, 1);
    body.rotateX(2, 0.5);
    Circuit circuit(3, 1);
    circuit.hadamard(1);
    circuit.controlledNot(0, 2);
    circuit.measureQubit(0, 0);
    circuit.appendIf(Condition{0, 1, 1}, body);
    circuit.applyDephasing(1, 0.5);
    circuit.bitReverse();
    NoiseModel noise;
    noise.afterEveryGate(Channel::depolarizing(0.01))
        .afterGate(OperationKind::controlledNot, Channel::kraus(test::randomKrausSet<16>(2, 3)))
        .onQubit(2, Channel::amplitudeDamping(0.02))
        .onQubit(0, Channel::dephasing(0.03), NoiseTargets::allQubits)
        .afterGate(OperationKind::hadamard, Channel::generalizedAmplitudeDamping(0.04, 0.5),
                   NoiseTargets::allQubits);
    EXPECT_EQ(noise.ruleCount(), 5u);
    const Circuit expanded = noise.applyTo(circuit);
    std::vector<std::string> lines;
    for (const CircuitOperation& op : expanded.operations())
        lines.push_back(described(op));
    const std::vector<std::string> expected = {
        "hadamard 1",
        "applyDepolarizing 1 0.01",
        "applyDephasing 0 0.03",
        "applyGeneralizedAmplitudeDamping 0 0.04",
        "applyGeneralizedAmplitudeDamping 1 0.04",
        "applyGeneralizedAmplitudeDamping 2 0.04",
        "controlledNot 0 2",
        "applyDepolarizing 0 0.01",
        "applyDepolarizing 2 0.01",
        "applyKraus 0 2",
        "applyAmplitudeDamping 2 0.02",
        "applyDephasing 0 0.03",
        "measureQubit 0",
        "rotateX 2 if bit 0",
        "applyDepolarizing 2 0.01 if bit 0",
        "applyAmplitudeDamping 2 0.02 if bit 0",
        "applyDephasing 0 0.03 if bit 0",
        "applyDephasing 1 0.5",
        "bitReverse",
        "applyDepolarizing 0 0.01",
        "applyDepolarizing 1 0.01",
        "applyDepolarizing 2 0.01",
        "applyAmplitudeDamping 2 0.02",
        "applyDephasing 0 0.03",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(expanded.classicalBits(), 1);
    // An empty model leaves the circuit as it is.
    EXPECT_EQ(NoiseModel().applyTo(circuit).gateCount(), circuit.gateCount());
}

NoiseModel decoherence(double gamma, double p, double q) {
    NoiseModel noise;
    noise.afterEveryGate(Channel::amplitudeDamping(gamma))
        .afterEveryGate(Channel::dephasing(p))
        .afterEveryGate(Channel::depolarizing(q));
    return noise;
}

// reg.run(circuit, noise) is reg.run(noise.applyTo(circuit)); the
// decohering transform is its gates with the channels, one by one, then the
// bit reversal; without decoherence it is fourier, bit for bit.
TEST(NoiseModel, RunsAreTheExpandedCircuitAndTheTransformItsGates) {
    Circuit circuit(4, 1);
    circuit.hadamard(0);
    circuit.controlledNot(1, 0);
    circuit.measureQubit(1, 0);
    circuit.swapQubits(2, 3);
    const NoiseModel noise = decoherence(0.3, 0.2, 0.1);
    const QuantumRegister start = normalisedRandom(4, 5);
    for (std::uint64_t k = 0; k < 8; ++k) {
        setSeeds(realisationSeeds({1, 2}, k));
        QuantumRegister withModel = start;
        const std::vector<int> bits = withModel.run(circuit, noise);
        const SeedPair after = currentSeeds();
        setSeeds(realisationSeeds({1, 2}, k));
        QuantumRegister expanded = start;
        EXPECT_EQ(expanded.run(noise.applyTo(circuit)), bits);
        EXPECT_TRUE(test::bitIdentical(withModel, expanded));
        EXPECT_EQ(currentSeeds(), after);
    }
    for (int inverse : {0, 1}) {
        setSeeds(realisationSeeds({1, 3}, static_cast<std::uint64_t>(inverse)));
        QuantumRegister transformed = start;
        transformed.fourierWithDecoherence(inverse, noise);
        const SeedPair after = currentSeeds();
        setSeeds(realisationSeeds({1, 3}, static_cast<std::uint64_t>(inverse)));
        QuantumRegister byHand = start;
        // Rule by rule, each on the gate's qubits in ascending order.
        const auto channels = [&](std::vector<int> acted) {
            for (int q : acted)
                byHand.applyAmplitudeDamping(q, 0.3);
            for (int q : acted)
                byHand.applyDephasing(q, 0.2);
            for (int q : acted)
                byHand.applyDepolarizing(q, 0.1);
        };
        for (int j = 3; j >= 0; --j) {
            for (int i = 3; i > j; --i) {
                byHand.controlledRotation(j, i, inverse);
                channels({j, i});
            }
            byHand.hadamard(j);
            channels({j});
        }
        byHand.bitReverse();
        EXPECT_TRUE(test::bitIdentical(transformed, byHand)) << inverse;
        EXPECT_EQ(currentSeeds(), after);
    }
    for (int n : {1, 5, 14}) {
        for (int inverse : {0, 1}) {
            const QuantumRegister input = normalisedRandom(n, 70u + n);
            QuantumRegister exact = input;
            exact.fourier(inverse);
            QuantumRegister quiet = input;
            quiet.fourierWithDecoherence(inverse, decoherence(0.0, 0.0, 0.0));
            EXPECT_TRUE(test::bitIdentical(quiet, exact)) << n << " qubits, inverse " << inverse;
        }
    }
}

}  // namespace
}  // namespace qreg
