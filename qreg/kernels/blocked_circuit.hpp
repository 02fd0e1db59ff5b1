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
// segment instead of one per gate. On a block the operations are the array
// kernels of contracts.hpp, in the block's own coordinates.
//
// Threads. A run is one parallel section (parallel.hpp, runPhases): each
// segment is a phase whose chunks are ranges of its blocks, and a segment's
// blocks start only once every block of the segment before is done, so the
// threads never wait for one another between segments except for the blocks
// still running. Each thread gathers into buffers of its own, made once per
// run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qreg/core/complex.hpp"

namespace qreg::detail {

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

    /// Applies every operation in order to the 2^qubits amplitudes of amp.
    /// stepPhases (2^qubits entries) is read by the step-phase operations and
    /// may be null when there are none. pre: every qubit and mask of the
    /// operations lies below `qubits` (the guards of the matching gates), the
    /// two qubits of an XX rotation differ.
    void run(Complex* amp, int qubits, const Complex* stepPhases) const;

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

    /// An operation of a segment in the coordinates of its blocks.
    struct LocalOp {
        Kind kind;
        int bitA, bitB;
        std::uint64_t localMask;    // mask bits inside the block, at their local positions
        std::uint64_t outsidePart;  // mask bits outside the block (the block's base must have them)
        std::uint64_t localMixing;  // local bits the operation pairs amplitudes across
        double p0, p1, p2;
    };

    struct SegmentRun;

    static std::uint64_t mixingQubitsOf(const Op& op);
    /// The segments of the circuit for a register of `qubits` qubits.
    std::vector<Segment> segments(int qubits) const;
    /// The operations of a segment in the coordinates of blocks of blockMask.
    std::vector<LocalOp> localOps(const Segment& segment, std::uint64_t blockMask) const;
    /// The blocks first .. last-1 of one segment; gathered and gatheredPhases
    /// are a thread's buffers (unused for a segment whose blocks are
    /// contiguous).
    static void runBlocks(const SegmentRun& segment, Complex* amp, const Complex* stepPhases,
                          std::uint64_t first, std::uint64_t last, Complex* gathered,
                          Complex* gatheredPhases);
    /// The operations of a segment on one block of 2^width amplitudes whose
    /// base index in the register is `base`; phases (or null) are the block's
    /// step phases.
    static void runOnBlock(const std::vector<LocalOp>& local, Complex* block, const Complex* phases,
                           std::uint64_t base, int width);
    /// One operation on the 2^bits amplitudes at local index `offset` of the
    /// block with base index `base`; data and phases point to that start.
    static void apply(const LocalOp& op, Complex* data, const Complex* phases, int bits,
                      std::uint64_t offset, std::uint64_t base);

    std::vector<Op> ops_;
};

}  // namespace qreg::detail
