// qreg.QuantumRegister, the members of qreg/gates: the exact gates, the
// permutations and Fourier transforms, and the general gates. The exact
// gates' methods refuse the qubit arguments the C++ gates ignore; the general
// gates check their own (both with the library's messages).
#include <array>
#include <complex>
#include <string>
#include <vector>

#include "python/src/register_binding.hpp"

namespace qreg::python {

// Binds the gates and transforms of a register as Python methods and turns Python matrices into
// four entries in row order. All but three methods are a single forward call, which joins a C++
// member pointer with a lock type, the argument types and, where the arguments need checking
// first, a checker that carries the method's name. The three that take arrays are lambdas: they
// read the Python object first and enter the register afterwards. gateMatrix serves the two matrix
// methods and stands outside the unnamed namespace, so it has external linkage.
std::array<Complex, 4> gateMatrix(const py::object& object, const char* call) {
    // ensure returns a null handle and does not throw when the object cannot become an array. The
    // shape test therefore looks at the handle before it asks for dimensions. A nested list such
    // as [[0, 1], [1, 0]] arrives as shape (2, 2).
    py::array array = py::array::ensure(object);
    const bool shaped =
        array && ((array.ndim() == 2 && array.shape(0) == 2 && array.shape(1) == 2) ||
                  (array.ndim() == 1 && array.shape(0) == 4));
    // The test comes before the reshape because reshape(4) would also accept shapes such as (4, 1)
    // or (1, 4), which are refused here.
    if (!shaped)
        detail::refuseArgument(call,
                               "expected a 2x2 matrix (a (2, 2) array or 4 entries row by row)");
    // numpy reshapes in logical row order whatever the memory layout, so a transposed or
    // Fortran-ordered [[a, b], [c, d]] still gives a, b, c, d.
    const std::vector<Complex> entries = complexEntries(array.attr("reshape")(4), call, 4);
    return {entries[0], entries[1], entries[2], entries[3]};
}

namespace {

using namespace pybind11::literals;
using QR = QuantumRegister;
using Factor = std::complex<double>;

// The checker types differ in how they treat equal qubits: DistinctQubits and OrderedQubits stand
// where two qubits must differ, EachQubit where repeating one is allowed. The template arguments
// repeat the C++ parameter list in order, and the Python names after them must keep that order
// too.
void bindExactGates(RegisterClass& cls) {
    cls.def("hadamard", forward<OwnLock, int>(&QR::hadamard, OneQubit{"hadamard"}), "q"_a,
            "Hadamard gate on qubit q.");
    // The angle depends on high - low, so the two are not interchangeable: low 1 and high 3 give
    // pi / 4, neighbouring qubits pi / 2.
    cls.def("controlled_rotation",
            forward<OwnLock, int, int, bool>(&QR::controlledRotation,
                                             OrderedQubits{"controlled_rotation"}),
            "low"_a, "high"_a, "inverse"_a = false,
            "Multiplies the amplitudes with both bits set by exp(+-i pi / 2**(high - low)); 0 <= "
            "low < "
            "high < qubits.");
    // The target comes first. Target and control must differ because a qubit that flips itself
    // when set would send both 0 and 1 to 0, which cannot be undone.
    cls.def("controlled_not",
            forward<OwnLock, int, int>(&QR::controlledNot,
                                       DistinctQubits{"controlled_not", "target", "control"}),
            "target"_a, "control"_a, "Flips qubit `target` where qubit `control` is set.");
    cls.def("phase_shift", forward<OwnLock, int, Factor>(&QR::phaseShift, OneQubit{"phase_shift"}),
            "q"_a, "factor"_a, "Multiplies the amplitudes with bit q set by factor.");
    // With a == b the two conditions are one, and the gate does the same as phase_shift on that
    // qubit.
    cls.def("controlled_phase_shift",
            forward<OwnLock, int, int, Factor>(&QR::controlledPhaseShift,
                                               EachQubit{"controlled_phase_shift"}),
            "a"_a, "b"_a, "factor"_a,
            "Multiplies the amplitudes with bits a and b set by factor (a == b allowed).");
    cls.def("doubly_controlled_phase_shift",
            forward<OwnLock, int, int, int, Factor>(&QR::doublyControlledPhaseShift,
                                                    EachQubit{"doubly_controlled_phase_shift"}),
            "a"_a, "b"_a, "c"_a, "factor"_a,
            "Multiplies the amplitudes with bits a, b and c set by factor.");
    // Take a set, a factor f of modulus 1, and CNOT(b, c) with target b as in controlled_not. With
    // b and c both set, the first CNOT clears b, so conj(f) is skipped and the last two steps give
    // f * f. With only one of them set, conj(f) * f = 1. The net effect is f**2 where all three
    // bits are set.
    cls.def("controlled_phase_circuit",
            forward<OwnLock, int, int, int, Factor>(&QR::controlledPhaseCircuit,
                                                    PhaseCircuitQubits{"controlled_phase_circuit"}),
            "a"_a, "b"_a, "c"_a, "factor"_a,
            "CNOT(b, c), CPS(a, b, conj factor), CNOT(b, c), CPS(a, b, factor), CPS(a, c, "
            "factor).");
    // Unlike phase_shift this also turns the half where the bit is clear, so the relative phase is
    // factor squared: factor i gives i and -i, which is Z up to a global phase.
    cls.def("z_rotation", forward<OwnLock, int, Factor>(&QR::zRotation, OneQubit{"z_rotation"}),
            "q"_a, "factor"_a,
            "Multiplies by factor where bit q is set and by conj(factor) where it is clear.");
    // The operator equals cos J - i sin J X_a X_b, because X_a X_b squares to one. The caller
    // supplies both numbers, and the gate keeps the norm only if their squares add up to 1.
    cls.def("xx_rotation",
            forward<OwnLock, int, int, double, double>(&QR::xxRotation,
                                                       DistinctQubits{"xx_rotation", "a", "b"}),
            "a"_a, "b"_a, "cos_factor"_a, "sin_factor"_a,
            "exp(-i J X_a X_b) with cos J and sin J given.");
    cls.def(
        "multiply_phases",
        [](Register& self, const py::object& factors) {
            // Reading the factors may run Python code, so it happens before the register is
            // entered. The register can change in between, which is why the size is compared again
            // below.
            const std::vector<Complex> entries =
                entriesForRegister(self, factors, "multiply_phases");
            onRegister(self, [&](QR& r) {
                // multiplyPhases receives a bare pointer without a length. If the register had
                // grown from 3 to 4 qubits meanwhile, it would read 16 factors from a vector of 8.
                if (static_cast<std::size_t>(r.size) != entries.size()) {
                    detail::refuseArgument("multiply_phases",
                                           "the register changed size while the factors were read");
                }
                r.multiplyPhases(entries.data());
            });
        },
        "factors"_a, "amp[i] *= factors[i] for every index; factors holds `size` complex numbers.");
}

void bindTransforms(RegisterClass& cls) {
    cls.def("bit_reverse", forward<OwnLock>(&QR::bitReverse),
            "Reverses the order of all qubits of every index.");
    // The range is half open: first 1 and last 4 reverse qubits 1, 2 and 3, so index 2 (bit 1)
    // goes to index 8 (bit 3).
    cls.def("bit_reverse_range",
            forward<OwnLock, int, int>(&QR::bitReverseRange, QubitRange{"bit_reverse_range"}),
            "first"_a, "last"_a,
            "Reverses the qubits first .. last - 1; 0 <= first < last <= qubits.");
    cls.def("transpose_grid", forward<OwnLock>(&QR::transposeGrid),
            "Transposes the two-dimensional view.");
    cls.def("fourier", forward<OwnLock, bool>(&QR::fourier), "inverse"_a = false,
            "Quantum Fourier transform of all qubits, gate by gate (forward: exp(+2 pi i x y / "
            "N)).");
    // inverse leads the parameter list as in the C++ member, with required arguments after it, so
    // it has no default here as it has in fourier.
    cls.def("fourier_range",
            forward<OwnLock, bool, int, int>(&QR::fourierRange, QubitRange{"fourier_range"}),
            "inverse"_a, "first"_a, "last"_a, "Fourier transform of the qubits first .. last - 1.");
    // The column qubits are the low ones: with 5 qubits and row_qubits 2 they are qubits 0, 1 and
    // 2.
    cls.def("fourier_low_qubits", forward<OwnLock>(&QR::fourierLowQubits),
            "Fourier transform of the column qubits of the two-dimensional view.");
    cls.def("fourier_rows", forward<OwnLock>(&QR::fourierRows),
            "Fourier transform of each row of the two-dimensional view.");
    cls.def("to_phase_space_grid", forward<OwnLock>(&QR::toPhaseSpaceGrid),
            "The grid form of the phase-space transform.");
}

// The general gates check their own arguments (ArgumentError).
void bindGeneralGates(RegisterClass& cls) {
    cls.def("pauli_x", forward<OwnLock, int>(&QR::pauliX), "q"_a, "X on qubit q.");
    cls.def("pauli_y", forward<OwnLock, int>(&QR::pauliY), "q"_a, "Y = [0, -i; i, 0] on qubit q.");
    cls.def("pauli_z", forward<OwnLock, int>(&QR::pauliZ), "q"_a, "Z = diag(1, -1) on qubit q.");
    cls.def("s_gate", forward<OwnLock, int, bool>(&QR::sGate), "q"_a, "inverse"_a = false,
            "S = diag(1, i), or its inverse.");
    cls.def("t_gate", forward<OwnLock, int, bool>(&QR::tGate), "q"_a, "inverse"_a = false,
            "T = diag(1, exp(i pi / 4)), or its inverse.");
    // The half angle means that theta = 2 pi gives minus the identity; only 4 pi returns the state
    // with its sign.
    cls.def("rotate_x", forward<OwnLock, int, double>(&QR::rotateX), "q"_a, "theta"_a,
            "exp(-i theta X / 2).");
    cls.def("rotate_y", forward<OwnLock, int, double>(&QR::rotateY), "q"_a, "theta"_a,
            "exp(-i theta Y / 2).");
    // Takes an angle where z_rotation takes a factor: rotate_z(q, theta) corresponds to z_rotation
    // with factor exp(i theta / 2).
    cls.def("rotate_z", forward<OwnLock, int, double>(&QR::rotateZ), "q"_a, "theta"_a,
            "exp(-i theta Z / 2).");
    cls.def("swap_qubits", forward<OwnLock, int, int>(&QR::swapQubits), "a"_a, "b"_a,
            "Exchanges qubits a and b.");
    cls.def(
        "apply_matrix",
        [](Register& self, int q, const py::object& matrix) {
            // The matrix is converted, and a wrong shape refused, before the register is entered,
            // so such a call leaves the amplitudes as they were.
            const std::array<Complex, 4> m = gateMatrix(matrix, "apply_matrix");
            onRegister(self, [&](QR& r) { r.applyMatrix(q, m); });
        },
        "q"_a, "matrix"_a,
        "The 2x2 matrix (a (2, 2) array, or 4 entries row by row) on qubit q, as given.");
    cls.def(
        "apply_controlled_matrix",
        [](Register& self, const std::vector<int>& controls, int q, const py::object& matrix) {
            // With controls [2] and the matrix [[0, 1], [1, 0]] this acts as controlled_not with
            // target q and control 2.
            const std::array<Complex, 4> m = gateMatrix(matrix, "apply_controlled_matrix");
            onRegister(self, [&](QR& r) { r.applyControlledMatrix(controls, q, m); });
        },
        "controls"_a, "q"_a, "matrix"_a,
        "apply_matrix on the pairs whose indices have every control bit set.");
}

}  // namespace

void bindRegisterGates(RegisterClass& cls) {
    bindExactGates(cls);
    bindTransforms(cls);
    bindGeneralGates(cls);
}

}  // namespace qreg::python
