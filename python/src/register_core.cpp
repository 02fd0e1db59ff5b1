// qreg.QuantumRegister, the members of qreg/core: construction, copies and
// pickling, the fields, the numpy views of the amplitudes and bulk copies.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "python/src/register_binding.hpp"

namespace qreg::python {

namespace {

using namespace pybind11::literals;

// Gives Python the construction, copying, pickling, field access and numpy views of a register.
// Each Python object is a Register that holds a shared_ptr to the C++ QuantumRegister; the
// functions here either wrap a fresh state or run a lambda on the current one. The numpy views
// hold a share of the same pointer, so copy_from can give the register a state of another size
// while earlier views keep their memory. bindRegisterCore passes one class object through the four
// groups of bindings.
std::unique_ptr<Register> newRegister(std::shared_ptr<QuantumRegister> state) {
    return std::make_unique<Register>(std::move(state));
}

/// A deep copy (amplitudes and rowQubits) as a new Python register.
std::unique_ptr<Register> copyOf(Register& self) {
    // make_shared runs the copy constructor on the state that onRegister hands in, so the new
    // wrapper gets a state of its own and shares none with self.
    return onRegister(
        self, [](QuantumRegister& r) { return newRegister(std::make_shared<QuantumRegister>(r)); });
}

/// The getter of an int field of the register.
auto fieldGetter(int QuantumRegister::*field) {
    // The member pointer is captured by value because the returned lambda is stored in the class
    // binding and outlives this call. The inner lambda returns a plain int, so no reference into
    // the register gets out.
    return [field](Register& self) {
        return onRegister(self, [&](QuantumRegister& r) { return r.*field; });
    };
}

/// The amplitudes of the register as a writable complex128 view: the array
/// holds a share of the C++ register, so the memory lives as long as the view.
py::array amplitudeView(Register& self, bool asGrid) {
    std::shared_ptr<QuantumRegister> state;
    py::ssize_t rows = 0;
    py::ssize_t columns = 0;
    {
        // The GIL is given up before waiting for the mutex. Waiting with the GIL held could
        // deadlock against a thread that owns the mutex and needs the GIL. On leaving the block
        // the guard is destroyed first, so the mutex is free again before the GIL is taken back.
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> guard(self.mutex);
        // This share is taken under the mutex because copy_from may replace self.state. From here
        // on the function works on one state, even if the register moves to another.
        state = self.state;
        // The row bits and the remaining bits together make up all qubits, so rows * columns is
        // the amplitude count. With 5 qubits and 2 row bits the grid has 4 rows of 8 columns.
        const int rowBits = viewRowQubits(*state);
        rows = py::ssize_t{1} << rowBits;
        columns = py::ssize_t{1} << (state->qubits - rowBits);
    }
    // A capsule carries only a void pointer, so the share lives on the heap and the capsule's
    // destructor deletes it. Passing the capsule as the array's base also makes pybind11 wrap
    // state->amp instead of copying it.
    auto* share = new std::shared_ptr<QuantumRegister>(state);
    py::capsule base(share,
                     [](void* p) { delete static_cast<std::shared_ptr<QuantumRegister>*>(p); });
    const py::ssize_t entry = sizeof(Complex);
    // Strides are in bytes and the column index runs fastest. In a 4 by 8 grid of 16-byte entries
    // the next column is 16 bytes on and the next row 128, so grid[1, 0] is amplitude 8.
    if (asGrid) {
        return py::array(py::dtype("complex128"), {rows, columns}, {columns * entry, entry},
                         state->amp, base);
    }
    return py::array(py::dtype("complex128"), {static_cast<py::ssize_t>(state->size)}, {entry},
                     state->amp, base);
}

/// The C++ member clamps a row split outside 0..qubits; the property refuses it.
void requireRowSplit(const QuantumRegister& r, int n) {
    // Both ends are allowed: 0 gives a single row, and n equal to qubits gives rows of one
    // amplitude. For 5 qubits, -1 and 6 are refused.
    if (n >= 0 && n <= r.qubits) return;
    detail::refuseArgument("row_qubits", std::to_string(n) + " outside 0 .. " +
                                             std::to_string(r.qubits) + " of a " +
                                             std::to_string(r.qubits) + "-qubit register");
}

// The two constructors are overloads told apart by their argument count. Both release the GIL
// while the amplitudes are allocated and filled, which is possible because their arguments are
// already plain ints.
void bindConstruction(RegisterClass& cls) {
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
            // The entries are read while the GIL is still held, since this touches a Python
            // object. After it only the C++ vector is used, so the GIL can be released for the
            // construction.
            std::vector<Complex> entries = complexEntries(array, "QuantumRegister.from_numpy", -1);
            int n = 0;
            // Finds the smallest n with 2**n at least the number of entries: 8 entries stop at n =
            // 3, a single entry at n = 0.
            while ((std::size_t{1} << n) < entries.size())
                ++n;
            py::gil_scoped_release release;
            return newRegister(std::make_shared<QuantumRegister>(n, entries));
        },
        "array"_a,
        "A register holding a copy of `array`: 1-D, complex or real, of length 2**n with n in "
        "0..23 (the "
        "copy of a complex128 array is bit for bit).");
    cls.def("copy", copyOf, "A deep copy (amplitudes and row_qubits).");
    cls.def("__copy__", copyOf);
    // copy.deepcopy passes its memo dictionary, so the parameter has to exist. It goes unused
    // because copyOf copies C++ state only.
    cls.def(
        "__deepcopy__", [](Register& self, const py::object&) { return copyOf(self); }, "memo"_a);
    cls.def(
        "copy_from",
        [](Register& self, Register& other) {
            onTwoRegisters(self, other, [&](QuantumRegister& r, QuantumRegister& o) {
                // Both references name the same state when a register is copied from itself, and
                // then there is nothing to do.
                if (&r == &o) return;
                if (r.qubits == o.qubits) {
                    r = o;  // in place: views keep aliasing
                } else {
                    // r still refers to the old state, which this assignment may free when no view
                    // shares it, so nothing may use r afterwards.
                    self.state = std::make_shared<QuantumRegister>(o);
                }
            });
        },
        "other"_a,
        "Makes this register a copy of `other` (C++ copy assignment). With another qubit count the "
        "register "
        "gets a new array; earlier views keep the old one.");
}

// Pickling (copy to another process): qubits, row_qubits and the raw bytes of
// the amplitudes, so the copy is bit for bit.

/// What __getstate__ gives: (row_qubits, amplitude bytes).
struct PickledState {
    // Wider than the register's own int field, so that a value such as 2**32 reaches the range
    // check as it is and not narrowed.
    long long rowQubits = 0;
    std::string rowText;  ///< as Python prints it, for a refusal
    // A byte container, not text: zero bytes may occur anywhere, and its length decides the number
    // of amplitudes.
    std::string amplitudes;
};

/// A state as __getstate__ makes it, or ValueError: anything else (another
/// tuple, a str, a row count that is no int) would be no register's.
PickledState readPickledState(const py::object& state) {
    const auto refuse = [] {
        detail::refuseArgument("QuantumRegister",
                               "a pickled state is a tuple (row_qubits: int, amplitudes: bytes)");
    };
    // The type is tested before the cast, so a wrong object gets the ValueError with the expected
    // form and not a cast error.
    if (!py::isinstance<py::tuple>(state)) refuse();
    const py::tuple items = state.cast<py::tuple>();
    if (items.size() != 2)
        detail::refuseArgument("QuantumRegister", "a pickled state holds two items");
    // Python's bool is a subclass of int, so True would pass the int test and count as 1 row
    // qubit; it is excluded by name.
    if (!py::isinstance<py::int_>(items[0]) || py::isinstance<py::bool_>(items[0]) ||
        !py::isinstance<py::bytes>(items[1])) {
        refuse();
    }
    PickledState pickled;
    // The text is taken before the conversion. A value such as 2**70 is stored as -1 below, yet
    // the refusal can still show the number that was in the state.
    pickled.rowText = py::str(items[0]).cast<std::string>();
    try {
        pickled.rowQubits = items[0].cast<long long>();
    } catch (const py::cast_error&) {
        pickled.rowQubits = -1;  // beyond a long long: outside every register
    }
    pickled.amplitudes = items[1].cast<std::string>();
    return pickled;
}

// The two lambdas must agree on the layout: item 0 is row_qubits, item 1 the amplitude bytes. The
// qubit count is no item of its own but follows from the byte length, so 128 bytes are 8
// amplitudes and hence 3 qubits.
void bindPickling(RegisterClass& cls) {
    cls.def(py::pickle(
        [](Register& self) {
            std::vector<Complex> amplitudes;
            int rowQubits = 0;
            // Amplitudes and row split are taken in one call, so they belong to the same state.
            // The Python tuple is built only after the register has been left.
            onRegister(self, [&](QuantumRegister& r) {
                amplitudes = r.getAmplitudes();
                rowQubits = r.rowQubits;
            });
            // An object, so that __setstate__ takes any object and refuses
            // what is no state with ValueError.
            return py::object(py::make_tuple(
                rowQubits, py::bytes(reinterpret_cast<const char*>(amplitudes.data()),
                                     amplitudes.size() * sizeof(Complex))));
        },
        [](const py::object& state) {
            const PickledState pickled = readPickledState(state);
            const std::string& bytes = pickled.amplitudes;
            const std::size_t count = bytes.size() / sizeof(Complex);
            int n = 0;
            // The bound on n ends the search at maxQubits + 1 for oversized input, so the shift
            // stays small and the next test refuses the state.
            while (n <= maxQubits && (std::size_t{1} << n) < count)
                ++n;
            // Each part catches a different case. Empty bytes give count 0, which is not 2**0. 24
            // bytes divide down to count 1 and look like a register of 0 qubits, so only the
            // remainder test refuses them.
            if (n > maxQubits || (std::size_t{1} << n) != count ||
                bytes.size() % sizeof(Complex) != 0) {
                detail::refuseArgument("QuantumRegister", "a pickled state of " +
                                                              std::to_string(bytes.size()) +
                                                              " bytes is not 2**n amplitudes");
            }
            // This check has to wait until n is known. setRowQubits clamps, so without it a state
            // of 3 qubits with row_qubits 7 would load quietly as 3.
            if (pickled.rowQubits < 0 || pickled.rowQubits > n) {
                detail::refuseArgument("QuantumRegister",
                                       "a pickled state's row_qubits " + pickled.rowText +
                                           " outside 0 .. " + std::to_string(n) + " of a " +
                                           std::to_string(n) + "-qubit register");
            }
            std::vector<Complex> amplitudes(count);
            // The tests above make bytes.size() exactly count * sizeof(Complex), so the copy fills
            // the vector and no more. Copying bytes keeps every bit pattern, including signed
            // zeros and not-a-number payloads.
            std::memcpy(static_cast<void*>(amplitudes.data()), bytes.data(), bytes.size());
            auto state2 = std::make_shared<QuantumRegister>(n, amplitudes);
            state2->setRowQubits(static_cast<int>(pickled.rowQubits));
            return newRegister(std::move(state2));
        }));
}

void bindFields(RegisterClass& cls) {
    cls.def_property_readonly("qubits", fieldGetter(&QuantumRegister::qubits),
                              "Number of qubits, 0..23.");
    cls.def_property_readonly("size", fieldGetter(&QuantumRegister::size),
                              "Number of amplitudes, 2**qubits.");
    // The setter runs requireRowSplit ahead of the same C++ member that set_row_qubits calls
    // without a check. On a 5-qubit register, row_qubits = 7 raises, while set_row_qubits(7)
    // leaves 5.
    cls.def_property(
        "row_qubits", fieldGetter(&QuantumRegister::rowQubits),
        forward<OwnLock, int>(&QuantumRegister::setRowQubits, requireRowSplit),
        "High qubits forming the row of the two-dimensional view, 0..qubits (C++ set_row_qubits "
        "clamps; "
        "here a value outside raises ValueError).");
    cls.def("set_row_qubits", forward<OwnLock, int>(&QuantumRegister::setRowQubits), "n"_a,
            "rowQubits = n limited to 0..qubits (the C++ member, which clamps).");
    cls.def("__repr__", [](Register& self) {
        return onRegister(self, [](QuantumRegister& r) {
            return "QuantumRegister(qubits=" + std::to_string(r.qubits) +
                   ", row_qubits=" + std::to_string(r.rowQubits) + ")";
        });
    });
    cls.def("__len__", fieldGetter(&QuantumRegister::size));
}

void bindAmplitudes(RegisterClass& cls) {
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
            // astype makes a new array by default, even when the dtype is already complex128, so
            // this branch needs no look at copy.
            if (!dtype.is_none()) return view.attr("astype")(dtype);
            // Only a true copy argument detaches the result. With None or False the view itself is
            // returned, and writing to it changes the register.
            if (!copy.is_none() && copy.cast<bool>()) return view.attr("copy")();
            return view;
        },
        "dtype"_a = py::none(), "copy"_a = py::none());
    cls.def(
        "probabilities",
        [](Register& self) {
            // The values are gathered in a C++ vector inside the register call, and the numpy
            // array is made from it afterwards. An amplitude 0.6 + 0.8i gives 0.36 + 0.64 = 1.
            std::vector<double> p = onRegister(self, [](QuantumRegister& r) {
                std::vector<double> values(static_cast<std::size_t>(r.size));
                for (int i = 0; i < r.size; ++i)
                    values[i] = r.amp[i].re * r.amp[i].re + r.amp[i].im * r.amp[i].im;
                return values;
            });
            return arrayOwning(std::move(p), "float64");
        },
        "The probabilities re*re + im*im as a new float64 array.");
    using Copy = std::vector<Complex> (QuantumRegister::*)() const;
    // The cast to Copy selects the const member that takes no argument and returns a vector, so
    // the address stays unambiguous if getAmplitudes has overloads.
    cls.def("get_amplitudes",
            forwardArray<OwnLock>(static_cast<Copy>(&QuantumRegister::getAmplitudes), "complex128"),
            "A copy of the amplitudes as a new complex128 array.");
    cls.def(
        "set_amplitudes",
        [](Register& self, const py::object& array) {
            // The Python array is converted before the register is entered, so the lambda below
            // handles C++ data only.
            const std::vector<Complex> entries = entriesForRegister(self, array, "set_amplitudes");
            onRegister(self, [&](QuantumRegister& r) { r.setAmplitudes(entries); });
        },
        "array"_a, "Copies a 1-D array of `size` complex or real numbers into the amplitudes.");
    cls.def("clear", forward<OwnLock>(&QuantumRegister::clear), "Sets every amplitude to zero.");
}

}  // namespace

// The groups register different method names, so none adds an overload to another's method and
// their order has no effect.
void bindRegisterCore(RegisterClass& cls) {
    bindConstruction(cls);
    bindPickling(cls);
    bindFields(cls);
    bindAmplitudes(cls);
}

}  // namespace qreg::python
