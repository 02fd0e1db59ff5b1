// The fidelity studies of qreg/ensemble/studies.hpp in Python: the study
// itself (qreg.ensemble_study wraps _ensemble_study) and its input states as
// functions that draw.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "python/src/bindings.hpp"
#include "qreg/core/internal/argument_checks.hpp"
#include "qreg/ensemble/studies.hpp"

namespace qreg::python {

namespace {

using namespace pybind11::literals;
using Parameters = std::map<std::string, std::vector<double>>;

/// Puts the seeds back as they were when it was made: a study sets the
/// seeds of every realisation, and the caller's stream goes on afterwards
/// as if no study had run. (Assigned directly: the pair may be 0, 0, which
/// setSeeds refuses, after ask_seeds.)
class SeedsKept {
  public:
    SeedsKept() : seeds_(currentSeeds()) {}
    ~SeedsKept() {
        seed1 = seeds_.first;
        seed2 = seeds_.second;
    }
    SeedsKept(const SeedsKept&) = delete;
    SeedsKept& operator=(const SeedsKept&) = delete;

  private:
    SeedPair seeds_;
};

/// The runner's progress callback: with the GIL taken, a pending signal
/// (Ctrl-C) raised as its Python exception, which ends the run with what
/// finished journaled; then the caller's progress(done, total, resumed,
/// seconds), if any. Its Python objects are released with the GIL held.
std::function<void(const EnsembleProgress&)> progressCallback(const py::object& progress) {
    std::shared_ptr<py::object> callback(new py::object(progress), [](py::object* p) {
        py::gil_scoped_acquire acquire;
        delete p;
    });
    return [callback](const EnsembleProgress& p) {
        py::gil_scoped_acquire acquire;
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        if (!callback->is_none()) (*callback)(p.done, p.total, p.resumed, p.seconds);
    };
}

StudyOptions studyOptions(const std::string& study, const std::vector<int>& qubits,
                          const Parameters& parameters, const std::string& input,
                          long long realisations, const PySeeds& seed) {
    constexpr const char* call = "ensemble_study";
    if (realisations < 0) {  // as the library refuses 0
        detail::refuseArgument(call, "realisations " + std::to_string(realisations) +
                                         " is outside 1 .. " +
                                         std::to_string(maxStudyRealisations));
    }
    StudyOptions options;
    options.study = study;
    options.qubits = qubits;
    options.parameters = parameters;
    options.realisations = static_cast<std::uint64_t>(realisations);
    checkStudyOptions(call, options);
    options.input = studyInputNamed(call, input);
    options.seeds = seedPair(call, seed);
    return options;
}

/// The table for Python: its columns (name, integer or not), its rows as
/// tuples, the values of every realisation, the count resumed and the
/// tool's text.
py::dict tableForPython(const StudyTable& table) {
    const StudyDefinition& study = *findStudy(table.study);
    py::list columns;
    columns.append(py::make_tuple("qubits", true));
    for (const StudyParameter& parameter : study.parameters)
        columns.append(py::make_tuple(parameter.name, parameter.kind == ParameterKind::width));
    for (const char* name : {"realisations", "fidelity", "stderr"})
        columns.append(py::make_tuple(name, name[0] == 'r'));
    py::list rows;
    for (const StudyRow& row : table.rows) {
        py::list entries;
        entries.append(row.qubits);
        for (std::size_t i = 0; i < row.parameters.size(); ++i) {
            if (study.parameters[i].kind == ParameterKind::width) {
                entries.append(static_cast<int>(row.parameters[i]));
            } else {
                entries.append(row.parameters[i]);
            }
        }
        entries.append(row.realisations);
        entries.append(row.fidelity);
        entries.append(row.standardError);
        rows.append(py::tuple(entries));
    }
    const std::vector<std::vector<double>>& realisations = table.ensemble.realisations;
    py::array_t<double> values({static_cast<py::ssize_t>(realisations.size()),
                                static_cast<py::ssize_t>(table.rows.size())});
    auto view = values.mutable_unchecked<2>();
    for (std::size_t k = 0; k < realisations.size(); ++k) {
        for (std::size_t j = 0; j < table.rows.size(); ++j)
            view(k, j) = realisations[k][j];
    }
    return py::dict("study"_a = table.study, "columns"_a = columns, "rows"_a = rows,
                    "values"_a = values, "resumed"_a = table.ensemble.resumed,
                    "tsv"_a = formatStudyTable(table));
}

/// The input state `input` of n qubits as a new Python register, drawn as
/// a call with seed= draws.
std::unique_ptr<Register> drawnInput(const char* call, StudyInput input, int n,
                                     const SeedArgument& seed) {
    if (n < 0 || n > maxQubits) {
        detail::refuseArgument(call, "n = " + std::to_string(n) + " qubits is outside 0 .. " +
                                         std::to_string(maxQubits));
    }
    return drawSeeded(call, seed, [&] {
        return std::make_unique<Register>(std::make_shared<QuantumRegister>(studyInput(input, n)));
    });
}

void bindInput(py::module_& m, const char* name, StudyInput input, const char* doc) {
    m.def(
        name,
        [name, input](int n, const SeedArgument& seed) { return drawnInput(name, input, n, seed); },
        "n"_a, py::kw_only(), seedKeyword(), doc);
}

}  // namespace

void bindStudies(py::module_& m) {
    m.def(
        "_ensemble_study",
        [](const std::string& study, const std::vector<int>& qubits, const Parameters& parameters,
           const std::string& input, long long realisations, const PySeeds& seed,
           const std::string& journal, const py::object& progress) {
            const StudyOptions options =
                studyOptions(study, qubits, parameters, input, realisations, seed);
            const auto report = progressCallback(progress);
            // The process lock for the whole run: the seeds of realisation
            // k must stay in place while it draws.
            const StudyTable table = onProcessState([&] {
                const SeedsKept kept;
                return withPath(journal, [&] { return runStudy(options, journal, report); });
            });
            return tableForPython(table);
        },
        "study"_a, "qubits"_a, "parameters"_a, "input"_a, "realisations"_a, "seed"_a, "journal"_a,
        "progress"_a);
    m.def(
        "_studies",
        [] {
            py::dict studies;
            for (const StudyDefinition& study : studyDefinitions()) {
                py::list names;
                for (const StudyParameter& parameter : study.parameters)
                    names.append(parameter.name);
                studies[study.name] = names;
            }
            return studies;
        },
        "Every study and the names of its parameters, in table order.");
    m.def(
        "study_input_seeds",
        [](const PySeeds& base, std::uint64_t k) {
            const SeedPair pair = studyInputSeeds(seedPair("study_input_seeds", base), k);
            return std::make_tuple(pair.first, pair.second);
        },
        "base"_a, "k"_a,
        "The seeds the input states of realisation k of a study with the base pair are drawn "
        "from: realisation_seeds(realisation_seeds(base, k), 0).");
    bindInput(m, "random_state", StudyInput::random,
              "The random input state of qreg-ensemble on n qubits, drawn from the seeds: "
              "amplitude i = sqrt(-2 ln((r1 + 1) / 2147483647)) * exp(2 pi i r2 / 2147483647) "
              "for two steps r1, r2 per amplitude in ascending i, then normalised (uniform on "
              "the unit sphere).");
    bindInput(m, "random_packet", StudyInput::packet,
              "The packet input state of qreg-ensemble on n qubits, drawn from the seeds: "
              "add_wave_packet(2**n r1 / 2147483647, 2 pi r2 / 2147483647, 2**n / (4 pi)) on the "
              "zero state for two steps r1, r2, then normalised.");
    bindInput(m, "random_basis_state", StudyInput::basis,
              "The basis input state of qreg-ensemble on n qubits, drawn from the seeds: basis "
              "state floor(r * 2**n / 2147483647) for one step r.");
}

}  // namespace qreg::python
