// C++ exceptions -> the Python exceptions of qreg/_errors.py, the fatal
// sink that throws instead of ending the interpreter, and the input wait
// handler that lets Ctrl-C end a read that waits for a pipe.
#include <cstdio>
#include <exception>
#include <string>

#include "python/src/bindings.hpp"
#include "qreg/core/fatal.hpp"
#include "qreg/io/state_files.hpp"

namespace qreg::python {

namespace {

/// The exception classes of qreg._errors, kept for the life of the process
/// (a translator may run until the interpreter ends).
struct ExceptionTypes {
    PyObject* error = nullptr;
    PyObject* argument = nullptr;
    PyObject* fatal = nullptr;
    PyObject* qubitCount = nullptr;
    PyObject* inputNotFound = nullptr;
    PyObject* file = nullptr;
    PyObject* journal = nullptr;
    PyObject* stuck = nullptr;
};

ExceptionTypes types;

PyObject* loadType(const py::module_& errors, const char* name) {
    py::object type = errors.attr(name);
    return type.release().ptr();  // held until the process ends
}

/// Raises type(message) or type(message, filename).
void raise(PyObject* type, const std::string& message, const std::string* filename = nullptr) {
    py::handle cls(type);
    py::object instance = filename != nullptr ? cls(message, *filename) : cls(message);
    PyErr_SetObject(type, instance.ptr());
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

/// The fixed texts of a missing input file ("Inputfile not found !!",
/// "Inputfile for raw-loading not found !!", "Input file: <p> not found!").
bool isMissingInputText(const std::string& text) {
    return startsWith(text, "Input") &&
           (endsWith(text, "not found !!\n") || endsWith(text, "not found!\n"));
}

void raiseFatal(const std::string& text, const std::string* path) {
    if (startsWith(text, "nbq  =")) {
        raise(types.qubitCount, text);
    } else if (isMissingInputText(text)) {
        raise(types.inputNotFound, text, path);
    } else {
        raise(types.fatal, text);
    }
}

/// The path inside the first <...> of a FileError's message, which every
/// such message names ("cannot write <psi.txt>: ...").
std::string pathInMessage(const std::string& message) {
    const auto open = message.find('<');
    const auto close = message.find(">:", open);
    if (open == std::string::npos || close == std::string::npos) return {};
    return message.substr(open + 1, close - open - 1);
}

void translate(std::exception_ptr thrown) {
    try {
        if (thrown) std::rethrow_exception(thrown);
    } catch (const PathError& error) {
        switch (error.kind) {
            case PathError::file:
                raise(types.file, error.message, &error.path);
                break;
            case PathError::journal:
                raise(types.journal, error.message, &error.path);
                break;
            default:
                raiseFatal(error.message, &error.path);
                break;
        }
    } catch (const ArgumentError& error) {
        raise(types.argument, error.what());
    } catch (const FatalError& error) {
        raiseFatal(error.what(), nullptr);
    } catch (const JournalError& error) {
        const std::string path = pathInMessage(error.what());
        raise(types.journal, error.what(), &path);
    } catch (const FileError& error) {
        const std::string path = pathInMessage(error.what());
        raise(types.file, error.what(), &path);
    } catch (const StuckRandomSource& error) {
        raise(types.stuck, error.what());
    } catch (const Error& error) {
        raise(types.error, error.what());
    }
    // Anything else (std::bad_alloc, other std::exception) goes on to
    // pybind11's own translators: MemoryError, RuntimeError, ...
}

}  // namespace

void flushPythonStdout() {
    py::module_ sys = py::module_::import("sys");
    py::object out = sys.attr("stdout");
    if (!out.is_none() && py::hasattr(out, "flush")) out.attr("flush")();
}

void flushCStdout() {
    std::fflush(stdout);
}

void bindErrors(py::module_& m) {
    const py::module_ errors = py::module_::import("qreg._errors");
    types.error = loadType(errors, "Error");
    types.argument = loadType(errors, "ArgumentError");
    types.fatal = loadType(errors, "FatalError");
    types.qubitCount = loadType(errors, "QubitCountError");
    types.inputNotFound = loadType(errors, "InputNotFoundError");
    types.file = loadType(errors, "FileError");
    types.journal = loadType(errors, "JournalError");
    types.stuck = loadType(errors, "StuckRandomSource");
    py::register_exception_translator(translate);

    // A fatal text must never end the interpreter: from now on it throws
    // FatalError, which the translator turns into a Python exception.
    setFatalHandler(throwingFatalHandler);
    // A text reader waiting for a FIFO or pipe checks for a pending signal
    // every 0.1 s: Ctrl-C raises KeyboardInterrupt in the thread that reads,
    // whichever thread of the process the signal itself reached.
    setInputWaitHandler([] {
        py::gil_scoped_acquire acquire;
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    });
    m.def(
        "_fatal", [](const std::string& text) { fatal(text); }, py::arg("text"),
        "Sends text through the fatal sink (for tests of the error mapping).");
}

}  // namespace qreg::python
