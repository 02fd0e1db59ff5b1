// The process-wide state in Python: the random source and its seed file, the
// realisation seeding and the ensemble runner, the picture settings, the
// imperfection and phase tables (read-only views), and the free functions.
#include <pybind11/complex.h>
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <sys/stat.h>

#include <cerrno>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "python/src/bindings.hpp"
#include "qreg/core/internal/argument_checks.hpp"
#include "qreg/qreg.hpp"

namespace qreg::python {

namespace {

// The value arrives as a signed 64-bit integer so that a negative or slightly too large seed
// reaches this check and gets an error naming the call, instead of pybind11's general TypeError.
// 4294967295 (2**32 - 1) is accepted; -1 and 4294967296 are refused.
std::uint32_t seedValue(const char* call, long long value) {
    if (value < 0 || value > 4294967295LL) {
        detail::refuseArgument(call, "seed " + std::to_string(value) + " outside 0 .. 4294967295");
    }
    // The range check makes this cast exact. Without it -1 would wrap to 4294967295 and 4294967296
    // to 0.
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// Defined between two anonymous namespaces because it needs external linkage while its helper does
// not. The braces evaluate left to right, so when both seeds are out of range the first one is
// reported. The pair 0, 0 passes, as each value is in range by itself; refusing it is left to the
// callers and setSeeds.
SeedPair seedPair(const char* call, const PySeeds& pair) {
    return SeedPair{seedValue(call, std::get<0>(pair)), seedValue(call, std::get<1>(pair))};
}

namespace {

using namespace pybind11::literals;
using Path = std::filesystem::path;
using Seeds = std::tuple<std::uint32_t, std::uint32_t>;

// pybind11 turns a std::tuple into a Python tuple, so callers receive (seed1, seed2) without
// SeedPair having to be registered as a class.
Seeds asTuple(SeedPair pair) {
    return Seeds{pair.first, pair.second};
}

/// loadSeeds, refusing a file that holds the fixed point 0, 0 as set_seeds
/// refuses the pair (the seeds then stay as they were). Process lock held.
bool loadSeedsRefusingZero(const std::string& path) {
    // loadSeeds writes straight into the process-wide seeds, so the old pair has to be kept before
    // the call to be able to go back.
    const SeedPair before = currentSeeds();
    const bool opened = loadSeeds(path) == 1;
    const SeedPair loaded = currentSeeds();
    // The check looks at the pair now in place, not at the return value. A file that could not be
    // opened leaves the reset pair 111111, 1111111, which passes, and the function returns false.
    if (loaded.first == 0 && loaded.second == 0) {
        // The old pair goes back before the throw, since refuseArgument does not return.
        setSeeds(before);
        detail::refuseArgument("load_seeds", "<" + path +
                                                 "> holds the pair 0, 0, a fixed point of the "
                                                 "random source");
    }
    return opened;
}

/// qubitsForRawFile of a file: a directory, whose size is no number of
/// records, is refused as reading it would be.
int qubitsForRawFileOnly(const std::string& path) {
    struct stat status;
    // stat follows symbolic links, so a link to a directory is refused too. When stat itself
    // fails, for a missing file say, the check is skipped and qubitsForRawFile deals with the
    // path.
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        // The "<path>:" form is the one from which pathInMessage in errors.cpp can recover the
        // file name.
        throw FileError("cannot read <" + path + ">: " + std::strerror(EISDIR));
    }
    return qubitsForRawFile(path);
}

/// The task of run_ensemble as the runner calls it: with the GIL taken for
/// the call, and a result that is no sequence of floats refused with a
/// TypeError naming the realisation. The Python callable is released with
/// the GIL held, wherever the runner drops its last copy.
RealisationTask realisationTask(const py::function& task) {
    // Copying the task copies a shared_ptr, whose count is atomic, and leaves the Python reference
    // count alone. Capturing the py::function itself would change that count on every copy, even
    // in code running without the GIL. The deleter covers the last release.
    std::shared_ptr<py::function> held(new py::function(task), [](py::function* p) {
        py::gil_scoped_acquire acquire;
        delete p;
    });
    return [held](std::uint64_t k) {
        py::gil_scoped_acquire acquire;
        // values is declared after acquire and so is destroyed before it, which drops the Python
        // reference while the GIL is still held. The call stands outside the try block: an
        // exception raised inside the task goes on unchanged, and only a failed conversion is
        // reworded.
        const py::object values = (*held)(k);
        try {
            return values.cast<std::vector<double>>();
        } catch (const py::cast_error&) {
            // A task that returns 7 for realisation 3 gives "task returned int for realisation 3;
            // expected a sequence of floats".
            throw py::type_error("task returned " + std::string(Py_TYPE(values.ptr())->tp_name) +
                                 " for realisation " + std::to_string(k) +
                                 "; expected a sequence of floats");
        }
    };
}

/// A read-only numpy view of process-wide memory that is never released.
py::array staticView(const void* data, std::vector<py::ssize_t> shape, const char* dtype) {
    // numpy copies the data when an array is made without a base object. The capsule serves as
    // that base, which makes the array a view, and its empty deleter leaves the memory alone when
    // the last view goes.
    py::capsule base(data, [](void*) {});
    // Empty strides mean the C order, last index fastest, worked out from the shape and dtype.
    // Both must therefore match the C++ array exactly; nothing here checks them against it.
    py::array view(py::dtype(dtype), std::move(shape), {}, data, base);
    // Python would otherwise be able to write into the library's tables. The flag binds only the
    // Python side: when the library changes a table, the view shows the new values.
    view.attr("setflags")("write"_a = false);
    return view;
}

/// qreg.picture: the FIG writer's settings, read at every write_picture.
struct PictureSettingsAccess {};

// The accessors keep the address of the variable, so it must live as long as the process, as a
// global does. T is deduced from the pointer and also decides which Python values the setter
// accepts.
template <class T>
void pictureProperty(py::class_<PictureSettingsAccess>& cls, const char* name, T* variable,
                     const char* doc) {
    // Both accessors go through onProcessState, so a setting is read or written under the process
    // lock. The getter hands back a copy, which does not follow later changes.
    cls.def_property(
        name,
        [variable](const PictureSettingsAccess&) {
            return onProcessState([&] { return *variable; });
        },
        [variable](const PictureSettingsAccess&, T value) {
            onProcessState([&] { *variable = value; });
        },
        doc);
}

}  // namespace

void bindProcessState(py::module_& m) {
    // These attributes are Python objects made once, at import. Assigning to one from Python
    // changes the module attribute and not the C++ constant.
    m.attr("max_qubits") = maxQubits;
    m.attr("max_model_qubits") = maxModelQubits;
    m.attr("max_step_count") = maxStepCount;
    m.attr("max_perturbation_attempts") = maxPerturbationAttempts;
    m.attr("seed_file") = seedFile;
    m.attr("default_png_width") = defaultPngWidth;
    m.attr("max_png_side") = maxPngSide;
    m.def("png_pictures_built", &pngPicturesBuilt,
          "True when the library was built with the PNG writer (libpng).");

    // ---- the library's own threads (atomic: no lock) ----------------------------
    m.def("set_thread_count", &setThreadCount, "count"_a,
          "Threads of the threaded operations from now on; 0 restores the default "
          "(OMP_NUM_THREADS, else the processors shared among the ranks a launcher puts on "
          "this node). The results are the same bits at every count.");
    m.def("thread_count", &threadCount,
          "Threads a threaded operation uses (1 in a build without threads).");

    // ---- random source --------------------------------------------------------------
    m.def(
        "seeds", [] { return onProcessState([] { return asTuple(currentSeeds()); }); },
        "The two seeds (seed1, seed2) as they stand.");
    m.def(
        "set_seeds",
        [](long long first, long long second) {
            // The range check runs before the process lock is taken, so a seed out of range fails
            // with nothing changed.
            const SeedPair pair = seedPair("set_seeds", {first, second});
            onProcessState([&] { setSeeds(pair); });
        },
        "seed1"_a, "seed2"_a,
        "Puts the pair in place (no file is touched); the pair 0, 0 is refused.");
    m.def(
        "reset_seeds", [] { onProcessState([] { resetSeeds(); }); },
        "seed1 = 111111, seed2 = 1111111.");
    m.def(
        "save_seeds",
        [](const Path& path) {
            // The path is turned into a C++ string up front, so the work under the lock needs no
            // Python object.
            const std::string p = path.string();
            onProcessState([&] { saveSeeds(p); });
        },
        "path"_a = seedFile,
        "Writes the seeds as one line '%12u %12u'; a file that cannot be written is reported on "
        "standard "
        "error and the run goes on.");
    m.def(
        "load_seeds",
        [](const Path& path) {
            const std::string p = path.string();
            return onProcessState([&] { return loadSeedsRefusingZero(p); });
        },
        "path"_a = seedFile,
        "Reads the seeds from the file; True when it could be opened, else resets them. A file "
        "holding 0, 0 (a fixed point) is refused with ValueError, the seeds unchanged.");
    m.def(
        "saved_seeds", [] { return onProcessState([] {
                                return Seeds{savedSeed1, savedSeed2};
                            }); },
        "The copies taken by ask_seeds.");
    m.def(
        "ask_seeds",
        [] {
            // Python's sys.stdout and C's stdout have separate buffers. Flushing Python's first
            // puts earlier print output ahead of the prompt; flushing C's afterwards puts the
            // prompt text ahead of what Python prints next.
            flushPythonStdout();
            onProcessState([] { askSeeds(); });
            flushCStdout();
        },
        "Prompts for the two seeds on the process's standard input and output.");
    // Every draw takes seed=(s1, s2): the pair is put in place first.
    m.def(
        "random_step",
        [](const SeedArgument& seed) { return drawSeeded("random_step", seed, randomStep); },
        py::kw_only(), seedKeyword(), "One step of the recurrence; returns r in 0 .. 2147483646.");
    // With w = 2, r = 0 gives -1 and the largest r, 2147483646, gives just under 1: the values run
    // from -w/2 up to but not including w/2.
    m.def(
        "uniform_noise",
        [](double w, const SeedArgument& seed) {
            return drawSeeded("uniform_noise", seed, [&] { return uniformNoise(w); });
        },
        "w"_a, py::kw_only(), seedKeyword(), "One step scaled to w * (r / 2147483647 - 0.5).");
    // A uniform value with standard deviation sigma spans sigma * sqrt(3) on either side of 0,
    // about 1.732 for sigma = 1.
    m.def(
        "uniform_unit_variance",
        [](double sigma, const SeedArgument& seed) {
            return drawSeeded("uniform_unit_variance", seed,
                              [&] { return uniformUnitVariance(sigma); });
        },
        "sigma"_a, py::kw_only(), seedKeyword(),
        "One step, uniform with standard deviation sigma.");
    // For n = 3 this adds 9 values and divides by 3. The variance of the sum is 9 * sigma**2, so
    // the division brings the standard deviation back to sigma while the shape comes closer to a
    // Gaussian. The source advances n*n steps, which matters when a sequence of draws has to be
    // reproduced.
    m.def(
        "averaged_noise",
        [](double sigma, int n, const SeedArgument& seed) {
            return drawSeeded("averaged_noise", seed, [&] { return averagedNoise(sigma, n); });
        },
        "sigma"_a, "n"_a, py::kw_only(), seedKeyword(),
        "The sum of n*n uniform_unit_variance(sigma) values divided by n.");
    m.def(
        "random_phase",
        [](double w, const SeedArgument& seed) {
            return drawSeeded("random_phase", seed,
                              [&] { return std::complex<double>(randomPhase(w)); });
        },
        "w"_a, py::kw_only(), seedKeyword(), "exp(i u) for one draw u = uniform_noise(w).");
    m.def(
        "realisation_seeds",
        [](const PySeeds& base, std::uint64_t k) {
            // This only returns the pair and does not put it in place; a caller who wants to draw
            // as realisation k passes it to set_seeds or as seed=.
            return asTuple(realisationSeeds(seedPair("realisation_seeds", base), k));
        },
        "base"_a, "k"_a,
        "The seeds of realisation k of the ensemble with the base pair (SplitMix64).");

    // ---- picture settings -----------------------------------------------------------
    py::class_<PictureSettingsAccess> settings(
        m, "PictureSettings", "The process-wide settings of write_picture: qreg.picture.");
    pictureProperty(settings, "palette_size", &paletteSize, "Number of palette steps.");
    pictureProperty(settings, "width_cm", &pictureWidthCm,
                    "Width of the grid in cm when the cell size is derived.");
    pictureProperty(settings, "height_cm", &pictureHeightCm,
                    "Height of the grid in cm when the cell size is derived.");
    // With contrast_root = 2, for example, probabilities 0.01 and 0.04 are compared as 0.1 and
    // 0.2, which brings small values closer to large ones.
    pictureProperty(settings, "contrast_root", &contrastRoot,
                    "Probabilities are compared through their contrast_root-th root.");
    settings.def("__repr__", [](const PictureSettingsAccess&) {
        // The four settings are copied in one locked call, so the text shows values that stood
        // together; four separate property reads could straddle a change made by another thread.
        // The formatting needs Python objects and therefore waits until the locked call is over.
        const auto values = onProcessState([] {
            return std::make_tuple(paletteSize, pictureWidthCm, pictureHeightCm, contrastRoot);
        });
        return py::str(
                   "PictureSettings(palette_size={}, width_cm={}, height_cm={}, contrast_root={})")
            .format(std::get<0>(values), std::get<1>(values), std::get<2>(values),
                    std::get<3>(values));
    });
    // The class has no constructor bound, so Python code cannot make further instances. This one
    // carries no data; its properties reach the process-wide variables.
    m.attr("picture") = py::cast(PictureSettingsAccess{});

    // ---- tables (read-only views of the process-wide arrays) ------------------------
    const py::ssize_t model = maxModelQubits;
    // The model tables have their full size, maxModelQubits along each axis, whatever the size of
    // the registers in use. module.cpp has made sure that the phase table is built before it calls
    // this function.
    m.attr("detuning") = staticView(detuning, {model}, "float64");
    m.attr("coupling") = staticView(coupling, {model, model}, "float64");
    m.attr("coupling_cos") = staticView(couplingCos, {model, model}, "float64");
    m.attr("coupling_sin") = staticView(couplingSin, {model, model}, "float64");
    m.attr("phase_table") = staticView(phaseTable, {phaseTableEntries}, "complex128");
    m.def(
        "free_step_phases", [] { onProcessState([] { freeStepPhases(); }); },
        "Releases the step-phase cache; the tables stay.");
    m.def("is_lattice_neighbour", &isLatticeNeighbour, "a"_a, "b"_a, "width"_a,
          "1 when positions a and b are nearest neighbours on a grid of the given width, else 0.");

    // ---- free functions -------------------------------------------------------------
    m.def("count_outcomes", &countOutcomes, "outcomes"_a,
          "How often each outcome occurs, as a dict by ascending outcome (absent when it never "
          "occurs).");
    // For -4 the result is 2j whether the imaginary part is +0.0 or -0.0, whereas cmath.sqrt
    // returns -2j for the latter.
    m.def(
        "complex_sqrt",
        [](std::complex<double> z) { return std::complex<double>(complexSqrt(toComplex(z))); },
        "z"_a,
        "The principal square root; on the negative real axis (0, +sqrt(|re|)) whatever the sign "
        "of the zero.");
    m.def(
        "qubits_for_raw_file",
        [](const Path& path) {
            const std::string p = path.string();
            // File access may be slow, so other Python threads run meanwhile. p was made from the
            // path argument before the release, and the process lock is not needed as no shared
            // state is touched.
            py::gil_scoped_release release;
            return withPath(p, [&] { return qubitsForRawFileOnly(p); });
        },
        "path"_a,
        "The qubit count a raw file's size gives (not validated); a directory is a FileError.");
    m.def(
        "file_size",
        [](const Path& path) {
            const std::string p = path.string();
            py::gil_scoped_release release;
            return withPath(p, [&] { return fileSize(p); });
        },
        "path"_a, "Size of the file in bytes.");
    m.def(
        "print_complex",
        [](std::complex<double> z) {
            // The same flush order as in ask_seeds keeps this line in sequence with Python's own
            // output.
            flushPythonStdout();
            printComplex(toComplex(z));
            flushCStdout();
        },
        "z"_a, "Prints z on the process's standard output as '%24.15lf + i * %24.15lf'.");
    m.def(
        "read_complex",
        [] {
            flushPythonStdout();
            // Waiting for input with the GIL held would stop every other Python thread.
            // flushPythonStdout has to come before the release because it works on Python objects.
            // The input wait handler set in errors.cpp takes the GIL back by itself when it checks
            // for signals.
            py::gil_scoped_release release;
            return std::complex<double>(readComplex());
        },
        "Prompts for the two parts on the process's standard output and reads them from its "
        "standard input.");
}

void bindEnsemble(py::module_& m) {
    m.def(
        "_run_ensemble",
        [](const py::function& task, std::uint64_t realisations, std::size_t observables,
           const std::tuple<long long, long long>& base, const std::string& journal,
           const std::string& experiment, const py::object& progress) {
            EnsembleOptions options;
            options.realisations = realisations;
            options.observables = observables;
            // The errors say run_ensemble, without the underscore of the bound name. A bad base
            // seed is refused here, before the runner starts or the journal is used.
            options.baseSeeds = seedPair("run_ensemble", base);
            options.journal = journal;
            options.experiment = experiment;
            // With None, options.progress stays an empty function, so there is no callback to
            // call.
            if (!progress.is_none()) {
                // Held through a shared pointer whose last owner takes the
                // GIL to release it: the runner may copy the callback
                // without the GIL.
                std::shared_ptr<py::object> callback(new py::object(progress), [](py::object* p) {
                    py::gil_scoped_acquire acquire;
                    delete p;
                });
                // The callback gets four positional arguments: done, total, resumed and seconds.
                // Its return value is dropped while the GIL is still held, and an exception it
                // raises leaves this lambda as a C++ exception.
                options.progress = [callback](const EnsembleProgress& p) {
                    py::gil_scoped_acquire acquire;
                    (*callback)(p.done, p.total, p.resumed, p.seconds);
                };
            }
            // The task runs in this thread, with the GIL taken back for it.
            // The process lock is held for the whole run: the seeds of
            // realisation k must stay in place while its task draws.
            const RealisationTask realisation = realisationTask(task);
            EnsembleResult result = onProcessState([&] {
                // withPath ties an error of the run to the journal's path. Capturing options and
                // realisation by reference is enough, as the run ends before this function
                // returns.
                return withPath(journal, [&] { return runEnsemble(options, realisation); });
            });
            // The array is created after the run, when the GIL is held again. 100 realisations of
            // 3 observables give shape (100, 3).
            py::array_t<double> values({static_cast<py::ssize_t>(result.realisations.size()),
                                        static_cast<py::ssize_t>(observables)});
            // The unchecked view skips bounds tests, so the loops below must keep to the shape
            // given above. They also count on each row of result.realisations holding at least
            // `observables` values.
            auto view = values.mutable_unchecked<2>();
            for (std::size_t k = 0; k < result.realisations.size(); ++k) {
                for (std::size_t j = 0; j < observables; ++j)
                    view(k, j) = result.realisations[k][j];
            }
            // The mean and standard error arrays are built from a size and a pointer without a
            // base object, so numpy copies the data and they outlive result. Python unpacks this
            // tuple by position, so the order values, mean, standard error, resumed is part of the
            // interface.
            return py::make_tuple(
                values, py::array_t<double>(result.mean.size(), result.mean.data()),
                py::array_t<double>(result.standardError.size(), result.standardError.data()),
                result.resumed);
        },
        "task"_a, "realisations"_a, "observables"_a, "base_seeds"_a, "journal"_a, "experiment"_a,
        "progress"_a);
}

}  // namespace qreg::python
