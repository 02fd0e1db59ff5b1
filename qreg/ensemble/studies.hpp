// The fidelity studies of the quantum Fourier transform over ensembles of
// realisations: what qreg-ensemble runs, and Python's qreg.ensemble_study.
//
// A study varies a few parameters (the imperfections study the detuning D,
// the coupling C and the lattice width; the noise study the noise strength
// w; the decoherence study the probabilities of amplitude damping, dephasing
// and depolarizing) and is a grid of parameter points: every qubit count times every
// combination of the parameters' lists. Realisation k computes the fidelity
// at every point of the grid, so the observables of the ensemble are the
// grid points in table order (qubits outermost, then the parameters in the
// study's order, the last one fastest, each list in the order given).
//
// Realisation k, with the seeds s_k = realisationSeeds(base, k) set by the
// runner:
// - Input state, for each qubit count n, from the input seeds
//   studyInputSeeds(base, k) = realisationSeeds(s_k, 0), a stream of its
//   own, so that the input does not depend on the parameters and the
//   tables not on the input kind:
//     basis   basis state j = floor(r * 2^n / 2147483647) for one step r;
//     random  amplitude i = sqrt(-2 ln((r1 + 1) / 2147483647)) *
//             exp(2 pi i r2 / 2147483647) for two steps r1, r2 per amplitude
//             in ascending i (a complex Gaussian: the normalised state is
//             uniformly distributed on the unit sphere), then normalised;
//     packet  addWavePacket(centre 2^n r1 / 2147483647, momentum
//             2 pi r2 / 2147483647, width 2^n / (4 pi)) on the zero state,
//             then normalised; that width makes the packet as wide in
//             momentum as in position, so the transform keeps its shape.
// - The reference: from s_k, the study's reference run on the input.
// - Every grid point starts again from s_k and runs the study's perturbed
//   transform on the input; its value is the fidelity against the
//   reference. Two points thus see the same draws (the imperfection tables
//   of two strengths are proportional, the noisy gates of two noise
//   strengths proportional perturbations), which makes the differences
//   between grid points much less noisy than independent draws would; each
//   point's mean and standard error are those of an ensemble of its own.
//     imperfections  drawImperfections(D, C, width) and
//                    fourierWithImperfections against fourier;
//     noise          noisyFourier(0, w) against noisyFourier(0, 0), the same
//                    gates without noise (the exact transform computed with
//                    the noisy gates' arithmetic, so w = 0 gives exactly 1);
//     decoherence    fourierWithDecoherence with, after each gate on each of
//                    its qubits, applyAmplitudeDamping(gamma), then
//                    applyDephasing(p), then applyDepolarizing(q) (one
//                    trajectory: three draws per gate qubit at every point,
//                    strength 0 included), against fourier; strengths 0
//                    give exactly 1. The mean over the realisations tends to
//                    the fidelity <ref|rho|ref> of the density matrix.
// - Fidelity F = |<a|b>|^2 / (<a|a> <b|b>): overlapSquared of the normalised
//   states, exactly 1 when the two states are the same bits.
//
// A new study is one entry of studyDefinitions() (studies.cpp): its name,
// its parameters and its two runs. The checks, the table, the journal's
// experiment line and qreg-ensemble's options and --help lines follow from
// that entry; Python's qreg.ensemble_study takes one keyword per parameter
// (tests/python/test_studies.py fails until a new one is there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qreg/core/quantum_register.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/ensemble/ensemble.hpp"

namespace qreg {

/// The most realisations a study takes: the runner keeps every value until
/// the end (the statistics sum them in ascending order), about 70 bytes a
/// realisation and 8 more a grid point.
constexpr std::uint64_t maxStudyRealisations = 1000000;
/// The most values (realisations times grid points) one study holds: 800 MB.
constexpr std::uint64_t maxStudyValues = 100000000;
/// The largest detuning and coupling strength, in radians per gate step:
/// far beyond the 2 pi where the phases wrap, and small enough that every
/// table entry, scaled by sqrt(n), stays a finite number.
constexpr double maxImperfectionStrength = 1000.0;
/// The largest noise strength: a gate angle perturbed by up to w / 2 = 1.
constexpr double maxNoiseStrength = 2.0;
/// The largest strength of a decoherence channel: a probability.
constexpr double maxChannelProbability = 1.0;

/// The input state of a study (see the header comment).
enum class StudyInput { basis, random, packet };

/// What the values of a study parameter are.
enum class ParameterKind {
    strength,  ///< a real number 0 .. highest, printed in the shortest form that reads back
    width,     ///< a lattice width: an integer 1 .. maxQubits
};

/// One parameter of a study: an axis of its grid.
struct StudyParameter {
    /// The table's column, qreg-ensemble's option --NAME, Python's keyword;
    /// unique among the parameters of all studies.
    const char* name;
    ParameterKind kind;
    /// The largest value: the bound of a strength, maxQubits for a width.
    double highest;
    /// The list when none is given; empty when the study needs one.
    std::vector<double> defaults;
    /// What the values are, for --help ("detuning strengths D").
    const char* description;
    /// What the default is, for --help ("default 0"); nullptr without one.
    const char* defaultNote;
};

/// A study: its parameters and what a realisation runs at each grid point.
/// Both runs start from the realisation's seeds (put in place just before)
/// and may draw from them.
struct StudyDefinition {
    const char* name;
    std::vector<StudyParameter> parameters;
    /// Turns the input into the state every grid point is compared with.
    void (*reference)(QuantumRegister& state);
    /// Turns the input into the perturbed state at one grid point;
    /// point[i] is the value of parameters[i].
    void (*perturbed)(QuantumRegister& state, const std::vector<double>& point);
};

/// The values a parameter takes, as messages and --help print them:
/// "0 .. 1000" for a strength, "1 .. 23" for a width.
std::string parameterRange(const StudyParameter& parameter);

/// Every study, in the order the help and the messages name them:
/// imperfections, noise, decoherence.
const std::vector<StudyDefinition>& studyDefinitions();

/// The study of that name, or nullptr.
const StudyDefinition* findStudy(const std::string& name);

/// The study names for a message: "imperfections, noise or decoherence".
std::string studyNameList();

/// "basis", "random" or "packet".
const char* studyInputName(StudyInput input);

/// The input kind of that name; ArgumentError "<call>: input 'x' is not
/// basis, random or packet".
StudyInput studyInputNamed(const char* call, const std::string& name);

/// What a study is asked to compute.
struct StudyOptions {
    std::string study = "imperfections";
    std::vector<int> qubits;
    /// The lists of the study's parameters by name; a parameter that is not
    /// given takes its defaults.
    std::map<std::string, std::vector<double>> parameters;
    std::uint64_t realisations = 100;
    SeedPair seeds{0u, 1u};
    StudyInput input = StudyInput::random;
};

/// Refuses options no study can run, with ArgumentError "<call>: <what>"
/// naming the value: an unknown study, no qubit counts or one outside
/// 1 .. 23, a parameter of another study, a required parameter that is not
/// given, an empty list, a value outside its bounds (NaN included), a width
/// that is no integer, a realisation count outside 1 .. maxStudyRealisations,
/// and more than maxStudyValues values in all.
void checkStudyOptions(const char* call, const StudyOptions& options);

/// The text of the refusal of more than maxStudyValues values, "R
/// realisations of P grid points are more than the 100000000 values a run
/// holds"; empty when they fit.
std::string studySizeRefusal(std::uint64_t realisations, std::uint64_t points);

/// The number of grid points, the observables of the ensemble: the qubit
/// counts times the length of every parameter's list (given or default) of
/// a known study; 0 for an unknown one, and at most UINT64_MAX.
std::uint64_t studyPointCount(const StudyOptions& options);

/// The experiment line of the journal: "qreg-ensemble", the version of the
/// realisation's definition, and every option that changes the values. A
/// journal written by qreg-ensemble and one written from Python for the same
/// options are the same experiment.
std::string studyExperimentLine(const StudyOptions& options);

/// The seeds the input states of realisation k are drawn from:
/// realisationSeeds(realisationSeeds(base, k), 0).
SeedPair studyInputSeeds(SeedPair base, std::uint64_t k);

/// The input state of n qubits, drawn from the current seeds.
QuantumRegister studyInput(StudyInput input, int n);

/// |<a|b>|^2 / (<a|a> <b|b>).
double stateFidelity(const QuantumRegister& a, const QuantumRegister& b);

/// Realisation k of the study (the runner has set the seeds). Checks the
/// options first (checkStudyOptions).
RealisationTask studyTask(const StudyOptions& options);

/// The runner's options for the study: its realisations, grid points, base
/// seeds and experiment line, and the journal path (empty for none).
EnsembleOptions studyEnsembleOptions(const StudyOptions& options, const std::string& journal);

/// One line of a study's table: a grid point and its statistics.
struct StudyRow {
    int qubits = 0;
    std::vector<double> parameters;  ///< in the study's order
    std::uint64_t realisations = 0;
    double fidelity = 0.0;       ///< the mean over the realisations
    double standardError = 0.0;  ///< of the mean; NaN for one realisation
};

/// A study's result: its rows in table order, and the ensemble behind them
/// (every realisation's values, the number read back from the journal).
struct StudyTable {
    std::string study;
    std::vector<StudyRow> rows;
    EnsembleResult ensemble;
};

/// The table of a finished ensemble of the study (the MPI runner's result,
/// say).
StudyTable studyTable(const StudyOptions& options, EnsembleResult ensemble);

/// Runs the study in this process (runEnsemble of studyTask), journaled to
/// `journal` unless it is empty; progress as in EnsembleOptions. Throws
/// what checkStudyOptions and runEnsemble throw.
StudyTable runStudy(const StudyOptions& options, const std::string& journal = "",
                    const std::function<void(const EnsembleProgress&)>& progress = {});

/// qreg-ensemble's table: one header line naming the columns (qubits, the
/// parameters, realisations, fidelity, stderr), then one line per row,
/// tab-separated.
std::string formatStudyTable(const StudyTable& table);

/// The shortest "%.*g" text (at most 17 digits) that reads back as x; "nan"
/// for every NaN.
std::string shortestText(double x);

}  // namespace qreg
