// qreg.QuantumRegister: the C++ register with Python names, numpy views of
// its amplitudes, argument checks and the GIL released around every call.
#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <array>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "python/src/bindings.hpp"
#include "qreg/core/qubit_guards.hpp"
#include "qreg/qreg.hpp"

namespace qreg::python {

namespace {

using namespace pybind11::literals;
using Path = std::filesystem::path;

// ---- argument checks (the C++ guards, raised as errors) ---------------------

std::string ofRegister(const QuantumRegister& r) {
    return " of a " + std::to_string(r.qubits) + "-qubit register";
}

void requireQubit(const char* call, const char* name, int q, const QuantumRegister& r) {
    if (isValidQubit(q, r.qubits)) return;
    if (r.qubits == 0)
        refuse(std::string(call) + ": " + name + " " + std::to_string(q) +
               ": a 0-qubit register has no qubits");
    refuse(std::string(call) + ": " + name + " " + std::to_string(q) + " outside 0 .. " +
           std::to_string(r.qubits - 1) + ofRegister(r));
}

void requireDistinct(const char* call, const char* nameA, int a, const char* nameB, int b,
                     const QuantumRegister& r) {
    requireQubit(call, nameA, a, r);
    requireQubit(call, nameB, b, r);
    if (!areDistinctValidQubits(a, b, r.qubits)) {
        refuse(std::string(call) + ": " + nameA + " and " + nameB +
               " must be different qubits, both are " + std::to_string(a));
    }
}

void requireOrdered(const char* call, int low, int high, const QuantumRegister& r) {
    if (areOrderedValidQubits(low, high, r.qubits)) return;
    refuse(std::string(call) + ": needs 0 <= low < high < " + std::to_string(r.qubits) +
           ", got low " + std::to_string(low) + ", high " + std::to_string(high) + ofRegister(r));
}

void requireRange(const char* call, int first, int last, const QuantumRegister& r) {
    if (isValidQubitRange(first, last, r.qubits)) return;
    refuse(std::string(call) + ": needs 0 <= first < last <= " + std::to_string(r.qubits) +
           ", got first " + std::to_string(first) + ", last " + std::to_string(last) +
           ofRegister(r));
}

/// The guards of the five gates of a controlled phase circuit: CNOT(b, c),
/// CPS(a, b), CPS(a, c).
void requirePhaseCircuit(const char* call, int a, int b, int c, const QuantumRegister& r) {
    requireQubit(call, "a", a, r);
    requireDistinct(call, "b", b, "c", c, r);
}

void requireSameSize(const char* call, const QuantumRegister& a, const QuantumRegister& b) {
    if (a.qubits == b.qubits) return;
    refuse(std::string(call) + ": the registers hold " + std::to_string(a.qubits) + " and " +
           std::to_string(b.qubits) + " qubits");
}

// ---- numpy arrays ------------------------------------------------------------

/// Copies a 1-D array of complex or real numbers (anything numpy.asarray
/// takes) into a vector; `expected` is the required length, or -1 for a power
/// of two 2^n with n in 0..23.
std::vector<Complex> complexEntries(const py::handle& object, const char* call,
                                    long long expected) {
    const std::string wanted =
        expected >= 0
            ? "a 1-D array of " + std::to_string(expected) + " complex numbers"
            : "a 1-D array of 2**n complex numbers, n in 0 .. " + std::to_string(maxQubits);
    py::array array = py::array::ensure(object);
    if (!array)
        refuse(std::string(call) + ": expected " + wanted + ", got an object numpy cannot convert");
    const char kind = array.dtype().kind();
    if (kind != 'c' && kind != 'f' && kind != 'i' && kind != 'u') {
        refuse(std::string(call) + ": expected " + wanted + " (complex or real dtype), got dtype " +
               py::str(array.dtype()).cast<std::string>());
    }
    if (array.ndim() != 1) {
        refuse(std::string(call) + ": expected " + wanted + ", got an array of shape " +
               py::str(array.attr("shape")).cast<std::string>());
    }
    const auto length = static_cast<long long>(array.shape(0));
    if (expected >= 0 && length != expected) {
        refuse(std::string(call) + ": expected " + wanted + ", got " + std::to_string(length));
    }
    if (expected < 0) {
        bool power = false;
        for (int n = 0; n <= maxQubits; ++n)
            power = power || length == (1LL << n);
        if (!power)
            refuse(std::string(call) + ": expected " + wanted + ", got length " +
                   std::to_string(length));
    }
    using ComplexArray =
        py::array_t<std::complex<double>, py::array::c_style | py::array::forcecast>;
    ComplexArray converted = ComplexArray::ensure(array);
    if (!converted)
        refuse(std::string(call) + ": expected " + wanted + ", got dtype " +
               py::str(array.dtype()).cast<std::string>() +
               ", which does not convert to complex128");
    std::vector<Complex> entries(static_cast<std::size_t>(length));
    const std::complex<double>* source = converted.data();
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i] = toComplex(source[i]);
    return entries;
}

/// A numpy array that takes over a vector (no copy).
template <class T>
py::array arrayOwning(std::vector<T>&& values, const char* dtype) {
    auto* owned = new std::vector<T>(std::move(values));
    py::capsule base(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array(py::dtype(dtype), {static_cast<py::ssize_t>(owned->size())}, {}, owned->data(),
                     base);
}

/// A 2x2 gate matrix from a (2, 2) array or 4 entries row by row.
std::array<Complex, 4> gateMatrix(const py::object& object, const char* call) {
    py::array array = py::array::ensure(object);
    const bool shaped =
        array && ((array.ndim() == 2 && array.shape(0) == 2 && array.shape(1) == 2) ||
                  (array.ndim() == 1 && array.shape(0) == 4));
    if (!shaped) {
        refuse(std::string(call) +
               ": expected a 2x2 matrix (a (2, 2) array or 4 entries row by row)");
    }
    const std::vector<Complex> entries = complexEntries(array.attr("reshape")(4), call, 4);
    return {entries[0], entries[1], entries[2], entries[3]};
}

/// The amplitudes of the register as a writable complex128 view: the array
/// holds a share of the C++ register, so the memory lives as long as the view.
py::array amplitudeView(Register& self, bool asGrid) {
    std::shared_ptr<QuantumRegister> state;
    py::ssize_t rows = 0;
    py::ssize_t columns = 0;
    {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> guard(self.mutex);
        state = self.state;
        const int rowBits = viewRowQubits(*state);
        rows = py::ssize_t{1} << rowBits;
        columns = py::ssize_t{1} << (state->qubits - rowBits);
    }
    auto* share = new std::shared_ptr<QuantumRegister>(state);
    py::capsule base(share,
                     [](void* p) { delete static_cast<std::shared_ptr<QuantumRegister>*>(p); });
    const py::ssize_t entry = sizeof(Complex);
    if (asGrid) {
        return py::array(py::dtype("complex128"), {rows, columns}, {columns * entry, entry},
                         state->amp, base);
    }
    return py::array(py::dtype("complex128"), {static_cast<py::ssize_t>(state->size)}, {entry},
                     state->amp, base);
}

std::unique_ptr<Register> newRegister(std::shared_ptr<QuantumRegister> state) {
    return std::make_unique<Register>(std::move(state));
}

/// Replaces the register's contents by `fresh`: in place (views keep
/// aliasing) when the qubit count is the same, else by giving the register
/// the new array (views taken before keep the old one). Register lock held.
void adopt(Register& self, std::shared_ptr<QuantumRegister> fresh) {
    QuantumRegister& current = *self.state;
    if (fresh->qubits == current.qubits) {
        current.setAmplitudes(fresh->amp);
        current.rowQubits = fresh->rowQubits;
    } else {
        self.state = std::move(fresh);
    }
}

Complex toQreg(std::complex<double> z) {
    return toComplex(z);
}

}  // namespace

void bindRegister(py::module_& m) {
    py::class_<Register> cls(m, "QuantumRegister", R"doc(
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

    // ---- construction, copies, fields ----------------------------------------
    cls.def(py::init([](int qubits) {
                py::gil_scoped_release release;
                return newRegister(std::make_shared<QuantumRegister>(qubits));
            }),
            "qubits"_a, "Basis state 0 of `qubits` qubits (0..23).");
    cls.def(py::init([](int qubits, int index) {
                py::gil_scoped_release release;
                return newRegister(std::make_shared<QuantumRegister>(qubits, index));
            }),
            "qubits"_a, "index"_a, "Basis state `index` (0 .. 2**qubits - 1) of `qubits` qubits.");
    cls.def_static(
        "from_numpy",
        [](const py::object& array) {
            std::vector<Complex> entries = complexEntries(array, "QuantumRegister.from_numpy", -1);
            int n = 0;
            while ((std::size_t{1} << n) < entries.size())
                ++n;
            py::gil_scoped_release release;
            return newRegister(std::make_shared<QuantumRegister>(n, entries));
        },
        "array"_a,
        "A register holding a copy of `array`: 1-D, complex or real, of length 2**n with n in "
        "0..23 (the "
        "copy of a complex128 array is bit for bit).");
    cls.def(
        "copy",
        [](Register& self) {
            return onRegister(self, [](QuantumRegister& r) {
                return newRegister(std::make_shared<QuantumRegister>(r));
            });
        },
        "A deep copy (amplitudes and row_qubits).");
    cls.def("__copy__", [](Register& self) {
        return onRegister(self, [](QuantumRegister& r) {
            return newRegister(std::make_shared<QuantumRegister>(r));
        });
    });
    cls.def("__deepcopy__", [](Register& self, const py::object&) {
        return onRegister(self, [](QuantumRegister& r) {
            return newRegister(std::make_shared<QuantumRegister>(r));
        });
    });
    cls.def(
        "copy_from",
        [](Register& self, Register& other) {
            onTwoRegisters(self, other, [&](QuantumRegister& r, QuantumRegister& o) {
                if (&r == &o) return;
                if (r.qubits == o.qubits) {
                    r = o;  // in place: views keep aliasing
                } else {
                    self.state = std::make_shared<QuantumRegister>(o);
                }
            });
        },
        "other"_a,
        "Makes this register a copy of `other` (C++ copy assignment). With another qubit count the "
        "register "
        "gets a new array; earlier views keep the old one.");
    cls.def_property_readonly(
        "qubits",
        [](Register& self) {
            return onRegister(self, [](QuantumRegister& r) { return r.qubits; });
        },
        "Number of qubits, 0..23.");
    cls.def_property_readonly(
        "size",
        [](Register& self) { return onRegister(self, [](QuantumRegister& r) { return r.size; }); },
        "Number of amplitudes, 2**qubits.");
    cls.def_property(
        "row_qubits",
        [](Register& self) {
            return onRegister(self, [](QuantumRegister& r) { return r.rowQubits; });
        },
        [](Register& self, int n) {
            onRegister(self, [&](QuantumRegister& r) {
                if (n < 0 || n > r.qubits) {
                    refuse("row_qubits: " + std::to_string(n) + " outside 0 .. " +
                           std::to_string(r.qubits) + ofRegister(r));
                }
                r.setRowQubits(n);
            });
        },
        "High qubits forming the row of the two-dimensional view, 0..qubits (C++ set_row_qubits "
        "clamps; "
        "here a value outside raises ValueError).");
    cls.def(
        "set_row_qubits",
        [](Register& self, int n) {
            onRegister(self, [&](QuantumRegister& r) { r.setRowQubits(n); });
        },
        "n"_a, "rowQubits = n limited to 0..qubits (the C++ member, which clamps).");
    cls.def_property_readonly(
        "amplitudes", [](Register& self) { return amplitudeView(self, false); },
        "Writable complex128 view of the 2**qubits amplitudes (no copy). The view keeps the memory "
        "alive; "
        "an operation that changes the qubit count gives the register a new array.");
    cls.def_property_readonly(
        "grid", [](Register& self) { return amplitudeView(self, true); },
        "The amplitudes as a writable (rows, columns) view, rows = 2**row_qubits (row_qubits as it "
        "stands "
        "when the view is taken).");
    cls.def(
        "__array__",
        [](Register& self, const py::object& dtype, const py::object& copy) {
            py::object view = amplitudeView(self, false);
            if (!dtype.is_none()) return view.attr("astype")(dtype);
            if (!copy.is_none() && copy.cast<bool>()) return view.attr("copy")();
            return view;
        },
        "dtype"_a = py::none(), "copy"_a = py::none());
    cls.def("__repr__", [](Register& self) {
        return onRegister(self, [](QuantumRegister& r) {
            return "QuantumRegister(qubits=" + std::to_string(r.qubits) +
                   ", row_qubits=" + std::to_string(r.rowQubits) + ")";
        });
    });
    cls.def("__len__", [](Register& self) {
        return onRegister(self, [](QuantumRegister& r) { return r.size; });
    });

    // Pickling (copy to another process): qubits, row_qubits and the raw
    // bytes of the amplitudes, so the copy is bit for bit.
    cls.def(py::pickle(
        [](Register& self) {
            std::vector<Complex> amplitudes;
            int rowQubits = 0;
            onRegister(self, [&](QuantumRegister& r) {
                amplitudes = r.getAmplitudes();
                rowQubits = r.rowQubits;
            });
            return py::make_tuple(rowQubits,
                                  py::bytes(reinterpret_cast<const char*>(amplitudes.data()),
                                            amplitudes.size() * sizeof(Complex)));
        },
        [](const py::tuple& state) {
            if (state.size() != 2) refuse("QuantumRegister: a pickled state holds two items");
            const int rowQubits = state[0].cast<int>();
            const std::string bytes = state[1].cast<std::string>();
            std::size_t count = bytes.size() / sizeof(Complex);
            int n = 0;
            while (n <= maxQubits && (std::size_t{1} << n) < count)
                ++n;
            if (n > maxQubits || (std::size_t{1} << n) != count ||
                bytes.size() % sizeof(Complex) != 0) {
                refuse("QuantumRegister: a pickled state of " + std::to_string(bytes.size()) +
                       " bytes is not 2**n amplitudes");
            }
            std::vector<Complex> amplitudes(count);
            std::memcpy(static_cast<void*>(amplitudes.data()), bytes.data(), bytes.size());
            auto state2 = std::make_shared<QuantumRegister>(n, amplitudes);
            state2->setRowQubits(rowQubits);
            return newRegister(std::move(state2));
        }));

    // ---- core: amplitudes, norm ------------------------------------------------
    cls.def(
        "probabilities",
        [](Register& self) {
            std::vector<double> p = onRegister(self, [](QuantumRegister& r) {
                std::vector<double> values(static_cast<std::size_t>(r.size));
                for (int i = 0; i < r.size; ++i)
                    values[i] = r.amp[i].re * r.amp[i].re + r.amp[i].im * r.amp[i].im;
                return values;
            });
            return arrayOwning(std::move(p), "float64");
        },
        "The probabilities re*re + im*im as a new float64 array.");
    cls.def(
        "get_amplitudes",
        [](Register& self) {
            std::vector<Complex> a =
                onRegister(self, [](QuantumRegister& r) { return r.getAmplitudes(); });
            return arrayOwning(std::move(a), "complex128");
        },
        "A copy of the amplitudes as a new complex128 array.");
    cls.def(
        "set_amplitudes",
        [](Register& self, const py::object& array) {
            const int size = onRegister(self, [](QuantumRegister& r) { return r.size; });
            std::vector<Complex> entries = complexEntries(array, "set_amplitudes", size);
            onRegister(self, [&](QuantumRegister& r) { r.setAmplitudes(entries); });
        },
        "array"_a, "Copies a 1-D array of `size` complex or real numbers into the amplitudes.");
    cls.def(
        "clear", [](Register& self) { onRegister(self, [](QuantumRegister& r) { r.clear(); }); },
        "Sets every amplitude to zero.");
    cls.def(
        "norm",
        [](Register& self) {
            return onRegister(self, [](QuantumRegister& r) { return r.norm(); });
        },
        "Square root of the sum of the probabilities, summed in ascending index order.");
    cls.def(
        "normalize",
        [](Register& self) { onRegister(self, [](QuantumRegister& r) { r.normalize(); }); },
        "Multiplies every amplitude by 1 / norm() (a zero state becomes NaN).");

    // ---- io: state files ---------------------------------------------------------
    cls.def(
        "write_text",
        [](Register& self, const Path& path) {
            const std::string p = path.string();
            onRegister(self, [&](QuantumRegister& r) { withPath(p, [&] { r.writeText(p); }); });
        },
        "path"_a,
        "Writes a text state file (header 'qubits row_qubits', then '%25.17le %25.17le' lines).");
    const auto readText = [](bool integerHeader) {
        return [integerHeader](Register& self, const Path& path) {
            const std::string p = path.string();
            onRegister(self, [&](QuantumRegister& r) {
                auto fresh = std::make_shared<QuantumRegister>(r.qubits);
                withPath(p, [&] {
                    if (integerHeader) {
                        fresh->readTextIntegerHeader(p);
                    } else {
                        fresh->readText(p);
                    }
                });
                adopt(self, std::move(fresh));
            });
        };
    };
    cls.def("read_text", readText(false), "path"_a,
            "Reads a text state file; its header sets qubits and row_qubits. On an error the "
            "register is "
            "unchanged.");
    cls.def("read_text_integer_header", readText(true), "path"_a,
            "read_text with a header of two integers (read as integers, not as numbers).");
    cls.def(
        "write_raw",
        [](Register& self, const Path& path) {
            const std::string p = path.string();
            onRegister(self, [&](QuantumRegister& r) { withPath(p, [&] { r.writeRaw(p); }); });
        },
        "path"_a, "Writes a raw state file: 16 bytes per amplitude, little-endian doubles.");
    cls.def(
        "read_raw",
        [](Register& self, const Path& path) {
            const std::string p = path.string();
            flushPythonStdout();
            onRegister(self, [&](QuantumRegister& r) {
                auto fresh = std::make_shared<QuantumRegister>(r);
                withPath(p, [&] { fresh->readRaw(p); });
                adopt(self, std::move(fresh));
            });
            flushCStdout();
        },
        "path"_a,
        "Reads up to size records of a raw state file (the qubit count stays; see "
        "qubits_for_raw_file); "
        "repairs the byte order when a part comes out as not-a-number.");
    cls.def(
        "swap_byte_order",
        [](Register& self) { onRegister(self, [](QuantumRegister& r) { r.swapByteOrder(); }); },
        "Reverses the bytes of every double.");

    // ---- gates ---------------------------------------------------------------------
    cls.def(
        "hadamard",
        [](Register& self, int q) {
            onRegister(self, [&](QuantumRegister& r) {
                requireQubit("hadamard", "qubit", q, r);
                r.hadamard(q);
            });
        },
        "q"_a, "Hadamard gate on qubit q.");
    cls.def(
        "controlled_rotation",
        [](Register& self, int low, int high, bool inverse) {
            onRegister(self, [&](QuantumRegister& r) {
                requireOrdered("controlled_rotation", low, high, r);
                r.controlledRotation(low, high, inverse ? 1 : 0);
            });
        },
        "low"_a, "high"_a, "inverse"_a = false,
        "Multiplies the amplitudes with both bits set by exp(+-i pi / 2**(high - low)); 0 <= low < "
        "high < qubits.");
    cls.def(
        "controlled_not",
        [](Register& self, int target, int control) {
            onRegister(self, [&](QuantumRegister& r) {
                requireDistinct("controlled_not", "target", target, "control", control, r);
                r.controlledNot(target, control);
            });
        },
        "target"_a, "control"_a, "Flips qubit `target` where qubit `control` is set.");
    cls.def(
        "phase_shift",
        [](Register& self, int q, std::complex<double> factor) {
            onRegister(self, [&](QuantumRegister& r) {
                requireQubit("phase_shift", "qubit", q, r);
                r.phaseShift(q, toQreg(factor));
            });
        },
        "q"_a, "factor"_a, "Multiplies the amplitudes with bit q set by factor.");
    cls.def(
        "controlled_phase_shift",
        [](Register& self, int a, int b, std::complex<double> factor) {
            onRegister(self, [&](QuantumRegister& r) {
                requireQubit("controlled_phase_shift", "a", a, r);
                requireQubit("controlled_phase_shift", "b", b, r);
                r.controlledPhaseShift(a, b, toQreg(factor));
            });
        },
        "a"_a, "b"_a, "factor"_a,
        "Multiplies the amplitudes with bits a and b set by factor (a == b allowed).");
    cls.def(
        "doubly_controlled_phase_shift",
        [](Register& self, int a, int b, int c, std::complex<double> factor) {
            onRegister(self, [&](QuantumRegister& r) {
                requireQubit("doubly_controlled_phase_shift", "a", a, r);
                requireQubit("doubly_controlled_phase_shift", "b", b, r);
                requireQubit("doubly_controlled_phase_shift", "c", c, r);
                r.doublyControlledPhaseShift(a, b, c, toQreg(factor));
            });
        },
        "a"_a, "b"_a, "c"_a, "factor"_a,
        "Multiplies the amplitudes with bits a, b and c set by factor.");
    cls.def(
        "controlled_phase_circuit",
        [](Register& self, int a, int b, int c, std::complex<double> factor) {
            onRegister(self, [&](QuantumRegister& r) {
                requirePhaseCircuit("controlled_phase_circuit", a, b, c, r);
                r.controlledPhaseCircuit(a, b, c, toQreg(factor));
            });
        },
        "a"_a, "b"_a, "c"_a, "factor"_a,
        "CNOT(b, c), CPS(a, b, conj factor), CNOT(b, c), CPS(a, b, factor), CPS(a, c, factor).");
    cls.def(
        "z_rotation",
        [](Register& self, int q, std::complex<double> factor) {
            onRegister(self, [&](QuantumRegister& r) {
                requireQubit("z_rotation", "qubit", q, r);
                r.zRotation(q, toQreg(factor));
            });
        },
        "q"_a, "factor"_a,
        "Multiplies by factor where bit q is set and by conj(factor) where it is clear.");
    cls.def(
        "xx_rotation",
        [](Register& self, int a, int b, double cosFactor, double sinFactor) {
            onRegister(self, [&](QuantumRegister& r) {
                requireDistinct("xx_rotation", "a", a, "b", b, r);
                r.xxRotation(a, b, cosFactor, sinFactor);
            });
        },
        "a"_a, "b"_a, "cos_factor"_a, "sin_factor"_a,
        "exp(-i J X_a X_b) with cos J and sin J given.");
    cls.def(
        "multiply_phases",
        [](Register& self, const py::object& factors) {
            const int size = onRegister(self, [](QuantumRegister& r) { return r.size; });
            std::vector<Complex> entries = complexEntries(factors, "multiply_phases", size);
            onRegister(self, [&](QuantumRegister& r) {
                if (static_cast<std::size_t>(r.size) != entries.size()) {
                    refuse(
                        "multiply_phases: the register changed size while the factors were read");
                }
                r.multiplyPhases(entries.data());
            });
        },
        "factors"_a, "amp[i] *= factors[i] for every index; factors holds `size` complex numbers.");

    // ---- permutations and Fourier transforms ------------------------------------
    cls.def(
        "bit_reverse",
        [](Register& self) { onRegister(self, [](QuantumRegister& r) { r.bitReverse(); }); },
        "Reverses the order of all qubits of every index.");
    cls.def(
        "bit_reverse_range",
        [](Register& self, int first, int last) {
            onRegister(self, [&](QuantumRegister& r) {
                requireRange("bit_reverse_range", first, last, r);
                r.bitReverseRange(first, last);
            });
        },
        "first"_a, "last"_a, "Reverses the qubits first .. last - 1; 0 <= first < last <= qubits.");
    cls.def(
        "transpose_grid",
        [](Register& self) { onRegister(self, [](QuantumRegister& r) { r.transposeGrid(); }); },
        "Transposes the two-dimensional view.");
    cls.def(
        "fourier",
        [](Register& self, bool inverse) {
            onRegister(self, [&](QuantumRegister& r) { r.fourier(inverse ? 1 : 0); });
        },
        "inverse"_a = false,
        "Quantum Fourier transform of all qubits, gate by gate (forward: exp(+2 pi i x y / N)).");
    cls.def(
        "fourier_range",
        [](Register& self, bool inverse, int first, int last) {
            onRegister(self, [&](QuantumRegister& r) {
                requireRange("fourier_range", first, last, r);
                r.fourierRange(inverse ? 1 : 0, first, last);
            });
        },
        "inverse"_a, "first"_a, "last"_a, "Fourier transform of the qubits first .. last - 1.");
    cls.def(
        "fourier_low_qubits",
        [](Register& self) { onRegister(self, [](QuantumRegister& r) { r.fourierLowQubits(); }); },
        "Fourier transform of the column qubits of the two-dimensional view.");
    cls.def(
        "fourier_rows",
        [](Register& self) { onRegister(self, [](QuantumRegister& r) { r.fourierRows(); }); },
        "Fourier transform of each row of the two-dimensional view.");
    cls.def(
        "to_phase_space_grid",
        [](Register& self) { onRegister(self, [](QuantumRegister& r) { r.toPhaseSpaceGrid(); }); },
        "The grid form of the phase-space transform.");

    // ---- picture: phase-space map, pictures, plots, listings --------------------
    cls.def(
        "to_phase_space",
        [](Register& self) { onRegister(self, [](QuantumRegister& r) { r.toPhaseSpace(); }); },
        "Replaces the state by its phase-space map (windowed Fourier transform, rows = positions, "
        "columns = "
        "frequencies), normalised.");
    cls.def(
        "write_picture",
        [](Register& self, const Path& path, int cellSize) {
            const std::string p = path.string();
            onRegisterShared(self, [&](QuantumRegister& r) {
                withPath(p, [&] { r.writePicture(p, cellSize); });
            });
        },
        "path"_a, "cell_size"_a = 0,
        "Writes the two-dimensional view as a FIG 3.2 picture (cell_size below 1: derived from the "
        "picture "
        "settings).");
    cls.def(
        "write_png",
        [](Register& self, const Path& path, int width) {
            const std::string p = path.string();
            onRegisterShared(
                self, [&](QuantumRegister& r) { withPath(p, [&] { r.writePng(p, width); }); });
        },
        "path"_a, "width"_a = defaultPngWidth,
        "Writes the probabilities of the two-dimensional view as a PNG picture, the map at most "
        "width "
        "pixels wide inside a one-pixel black frame, in the colours of write_picture (needs a "
        "library "
        "built with libpng: png_pictures_built()).");
    cls.def(
        "write_phase_space_table",
        [](Register& self, const Path& path) {
            const std::string p = path.string();
            onRegister(
                self, [&](QuantumRegister& r) { withPath(p, [&] { r.writePhaseSpaceTable(p); }); });
        },
        "path"_a, "Writes the table 'x y probability' of the two-dimensional view.");
    cls.def(
        "write_points_above",
        [](Register& self, const Path& path, double level) {
            const std::string p = path.string();
            onRegister(self, [&](QuantumRegister& r) {
                withPath(p, [&] { r.writePointsAbove(p, level); });
            });
        },
        "path"_a, "level"_a, "Writes the points whose probability lies above level.");
    cls.def(
        "write_density_grid",
        [](Register& self, const Path& path) {
            const std::string p = path.string();
            onRegister(self,
                       [&](QuantumRegister& r) { withPath(p, [&] { r.writeDensityGrid(p); }); });
        },
        "path"_a, "Writes the probabilities as a density grid, a blank line before each row.");
    cls.def(
        "print",
        [](Register& self, const std::string& title) {
            flushPythonStdout();
            onRegister(self, [&](QuantumRegister& r) { r.print(title); });
            flushCStdout();
        },
        "title"_a, "Lists the register on the process's standard output (file descriptor 1).");

    // ---- noise: noisy gates (they draw from the process-wide random source) -----
    cls.def(
        "noisy_hadamard",
        [](Register& self, int q, double w) {
            onRegisterShared(self, [&](QuantumRegister& r) {
                requireQubit("noisy_hadamard", "qubit", q, r);
                r.noisyHadamard(q, w);
            });
        },
        "q"_a, "w"_a, "Hadamard gate with a perturbation of strength w drawn for this call.");
    cls.def(
        "noisy_controlled_rotation",
        [](Register& self, int low, int high, bool inverse, double w) {
            onRegisterShared(self, [&](QuantumRegister& r) {
                requireOrdered("noisy_controlled_rotation", low, high, r);
                r.noisyControlledRotation(low, high, inverse ? 1 : 0, w);
            });
        },
        "low"_a, "high"_a, "inverse"_a, "w"_a, "Controlled rotation with a drawn phase error.");
    cls.def(
        "noisy_controlled_not",
        [](Register& self, int target, int control, double w) {
            onRegisterShared(self, [&](QuantumRegister& r) {
                requireDistinct("noisy_controlled_not", "target", target, "control", control, r);
                r.noisyControlledNot(target, control, w);
            });
        },
        "target"_a, "control"_a, "w"_a, "Controlled NOT with a drawn perturbation.");
    cls.def(
        "noisy_phase_shift",
        [](Register& self, int q, std::complex<double> factor, double w) {
            onRegisterShared(self, [&](QuantumRegister& r) {
                requireQubit("noisy_phase_shift", "qubit", q, r);
                r.noisyPhaseShift(q, toQreg(factor), w);
            });
        },
        "q"_a, "factor"_a, "w"_a, "Phase shift with a drawn phase error.");
    cls.def(
        "noisy_controlled_phase_shift",
        [](Register& self, int a, int b, std::complex<double> factor, double w) {
            onRegisterShared(self, [&](QuantumRegister& r) {
                requireQubit("noisy_controlled_phase_shift", "a", a, r);
                requireQubit("noisy_controlled_phase_shift", "b", b, r);
                r.noisyControlledPhaseShift(a, b, toQreg(factor), w);
            });
        },
        "a"_a, "b"_a, "factor"_a, "w"_a, "Controlled phase shift with a drawn phase error.");
    cls.def(
        "noisy_fourier",
        [](Register& self, bool inverse, double w) {
            onRegisterShared(self, [&](QuantumRegister& r) { r.noisyFourier(inverse ? 1 : 0, w); });
        },
        "inverse"_a, "w"_a, "Fourier transform with every gate noisy.");
    cls.def(
        "noisy_controlled_phase_circuit",
        [](Register& self, int a, int b, int c, std::complex<double> factor, double w) {
            onRegisterShared(self, [&](QuantumRegister& r) {
                requirePhaseCircuit("noisy_controlled_phase_circuit", a, b, c, r);
                r.noisyControlledPhaseCircuit(a, b, c, toQreg(factor), w);
            });
        },
        "a"_a, "b"_a, "c"_a, "factor"_a, "w"_a, "controlled_phase_circuit with every gate noisy.");

    // ---- noise: static imperfection model (process-wide tables) -----------------
    cls.def(
        "setup_imperfections",
        [](Register& self, double detuning, double coupling, int width) {
            onRegisterShared(self, [&](QuantumRegister& r) {
                withPath(seedFile, [&] { r.setupImperfections(detuning, coupling, width); });
            });
        },
        "detuning_strength"_a, "coupling_strength"_a, "lattice_width"_a,
        "Draws the detunings and couplings for this register's size (loading and updating the seed "
        "file "
        "'.random.seed' of the working directory when it exists).");
    cls.def(
        "draw_imperfections",
        [](Register& self, double detuning, double coupling, int width) {
            onRegisterShared(
                self, [&](QuantumRegister& r) { r.drawImperfections(detuning, coupling, width); });
        },
        "detuning_strength"_a, "coupling_strength"_a, "lattice_width"_a,
        "setup_imperfections from the current seeds, with no seed file read or written.");
    cls.def(
        "make_step_phases",
        [](Register& self, int c) {
            std::vector<Complex> phases = onRegisterShared(self, [&](QuantumRegister& r) {
                const std::unique_ptr<Complex[]> made = r.makeStepPhases(c);
                return std::vector<Complex>(made.get(), made.get() + r.size);
            });
            return arrayOwning(std::move(phases), "complex128");
        },
        "c"_a, "The phases of c units of detuning, one per amplitude, as a new array.");
    cls.def(
        "apply_detuning",
        [](Register& self, double t) {
            onRegisterShared(self, [&](QuantumRegister& r) { r.applyDetuning(t); });
        },
        "t"_a, "The detuning phases of time t.");
    cls.def(
        "apply_couplings",
        [](Register& self) {
            onRegisterShared(self, [](QuantumRegister& r) { r.applyCouplings(); });
        },
        "One unit of time of the couplings.");
    cls.def(
        "evolve",
        [](Register& self, double t, int n) {
            onRegisterShared(self, [&](QuantumRegister& r) {
                if (n <= 0)
                    refuse("evolve: step count " + std::to_string(n) + " must be at least 1");
                r.evolve(t, n);
            });
        },
        "t"_a, "n"_a, "Symmetric split-step evolution for time t in n steps.");
    const auto printing = [](void (QuantumRegister::*member)()) {
        return [member](Register& self) {
            flushPythonStdout();
            onRegisterShared(self, [&](QuantumRegister& r) { (r.*member)(); });
            flushCStdout();
        };
    };
    cls.def("apply_one_step_phases", printing(&QuantumRegister::applyOneStepPhases),
            "One unit of detuning from the step-phase cache.");
    cls.def("imperfection_step", printing(&QuantumRegister::imperfectionStep),
            "One unit of time: step phases, then couplings.");
    cls.def(
        "apply_step_phases",
        [](Register& self, int count) {
            if (count < 0 || count > maxStepCount) {
                refuse("apply_step_phases: count " + std::to_string(count) + " outside 0 .. " +
                       std::to_string(maxStepCount));
            }
            flushPythonStdout();
            onRegisterShared(self, [&](QuantumRegister& r) { r.applyStepPhases(count); });
            flushCStdout();
        },
        "count"_a, "count units of detuning from the step-phase cache (0..1000).");
    cls.def(
        "fourier_with_imperfections",
        [](Register& self, bool inverse) {
            onRegisterShared(
                self, [&](QuantumRegister& r) { r.fourierWithImperfections(inverse ? 1 : 0); });
        },
        "inverse"_a = false, "Fourier transform with one imperfection step after every gate.");
    cls.def(
        "fourier_with_batched_phases",
        [](Register& self, bool inverse) {
            flushPythonStdout();
            onRegisterShared(
                self, [&](QuantumRegister& r) { r.fourierWithBatchedPhases(inverse ? 1 : 0); });
            flushCStdout();
        },
        "inverse"_a = false,
        "Fourier transform with the detuning phases batched between Hadamard gates.");
    cls.def(
        "controlled_phase_circuit_with_imperfections",
        [](Register& self, int a, int b, int c, std::complex<double> factor) {
            flushPythonStdout();
            onRegisterShared(self, [&](QuantumRegister& r) {
                requirePhaseCircuit("controlled_phase_circuit_with_imperfections", a, b, c, r);
                r.controlledPhaseCircuitWithImperfections(a, b, c, toQreg(factor));
            });
            flushCStdout();
        },
        "a"_a, "b"_a, "c"_a, "factor"_a,
        "controlled_phase_circuit with an imperfection step after every gate.");

    // ---- general gates (they check their own arguments: ArgumentError) -------
    const auto oneQubit = [](void (QuantumRegister::*member)(int)) {
        return [member](Register& self, int q) {
            onRegister(self, [&](QuantumRegister& r) { (r.*member)(q); });
        };
    };
    cls.def("pauli_x", oneQubit(&QuantumRegister::pauliX), "q"_a, "X on qubit q.");
    cls.def("pauli_y", oneQubit(&QuantumRegister::pauliY), "q"_a, "Y = [0, -i; i, 0] on qubit q.");
    cls.def("pauli_z", oneQubit(&QuantumRegister::pauliZ), "q"_a, "Z = diag(1, -1) on qubit q.");
    const auto phaseGate = [](void (QuantumRegister::*member)(int, int)) {
        return [member](Register& self, int q, bool inverse) {
            onRegister(self, [&](QuantumRegister& r) { (r.*member)(q, inverse ? 1 : 0); });
        };
    };
    cls.def("s_gate", phaseGate(&QuantumRegister::sGate), "q"_a, "inverse"_a = false,
            "S = diag(1, i), or its inverse.");
    cls.def("t_gate", phaseGate(&QuantumRegister::tGate), "q"_a, "inverse"_a = false,
            "T = diag(1, exp(i pi / 4)), or its inverse.");
    const auto rotation = [](void (QuantumRegister::*member)(int, double)) {
        return [member](Register& self, int q, double theta) {
            onRegister(self, [&](QuantumRegister& r) { (r.*member)(q, theta); });
        };
    };
    cls.def("rotate_x", rotation(&QuantumRegister::rotateX), "q"_a, "theta"_a,
            "exp(-i theta X / 2).");
    cls.def("rotate_y", rotation(&QuantumRegister::rotateY), "q"_a, "theta"_a,
            "exp(-i theta Y / 2).");
    cls.def("rotate_z", rotation(&QuantumRegister::rotateZ), "q"_a, "theta"_a,
            "exp(-i theta Z / 2).");
    cls.def(
        "swap_qubits",
        [](Register& self, int a, int b) {
            onRegister(self, [&](QuantumRegister& r) { r.swapQubits(a, b); });
        },
        "a"_a, "b"_a, "Exchanges qubits a and b.");
    cls.def(
        "apply_matrix",
        [](Register& self, int q, const py::object& matrix) {
            const std::array<Complex, 4> m = gateMatrix(matrix, "apply_matrix");
            onRegister(self, [&](QuantumRegister& r) { r.applyMatrix(q, m); });
        },
        "q"_a, "matrix"_a,
        "The 2x2 matrix (a (2, 2) array, or 4 entries row by row) on qubit q, as given.");
    cls.def(
        "apply_controlled_matrix",
        [](Register& self, const std::vector<int>& controls, int q, const py::object& matrix) {
            const std::array<Complex, 4> m = gateMatrix(matrix, "apply_controlled_matrix");
            onRegister(self, [&](QuantumRegister& r) { r.applyControlledMatrix(controls, q, m); });
        },
        "controls"_a, "q"_a, "matrix"_a,
        "apply_matrix on the pairs whose indices have every control bit set.");

    // ---- measurement, sampling, expectation values ------------------------------
    cls.def(
        "measure_qubit",
        [](Register& self, int q) {
            return onRegisterShared(self, [&](QuantumRegister& r) { return r.measureQubit(q); });
        },
        "q"_a,
        "Measures qubit q (one draw from the random source); returns 0 or 1 and collapses the "
        "state.");
    cls.def(
        "measure_all",
        [](Register& self) {
            return onRegisterShared(self, [](QuantumRegister& r) { return r.measureAll(); });
        },
        "Measures every qubit (one draw); returns the index and collapses the state.");
    cls.def(
        "probability_of_one",
        [](Register& self, int q) {
            return onRegister(self, [&](QuantumRegister& r) { return r.probabilityOfOne(q); });
        },
        "q"_a, "The sum of the probabilities with bit q set.");
    cls.def(
        "sample_outcomes",
        [](Register& self, int shots) {
            std::vector<int> outcomes =
                onRegisterShared(self, [&](QuantumRegister& r) { return r.sampleOutcomes(shots); });
            return arrayOwning(std::move(outcomes), "int32");
        },
        "shots"_a,
        "shots outcomes drawn as measure_all draws them, the state unchanged (int32 array).");
    cls.def(
        "expectation_z",
        [](Register& self, int q) {
            return onRegister(self, [&](QuantumRegister& r) { return r.expectationZ(q); });
        },
        "q"_a, "<psi|Z_q|psi>, not divided by the norm.");
    cls.def(
        "expectation_pauli",
        [](Register& self, const std::string& paulis, const std::vector<int>& qubits) {
            return onRegister(
                self, [&](QuantumRegister& r) { return r.expectationPauli(paulis, qubits); });
        },
        "paulis"_a, "qubits"_a,
        "<psi|P|psi> for P the product of paulis[k] (I, X, Y, Z) on qubits[k], not divided by the "
        "norm.");

    // ---- measures -------------------------------------------------------------------
    const auto pairMeasure = [](const char* name,
                                double (QuantumRegister::*member)(const QuantumRegister&) const) {
        return [name, member](Register& self, Register& other) {
            return onTwoRegisters(self, other, [&](QuantumRegister& a, QuantumRegister& b) {
                requireSameSize(name, a, b);
                return (a.*member)(b);
            });
        };
    };
    cls.def("max_deviation", pairMeasure("max_deviation", &QuantumRegister::maxDeviation),
            "other"_a, "Largest |amp[i] - other[i]|.");
    cls.def("distance", pairMeasure("distance", &QuantumRegister::distance), "other"_a,
            "Euclidean distance of the two states.");
    cls.def("overlap_squared", pairMeasure("overlap_squared", &QuantumRegister::overlapSquared),
            "other"_a, "|<other|this>|**2.");
    cls.def(
        "inverse_participation",
        [](Register& self) {
            return onRegister(self, [](QuantumRegister& r) { return r.inverseParticipation(); });
        },
        "1 / (sum of the squared probabilities).");
    cls.def(
        "mean_position",
        [](Register& self) {
            return onRegister(self, [](QuantumRegister& r) { return r.meanPosition(); });
        },
        "Mean of the index weighted by the probabilities.");
    cls.def(
        "position_spread",
        [](Register& self) {
            return onRegister(self, [](QuantumRegister& r) { return r.positionSpread(); });
        },
        "Spread of the index around the mean position, on the ring of size sites.");
    cls.def(
        "count_above",
        [](Register& self, double level) {
            return onRegister(self, [&](QuantumRegister& r) { return r.countAbove(level); });
        },
        "level"_a, "Number of amplitudes whose probability lies above level.");
    cls.def(
        "add_wave_packet",
        [](Register& self, double center, double momentum, double width) {
            onRegister(self, [&](QuantumRegister& r) { r.addWavePacket(center, momentum, width); });
        },
        "center"_a, "momentum"_a, "width"_a,
        "Adds a Gaussian wave packet on the ring of size sites (not normalised together with what "
        "was there).");
}

}  // namespace qreg::python
