// qreg.QuantumRegister: the class, its parts bound by the register_*.cpp
// files of the library's folders, and the numpy conversion they share.
#include <string>
#include <vector>

#include "python/src/register_binding.hpp"

namespace qreg::python {

// Turns a Python argument into a checked vector of amplitudes and sets up the Python class for
// registers. complexEntries tests in stages, first the dtype, then the rank, then the length, and
// converts last, so that each refusal can say what it was given. entriesForRegister takes the
// required length from the register itself. bindRegister makes the class object and hands it to
// the binders, which add their methods to it.
std::vector<Complex> complexEntries(const py::handle& object, const char* call,
                                    long long expected) {
    const std::string wanted =
        expected >= 0
            ? "a 1-D array of " + std::to_string(expected) + " complex numbers"
            : "a 1-D array of 2**n complex numbers, n in 0 .. " + std::to_string(maxQubits);
    // On failure ensure clears the Python error and returns a null array instead of throwing, so
    // the test below is needed to raise the error.
    py::array array = py::array::ensure(object);
    if (!array)
        detail::refuseArgument(call, "expected " + wanted + ", got an object numpy cannot convert");
    // Booleans, strings and object arrays stop here; forcecast below would otherwise turn [True,
    // False] into 1 and 0.
    const char kind = array.dtype().kind();
    if (kind != 'c' && kind != 'f' && kind != 'i' && kind != 'u') {
        detail::refuseArgument(call, "expected " + wanted + " (complex or real dtype), got dtype " +
                                         py::str(array.dtype()).cast<std::string>());
    }
    if (array.ndim() != 1) {
        detail::refuseArgument(call, "expected " + wanted + ", got an array of shape " +
                                         py::str(array.attr("shape")).cast<std::string>());
    }
    const auto length = static_cast<long long>(array.shape(0));
    if (expected >= 0 && length != expected) {
        detail::refuseArgument(call, "expected " + wanted + ", got " + std::to_string(length));
    }
    // Length 1 passes as n = 0, while 0 and 6 match no power and are refused.
    if (expected < 0) {
        bool power = false;
        for (int n = 0; n <= maxQubits; ++n)
            power = power || length == (1LL << n);
        if (!power)
            detail::refuseArgument(call,
                                   "expected " + wanted + ", got length " + std::to_string(length));
    }
    using ComplexArray =
        py::array_t<std::complex<double>, py::array::c_style | py::array::forcecast>;
    // c_style makes the entries contiguous, copying a strided slice such as a[::2], so the plain
    // pointer walk below is valid.
    ComplexArray converted = ComplexArray::ensure(array);
    if (!converted)
        detail::refuseArgument(call, "expected " + wanted + ", got dtype " +
                                         py::str(array.dtype()).cast<std::string>() +
                                         ", which does not convert to complex128");
    std::vector<Complex> entries(static_cast<std::size_t>(length));
    const std::complex<double>* source = converted.data();
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i] = toComplex(source[i]);
    return entries;
}

std::vector<Complex> entriesForRegister(Register& self, const py::handle& object,
                                        const char* call) {
    // The size is returned by value, so nothing of the register is used once its lock is released.
    const int size = onRegister(self, [](QuantumRegister& r) { return r.size; });
    return complexEntries(object, call, size);
}

void bindRegister(py::module_& m) {
    RegisterClass cls(m, "QuantumRegister", R"doc(
A register of 0 to 23 qubits: the state vector of 2**qubits complex amplitudes.

QuantumRegister(qubits) is basis state 0, QuantumRegister(qubits, index) basis
state `index`; QuantumRegister.from_numpy(array) copies a state. Qubit k is bit
k of the amplitude index, bit 0 the least significant. `amplitudes` is a
writable numpy view of the state (no copy), `grid` the same memory as a
(rows, columns) array of the two-dimensional view.

Every C++ member is here under its snake_case name (hadamard, controlled_rotation,
fourier, to_phase_space, write_picture, noisy_fourier, setup_imperfections,
overlap_squared, ...). A qubit argument that the C++ gate would ignore raises
qreg.ArgumentError (a ValueError); the fatal texts raise qreg.FatalError
subclasses; file errors raise qreg.FileError (an OSError). Long operations run
without the GIL.
)doc");
    // The class must exist before this point; cls is only a handle, and the module keeps the type
    // alive after the return.
    bindRegisterCore(cls);
    bindRegisterIo(cls);
    bindRegisterGates(cls);
    bindRegisterPicture(cls);
    bindRegisterNoise(cls);
    bindRegisterChannels(cls);
    bindRegisterMeasures(cls);
    bindRegisterReadout(cls);
    bindChannelOperators(m);
    bindRegisterCircuit(cls);
    bindRegisterNoiseModels(cls);
}

}  // namespace qreg::python
