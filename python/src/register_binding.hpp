// The pieces every part of the qreg.QuantumRegister binding uses: the
// forwarding helpers that make a C++ member a Python method (the GIL and the
// locks of bindings.hpp, an argument check, the Python argument types), the
// checks of the exact gates' qubit arguments, and the numpy conversions.
//
// The binding is split like the library: register_core.cpp (construction,
// copies, views), register_io.cpp (state files, console), register_gates.cpp
// (exact gates, transforms, general gates), register_picture.cpp,
// register_noise.cpp and register_channels.cpp (the noisy gates and
// imperfections; the decoherence channels), register_measures.cpp,
// register_readout.cpp, circuit.cpp (qreg.Circuit and run) and
// circuit_noise.cpp (channels and noise models on circuits), each binding the
// members its library folder defines.
#pragma once

#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <array>
#include <complex>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "python/src/bindings.hpp"
#include "qreg/circuit/circuit.hpp"
#include "qreg/core/internal/argument_checks.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/noise/channels.hpp"

namespace qreg::python {

using RegisterClass = py::class_<Register>;
using Path = std::filesystem::path;

void bindRegisterCore(RegisterClass& cls);
void bindRegisterIo(RegisterClass& cls);
void bindRegisterGates(RegisterClass& cls);
void bindRegisterPicture(RegisterClass& cls);
void bindRegisterNoise(RegisterClass& cls);
void bindRegisterChannels(RegisterClass& cls);
/// The Kraus sets of the named channels, as module functions.
void bindChannelOperators(py::module_& m);
void bindRegisterMeasures(RegisterClass& cls);
void bindRegisterReadout(RegisterClass& cls);
void bindRegisterCircuit(RegisterClass& cls);
void bindRegisterNoiseModels(RegisterClass& cls);
/// qreg.Channel and qreg.NoiseModel.
void bindNoiseModels(py::module_& m);

/// The Kraus operators of a (k, 2, 2) (one qubit) or (k, 4, 4) (two qubits)
/// array, or of anything numpy.asarray makes one of; ArgumentError naming
/// call for another shape.
std::vector<KrausOperator> oneQubitKrausSet(const py::object& operators, const char* call);
std::vector<TwoQubitKrausOperator> twoQubitKrausSet(const py::object& operators, const char* call);

// ---- the locks a method takes (docs/python.md, "Threads and the GIL") ----

/// The register's own lock: the member reads or writes the register only.
struct OwnLock {
    template <class F>
    static decltype(auto) run(Register& self, F&& f) {
        return onRegister(self, std::forward<F>(f));
    }
};

/// The process lock, then the register's: the member draws from the random
/// source or reads process-wide tables or settings.
struct SharedLock {
    template <class F>
    static decltype(auto) run(Register& self, F&& f) {
        return onRegisterShared(self, std::forward<F>(f));
    }
};

/// Lock's, for a member that prints on C's standard output: Python's
/// sys.stdout is flushed before (GIL held) and C's buffer after, so that the
/// lines keep their order among Python's prints.
template <class Lock>
struct Printing {
    template <class F>
    static void run(Register& self, F&& f) {
        flushPythonStdout();
        Lock::run(self, std::forward<F>(f));
        flushCStdout();
    }
};

// ---- numpy arrays ------------------------------------------------------------

/// Copies a 1-D array of complex or real numbers (anything numpy.asarray
/// takes) into a vector; `expected` is the required length, or -1 for a power
/// of two 2^n with n in 0..23. Raises ArgumentError naming call otherwise.
std::vector<Complex> complexEntries(const py::handle& object, const char* call, long long expected);

/// complexEntries of `size` entries, size read under the register's lock
/// (the conversion itself runs with the GIL held and no lock).
std::vector<Complex> entriesForRegister(Register& self, const py::handle& object, const char* call);

/// A numpy array that takes over a vector (no copy).
template <class T>
py::array arrayOwning(std::vector<T>&& values, const char* dtype) {
    auto* owned = new std::vector<T>(std::move(values));
    py::capsule base(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array(py::dtype(dtype), {static_cast<py::ssize_t>(owned->size())}, {}, owned->data(),
                     base);
}

/// A 2x2 gate matrix from a (2, 2) array or 4 entries row by row; raises
/// ArgumentError naming call otherwise.
std::array<Complex, 4> gateMatrix(const py::object& object, const char* call);

// ---- forwarding a member ---------------------------------------------------

/// A Python argument as the C++ member takes it: a flag as 0 or 1, a Python
/// complex as qreg::Complex, every other value as it is.
inline int memberArgument(bool flag) {
    return flag ? 1 : 0;
}
inline Complex memberArgument(std::complex<double> z) {
    return toComplex(z);
}
template <class T>
const T& memberArgument(const T& value) {
    return value;
}

/// The check of a member that accepts every value or checks its own.
struct NoCheck {
    template <class... Args>
    void operator()(const QuantumRegister&, const Args&...) const {}
};

/// The method (self, PyArgs...) of `member`: with the GIL released and the
/// locks of Lock held, check(register, args...) and then the member with
/// every argument as it takes it (memberArgument).
template <class Lock, class... PyArgs, class Member, class Check = NoCheck>
auto forward(Member member, Check check = {}) {
    return [member, check](Register& self, PyArgs... args) {
        return Lock::run(self, [&](QuantumRegister& r) {
            check(static_cast<const QuantumRegister&>(r), args...);
            return (r.*member)(memberArgument(args)...);
        });
    };
}

/// The method (self, PyArgs..., seed=None) of a member that draws from the
/// random source: forward's with SharedLock, and with a seed argument the
/// pair put in place (as set_seeds does) after the check, so that a refused
/// call leaves the seeds as they were.
template <class... PyArgs, class Member, class Check = NoCheck>
auto forwardDrawing(const char* call, Member member, Check check = {}) {
    return [call, member, check](Register& self, PyArgs... args, const SeedArgument& seed) {
        const std::optional<SeedPair> pair = seedsOf(call, seed);
        return SharedLock::run(self, [&](QuantumRegister& r) {
            check(static_cast<const QuantumRegister&>(r), args...);
            if (pair) setSeeds(*pair);
            return (r.*member)(memberArgument(args)...);
        });
    };
}

/// forward's method for a member that returns a vector: the result goes to
/// numpy as a new array of the given dtype (no copy).
template <class Lock, class... PyArgs, class Member>
auto forwardArray(Member member, const char* dtype) {
    return [method = forward<Lock, PyArgs...>(member), dtype](Register& self, PyArgs... args) {
        return arrayOwning(method(self, args...), dtype);
    };
}

/// The method (self, path, PyArgs...) of a member that writes the file
/// `path` (its first argument): forward's, with a file error raised under
/// that path (withPath).
template <class Lock, class... PyArgs, class Member>
auto forwardFile(Member member) {
    return [member](Register& self, const Path& path, PyArgs... args) {
        const std::string p = path.string();
        Lock::run(self, [&](QuantumRegister& r) {
            withPath(p, [&] { (r.*member)(p, memberArgument(args)...); });
        });
    };
}

// ---- the guards of the exact and noisy gates, raised as errors -------------
// The C++ gates ignore a qubit argument their guard refuses
// (qreg/core/qubit_guards.hpp); their methods refuse it with the library's
// message (qreg/core/internal/argument_checks.hpp), naming the Python method
// and its argument. Each check reads the method's leading arguments.

/// (q, ...): hadamard, phase_shift, z_rotation and their noisy forms.
struct OneQubit {
    const char* call;
    template <class... Rest>
    void operator()(const QuantumRegister& r, int q, const Rest&...) const {
        detail::requireQubit(call, "q", q, r.qubits);
    }
};

/// (a, b, ...) or (a, b, c, factor), each a qubit and repeats allowed: the
/// controlled and doubly controlled phase shifts.
struct EachQubit {
    const char* call;
    template <class... Rest>
    void operator()(const QuantumRegister& r, int a, int b, const Rest&...) const {
        detail::requireQubit(call, "a", a, r.qubits);
        detail::requireQubit(call, "b", b, r.qubits);
    }
    void operator()(const QuantumRegister& r, int a, int b, int c, std::complex<double>) const {
        (*this)(r, a, b);
        detail::requireQubit(call, "c", c, r.qubits);
    }
};

/// (a, b, ...) with a != b: controlled_not (target, control), xx_rotation.
struct DistinctQubits {
    const char* call;
    const char* nameA;
    const char* nameB;
    template <class... Rest>
    void operator()(const QuantumRegister& r, int a, int b, const Rest&...) const {
        detail::requireDistinctQubits(call, nameA, a, nameB, b, r.qubits);
    }
};

/// (low, high, ...) with low < high: the controlled rotations.
struct OrderedQubits {
    const char* call;
    template <class... Rest>
    void operator()(const QuantumRegister& r, int low, int high, const Rest&...) const {
        detail::requireOrderedQubits(call, "low", low, "high", high, r.qubits);
    }
};

/// (first, last) or (inverse, first, last), a nonempty range of qubits:
/// bit_reverse_range, fourier_range.
struct QubitRange {
    const char* call;
    void operator()(const QuantumRegister& r, int first, int last) const {
        detail::requireQubitRange(call, first, last, r.qubits);
    }
    void operator()(const QuantumRegister& r, bool, int first, int last) const {
        (*this)(r, first, last);
    }
};

/// (a, b, c, ...), the guards of the five gates of a controlled phase
/// circuit: CNOT(b, c), CPS(a, b), CPS(a, c).
struct PhaseCircuitQubits {
    const char* call;
    template <class... Rest>
    void operator()(const QuantumRegister& r, int a, int b, int c, const Rest&...) const {
        detail::requireQubit(call, "a", a, r.qubits);
        detail::requireDistinctQubits(call, "b", b, "c", c, r.qubits);
    }
};

}  // namespace qreg::python
