// qreg.QuantumRegister, the decoherence channels of qreg/noise/channels.hpp:
// one quantum-jump step each, drawn from the process-wide random source (so
// under the process lock, with the keyword seed=(s1, s2) of every drawing
// call), and the Kraus sets of the named channels as module functions. The
// C++ members check their own arguments (ArgumentError, under the member's
// name); the shape of a Kraus set is checked here.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "python/src/register_binding.hpp"
#include "qreg/noise/channels.hpp"

namespace qreg::python {

namespace {

/// The Kraus operators of a (k, d, d) array (or anything numpy.asarray
/// makes one of: a list of (d, d) arrays), k >= 0; ArgumentError naming
/// call for another shape.
template <std::size_t entries>
std::vector<std::array<Complex, entries>> krausSet(const py::object& object, const char* call) {
    const py::ssize_t d = entries == 4 ? 2 : 4;
    py::array array = py::array::ensure(object);
    const bool shaped = array && array.ndim() == 3 && array.shape(1) == d && array.shape(2) == d;
    if (!shaped) {
        const std::string side = std::to_string(d);
        detail::refuseArgument(call, "operators: expected " + side + "x" + side +
                                         " Kraus operators (an array of shape (k, " + side + ", " +
                                         side + ") or a list of (" + side + ", " + side +
                                         ") arrays)");
    }
    const long long count = static_cast<long long>(array.shape(0));
    const std::vector<Complex> flat =
        complexEntries(array.attr("reshape")(-1), call, count * static_cast<long long>(entries));
    std::vector<std::array<Complex, entries>> set(static_cast<std::size_t>(count));
    for (std::size_t k = 0; k < set.size(); ++k) {
        for (std::size_t e = 0; e < entries; ++e)
            set[k][e] = flat[k * entries + e];
    }
    return set;
}

}  // namespace

std::vector<KrausOperator> oneQubitKrausSet(const py::object& operators, const char* call) {
    return krausSet<4>(operators, call);
}

std::vector<TwoQubitKrausOperator> twoQubitKrausSet(const py::object& operators, const char* call) {
    return krausSet<16>(operators, call);
}

namespace {

using namespace pybind11::literals;
using QR = QuantumRegister;

/// A Kraus set as a new (k, 2, 2) complex128 array.
py::array krausArray(const std::vector<KrausOperator>& set) {
    py::array_t<std::complex<double>> array(
        {static_cast<py::ssize_t>(set.size()), py::ssize_t{2}, py::ssize_t{2}});
    auto view = array.mutable_unchecked<3>();
    for (std::size_t k = 0; k < set.size(); ++k) {
        for (py::ssize_t e = 0; e < 4; ++e)
            view(static_cast<py::ssize_t>(k), e / 2, e % 2) =
                std::complex<double>(set[k][e].re, set[k][e].im);
    }
    return array;
}

/// Runs step(register) as a drawing call: under the process lock, the seed
/// argument's pair put in place first; a refused call (the member checks
/// everything before it draws) leaves the seeds as they were, the seed
/// argument's pair included.
template <class Step>
void drawingStep(Register& self, const char* call, const SeedArgument& seed, Step&& step) {
    const std::optional<SeedPair> pair = seedsOf(call, seed);
    SharedLock::run(self, [&](QR& r) {
        const SeedPair before = currentSeeds();
        if (pair) setSeeds(*pair);
        try {
            step(r);
        } catch (const ArgumentError&) {
            seed1 = before.first;
            seed2 = before.second;
            throw;
        }
    });
}

void bindNamedChannels(RegisterClass& cls) {
    cls.def(
        "apply_depolarizing",
        [](Register& self, int q, double p, const SeedArgument& seed) {
            drawingStep(self, "apply_depolarizing", seed,
                        [&](QR& r) { r.applyDepolarizing(q, p); });
        },
        "q"_a, "p"_a, py::kw_only(), seedKeyword(),
        "rho -> (1 - p) rho + p I / 2 on qubit q, as one quantum-jump step: I, X, Y or Z with "
        "probabilities 1 - 3p/4, p/4, p/4, p/4 (one draw).");
    cls.def(
        "apply_dephasing",
        [](Register& self, int q, double p, const SeedArgument& seed) {
            drawingStep(self, "apply_dephasing", seed, [&](QR& r) { r.applyDephasing(q, p); });
        },
        "q"_a, "p"_a, py::kw_only(), seedKeyword(),
        "rho -> (1 - p) rho + p Z rho Z on qubit q: Z with probability p (one draw).");
    cls.def(
        "apply_amplitude_damping",
        [](Register& self, int q, double gamma, const SeedArgument& seed) {
            drawingStep(self, "apply_amplitude_damping", seed,
                        [&](QR& r) { r.applyAmplitudeDamping(q, gamma); });
        },
        "q"_a, "gamma"_a, py::kw_only(), seedKeyword(),
        "|1> of qubit q decays to |0> with probability gamma: one quantum-jump step with the Born "
        "weights of the state (one draw), the state normalised.");
    cls.def(
        "apply_generalized_amplitude_damping",
        [](Register& self, int q, double gamma, double excited, const SeedArgument& seed) {
            drawingStep(self, "apply_generalized_amplitude_damping", seed,
                        [&](QR& r) { r.applyGeneralizedAmplitudeDamping(q, gamma, excited); });
        },
        "q"_a, "gamma"_a, "excited_population"_a, py::kw_only(), seedKeyword(),
        "Amplitude damping of qubit q towards diag(1 - N, N), N = excited_population (one "
        "draw).");
}

void bindKraus(RegisterClass& cls) {
    cls.def(
        "apply_kraus",
        [](Register& self, int q, const py::object& operators, const SeedArgument& seed) {
            const std::vector<KrausOperator> set = oneQubitKrausSet(operators, "apply_kraus");
            drawingStep(self, "apply_kraus", seed, [&](QR& r) { r.applyKraus(q, set); });
        },
        "q"_a, "operators"_a, py::kw_only(), seedKeyword(),
        "One quantum-jump step of the 2x2 Kraus operators (shape (k, 2, 2)) on qubit q: K_i "
        "drawn with its Born weight, the state K_i psi / |K_i psi| (one draw).");
    cls.def(
        "apply_kraus",
        [](Register& self, int a, int b, const py::object& operators, const SeedArgument& seed) {
            const std::vector<TwoQubitKrausOperator> set =
                twoQubitKrausSet(operators, "apply_kraus");
            drawingStep(self, "apply_kraus", seed, [&](QR& r) { r.applyKraus(a, b, set); });
        },
        "a"_a, "b"_a, "operators"_a, py::kw_only(), seedKeyword(),
        "The same for 4x4 Kraus operators (shape (k, 4, 4)) on qubits a and b, the local index "
        "(bit a) + 2 (bit b).");
}

}  // namespace

void bindRegisterChannels(RegisterClass& cls) {
    bindNamedChannels(cls);
    bindKraus(cls);
}

void bindChannelOperators(py::module_& m) {
    m.attr("kraus_tolerance") = krausTolerance;
    m.def(
        "depolarizing_operators", [](double p) { return krausArray(depolarizingOperators(p)); },
        "p"_a, "The Kraus operators of apply_depolarizing, shape (4, 2, 2).");
    m.def(
        "dephasing_operators", [](double p) { return krausArray(dephasingOperators(p)); }, "p"_a,
        "The Kraus operators of apply_dephasing, shape (2, 2, 2).");
    m.def(
        "amplitude_damping_operators",
        [](double gamma) { return krausArray(amplitudeDampingOperators(gamma)); }, "gamma"_a,
        "The Kraus operators of apply_amplitude_damping, shape (2, 2, 2).");
    m.def(
        "generalized_amplitude_damping_operators",
        [](double gamma, double excited) {
            return krausArray(generalizedAmplitudeDampingOperators(gamma, excited));
        },
        "gamma"_a, "excited_population"_a,
        "The Kraus operators of apply_generalized_amplitude_damping, shape (4, 2, 2).");
}

}  // namespace qreg::python
