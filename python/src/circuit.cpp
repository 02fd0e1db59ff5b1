// qreg.Circuit, the members of qreg/circuit: recording a circuit under the
// register's method names, reading one from OpenQASM 2.0, reg.run(circuit)
// and run_qasm.
//
// A Circuit's methods only record (they keep the GIL: no lock, no wait);
// reg.run copies the circuit while it holds the GIL, so that no other thread
// records into it meanwhile, and then runs the copy with the GIL released
// under the process lock and the register's, like every drawing member
// (measurements and resets draw).
#include <array>
#include <complex>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "python/src/register_binding.hpp"
#include "qreg/circuit/circuit.hpp"
#include "qreg/circuit/noise_model.hpp"
#include "qreg/circuit/qasm.hpp"

namespace qreg::python {

namespace {

using namespace pybind11::literals;
using CircuitClass = py::class_<Circuit>;
using Factor = std::complex<double>;

/// The method (self, PyArgs...) that records `member` with every argument as
/// the C++ member takes it (memberArgument); the member checks them.
template <class... PyArgs, class Member>
auto recorder(Member member) {
    // PyArgs is spelled out at each use because it fixes the Python signature, while Member is
    // deduced. recorder<int, int, bool>(&Circuit::controlledRotation) thus gives a callable taking
    // (Circuit&, int, int, bool). The member pointer is captured by value, so the callable can
    // outlive this call. Nothing is returned, so the Python method gives None and recording calls
    // cannot be chained.
    return [member](Circuit& self, PyArgs... args) { (self.*member)(memberArgument(args)...); };
}

// Each PyArgs list has to agree in number and order with the "name"_a entries after it and with
// the member's parameters. Two ints in the wrong order still compile: controlled_not takes the
// target first and the control second.
void bindExactGates(CircuitClass& cls) {
    cls.def("hadamard", recorder<int>(&Circuit::hadamard), "q"_a, "Records hadamard(q).");
    cls.def("controlled_rotation", recorder<int, int, bool>(&Circuit::controlledRotation), "low"_a,
            "high"_a, "inverse"_a = false, "Records controlled_rotation(low, high, inverse).");
    cls.def("controlled_not", recorder<int, int>(&Circuit::controlledNot), "target"_a, "control"_a,
            "Records controlled_not(target, control).");
    cls.def("phase_shift", recorder<int, Factor>(&Circuit::phaseShift), "q"_a, "factor"_a,
            "Records phase_shift(q, factor).");
    cls.def("controlled_phase_shift", recorder<int, int, Factor>(&Circuit::controlledPhaseShift),
            "a"_a, "b"_a, "factor"_a, "Records controlled_phase_shift(a, b, factor).");
    cls.def("doubly_controlled_phase_shift",
            recorder<int, int, int, Factor>(&Circuit::doublyControlledPhaseShift), "a"_a, "b"_a,
            "c"_a, "factor"_a, "Records doubly_controlled_phase_shift(a, b, c, factor).");
    cls.def("controlled_phase_circuit",
            recorder<int, int, int, Factor>(&Circuit::controlledPhaseCircuit), "a"_a, "b"_a, "c"_a,
            "factor"_a, "Records controlled_phase_circuit(a, b, c, factor).");
    cls.def("z_rotation", recorder<int, Factor>(&Circuit::zRotation), "q"_a, "factor"_a,
            "Records z_rotation(q, factor).");
    cls.def("xx_rotation", recorder<int, int, double, double>(&Circuit::xxRotation), "a"_a, "b"_a,
            "cos_factor"_a, "sin_factor"_a, "Records xx_rotation(a, b, cos_factor, sin_factor).");
    // recorder does not fit here, because the number of factors to demand depends on the circuit.
    // The lambda asks self for its qubit count before it converts the array.
    cls.def(
        "multiply_phases",
        [](Circuit& self, const py::object& factors) {
            // One factor per basis state: a circuit of 3 qubits needs 1 << 3 = 8 entries, one of 0
            // qubits needs 1, and the largest, of 23 qubits, needs 8388608.
            const std::vector<Complex> entries =
                complexEntries(factors, "multiply_phases", 1LL << self.qubits());
            // entries is destroyed when the lambda returns, long before the circuit runs. This
            // relies on multiplyPhases copying the factors, as the docstring promises, and not
            // keeping the pointer.
            self.multiplyPhases(entries.data());
        },
        "factors"_a, "Records multiply_phases(factors): a copy of the 2**qubits factors.");
}

// With an empty PyArgs list, recorder<>() gives a method that takes nothing but self. In
// fourier_range, inverse comes first and has no default, because first and last follow it and have
// none either; in fourier it can be left out.
void bindTransforms(CircuitClass& cls) {
    cls.def("bit_reverse", recorder<>(&Circuit::bitReverse), "Records bit_reverse().");
    cls.def("bit_reverse_range", recorder<int, int>(&Circuit::bitReverseRange), "first"_a, "last"_a,
            "Records bit_reverse_range(first, last).");
    cls.def("fourier", recorder<bool>(&Circuit::fourier), "inverse"_a = false,
            "Records fourier(inverse).");
    cls.def("fourier_range", recorder<bool, int, int>(&Circuit::fourierRange), "inverse"_a,
            "first"_a, "last"_a, "Records fourier_range(inverse, first, last).");
}

void bindGeneralGates(CircuitClass& cls) {
    cls.def("pauli_x", recorder<int>(&Circuit::pauliX), "q"_a, "Records pauli_x(q).");
    cls.def("pauli_y", recorder<int>(&Circuit::pauliY), "q"_a, "Records pauli_y(q).");
    cls.def("pauli_z", recorder<int>(&Circuit::pauliZ), "q"_a, "Records pauli_z(q).");
    cls.def("s_gate", recorder<int, bool>(&Circuit::sGate), "q"_a, "inverse"_a = false,
            "Records s_gate(q, inverse).");
    cls.def("t_gate", recorder<int, bool>(&Circuit::tGate), "q"_a, "inverse"_a = false,
            "Records t_gate(q, inverse).");
    cls.def("rotate_x", recorder<int, double>(&Circuit::rotateX), "q"_a, "theta"_a,
            "Records rotate_x(q, theta).");
    cls.def("rotate_y", recorder<int, double>(&Circuit::rotateY), "q"_a, "theta"_a,
            "Records rotate_y(q, theta).");
    cls.def("rotate_z", recorder<int, double>(&Circuit::rotateZ), "q"_a, "theta"_a,
            "Records rotate_z(q, theta).");
    cls.def("swap_qubits", recorder<int, int>(&Circuit::swapQubits), "a"_a, "b"_a,
            "Records swap_qubits(a, b).");
    // The matrix comes in as a plain Python object and gateMatrix turns it into the C++ form. The
    // method name is passed along for the error text. The conversion is done before applyMatrix is
    // called, so a matrix it refuses leaves the circuit as it was.
    cls.def(
        "apply_matrix",
        [](Circuit& self, int q, const py::object& matrix) {
            self.applyMatrix(q, gateMatrix(matrix, "apply_matrix"));
        },
        "q"_a, "matrix"_a, "Records apply_matrix(q, matrix).");
    // pybind11 copies the Python sequence of controls into a vector of ints, so later changes to
    // the caller's list do not reach the recorded operation.
    cls.def(
        "apply_controlled_matrix",
        [](Circuit& self, const std::vector<int>& controls, int q, const py::object& matrix) {
            self.applyControlledMatrix(controls, q, gateMatrix(matrix, "apply_controlled_matrix"));
        },
        "controls"_a, "q"_a, "matrix"_a, "Records apply_controlled_matrix(controls, q, matrix).");
}

void bindChannels(CircuitClass& cls) {
    cls.def("apply_depolarizing", recorder<int, double>(&Circuit::applyDepolarizing), "q"_a, "p"_a,
            "Records apply_depolarizing(q, p).");
    cls.def("apply_dephasing", recorder<int, double>(&Circuit::applyDephasing), "q"_a, "p"_a,
            "Records apply_dephasing(q, p).");
    cls.def("apply_amplitude_damping", recorder<int, double>(&Circuit::applyAmplitudeDamping),
            "q"_a, "gamma"_a, "Records apply_amplitude_damping(q, gamma).");
    cls.def("apply_generalized_amplitude_damping",
            recorder<int, double, double>(&Circuit::applyGeneralizedAmplitudeDamping), "q"_a,
            "gamma"_a, "excited_population"_a,
            "Records apply_generalized_amplitude_damping(q, gamma, excited_population).");
    // The two apply_kraus definitions are overloads told apart by their argument count:
    // apply_kraus(0, ops) comes here and apply_kraus(0, 1, ops) goes to the next one. The shape of
    // ops plays no part in that choice; it is left to the converter of the chosen overload.
    cls.def(
        "apply_kraus",
        [](Circuit& self, int q, const py::object& operators) {
            self.applyKraus(q, oneQubitKrausSet(operators, "apply_kraus"));
        },
        "q"_a, "operators"_a, "Records apply_kraus(q, operators), shape (k, 2, 2).");
    cls.def(
        "apply_kraus",
        [](Circuit& self, int a, int b, const py::object& operators) {
            self.applyKraus(a, b, twoQubitKrausSet(operators, "apply_kraus"));
        },
        "a"_a, "b"_a, "operators"_a, "Records apply_kraus(a, b, operators), shape (k, 4, 4).");
}

void bindReadoutAndControl(CircuitClass& cls) {
    // Unlike the register's measurement, this one takes the classical bit as well, since no
    // outcome exists while recording. The outcome appears in the bits that reg.run returns.
    cls.def("measure_qubit", recorder<int, int>(&Circuit::measureQubit), "q"_a, "bit"_a,
            "Records measure_qubit(q); the outcome goes to classical bit `bit`.");
    cls.def("reset", recorder<int>(&Circuit::reset), "q"_a,
            "Records a reset of qubit q: measured, and flipped when it reads 1.");
    // Bound directly instead of through recorder: body is already a Circuit, so there is no
    // argument to convert.
    cls.def("append", &Circuit::append, "body"_a,
            "Appends the operations of body (the same qubit and classical bit counts).");
    cls.def(
        "append_if",
        [](Circuit& self, int firstBit, int bitCount, std::uint64_t value, const Circuit& body) {
            // Condition is filled by position, so the order firstBit, bitCount, value matters.
            // With first_bit = 2, bit_count = 3 and value = 5 (binary 101), the body runs when
            // bits 2 and 4 are 1 and bit 3 is 0.
            self.appendIf(Condition{firstBit, bitCount, value}, body);
        },
        "first_bit"_a, "bit_count"_a, "value"_a, "body"_a,
        "Appends body's operations, each to run only when the classical bits first_bit .. "
        "first_bit + bit_count - 1 (first_bit the lowest) read `value`.");
}

// The shape is fixed by the constructor: the three counts are read-only properties, and the
// recording methods change gate_count alone.
void bindShape(CircuitClass& cls) {
    cls.def(py::init<int, int>(), "qubits"_a, "classical_bits"_a = 0,
            "An empty circuit of `qubits` qubits (0..23) and `classical_bits` classical bits.");
    cls.def_property_readonly("qubits", &Circuit::qubits, "Number of qubits, 0..23.");
    cls.def_property_readonly("classical_bits", &Circuit::classicalBits,
                              "Number of classical bits.");
    cls.def_property_readonly("gate_count", &Circuit::gateCount,
                              "Number of recorded operations (measurements and resets included).");
    cls.def("__repr__", [](const Circuit& c) {
        return "Circuit(qubits=" + std::to_string(c.qubits()) +
               ", classical_bits=" + std::to_string(c.classicalBits()) +
               ", gate_count=" + std::to_string(c.gateCount()) + ")";
    });
    cls.def_static(
        "from_qasm",
        [](const std::string& text) {
            // text is already a C++ string, so parsing touches no Python object and other threads
            // can run meanwhile. The guard ends as the lambda returns, or when parseQasm throws,
            // so the GIL is held again before pybind11 wraps the circuit or translates the
            // exception.
            py::gil_scoped_release release;
            return parseQasm(text).circuit;
        },
        "text"_a,
        "The circuit of an OpenQASM 2.0 program: every operation but the final measurements "
        "(run_qasm makes those). Raises FileError (QasmError's message) for a program it cannot "
        "run.");
}

/// run_qasm: the counts of `shots` shots as {bit string: count}, the bit
/// strings as qreg-run --shots prints them.
std::map<std::string, int> runQasmText(const std::string& text, int shots,
                                       const SeedArgument& seed) {
    // The inner lambda limits the GIL release to the parsing, so that drawSeeded starts with the
    // GIL held. Parsing first also means that a program which fails to parse leaves the seeds
    // untouched.
    const QasmProgram program = [&] {
        py::gil_scoped_release release;
        return parseQasm(text);
    }();
    // std::map iterates in ascending key order and pybind11 fills the dict in that order, so the
    // Python dict lists its bit strings sorted.
    return drawSeeded("run_qasm", seed, [&] { return runQasm(program, shots).counts; });
}

}  // namespace

// Circuit is registered before bindNoiseModels, whose apply_to takes and returns one. pybind11
// writes a signature when a method is defined, and would show the raw C++ type name for a class it
// does not know yet. bindRegister follows in module.cpp for the same reason: run takes a Circuit
// and a NoiseModel.
void bindCircuit(py::module_& m) {
    CircuitClass cls(m, "Circuit",
                     "A recorded sequence of operations, run by QuantumRegister.run with the bits "
                     "of the same methods called one by one.");
    bindShape(cls);
    bindExactGates(cls);
    bindTransforms(cls);
    bindGeneralGates(cls);
    bindReadoutAndControl(cls);
    bindChannels(cls);
    bindNoiseModels(m);
    m.def("run_qasm", &runQasmText, "text"_a, "shots"_a = 1024, py::kw_only(), seedKeyword(),
          "Runs an OpenQASM 2.0 program from basis state 0 and returns {bit string: count} of its "
          "classical bits over `shots` shots (highest bit first, the registers in reverse "
          "declaration order separated by spaces).");
}

void bindRegisterCircuit(RegisterClass& cls) {
    // noise is a pointer so that Python's None, the default, arrives as nullptr and selects the
    // plain copy.
    cls.def(
        "run",
        [](Register& self, const Circuit& circuit, const NoiseModel* noise,
           const SeedArgument& seed) {
            // The noise model is written into the copy while the GIL is held.
            const Circuit copy = noise ? noise->applyTo(circuit) : circuit;
            // The optional is empty when no seed was given; the run then draws on from the seeds
            // as they stand.
            const std::optional<SeedPair> pair = seedsOf("run", seed);
            // The lambda captures copy and pair by reference, which holds because the call returns
            // its result before these locals go away.
            return SharedLock::run(self, [&](QuantumRegister& r) {
                // A circuit of another size is refused before the seeds change.
                if (pair && copy.qubits() == r.qubits) setSeeds(*pair);
                // On a size mismatch this call is still made and is what raises the error. A
                // 4-qubit circuit run on a 3-qubit register with seed=(1, 2) therefore fails with
                // the seeds still at their former values.
                return r.run(copy);
            });
        },
        "circuit"_a, "noise"_a = py::none(), py::kw_only(), seedKeyword(),
        "Applies the circuit (of this register's qubit count), with the bits of its methods "
        "called one by one, and with noise the channels the noise model attaches to its gates "
        "(run(noise.apply_to(circuit))); returns its classical bits.");
}

}  // namespace qreg::python
