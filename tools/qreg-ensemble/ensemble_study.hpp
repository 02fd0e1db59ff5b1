// qreg-ensemble's two studies as a library, so that the tests can run them
// in-process: the command line, the realisation task, the table.
//
// A study is a grid of parameter points; realisation k computes the fidelity
// at every point of the grid, so the observables of the ensemble are the
// grid points in table order (qubits outermost, then detuning, coupling and
// width, or then noise, each in the order given).
//
// Realisation k, with the seeds s_k = realisationSeeds(base, k) set by the
// runner:
// - Input state, for each qubit count n, from the input seeds
//   realisationSeeds(s_k, 0), a stream of its own, so that the input does not
//   depend on the strengths and the tables not on the input kind:
//     basis   basis state j = floor(r * 2^n / 2147483647) for one step r;
//     random  amplitude i = sqrt(-2 ln((r1 + 1) / 2147483647)) *
//             exp(2 pi i r2 / 2147483647) for two steps r1, r2 per amplitude
//             in ascending i (a complex Gaussian: the normalised state is
//             uniformly distributed on the unit sphere), then normalised;
//     packet  addWavePacket(centre 2^n r1 / 2147483647, momentum
//             2 pi r2 / 2147483647, width 2^n / (4 pi)) on the zero state,
//             then normalised; that width makes the packet as wide in
//             momentum as in position, so the transform keeps its shape.
// - Imperfections: every grid point starts again from s_k, draws its tables
//   with drawImperfections(D, C, width) and runs fourierWithImperfections on
//   the input; the fidelity is against fourier of the input. The tables of two
//   strengths are thus proportional (the same draws, normalised), which makes
//   the differences between grid points much less noisy than independent
//   draws would; each point's mean and standard error are those of an
//   ensemble of its own.
// - Noise: every grid point starts again from s_k and runs noisyFourier(0, w)
//   on the input; the fidelity is against noisyFourier(0, 0) from s_k, the
//   same gates without noise (that is the exact transform, computed with the
//   noisy gates' arithmetic, so w = 0 gives a fidelity of exactly 1).
// - Fidelity F = |<a|b>|^2 / (<a|a> <b|b>): overlapSquared of the normalised
//   states, exactly 1 when the two states are the same bits.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "qreg/core/quantum_register.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/ensemble/ensemble.hpp"
#include "qreg/io/output_file.hpp"

namespace qreg::tools {

/// The most realisations one run takes: the runner keeps every value until
/// the end (the statistics sum them in ascending order), about 70 bytes a
/// realisation and 8 more a grid point.
constexpr std::uint64_t maxRealisations = 1000000;
/// The most values (realisations times grid points) one run holds: 800 MB.
constexpr std::uint64_t maxEnsembleValues = 100000000;
/// The largest detuning and coupling strength, in radians per gate step:
/// far beyond the 2 pi where the phases wrap, and small enough that every
/// table entry, scaled by sqrt(n), stays a finite number.
constexpr double maxImperfectionStrength = 1000.0;
/// The largest noise strength: a gate angle perturbed by up to w / 2 = 1.
constexpr double maxNoiseStrength = 2.0;

enum class Study { imperfections, noise };
enum class InputKind { basis, random, packet };

struct StudyConfig {
    Study study = Study::imperfections;
    std::vector<int> qubits;
    std::vector<double> detunings;       ///< imperfections
    std::vector<double> couplings{0.0};  ///< imperfections
    std::vector<int> widths{1};          ///< imperfections
    std::vector<double> noises;          ///< noise
    std::uint64_t realisations = 100;
    SeedPair seeds{0u, 1u};  ///< --seed S is the pair 0, S
    InputKind input = InputKind::random;
    std::string out;      ///< table file; empty: standard output
    std::string journal;  ///< --journal; empty: the default (see journalPath)
    bool help = false;    ///< --help was given: nothing else is checked
    bool quiet = false;   ///< no progress display
    /// Under MPI, rank 0 only hands out and collects (RootRole::serveOnly).
    bool dedicatedRoot = false;
};

/// A command line qreg-ensemble refuses; what() is the one-line message
/// without the program name, naming the argument.
class UsageError : public std::runtime_error {
  public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

/// Parses the arguments after the program name. Throws UsageError.
StudyConfig parseArguments(const std::vector<std::string>& args);

/// The --help text.
std::string usageText();

/// The shortest "%.*g" text (at most 17 digits) that reads back as x; "nan"
/// for every NaN.
std::string shortestText(double x);

/// The number of grid points: the observables of the ensemble.
std::size_t observableCount(const StudyConfig& config);

/// The experiment line of the journal: the program, the version of the
/// realisation's definition, and every argument that changes the values.
std::string experimentLine(const StudyConfig& config);

/// The journal of a run whose table goes to config.out, which is of the
/// given kind: --journal when given, else OUT.journal beside a table file,
/// and none ("") for a table on standard output or another stream (a pipe,
/// a device), where a rerun would have nothing to resume.
std::string journalPath(const StudyConfig& config, OutputKind table);

/// The line every MPI rank compares with rank 0's before any work: the
/// experiment line, then "realisations=N seed=S1,S2". Two ranks with the
/// same line compute the same ensemble.
std::string agreementLine(const StudyConfig& config);

/// The first argument in which another rank's agreement line differs from
/// rank 0's, as "rank R has --detuning 0.002 where rank 0 has --detuning
/// 0.001" (or "the noise study where rank 0 has the imperfections study").
std::string describeDisagreement(const std::string& rankZeroLine, const std::string& line,
                                 int rank);

/// The input state of n qubits, drawn from the current seeds.
QuantumRegister makeInput(InputKind kind, int n);

/// |<a|b>|^2 / (<a|a> <b|b>).
double fidelity(const QuantumRegister& a, const QuantumRegister& b);

/// Realisation k of the study (the runner has set the seeds).
RealisationTask makeTask(const StudyConfig& config);

/// The table: one header line naming the columns, then one line per grid
/// point in observable order, tab-separated.
std::string formatTable(const StudyConfig& config, const EnsembleResult& result);

}  // namespace qreg::tools
