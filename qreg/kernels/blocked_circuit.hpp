// A gate sequence run block by block, so that many gates share one pass over
// the register.
//
// The operations of a circuit are cut into consecutive segments whose mixing
// qubits (the qubits a Hadamard or an XX rotation pairs amplitudes across)
// fit, together with a few low qubits, into `blockQubits` qubits. Each
// segment then runs block by block: a block is the set of amplitudes that
// agree on every qubit outside the segment's block qubits. A mixing operation
// of the segment only pairs amplitudes of one block, and the diagonal
// operations (masked phases, step phases) act on each amplitude alone, so
// running every operation of the segment on one block after the other gives
// every amplitude exactly the operations, the arithmetic and the order of the
// gate-by-gate circuit: the same bits, with one pass over the register per
// segment instead of one per gate.
#pragma once

#include <cstdint>
#include <vector>

#include "qreg/core/quantum_register.hpp"

namespace qreg::detail {

/// The noisy Hadamard matrix [B, A - i u1; A + i u1, -B] on every pair
/// (m, m + 2^bit) of the count amplitudes, each real and imaginary part
/// formed as A*x1.re + u1*x1.im + B*x0.re (and so on), left to right.
void noisyHadamardPairs(Complex* amp, std::uint64_t count, int bit, double a, double b, double u1);

class BlockedCircuit {
  public:
    /// Block qubits of a segment and, among them, the low qubits every block
    /// always includes (whole cache lines per gathered run).
    static constexpr int blockQubits = 14;
    static constexpr int alwaysLowQubits = 4;
    /// Inside a block, runs of operations that pair amplitudes only below
    /// this many qubits go piece by piece (first-level cache).
    static constexpr int pieceQubits = 9;

    /// amp[i] = amp[i] * factor where i has every bit of mask (the masked
    /// phase gates and controlled rotations).
    void addMaskedPhase(std::uint64_t mask, Complex factor);
    /// amp[i] = amp[i] * stepPhases[i] (multiplyPhases with the array given to run).
    void addStepPhases();
    /// The exact Hadamard gate on qubit q: ((x0 + x1) s, (x0 - x1) s).
    void addHadamard(int q);
    /// The noisy Hadamard matrix [B, A - i u1; A + i u1, -B] on qubit q.
    void addNoisyHadamard(int q, double a, double b, double u1);
    /// xxRotation(qa, qb, c, s): exp(i theta X_a X_b) for c = cos, s = sin.
    void addXxRotation(int qa, int qb, double c, double s);

    std::size_t size() const { return ops_.size(); }

    /// Applies every operation in order to reg; stepPhases (size entries) is
    /// read by the step-phase operations and may be null when there are none.
    void run(QuantumRegister& reg, const Complex* stepPhases) const;

  private:
    enum class Kind : std::uint8_t { maskedPhase, stepPhases, hadamard, noisyHadamard, xxRotation };

    struct Op {
        Kind kind;
        int qubitA;
        int qubitB;
        std::uint64_t mask;
        double p0, p1, p2;
    };

    struct Segment {
        std::size_t first;
        std::size_t last;  // one past the end
        std::uint64_t mixingQubits;
    };

    std::uint64_t mixingQubitsOf(const Op& op) const;
    std::vector<Segment> segments(int qubits) const;
    /// Gathered copies of a block and of its step phases, made once per run.
    struct Scratch {
        std::vector<Complex> block;
        std::vector<Complex> phases;
    };

    void runSegment(QuantumRegister& reg, const Complex* stepPhases, const Segment& segment,
                    Scratch& scratch) const;

    std::vector<Op> ops_;
};

}  // namespace qreg::detail
