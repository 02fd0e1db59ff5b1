// qreg.Channel and qreg.NoiseModel (qreg/circuit/noise_model.hpp) and
// fourier_with_decoherence; reg.run(circuit, noise) and the channel records
// of qreg.Circuit are circuit.cpp's.
//
// Channels and noise models only describe (they keep the GIL, like a
// Circuit's recording methods); the runs copy what they are given while
// they hold the GIL and then run without it, under the process lock and the
// register's, with the keyword seed=(s1, s2) of every drawing call.
#include <cctype>
#include <string>

#include "python/src/register_binding.hpp"
#include "qreg/circuit/circuit.hpp"
#include "qreg/circuit/noise_model.hpp"

namespace qreg::python {

namespace {

using namespace pybind11::literals;

/// "controlledNot" -> "controlled_not", "pauliX" -> "pauli_x": the Python
/// method name of a C++ member.
std::string snakeCase(const char* name) {
    std::string snake;
    for (const char* c = name; *c; ++c) {
        if (std::isupper(static_cast<unsigned char>(*c))) {
            snake += '_';
            snake += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        } else {
            snake += *c;
        }
    }
    return snake;
}

/// The gate kind whose Circuit method is called `name` ("hadamard",
/// "controlled_not", ...); ArgumentError naming call for any other name.
OperationKind gateKindNamed(const std::string& name, const char* call) {
    for (int k = 0; k <= static_cast<int>(OperationKind::applyTwoQubitKraus); ++k) {
        const auto kind = static_cast<OperationKind>(k);
        if (isGate(kind) && snakeCase(operationName(kind)) == name) return kind;
    }
    detail::refuseArgument(call, "kind = '" + name +
                                     "' is not the name of a gate method of Circuit (hadamard, "
                                     "controlled_not, apply_matrix, ...)");
}

/// NoiseTargets from "gate_qubits" or "all_qubits".
NoiseTargets targetsNamed(const std::string& name, const char* call) {
    if (name == "gate_qubits") return NoiseTargets::gateQubits;
    if (name == "all_qubits") return NoiseTargets::allQubits;
    detail::refuseArgument(call,
                           "targets = '" + name + "': expected 'gate_qubits' or 'all_qubits'");
}

const char* kindName(Channel::Kind kind) {
    switch (kind) {
        case Channel::Kind::depolarizing:
            return "depolarizing";
        case Channel::Kind::dephasing:
            return "dephasing";
        case Channel::Kind::amplitudeDamping:
            return "amplitude_damping";
        case Channel::Kind::generalizedAmplitudeDamping:
            return "generalized_amplitude_damping";
        case Channel::Kind::kraus:
            return "kraus";
        case Channel::Kind::twoQubitKraus:
            return "two_qubit_kraus";
    }
    return "";
}

/// A (k, 2, 2) set makes a one-qubit channel, a (k, 4, 4) set a two-qubit one.
Channel krausChannel(const py::object& operators) {
    const py::array array = py::array::ensure(operators);
    if (array && array.ndim() == 3 && array.shape(1) == 4)
        return Channel::kraus(twoQubitKrausSet(operators, "Channel.kraus"));
    return Channel::kraus(oneQubitKrausSet(operators, "Channel.kraus"));
}

void bindChannel(py::module_& m) {
    py::class_<Channel> cls(m, "Channel",
                            "A decoherence channel with its strengths, for NoiseModel; checked "
                            "when made, as the register's methods check them.");
    cls.def_static("depolarizing", &Channel::depolarizing, "p"_a);
    cls.def_static("dephasing", &Channel::dephasing, "p"_a);
    cls.def_static("amplitude_damping", &Channel::amplitudeDamping, "gamma"_a);
    cls.def_static("generalized_amplitude_damping", &Channel::generalizedAmplitudeDamping,
                   "gamma"_a, "excited_population"_a);
    cls.def_static("kraus", &krausChannel, "operators"_a,
                   "Kraus operators of shape (k, 2, 2) (one qubit) or (k, 4, 4) (two qubits).");
    cls.def_property_readonly("kind", [](const Channel& c) { return kindName(c.kind()); });
    cls.def_property_readonly("qubits", &Channel::qubits, "2 for a two-qubit Kraus set, else 1.");
    cls.def_property_readonly("strength", &Channel::strength, "p or gamma; 0 for a Kraus set.");
    cls.def_property_readonly("excited_population", &Channel::excitedPopulation);
    cls.def("__repr__", [](const Channel& c) {
        return std::string("Channel.") + kindName(c.kind()) +
               "(strength=" + py::repr(py::float_(c.strength())).cast<std::string>() + ")";
    });
}

void bindNoiseModel(py::module_& m) {
    py::class_<NoiseModel> cls(m, "NoiseModel",
                               "Rules that attach channels after the gates of a circuit, applied "
                               "by QuantumRegister.run(circuit, noise).");
    cls.def(py::init<>());
    cls.def(
        "after_every_gate",
        [](NoiseModel& self, const Channel& channel, const std::string& targets) -> NoiseModel& {
            return self.afterEveryGate(channel, targetsNamed(targets, "after_every_gate"));
        },
        "channel"_a, "targets"_a = "gate_qubits", py::return_value_policy::reference_internal,
        "The channel after every gate, on the gate's qubits (or 'all_qubits'); returns self.");
    cls.def(
        "after_gate",
        [](NoiseModel& self, const std::string& kind, const Channel& channel,
           const std::string& targets) -> NoiseModel& {
            return self.afterGate(gateKindNamed(kind, "after_gate"), channel,
                                  targetsNamed(targets, "after_gate"));
        },
        "kind"_a, "channel"_a, "targets"_a = "gate_qubits",
        py::return_value_policy::reference_internal,
        "The channel after every gate of that kind, named as the Circuit method "
        "('controlled_not', ...); returns self.");
    cls.def(
        "on_qubit",
        [](NoiseModel& self, int q, const Channel& channel, const std::string& targets)
            -> NoiseModel& { return self.onQubit(q, channel, targetsNamed(targets, "on_qubit")); },
        "q"_a, "channel"_a, "targets"_a = "gate_qubits",
        py::return_value_policy::reference_internal,
        "The channel on qubit q after every gate that acts on q (or after every gate, "
        "'all_qubits'); returns self.");
    cls.def_property_readonly("rule_count", &NoiseModel::ruleCount);
    cls.def("apply_to", &NoiseModel::applyTo, "circuit"_a,
            "The circuit with the channels of the rules written in after its gates.");
}

}  // namespace

void bindNoiseModels(py::module_& m) {
    bindChannel(m);
    bindNoiseModel(m);
}

void bindRegisterNoiseModels(RegisterClass& cls) {
    // The noise model is taken by value: copied while the GIL is held.
    cls.def("fourier_with_decoherence",
            forwardDrawing<bool, NoiseModel>("fourier_with_decoherence",
                                             &QuantumRegister::fourierWithDecoherence),
            "inverse"_a, "noise"_a, py::kw_only(), seedKeyword(),
            "The gates of fourier(inverse), each followed by the channels the noise model "
            "attaches to it (one draw per channel).");
}

}  // namespace qreg::python
