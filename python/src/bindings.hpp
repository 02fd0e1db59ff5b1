// Shared pieces of the Python module: the Python-side register, the locks,
// the calls that run without the GIL, and the error translation.
#pragma once

#include <pybind11/pybind11.h>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "qreg/core/error.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/ensemble/journal.hpp"

namespace qreg::python {

namespace py = pybind11;

/// Serialises every call that reads or writes process-wide state: the random
/// source and its seed file, the imperfection tables and step-phase cache,
/// the picture settings (and the picture writers that read them). Lock order: the GIL is released
/// first, then this lock is taken, then a register's lock; nobody waits for it while holding the
/// GIL. Recursive, because run_ensemble holds it for the whole run while the Python task it calls
/// (in the same thread) runs other operations.
std::recursive_mutex& processLock();

/// The register behind a Python QuantumRegister. The C++ register lives
/// behind a shared pointer: every numpy view of its amplitudes holds a copy
/// of that pointer, so the array a view aliases lives as long as the view.
/// An operation that changes the qubit count replaces `state` by a new
/// register instead of reallocating the old one (see docs/python.md): the
/// array (amp) and size of a register behind `state` never change, which is
/// what lets a view read them without the lock.
struct Register {
    explicit Register(std::shared_ptr<QuantumRegister> initial) : state(std::move(initial)) {}
    Register(const Register&) = delete;
    Register& operator=(const Register&) = delete;

    std::shared_ptr<QuantumRegister> state;
    /// Held by every operation on this register (without the GIL), so that
    /// two threads never run C++ code on one register at once.
    std::mutex mutex;
};

/// Runs f(state) with the GIL released and the register's lock held.
template <class F>
decltype(auto) onRegister(Register& reg, F&& f) {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> guard(reg.mutex);
    return f(*reg.state);
}

/// The same, with the process lock held as well (taken first).
template <class F>
decltype(auto) onRegisterShared(Register& reg, F&& f) {
    py::gil_scoped_release release;
    std::lock_guard<std::recursive_mutex> process(processLock());
    std::lock_guard<std::mutex> guard(reg.mutex);
    return f(*reg.state);
}

/// Runs f(a, b) with the GIL released and both registers' locks held (one
/// lock when a and b are the same register).
template <class F>
decltype(auto) onTwoRegisters(Register& a, Register& b, F&& f) {
    py::gil_scoped_release release;
    if (&a == &b) {
        std::lock_guard<std::mutex> guard(a.mutex);
        return f(*a.state, *a.state);
    }
    std::scoped_lock guard(a.mutex, b.mutex);
    return f(*a.state, *b.state);
}

/// Runs f() with the GIL released and the process lock held.
template <class F>
decltype(auto) onProcessState(F&& f) {
    py::gil_scoped_release release;
    std::lock_guard<std::recursive_mutex> process(processLock());
    return f();
}

/// A seed pair as Python gives it: two ints, checked by seedPair.
using PySeeds = std::tuple<long long, long long>;
/// The optional seed=(s1, s2) keyword of every call that draws.
using SeedArgument = std::optional<PySeeds>;

/// The pair of Python ints as seeds; ArgumentError naming call for a value
/// outside 0 .. 2**32 - 1.
SeedPair seedPair(const char* call, const PySeeds& pair);

/// The checked pair of a seed argument; nothing for None.
inline std::optional<SeedPair> seedsOf(const char* call, const SeedArgument& seed) {
    if (!seed) return std::nullopt;
    return seedPair(call, *seed);
}

/// The keyword seed=None of every call that draws, after py::kw_only().
inline py::arg_v seedKeyword() {
    return py::arg("seed") = py::none();
}

/// Runs draw() with the GIL released and the process lock held; with a seed
/// argument the pair is put in place first (setSeeds, which refuses 0, 0),
/// so that no other thread's draw comes between the two.
template <class F>
decltype(auto) drawSeeded(const char* call, const SeedArgument& seed, F&& draw) {
    const std::optional<SeedPair> pair = seedsOf(call, seed);
    return onProcessState([&] {
        if (pair) setSeeds(*pair);
        return draw();
    });
}

/// Raised by withPath: a FileError, JournalError or fatal text of a call that
/// names a file, with that file's path, for the translator to give the
/// Python exception its filename.
struct PathError : std::exception {
    PathError(int k, std::string m, std::string p)
        : kind(k), message(std::move(m)), path(std::move(p)) {}
    const char* what() const noexcept override { return message.c_str(); }

    enum Kind { file, journal, fatal };
    int kind;
    std::string message;
    std::string path;
};

/// Runs f(); a qreg::FileError, qreg::JournalError or qreg::FatalError it
/// throws goes on as a PathError naming path.
template <class F>
decltype(auto) withPath(const std::string& path, F&& f) {
    try {
        return f();
    } catch (const JournalError& error) {
        throw PathError(PathError::journal, error.what(), path);
    } catch (const FileError& error) {
        throw PathError(PathError::file, error.what(), path);
    } catch (const FatalError& error) {
        throw PathError(PathError::fatal, error.what(), path);
    }
}

/// Flushes Python's sys.stdout (GIL held), so that what the C++ library
/// prints next on standard output comes after it.
void flushPythonStdout();
/// Flushes the C standard output after a call that may print.
void flushCStdout();

void bindErrors(py::module_& m);
void bindCircuit(py::module_& m);
void bindRegister(py::module_& m);
void bindProcessState(py::module_& m);
void bindEnsemble(py::module_& m);
void bindStudies(py::module_& m);

}  // namespace qreg::python
