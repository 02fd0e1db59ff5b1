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

namespace qreg::tools {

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
    std::string out;     ///< table file; empty: standard output, no journal
    bool help = false;   ///< --help was given: nothing else is checked
    bool quiet = false;  ///< no progress display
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
