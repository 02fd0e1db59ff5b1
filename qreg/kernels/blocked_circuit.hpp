// A gate sequence run block by block, so that many gates share one pass over
// the register.
//
// The operations of a circuit are cut into consecutive segments whose mixing
// qubits (the qubits an operation pairs amplitudes across: the target of a
// one-qubit gate, both qubits of a swap or an XX rotation) fit, together with
// a few low qubits, into `blockQubits` qubits. Each segment then runs block by
// block: a block is the set of amplitudes that agree on every qubit outside
// the segment's block qubits. A mixing operation of the segment only pairs
// amplitudes of one block; the other qubits of an operation only select the
// amplitudes it touches (the mask of a phase gate, the controls of a
// controlled gate, the qubit of a z rotation, which picks one of two factors),
// and for a qubit outside the block that selection is the same for the whole
// block. So running every operation of the segment on one block after the
// other gives every amplitude exactly the operations, the arithmetic and the
// order of the gate-by-gate circuit: the same bits, with one pass over the
// register per segment instead of one per gate. On a block the operations are
// the array kernels of contracts.hpp, in the block's own coordinates; a
// segment of a single operation runs as that kernel on the whole register.
//
// Threads. Consecutive segments of several operations are one parallel
// section (parallel.hpp, runPhases): each segment is a phase whose chunks are
// ranges of its blocks, and a segment's blocks start only once every block of
// the segment before is done, so the threads never wait for one another
// between segments except for the blocks still running. Each thread gathers
// into buffers of its own, made once per section.
#pragma once

#include <array>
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

    // ---- diagonal operations: they touch the amplitudes whose index has
    // every bit of `mask` set, each on its own -------------------------------

    /// multiplyMasked(mask, factor): the phase gates, controlled rotations, T.
    void addMaskedPhase(std::uint64_t mask, Complex factor);
    /// negateMasked(mask): Pauli Z.
    void addNegateMasked(std::uint64_t mask);
    /// multiplyByIMasked(mask, inverse): S and its inverse.
    void addMultiplyByIMasked(std::uint64_t mask, int inverse);
    /// zRotation(q, factor): bit q set times factor, clear times its conjugate.
    void addZRotation(int q, Complex factor);
    /// amp[i] = amp[i] * stepPhases[i] (multiplyPhases with the array given to run).
    void addStepPhases();

    // ---- pair operations: they pair amplitudes across their mixing qubits --

    /// The exact Hadamard gate on qubit q: ((x0 + x1) s, (x0 - x1) s).
    void addHadamard(int q);
    /// The noisy Hadamard matrix [B, A - i u1; A + i u1, -B] on qubit q.
    void addNoisyHadamard(int q, double a, double b, double u1);
    void addPauliX(int q);
    void addPauliY(int q);
    /// rotateX / rotateY of contracts.hpp with c = cos(theta/2), s = sin(theta/2).
    void addRotateX(int q, double c, double s);
    void addRotateY(int q, double c, double s);
    /// applyControlledMatrix(controls, q, m): the controls select, q mixes.
    void addControlledMatrix(std::uint64_t controls, int q, const std::array<Complex, 4>& m);
    /// controlledNot(target, control): the control selects, the target mixes.
    void addControlledNot(int target, int control);
    /// swapQubits(a, b), a != b.
    void addSwap(int a, int b);
    /// xxRotation(qa, qb, c, s): exp(i theta X_a X_b) for c = cos, s = sin.
    void addXxRotation(int qa, int qb, double c, double s);
    /// controlledPhaseCircuit(a, b, c, factor) of three distinct qubits (all
    /// three in the block).
    void addControlledPhaseCircuit(int a, int b, int c, Complex factor);

    std::size_t size() const { return ops_.size(); }
    bool empty() const { return ops_.empty(); }
    void clear() { ops_.clear(); }

    /// The number of segments run would cut the operations into on a
    /// register of `qubits` qubits (one pass over the register each).
    std::size_t segmentCount(int qubits) const { return segments(qubits).size(); }

    /// Applies every operation in order to the 2^qubits amplitudes of amp.
    /// stepPhases (2^qubits entries) is read by the step-phase operations and
    /// may be null when there are none. pre: every qubit and mask of the
    /// operations lies below `qubits` (the guards of the matching gates), the
    /// qubits of a swap, an XX rotation, a controlled NOT and a controlled
    /// phase circuit differ, and the controls of a matrix exclude its target.
    void run(Complex* amp, int qubits, const Complex* stepPhases) const;

  private:
    enum class Kind : std::uint8_t {
        maskedPhase,
        negateMasked,
        multiplyByIMasked,
        zRotation,
        stepPhases,
        hadamard,
        noisyHadamard,
        pauliX,
        pauliY,
        rotateX,
        rotateY,
        controlledMatrix,
        controlledNot,
        swap,
        xxRotation,
        controlledPhaseCircuit,
    };

    /// One operation: its mixing qubits (qubit[0 ..], -1 where unused), the
    /// qubits that select (mask), the qubit of a z rotation (qubit[0], not
    /// mixing), and its numbers: a factor in values[0]; a matrix in values;
    /// c, s (or A, B, u1) as values[0].re, values[0].im (, values[1].re); the
    /// inverse flag as `inverse`.
    struct Op {
        Kind kind;
        std::array<int, 3> qubit;
        std::uint64_t mask;
        int inverse;
        std::array<Complex, 4> values;
    };

    struct Segment {
        std::size_t first;
        std::size_t last;  // one past the end
        std::uint64_t mixingQubits;
    };

    /// An operation of a segment in the coordinates of its blocks.
    struct LocalOp {
        Kind kind;
        std::array<int, 3> bit;     // the mixing qubits (a z rotation's qubit) at local positions
        bool zInside;               // a z rotation's qubit lies in the block
        std::uint64_t zOutside;     // else its bit, outside the block
        std::uint64_t localMask;    // mask bits inside the block, at their local positions
        std::uint64_t outsidePart;  // mask bits outside the block (the block's base must have them)
        std::uint64_t localMixing;  // local bits the operation pairs amplitudes across
        int inverse;
        std::array<Complex, 4> values;
    };

    struct SegmentRun;

    void add(Kind kind, int a, int b, int c, std::uint64_t mask, std::array<Complex, 4> values,
             int inverse = 0);
    static std::uint64_t mixingQubitsOf(const Op& op);
    /// The segments of the circuit for a register of `qubits` qubits.
    std::vector<Segment> segments(int qubits) const;
    /// The operations of a segment in the coordinates of blocks of blockMask.
    std::vector<LocalOp> localOps(const Segment& segment, std::uint64_t blockMask) const;
    /// The segments first .. last-1 (each of several operations) in one
    /// parallel section.
    void runSection(const std::vector<Segment>& all, std::size_t first, std::size_t last,
                    Complex* amp, int qubits, const Complex* stepPhases) const;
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
