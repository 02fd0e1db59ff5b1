// The fidelity studies: their definitions, the checks of their options, the
// realisation task, the input states and the table.
#include "qreg/ensemble/studies.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "qreg/circuit/noise_model.hpp"
#include "qreg/core/error.hpp"
#include "qreg/core/internal/argument_checks.hpp"

namespace qreg {

namespace {

/// 2 pi as the double the library's wave packets use.
constexpr double twoPi = 6.283185307179586;
/// The version of what a realisation computes: part of the journal's
/// experiment line, so that a journal of another definition is refused.
constexpr const char* realisationVersion = "1";

// The order of the point's entries is that of the study's parameter list in studyDefinitions:
// detuning, coupling, width. The width travels as a double like the others; the option check has
// already refused any that is not a whole number, so the cast drops nothing.
void imperfectTransform(QuantumRegister& state, const std::vector<double>& point) {
    state.drawImperfections(point[0], point[1], static_cast<int>(point[2]));
    state.fourierWithImperfections(0);
}

void exactTransform(QuantumRegister& state) {
    state.fourier(0);
}

void noisyTransform(QuantumRegister& state, const std::vector<double>& point) {
    state.noisyFourier(0, point[0]);
}

// The reference of the noise study takes the same noisyFourier path as the perturbed run, at
// strength 0, so the fidelity measures the strength alone and not a difference between two
// transform routines.
void noiselessNoisyTransform(QuantumRegister& state) {
    state.noisyFourier(0, 0.0);
}

/// The transform with, after each gate and on each of its qubits, amplitude
/// damping, then dephasing, then depolarizing of the point's strengths.
void decoheringTransform(QuantumRegister& state, const std::vector<double>& point) {
    NoiseModel noise;
    noise.afterEveryGate(Channel::amplitudeDamping(point[0]))
        .afterEveryGate(Channel::dephasing(point[1]))
        .afterEveryGate(Channel::depolarizing(point[2]));
    state.fourierWithDecoherence(0, noise);
}

/// One step of the random source as a fraction in [0, 1).
double fraction(std::uint32_t r) {
    return static_cast<double>(r) / static_cast<double>(randomModulus);
}

/// A value as the table and the experiment line print it.
std::string parameterText(ParameterKind kind, double value) {
    // The integer form matters: shortestText writes 10 as "1e+01", because one significant digit
    // already reads back as 10, while a width of 10 must print as "10".
    if (kind == ParameterKind::width) return std::to_string(static_cast<int>(value));
    return shortestText(value);
}

template <typename T, typename Format>
std::string joined(const std::vector<T>& values, Format format) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ',';
        text += format(values[i]);
    }
    return text;
}

/// The lists a checked study runs, in the study's order; -0 is 0 (and
/// prints so).
struct StudyGrid {
    // Points into the static vector of studyDefinitions, so it stays valid when a grid is copied
    // or moved into a task that outlives the options.
    const StudyDefinition* study = nullptr;
    std::vector<int> qubits;
    // lists[i] holds the values of study->parameters[i]; the points, the experiment line and the
    // table columns all rely on this shared index.
    std::vector<std::vector<double>> lists;
};

// Returns a reference into the options or the study definition, without a copy, so it must not
// outlive either. An explicitly given empty list is returned as it is and does not fall back to
// the defaults.
const std::vector<double>& givenOrDefault(const StudyOptions& options,
                                          const StudyParameter& parameter) {
    const auto given = options.parameters.find(parameter.name);
    return given == options.parameters.end() ? parameter.defaults : given->second;
}

// The check comes first because the rest depends on it: findStudy then cannot return null, and no
// list is empty, which forEachPoint requires. A refusal carries the name passed in `call`.
StudyGrid studyGrid(const char* call, const StudyOptions& options) {
    checkStudyOptions(call, options);
    StudyGrid grid;
    grid.study = findStudy(options.study);
    grid.qubits = options.qubits;
    for (const StudyParameter& parameter : grid.study->parameters) {
        std::vector<double> list = givenOrDefault(options, parameter);
        // In IEEE arithmetic -0.0 + 0.0 is +0.0 and other values stay as they are. The range check
        // lets -0 through, and without this step it would print as "-0", giving two equal runs
        // different experiment lines.
        for (double& value : list)
            value += 0.0;
        grid.lists.push_back(std::move(list));
    }
    return grid;
}

/// Calls visit(point) for every combination of the lists, the last list
/// fastest.
template <typename Visit>
void forEachPoint(const std::vector<std::vector<double>>& lists, Visit visit) {
    // One position per list, advanced like an odometer. Each list must have at least one value,
    // since position 0 is read before any length is looked at; with no lists at all, visit is
    // called once with an empty point.
    std::vector<std::size_t> at(lists.size(), 0);
    std::vector<double> point(lists.size());
    for (;;) {
        for (std::size_t i = 0; i < lists.size(); ++i)
            point[i] = lists[i][at[i]];
        // The same vector is reused for the next point, so a visitor that keeps the point must
        // copy it, as studyTable does.
        visit(point);
        std::size_t axis = lists.size();
        // Advances the last list and carries to the left on overflow. With lengths 2 and 3,
        // positions (0,2) become (0,3), wrap to (0,0) and carry to (1,0). After (1,2) both wrap,
        // axis reaches 0 and the walk ends.
        while (axis > 0 && ++at[axis - 1] == lists[axis - 1].size())
            at[--axis] = 0;
        if (axis == 0) return;
    }
}

std::string quote(const std::string& text) {
    return "'" + text + "'";
}

void checkParameterList(const char* call, const StudyParameter& parameter,
                        const std::vector<double>& list) {
    if (list.empty())
        detail::refuseArgument(call, std::string(parameter.name) + ": the list is empty");
    const bool width = parameter.kind == ParameterKind::width;
    for (const double value : list) {
        const std::string named = std::string(parameter.name) + " " + shortestText(value);
        // A NaN width is refused here, as NaN differs from its own floor. An infinite width equals
        // its floor, passes this test and is left to the range test.
        if (width && value != std::floor(value))
            detail::refuseArgument(call, named + " is not an integer");
        // Written so that a NaN is refused too.
        if (!(value >= (width ? 1.0 : 0.0) && value <= parameter.highest)) {
            detail::refuseArgument(call, named + " is outside " + parameterRange(parameter));
        }
    }
}

const StudyParameter* findParameter(const StudyDefinition& study, const std::string& name) {
    for (const StudyParameter& parameter : study.parameters) {
        if (name == parameter.name) return &parameter;
    }
    return nullptr;
}

/// The study whose parameter `name` is, for a refusal.
const StudyDefinition* studyOfParameter(const std::string& name) {
    for (const StudyDefinition& study : studyDefinitions()) {
        if (findParameter(study, name) != nullptr) return &study;
    }
    return nullptr;
}

// Given names are checked before the study's own list, so a misplaced name is reported ahead of a
// missing one. Passing "noise" to the imperfections study says that it does not apply there; a
// name no study has gets the other message.
void checkParameters(const char* call, const StudyDefinition& study, const StudyOptions& options) {
    for (const auto& given : options.parameters) {
        if (findParameter(study, given.first) != nullptr) continue;
        if (studyOfParameter(given.first) != nullptr) {
            detail::refuseArgument(call,
                                   given.first + " does not apply to the " + study.name + " study");
        }
        detail::refuseArgument(call, quote(given.first) + " is no parameter of a study");
    }
    for (const StudyParameter& parameter : study.parameters) {
        // Empty defaults mark a parameter that must be given, such as detuning. Testing it here
        // gives a message saying what the study needs; otherwise checkParameterList would only
        // report an empty list.
        if (parameter.defaults.empty() && options.parameters.count(parameter.name) == 0) {
            detail::refuseArgument(
                call, std::string("the ") + study.name + " study needs " + parameter.name);
        }
        checkParameterList(call, parameter, givenOrDefault(options, parameter));
    }
}

// Repeated sizes are accepted and keep their place in the list, so each occurrence counts as grid
// points of its own.
void checkQubits(const char* call, const std::vector<int>& qubits) {
    if (qubits.empty()) detail::refuseArgument(call, "qubits: the list is empty");
    for (const int n : qubits) {
        if (n < 1 || n > maxQubits) {
            detail::refuseArgument(call, "qubits " + std::to_string(n) + " is outside 1 .. " +
                                             std::to_string(maxQubits));
        }
    }
}

}  // namespace

// The lower bounds repeat those tested in checkParameterList; change both together, or a refusal
// will quote a range that is not the one applied.
std::string parameterRange(const StudyParameter& parameter) {
    char text[48];
    std::snprintf(text, sizeof text, "%s .. %.15g",
                  parameter.kind == ParameterKind::width ? "1" : "0", parameter.highest);
    return text;
}

// The table is built on the first call and never changes, so pointers and references into it hold
// for the rest of the program. The order of a study's parameters is significant: it fixes the
// indices its transform reads from the point, the order in the experiment line and the table's
// columns.
const std::vector<StudyDefinition>& studyDefinitions() {
    static const std::vector<StudyDefinition> studies = {
        {"imperfections",
         {{"detuning",
           ParameterKind::strength,
           maxImperfectionStrength,
           {},
           "detuning strengths D",
           nullptr},
          {"coupling",
           ParameterKind::strength,
           maxImperfectionStrength,
           {0.0},
           "coupling strengths C",
           "default 0"},
          {"width",
           ParameterKind::width,
           static_cast<double>(maxQubits),
           {1.0},
           "lattice widths",
           "default 1, a chain"}},
         exactTransform,
         imperfectTransform},
        {"noise",
         {{"noise", ParameterKind::strength, maxNoiseStrength, {}, "noise strengths w", nullptr}},
         noiselessNoisyTransform,
         noisyTransform},
        {"decoherence",
         {{"damping",
           ParameterKind::strength,
           maxChannelProbability,
           {0.0},
           "amplitude damping probabilities gamma",
           "default 0"},
          {"dephasing",
           ParameterKind::strength,
           maxChannelProbability,
           {0.0},
           "dephasing probabilities p",
           "default 0"},
          {"depolarizing",
           ParameterKind::strength,
           maxChannelProbability,
           {0.0},
           "depolarizing probabilities p",
           "default 0"}},
         exactTransform,
         decoheringTransform},
    };
    return studies;
}

const StudyDefinition* findStudy(const std::string& name) {
    for (const StudyDefinition& study : studyDefinitions()) {
        if (name == study.name) return &study;
    }
    return nullptr;
}

std::string studyNameList() {
    const std::vector<StudyDefinition>& studies = studyDefinitions();
    std::string text;
    for (std::size_t i = 0; i < studies.size(); ++i) {
        // Only the last name is joined with "or": "imperfections, noise or decoherence".
        if (i > 0) text += i + 1 == studies.size() ? " or " : ", ";
        text += studies[i].name;
    }
    return text;
}

const char* studyInputName(StudyInput input) {
    switch (input) {
        case StudyInput::basis:
            return "basis";
        case StudyInput::packet:
            return "packet";
        case StudyInput::random:
            break;
    }
    return "random";
}

// Inverts studyInputName by trying each input, so the spellings live in one place. A new input
// must be added to this list as well, or its name is refused. The function has no return at the
// end because refuseArgument does not come back.
StudyInput studyInputNamed(const char* call, const std::string& name) {
    for (const StudyInput input : {StudyInput::basis, StudyInput::random, StudyInput::packet}) {
        if (name == studyInputName(input)) return input;
    }
    detail::refuseArgument(call, "input " + quote(name) + " is not basis, random or packet");
}

std::string studySizeRefusal(std::uint64_t realisations, std::uint64_t points) {
    // Dividing the limit avoids forming a product that could overflow, and the test for 0 keeps
    // the division valid. With a limit of 10 and 3 realisations, 10 / 3 is 3: 3 points (9 values)
    // pass and 4 points (12 values) are refused. An empty text means the size is accepted.
    if (realisations == 0 || points <= maxStudyValues / realisations) return "";
    return std::to_string(realisations) + " realisations of " + std::to_string(points) +
           " grid points are more than the " + std::to_string(maxStudyValues) +
           " values a run holds";
}

void checkStudyOptions(const char* call, const StudyOptions& options) {
    const StudyDefinition* study = findStudy(options.study);
    if (study == nullptr) {
        detail::refuseArgument(call, quote(options.study) + " is not a study: " + studyNameList());
    }
    checkQubits(call, options.qubits);
    checkParameters(call, *study, options);
    if (options.realisations < 1 || options.realisations > maxStudyRealisations) {
        detail::refuseArgument(call, "realisations " + std::to_string(options.realisations) +
                                         " is outside 1 .. " +
                                         std::to_string(maxStudyRealisations));
    }
    // The size test comes last, when the study is known, the lists are non-empty and the
    // realisation count is at least 1.
    const std::string tooLarge = studySizeRefusal(options.realisations, studyPointCount(options));
    if (!tooLarge.empty()) detail::refuseArgument(call, tooLarge);
}

// Also usable on options that have not been checked: an unknown study or an empty list gives 0,
// and a product too large for 64 bits gives the largest value instead of wrapping to a small one.
// Two sizes and three detunings, with coupling and width at their defaults, give 2 * 3 * 1 * 1 =
// 6.
std::uint64_t studyPointCount(const StudyOptions& options) {
    const StudyDefinition* study = findStudy(options.study);
    if (study == nullptr) return 0;
    std::uint64_t points = options.qubits.size();
    for (const StudyParameter& parameter : study->parameters) {
        const std::uint64_t length = givenOrDefault(options, parameter).size();
        if (length != 0 && points > std::numeric_limits<std::uint64_t>::max() / length) {
            return std::numeric_limits<std::uint64_t>::max();
        }
        points *= length;
    }
    return points;
}

// Defaults are written out, so giving a default explicitly yields the same line as omitting it,
// while reordering a list changes the line. An example is "qreg-ensemble 1 imperfections
// input=random qubits=4,5 detuning=0.1 coupling=0 width=1". Seeds and realisation count are not in
// it; studyEnsembleOptions passes them separately.
std::string studyExperimentLine(const StudyOptions& options) {
    const StudyGrid grid = studyGrid("studyExperimentLine", options);
    std::string line = std::string("qreg-ensemble ") + realisationVersion + " " + grid.study->name;
    line += std::string(" input=") + studyInputName(options.input);
    line += " qubits=" + joined(grid.qubits, [](int n) { return std::to_string(n); });
    for (std::size_t i = 0; i < grid.lists.size(); ++i) {
        const StudyParameter& parameter = grid.study->parameters[i];
        line += std::string(" ") + parameter.name + "=" + joined(grid.lists[i], [&](double value) {
                    return parameterText(parameter.kind, value);
                });
    }
    return line;
}

// Repeats the two derivations of a run: the inner call gives the seeds of realisation k, the outer
// one the input seeds that studyTask derives from them. Setting these seeds and calling studyInput
// rebuilds the input of that realisation.
SeedPair studyInputSeeds(SeedPair base, std::uint64_t k) {
    return realisationSeeds(realisationSeeds(base, k), 0);
}

// Draws from the current random source, so the caller sets the seeds first. The number of steps
// used depends on the input: one for basis, two for packet, two per amplitude for random.
QuantumRegister studyInput(StudyInput input, int n) {
    QuantumRegister reg(n);
    const double size = static_cast<double>(reg.size);
    switch (input) {
        case StudyInput::basis: {
            // Scales a step to an index by multiplying before dividing, in 64 bits: for 8
            // amplitudes, a step at half the modulus gives index 4. A step below the modulus
            // always gives an index below the size.
            const std::uint64_t index = static_cast<std::uint64_t>(randomStep()) *
                                        static_cast<std::uint64_t>(reg.size) / randomModulus;
            return QuantumRegister(n, static_cast<int>(index));
        }
        case StudyInput::random:
            for (int i = 0; i < reg.size; ++i) {
                // Two separate statements fix which step feeds the radius and which the angle;
                // calls inside one expression could be evaluated in either order and change the
                // state for given seeds.
                const std::uint32_t r1 = randomStep();
                const std::uint32_t r2 = randomStep();
                // The Box-Muller radius. Adding 1 moves the fraction from [0, 1) to (0, 1], so a
                // step of 0 never reaches log(0), and the largest step gives log(1) = 0 and radius
                // 0. Real and imaginary parts become independent normal values, so the normalised
                // vector has no preferred direction.
                const double radius =
                    std::sqrt(-2.0 * std::log((static_cast<double>(r1) + 1.0) /
                                              static_cast<double>(randomModulus)));
                const double angle = twoPi * fraction(r2);
                reg.amp[i] = Complex{radius * std::cos(angle), radius * std::sin(angle)};
            }
            break;
        case StudyInput::packet: {
            const double centre = size * fraction(randomStep());
            const double momentum = twoPi * fraction(randomStep());
            reg.clear();
            // The last argument is the size over 4 pi, so it grows with the register: about 5.09
            // for 64 amplitudes.
            reg.addWavePacket(centre, momentum, size / (2.0 * twoPi));
            break;
        }
    }
    reg.normalize();
    return reg;
}

// Dividing by both norms makes the value independent of the scale of either state. If b is a unit
// state a scaled to <b|b> = 0.25, the overlap squared is 0.25 and the divisor is sqrt(1 * 0.0625)
// = 0.25, giving 1. Neither state may be zero, as the quotient would be 0/0.
double stateFidelity(const QuantumRegister& a, const QuantumRegister& b) {
    // overlapSquared(a, a) is (<a|a>)^2 exactly as a product of one rounded
    // sum, and sqrt of a rounded square gives the sum back: identical states
    // give exactly 1.
    return a.overlapSquared(b) / std::sqrt(a.overlapSquared(a) * b.overlapSquared(b));
}

RealisationTask studyTask(const StudyOptions& options) {
    const std::size_t points = static_cast<std::size_t>(studyPointCount(options));
    // The grid and input kind are captured by value, so the task does not depend on the options
    // staying alive. The index argument is ignored: what tells realisations apart is the seeds the
    // runner sets before the call.
    return [grid = studyGrid("studyTask", options), kind = options.input, points](std::uint64_t) {
        // Must be read before anything draws or sets seeds, as every later reset returns to this
        // value.
        const SeedPair own = currentSeeds();
        const SeedPair inputSeeds = realisationSeeds(own, 0);
        std::vector<double> values;
        values.reserve(points);
        for (const int n : grid.qubits) {
            // Input seeds are derived from the realisation's own, so the input does not use the
            // same draws as the perturbation. Setting them again for each size makes a size's
            // input independent of the other sizes in the list.
            setSeeds(inputSeeds);
            const QuantumRegister input = studyInput(kind, n);
            QuantumRegister reference(input);
            setSeeds(own);
            grid.study->reference(reference);
            QuantumRegister reg(n);
            forEachPoint(grid.lists, [&](const std::vector<double>& point) {
                // Every point restarts from the same seeds and the same input, so points of a
                // realisation differ by their parameters and not by their starting draws, and a
                // point's value does not depend on which points ran before it.
                setSeeds(own);
                // The register is reused across points and still holds the last perturbed state,
                // so it is overwritten with the input each time.
                reg = input;
                grid.study->perturbed(reg, point);
                // Values are stored with sizes outermost and the last parameter fastest.
                // studyTable walks the grid in the same order to match them to parameters, so the
                // two loops must change together.
                values.push_back(stateFidelity(reference, reg));
            });
        }
        return values;
    };
}

EnsembleOptions studyEnsembleOptions(const StudyOptions& options, const std::string& journal) {
    checkStudyOptions("studyEnsembleOptions", options);
    EnsembleOptions ensemble;
    ensemble.experiment = studyExperimentLine(options);
    ensemble.realisations = options.realisations;
    // Has to equal the number of values studyTask returns per realisation; both come from
    // studyPointCount.
    ensemble.observables = static_cast<std::size_t>(studyPointCount(options));
    ensemble.baseSeeds = options.seeds;
    ensemble.journal = journal;
    return ensemble;
}

StudyTable studyTable(const StudyOptions& options, EnsembleResult ensemble) {
    const StudyGrid grid = studyGrid("studyTable", options);
    StudyTable table;
    table.study = grid.study->name;
    // Runs over all sizes without restarting: with 2 sizes and 3 points each, the first point of
    // the second size is number 3. An ensemble with fewer means than grid points makes at() throw
    // instead of mislabelling rows.
    std::size_t point = 0;
    for (const int n : grid.qubits) {
        forEachPoint(grid.lists, [&](const std::vector<double>& parameters) {
            table.rows.push_back(StudyRow{n, parameters, options.realisations,
                                          ensemble.mean.at(point),
                                          ensemble.standardError.at(point)});
            ++point;
        });
    }
    // Moved only now, because the rows above read their means and errors from it.
    table.ensemble = std::move(ensemble);
    return table;
}

StudyTable runStudy(const StudyOptions& options, const std::string& journal,
                    const std::function<void(const EnsembleProgress&)>& progress) {
    // The functions called below check the options again, but under their own names; checking here
    // first makes a refusal name runStudy.
    checkStudyOptions("runStudy", options);
    EnsembleOptions ensemble = studyEnsembleOptions(options, journal);
    ensemble.progress = progress;
    return studyTable(options, runEnsemble(ensemble, studyTask(options)));
}

// The columns come from the study's definition and the cells from each row, so a row must carry
// its parameters in that order; one with too few makes at() throw. Numbers go through
// shortestText, so they read back to the same doubles.
std::string formatStudyTable(const StudyTable& table) {
    const StudyDefinition* study = findStudy(table.study);
    if (study == nullptr) {
        detail::refuseArgument("formatStudyTable",
                               quote(table.study) + " is not a study: " + studyNameList());
    }
    std::string text = "qubits";
    for (const StudyParameter& parameter : study->parameters)
        text += std::string("\t") + parameter.name;
    text += "\trealisations\tfidelity\tstderr\n";
    for (const StudyRow& row : table.rows) {
        text += std::to_string(row.qubits);
        for (std::size_t i = 0; i < study->parameters.size(); ++i)
            text += "\t" + parameterText(study->parameters[i].kind, row.parameters.at(i));
        char count[32];
        std::snprintf(count, sizeof count, "%" PRIu64, row.realisations);
        text += std::string("\t") + count + "\t" + shortestText(row.fidelity) + "\t" +
                shortestText(row.standardError) + "\n";
    }
    return text;
}

// Tries 1 to 17 significant digits and keeps the first text that reads back as the same double; 17
// are enough for any finite one. 0.1 gives "0.1", while 0.1 + 0.2 needs all 17:
// "0.30000000000000004". NaN is handled first because it never compares equal, and its printed
// form can vary between platforms.
std::string shortestText(double x) {
    if (std::isnan(x)) return "nan";
    char text[64];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, x);
        if (std::strtod(text, nullptr) == x) break;
    }
    return text;
}

}  // namespace qreg
