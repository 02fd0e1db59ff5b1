// The state vector of an n-qubit register and every operation on it.
//
// Bit convention: qubit k is bit k of the amplitude index, bit 0 the least
// significant. Two-dimensional view: the high `rowQubits` bits of an index are
// its row, the low `qubits - rowQubits` bits its column, so
// index = row * 2^(qubits - rowQubits) + column.
//
// This header declares every member operation once. Each subsystem defines the
// members it owns in its own folder:
//   core/     construction, copying, moving          (quantum_register.cpp)
//   io/       text and raw state files, console      (state_files.cpp, console.cpp)
//   gates/    exact gates, permutations, transforms  (exact_gates.cpp, transforms.cpp)
//             general gates                          (general_gates.cpp)
//   picture/  phase-space map, pictures, plots       (phase_space.cpp, ...)
//   noise/    noisy gates, static imperfections,     (noisy_gates.cpp, ...,
//             decoherence channels                    channels.cpp)
//   measures/ observables and wave packets           (measures.cpp)
//   readout/  norm, measurement, sampling, expectation values
//                                                    (norm.cpp, measurement.cpp, expectation.cpp)
//   circuit/  running a recorded circuit, with or    (circuit.cpp,
//             without a noise model                   noise_model.cpp)
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "qreg/core/complex.hpp"

namespace qreg {

class Circuit;
class NoiseModel;

/// Largest number of qubits a register may hold.
constexpr int maxQubits = 23;

/// Checks a qubit count the way every register allocation does (0..23, as an
/// unsigned comparison, so every negative count fails). A count outside goes
/// to the fatal sink as "nbq  =  %d   is a wrong qubit-number !!", which by
/// default ends the process with exit status 1; a valid count does nothing.
void requireValidQubitCount(int n);

/// A register of 0..23 qubits that owns its amplitude array. A qubit count
/// outside 0..23 goes to the fatal sink (see requireValidQubitCount); an
/// argument value that a member refuses throws ArgumentError
/// (qreg/core/error.hpp) before anything changes; a gate of the first gate
/// sections given a qubit out of range returns without a change, while the
/// general gates, measurement, sampling and expectation values throw
/// ArgumentError for it.
class QuantumRegister {
  public:
    // ---- core/ : construction, copying, moving, release ------------------
    /// Basis state 0 of n qubits. Ends the process through the fatal sink
    /// when n lies outside 0..23.
    explicit QuantumRegister(int n);
    /// n qubits with amp[i] = source[i]; source holds at least 2^n entries.
    QuantumRegister(int n, const Complex* source);
    /// n qubits with amp[i] = source[i], source holding count entries. Throws
    /// ArgumentError when count is below 2^n (after validating n).
    QuantumRegister(int n, const Complex* source, std::size_t count);
    /// n qubits from the first 2^n entries of source; throws ArgumentError
    /// when it holds fewer.
    QuantumRegister(int n, const std::vector<Complex>& source);
    /// Basis state `index` of n qubits. Throws ArgumentError when index lies
    /// outside 0 .. 2^n - 1 (after validating n).
    QuantumRegister(int n, int index);
    /// Deep copy, including rowQubits.
    QuantumRegister(const QuantumRegister& other);
    /// Deep copy; reallocates only when the qubit counts differ.
    QuantumRegister& operator=(const QuantumRegister& other);
    /// Takes over other's array and fields without allocating or copying an
    /// amplitude; other is left a valid 0-qubit register in basis state 0 (size 1,
    /// rowQubits 0, 6 entries held in other itself).
    QuantumRegister(QuantumRegister&& other) noexcept;
    /// Releases this register's array and takes over other's, as the move
    /// constructor does; moving a register into itself changes nothing.
    QuantumRegister& operator=(QuantumRegister&& other) noexcept;
    ~QuantumRegister();

    /// Builds phaseTable on the first call of the process, validates n with
    /// requireValidQubitCount, sets qubits, size and the default rowQubits,
    /// and creates a zeroed array of size + 5 entries. It does not release an
    /// earlier array: it is meant for a register that holds none.
    void allocate(int n);
    /// Sets the size amplitudes to zero; the spare entries are untouched.
    void clear();
    /// destination[i] = amp[i] for the size amplitudes; destination holds at
    /// least size entries.
    void getAmplitudes(Complex* destination) const;
    /// The same into destination of count entries; throws ArgumentError,
    /// writing nothing, when count is below size.
    void getAmplitudes(Complex* destination, std::size_t count) const;
    /// The size amplitudes as a vector.
    std::vector<Complex> getAmplitudes() const;
    /// amp[i] = source[i] for the size amplitudes; source holds at least size
    /// entries.
    void setAmplitudes(const Complex* source);
    /// The same from source of count entries; throws ArgumentError, leaving
    /// the register unchanged, when count is below size.
    void setAmplitudes(const Complex* source, std::size_t count);
    /// The same from the first size entries of source; throws ArgumentError
    /// when it holds fewer.
    void setAmplitudes(const std::vector<Complex>& source);
    /// rowQubits = n limited to 0..qubits.
    void setRowQubits(int n);
    /// Square root of the sum of re*re + im*im, summed in ascending index order.
    double norm() const;
    /// Multiplies every amplitude by 1 / norm() (a zero state becomes NaN).
    void normalize();

    // ---- io/ : state files -------------------------------------------------
    void writeText(const std::string& path) const;
    void readText(const std::string& path);
    void readTextIntegerHeader(const std::string& path);
    void writeRaw(const std::string& path) const;
    void readRaw(const std::string& path);
    void swapByteOrder();

    // ---- gates/ : exact gates ----------------------------------------------
    void hadamard(int q);
    void controlledRotation(int low, int high, int inverse);
    void controlledNot(int target, int control);
    void phaseShift(int q, Complex factor);
    void controlledPhaseShift(int a, int b, Complex factor);
    void doublyControlledPhaseShift(int a, int b, int c, Complex factor);
    void controlledPhaseCircuit(int a, int b, int c, Complex factor);
    void zRotation(int q, Complex factor);
    void xxRotation(int a, int b, double cosFactor, double sinFactor);
    void multiplyPhases(const Complex* factors);

    // ---- gates/ : permutations and Fourier transforms ---------------------
    void bitReverse();
    void bitReverseRange(int first, int last);
    void transposeGrid();
    void fourier(int inverse);
    void fourierRange(int inverse, int first, int last);
    void fourierLowQubits();
    void fourierRows();
    void toPhaseSpaceGrid();

    // ---- picture/ : phase-space map, pictures, plots -----------------------
    void toPhaseSpace();
    void writePicture(const std::string& path, int cellSize) const;
    /// PNG picture of the probabilities (qreg/picture/png_picture.hpp), the
    /// map at most `width` pixels wide inside a one-pixel black frame. Throws
    /// ArgumentError for a width outside 1..maxPngSide or a palette size
    /// outside 1..512, before the file is created, and FileError when the file
    /// cannot be written (or the library was built without PNG support).
    void writePng(const std::string& path, int width) const;
    void writePhaseSpaceTable(const std::string& path) const;
    void writePointsAbove(const std::string& path, double level) const;
    void writeDensityGrid(const std::string& path) const;

    // ---- io/ : console listing (console.cpp) ---------------------------------
    void print(const std::string& title) const;

    // ---- noise/ : noisy gates -----------------------------------------------
    void noisyHadamard(int q, double w);
    void noisyControlledRotation(int low, int high, int inverse, double w);
    void noisyControlledNot(int target, int control, double w);
    void noisyPhaseShift(int q, Complex factor, double w);
    void noisyControlledPhaseShift(int a, int b, Complex factor, double w);
    void noisyFourier(int inverse, double w);
    void noisyControlledPhaseCircuit(int a, int b, int c, Complex factor, double w);

    // ---- noise/ : static imperfection model --------------------------------
    void setupImperfections(double detuningStrength, double couplingStrength, int latticeWidth);
    /// setupImperfections from the current seeds, with no seed file read or
    /// written (qreg/noise/imperfections.hpp).
    void drawImperfections(double detuningStrength, double couplingStrength, int latticeWidth);
    /// The phases of c units of detuning for this register: size + 5 entries,
    /// the last five zero. The caller owns the array.
    std::unique_ptr<Complex[]> makeStepPhases(int c) const;
    void applyDetuning(double t);
    void applyCouplings();
    void evolve(double t, int n);
    void applyOneStepPhases();
    void imperfectionStep();
    void applyStepPhases(int count);
    void fourierWithImperfections(int inverse);
    void fourierWithBatchedPhases(int inverse);
    void controlledPhaseCircuitWithImperfections(int a, int b, int c, Complex factor);

    // ---- noise/ : decoherence channels (channels.cpp) ----------------------
    // One quantum-jump step each (qreg/noise/channels.hpp, docs/decoherence.md):
    // the state becomes K_i psi / |K_i psi| for one Kraus operator K_i drawn
    // with its Born weight |K_i psi|^2, by one step of the random source.
    // Every argument is checked first: a qubit outside 0 .. qubits-1 (or two
    // equal ones), a probability outside 0 .. 1, a Kraus set that is empty,
    // holds a non-finite entry or whose sum K^dagger K differs from the
    // identity by more than krausTolerance throws ArgumentError, and so does
    // a state with no branch to draw (zero, infinite or NaN weights); a
    // refused call changes neither the register nor the seeds. The channels
    // whose operators are multiples of Paulis (depolarizing, dephasing) apply
    // the Pauli and leave the norm as it is; the others normalise the state.
    /// rho -> (1 - p) rho + p I / 2: I, X, Y, Z with probabilities
    /// 1 - 3p/4, p/4, p/4, p/4.
    void applyDepolarizing(int q, double p);
    /// rho -> (1 - p) rho + p Z rho Z: the coherences of qubit q times 1 - 2p.
    void applyDephasing(int q, double p);
    /// |1> decays to |0> with probability gamma: the Kraus operators
    /// [1, 0; 0, sqrt(1 - gamma)] and [0, sqrt(gamma); 0, 0].
    void applyAmplitudeDamping(int q, double gamma);
    /// Amplitude damping towards the state diag(1 - N, N), N =
    /// excitedPopulation (generalizedAmplitudeDampingOperators).
    void applyGeneralizedAmplitudeDamping(int q, double gamma, double excitedPopulation);
    /// The 2x2 Kraus operators (row-major, as applyMatrix) on qubit q.
    void applyKraus(int q, const std::vector<std::array<Complex, 4>>& operators);
    /// The 4x4 Kraus operators on qubits a and b (a != b), row-major on the
    /// local index (bit a) + 2 (bit b).
    void applyKraus(int a, int b, const std::vector<std::array<Complex, 16>>& operators);

    // ---- measures/ : observables and wave packets --------------------------
    double maxDeviation(const QuantumRegister& other) const;
    double distance(const QuantumRegister& other) const;
    double overlapSquared(const QuantumRegister& other) const;
    double inverseParticipation() const;
    double meanPosition() const;
    double positionSpread() const;
    int countAbove(double level) const;
    void addWavePacket(double center, double momentum, double width);

    // ---- gates/ : general gates (general_gates.cpp) ---------------------------
    // Conventions and the exact arithmetic of each: docs/general-gates.md.
    // Qubit q is bit q of the index; a one-qubit matrix acts on the pair
    // (bit q clear, bit q set); rotations are exp(-i theta P / 2). Each is one
    // pass over the amplitudes it changes. A qubit outside 0 .. qubits-1, or
    // repeated where the qubits must differ, throws ArgumentError naming the
    // argument, and the register is unchanged.
    /// X: exchanges the two amplitudes of every pair of qubit q.
    void pauliX(int q);
    /// Y = [0, -i; i, 0]: (a0, a1) -> (-i a1, i a0), by moves and sign flips.
    void pauliY(int q);
    /// Z = diag(1, -1): the sign of both parts flipped where bit q is set.
    void pauliZ(int q);
    /// S = diag(1, i), or S^-1 = diag(1, -i) when inverse != 0, by moves and
    /// sign flips.
    void sGate(int q, int inverse);
    /// T = diag(1, t) with t = (s, s), s = 0.7071067811865476, or conj(t) when
    /// inverse != 0; the product of qreg::multiply where bit q is set.
    void tGate(int q, int inverse);
    /// exp(-i theta X / 2) = [c, -i s; -i s, c], c = cos(theta/2), s = sin(theta/2).
    void rotateX(int q, double theta);
    /// exp(-i theta Y / 2) = [c, -s; s, c].
    void rotateY(int q, double theta);
    /// exp(-i theta Z / 2) = diag(c - i s, c + i s): zRotation with (c, s).
    void rotateZ(int q, double theta);
    /// Exchanges qubits a and b (a != b): amp[i] <-> amp[j] for every i with
    /// bit a set and bit b clear, j = i with both bits flipped.
    void swapQubits(int a, int b);
    /// The matrix [m[0], m[1]; m[2], m[3]] (row-major) on every pair
    /// (a0, a1) = (bit q clear, bit q set): a0 = m[0] a0 + m[1] a1,
    /// a1 = m[2] a0 + m[3] a1. Any matrix is applied as given (none is
    /// checked for unitarity).
    void applyMatrix(int q, const std::array<Complex, 4>& m);
    /// applyMatrix on the pairs whose indices have every control bit set;
    /// the controls must be distinct and differ from q (none: applyMatrix).
    void applyControlledMatrix(const std::vector<int>& controls, int q,
                               const std::array<Complex, 4>& m);

    // ---- readout/ : measurement, sampling, expectation values ---------------
    // p_i = re*re + im*im; sums start at 0 and run in ascending index order.
    // The draws come from the process-wide random source
    // (qreg/core/random_source.hpp) as r = randomStep() / 2147483647, so
    // restoring the seeds repeats a run bit for bit; every argument is
    // checked before the first draw, and a refused one (ArgumentError) leaves
    // the register and the seeds as they were. Details: docs/general-gates.md.
    /// One draw: the outcome is 1 when r < p1 / (p0 + p1) (p1, p0 the sums
    /// of p_i with bit q set and clear), else 0; then the other half becomes
    /// zero and the kept half is multiplied by 1 / sqrt(p_outcome). Throws
    /// ArgumentError, drawing nothing, for a bad q or a state whose p0 + p1
    /// is 0, infinite or not a number.
    int measureQubit(int q);
    /// One draw: the outcome is the first index whose cumulative sum of p_i
    /// exceeds r * (sum of all p_i); amp[outcome] is multiplied by
    /// 1 / sqrt(p_outcome) and every other amplitude becomes zero. Throws
    /// ArgumentError, drawing nothing, for a state whose total is 0,
    /// infinite or not a number.
    int measureAll();
    /// The sum of p_i over the indices with bit q set (the Born probability
    /// of reading 1 for a normalised state); nothing drawn, nothing changed.
    double probabilityOfOne(int q) const;
    /// `shots` outcomes drawn as measureAll draws them (one draw each, in
    /// order), without changing the state, in O(2^n + shots (n + 64)) time
    /// through a table of the cumulative sums at every 64th index (2^n / 64
    /// doubles). Throws ArgumentError for
    /// shots < 0 and, when shots > 0, for a state measureAll refuses; 0 shots
    /// draw nothing.
    std::vector<int> sampleOutcomes(int shots) const;
    /// <psi|Z_q|psi>: the sum over i ascending of +p_i (bit q clear) or -p_i
    /// (set), not divided by the norm.
    double expectationZ(int q) const;
    /// <psi|P|psi> for P = the product of paulis[k] (one of I, X, Y, Z) on
    /// qubits[k]; as many letters as qubits, the qubits distinct; the empty
    /// string gives the sum of all p_i. Not divided by the norm; one pass,
    /// nothing copied.
    double expectationPauli(const std::string& paulis, const std::vector<int>& qubits) const;

    // ---- circuit/ : recorded circuits (qreg/circuit/circuit.hpp) ------------
    /// Applies the operations of `circuit` in the order recorded, each
    /// through the member it records (a conditional one only when its
    /// condition holds), so the amplitudes are bit for bit those of the same
    /// members called one by one. The classical bits start at 0; returns
    /// them (classicalBits() entries, each 0 or 1). Throws ArgumentError,
    /// changing nothing, when the circuit's qubit count differs from this
    /// register's; a measurement that refuses the state (ArgumentError) ends
    /// the run with the operations before it applied.
    std::vector<int> run(const Circuit& circuit);
    /// run(noise.applyTo(circuit)): the circuit with the channels of the
    /// noise model after its gates (qreg/circuit/noise_model.hpp).
    std::vector<int> run(const Circuit& circuit, const NoiseModel& noise);
    /// The gate sequence of fourier (the rotations and Hadamard gates, gate
    /// by gate) with the channels of the noise model after each gate, then
    /// the exact bitReverse, which relabels the qubits and gets no channel.
    /// With channels of strength 0 it gives the bits of fourier(inverse).
    void fourierWithDecoherence(int inverse, const NoiseModel& noise);

    // ---- fields -------------------------------------------------------------
    int qubits = 0;     ///< number of qubits, 0..23
    int size = 0;       ///< number of amplitudes, 2^qubits
    int rowQubits = 0;  ///< high qubits forming the row of the 2-D view, 0..qubits
    /// Owned array of size + 5 entries (5 spare zeros); in a moved-from
    /// register, the 6 entries inside it.
    Complex* amp = nullptr;

  private:
    /// Releases the array unless it is emptyState_; amp is then null.
    void releaseArray();
    /// Takes over other's fields and array; this register holds none.
    void takeOver(QuantumRegister& other) noexcept;
    /// Makes this register the 0-qubit basis state 0 held in emptyState_.
    void becomeEmpty() noexcept;

    /// The array of a moved-from register: one amplitude and five spares,
    /// inside the register, so that a move never allocates and never fails.
    /// It is never released.
    Complex emptyState_[6];
};

/// The row split that the two-dimensional view operations use: rowQubits
/// limited to 0..qubits, as setRowQubits keeps it. The field is public, so an
/// out-of-range value set by hand must never shift past the width or reach
/// outside the array.
inline int viewRowQubits(const QuantumRegister& reg) {
    if (reg.rowQubits < 0) return 0;
    if (reg.rowQubits > reg.qubits) return reg.qubits;
    return reg.rowQubits;
}

}  // namespace qreg
