// qreg.QuantumRegister, the members of qreg/readout: the norm, measurement,
// sampling and expectation values. The C++ members check their own arguments
// (ArgumentError); measurement and sampling draw from the process-wide random
// source, so they take the process lock.
#include <string>
#include <vector>

#include "python/src/register_binding.hpp"

namespace qreg::python {

using namespace pybind11::literals;

// Adds the read-out members to the Python class. Members that only compute on the register use
// forward with OwnLock, while those that draw random numbers use forwardDrawing, which also gets
// the Python name of the call and accepts a seed. The seed stands after kw_only, so it can't be
// mistaken for a positional qubit or shot count.
void bindRegisterReadout(RegisterClass& cls) {
    using QR = QuantumRegister;
    cls.def("norm", forward<OwnLock>(&QR::norm),
            "Square root of the sum of the probabilities, summed in ascending index order.");
    cls.def("normalize", forward<OwnLock>(&QR::normalize),
            "Multiplies every amplitude by 1 / norm() (a zero state becomes NaN).");
    cls.def("measure_qubit", forwardDrawing<int>("measure_qubit", &QR::measureQubit), "q"_a,
            py::kw_only(), seedKeyword(),
            "Measures qubit q (one draw from the random source); returns 0 or 1 and collapses the "
            "state.");
    cls.def("measure_all", forwardDrawing<>("measure_all", &QR::measureAll), py::kw_only(),
            seedKeyword(),
            "Measures every qubit (one draw); returns the index and collapses the state.");
    cls.def("probability_of_one", forward<OwnLock, int>(&QR::probabilityOfOne), "q"_a,
            "The sum of the probabilities with bit q set.");
    // The forwarder is built once, when the class is bound, and kept in the lambda's capture. The
    // lambda exists only to turn the drawn outcomes into an int32 array after the forwarded call
    // has returned.
    cls.def(
        "sample_outcomes",
        [sample = forwardDrawing<int>("sample_outcomes", &QR::sampleOutcomes)](
            Register& self, int shots, const SeedArgument& seed) {
            return arrayOwning(sample(self, shots, seed), "int32");
        },
        "shots"_a, py::kw_only(), seedKeyword(),
        "shots outcomes drawn as measure_all draws them, the state unchanged (int32 array).");
    cls.def("expectation_z", forward<OwnLock, int>(&QR::expectationZ), "q"_a,
            "<psi|Z_q|psi>, not divided by the norm.");
    // The argument types are spelled out as const references to match the signature of the C++
    // member.
    cls.def("expectation_pauli",
            forward<OwnLock, const std::string&, const std::vector<int>&>(&QR::expectationPauli),
            "paulis"_a, "qubits"_a,
            "<psi|P|psi> for P the product of paulis[k] (I, X, Y, Z) on qubits[k], not divided by "
            "the norm.");
}

}  // namespace qreg::python
