// Block by block runs of a gate sequence (blocked_circuit.hpp): the segments
// of a circuit, the layout of a segment's blocks, the gather and scatter of a
// block, the operations in block coordinates, and the sweep of a block piece
// by piece. The arithmetic is that of the array kernels (contracts.hpp), called
// on the gathered block with its own qubit count.
#include "qreg/kernels/blocked_circuit.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "qreg/core/internal/parallel.hpp"
#include "qreg/kernels/bits.hpp"
#include "qreg/kernels/contracts.hpp"
#include "qreg/kernels/index_runs.hpp"

namespace qreg::detail {
namespace {

/// Runs ahead that a gather asks the memory system for.
constexpr std::uint64_t prefetchRuns = 8;

/// Where the amplitudes of the blocks of one segment lie in the register.
struct BlockLayout {
    std::uint64_t blockMask;    ///< the block qubits
    std::uint64_t outsideMask;  ///< the other qubits: a block's base is a subset of them
    int width;                  ///< number of block qubits
    std::uint64_t run;          ///< length of the runs of consecutive amplitudes of a block
    std::vector<std::uint64_t> runOffsets;  ///< each run's offset from the block's base, ascending

    /// A block is one run: it is worked on in place, without gather and scatter.
    bool contiguous() const { return runOffsets.size() == 1; }
};

/// Block qubits for a segment: its mixing qubits and the always-low qubits,
/// then the lowest others up to blockQubits (or all qubits of a smaller
/// register). With block qubits 0..4 and 9, say, the runs are the 32
/// amplitudes with bits 0..4 free, at offsets 0 and 512 from the base.
BlockLayout blockLayout(std::uint64_t mixingQubits, int qubits) {
    const int width = std::min(BlockedCircuit::blockQubits, qubits);
    std::uint64_t blockMask =
        mixingQubits | lowBits(std::min(BlockedCircuit::alwaysLowQubits, qubits));
    for (int q = 0; q < qubits && countBits(blockMask) < width; ++q)
        blockMask |= bitOf(q);
    BlockLayout layout;
    layout.blockMask = blockMask;
    layout.outsideMask = lowBits(qubits) & ~blockMask;
    layout.width = countBits(blockMask);
    // The lowest clear bit of the mask: the low block qubits are the lowest
    // qubits of the register, so the block falls into runs of that length.
    layout.run = ~blockMask & (blockMask + 1);
    // The run starts are the subsets of the block bits above the run.
    forEachSubset(blockMask & ~(layout.run - 1),
                  [&](std::uint64_t offset) { layout.runOffsets.push_back(offset); });
    return layout;
}

/// Copies the runs of the block whose base is at `from` to `to`, one after
/// another.
void gather(Complex* to, const Complex* from, const BlockLayout& layout) {
    const std::uint64_t runs = layout.runOffsets.size();
    const std::uint64_t run = layout.run;
    // Every run of the block, asking for the one prefetchRuns ahead.
    for (std::uint64_t k = 0; k < runs; ++k) {
        if (k + prefetchRuns < runs) __builtin_prefetch(from + layout.runOffsets[k + prefetchRuns]);
        std::copy(from + layout.runOffsets[k], from + layout.runOffsets[k] + run, to + k * run);
    }
}

/// The inverse of gather: the runs at `from`, one after another, back to the
/// block whose base is at `to`.
void scatter(Complex* to, const Complex* from, const BlockLayout& layout) {
    const std::uint64_t run = layout.run;
    // Every run of the block.
    for (std::uint64_t k = 0; k < layout.runOffsets.size(); ++k)
        std::copy(from + k * run, from + (k + 1) * run, to + layout.runOffsets[k]);
}

}  // namespace

void BlockedCircuit::add(Kind kind, int a, int b, int c, std::uint64_t mask,
                         std::array<Complex, 4> values, int inverse) {
    ops_.push_back(Op{kind, {{a, b, c}}, mask, inverse, values});
}

void BlockedCircuit::addMaskedPhase(std::uint64_t mask, Complex factor) {
    add(Kind::maskedPhase, -1, -1, -1, mask, {{factor}});
}

void BlockedCircuit::addNegateMasked(std::uint64_t mask) {
    add(Kind::negateMasked, -1, -1, -1, mask, {});
}

void BlockedCircuit::addMultiplyByIMasked(std::uint64_t mask, int inverse) {
    add(Kind::multiplyByIMasked, -1, -1, -1, mask, {}, inverse);
}

void BlockedCircuit::addZRotation(int q, Complex factor) {
    add(Kind::zRotation, q, -1, -1, 0, {{factor}});
}

void BlockedCircuit::addStepPhases() {
    add(Kind::stepPhases, -1, -1, -1, 0, {});
}

void BlockedCircuit::addHadamard(int q) {
    add(Kind::hadamard, q, -1, -1, 0, {});
}

void BlockedCircuit::addNoisyHadamard(int q, double a, double b, double u1) {
    add(Kind::noisyHadamard, q, -1, -1, 0, {{Complex{a, b}, Complex{u1, 0.0}}});
}

void BlockedCircuit::addPauliX(int q) {
    add(Kind::pauliX, q, -1, -1, 0, {});
}

void BlockedCircuit::addPauliY(int q) {
    add(Kind::pauliY, q, -1, -1, 0, {});
}

void BlockedCircuit::addRotateX(int q, double c, double s) {
    add(Kind::rotateX, q, -1, -1, 0, {{Complex{c, s}}});
}

void BlockedCircuit::addRotateY(int q, double c, double s) {
    add(Kind::rotateY, q, -1, -1, 0, {{Complex{c, s}}});
}

void BlockedCircuit::addControlledMatrix(std::uint64_t controls, int q,
                                         const std::array<Complex, 4>& m) {
    add(Kind::controlledMatrix, q, -1, -1, controls, m);
}

void BlockedCircuit::addControlledNot(int target, int control) {
    add(Kind::controlledNot, target, -1, -1, bitOf(control), {});
}

void BlockedCircuit::addSwap(int a, int b) {
    add(Kind::swap, a, b, -1, 0, {});
}

void BlockedCircuit::addXxRotation(int qa, int qb, double c, double s) {
    add(Kind::xxRotation, qa, qb, -1, 0, {{Complex{c, s}}});
}

void BlockedCircuit::addControlledPhaseCircuit(int a, int b, int c, Complex factor) {
    add(Kind::controlledPhaseCircuit, a, b, c, 0, {{factor}});
}

std::uint64_t BlockedCircuit::mixingQubitsOf(const Op& op) {
    // A z rotation's qubit only picks its factor; every other qubit argument
    // pairs amplitudes (the selecting qubits are in the mask).
    if (op.kind == Kind::zRotation) return 0;
    std::uint64_t mixing = 0;
    for (int q : op.qubit)
        if (q >= 0) mixing |= bitOf(q);
    return mixing;
}

std::vector<BlockedCircuit::Segment> BlockedCircuit::segments(int qubits) const {
    const int budget = std::min(blockQubits, qubits);
    const std::uint64_t alwaysLow = lowBits(std::min(alwaysLowQubits, qubits));
    std::vector<Segment> result;
    Segment current{0, 0, 0};
    // Every operation, closing the segment before one whose mixing qubits
    // would not fit.
    for (std::size_t i = 0; i < ops_.size(); ++i) {
        const std::uint64_t mixing = mixingQubitsOf(ops_[i]);
        if (countBits(current.mixingQubits | mixing | alwaysLow) > budget) {
            current.last = i;
            result.push_back(current);
            current = Segment{i, i, 0};
        }
        current.mixingQubits |= mixing;
    }
    current.last = ops_.size();
    if (current.last > current.first) result.push_back(current);
    return result;
}

std::vector<BlockedCircuit::LocalOp> BlockedCircuit::localOps(const Segment& segment,
                                                              std::uint64_t blockMask) const {
    std::vector<LocalOp> local;
    local.reserve(segment.last - segment.first);
    // Every operation of the segment, in order.
    for (std::size_t i = segment.first; i < segment.last; ++i) {
        const Op& op = ops_[i];
        LocalOp l{op.kind, {{-1, -1, -1}}, false, 0, 0, 0, 0, op.inverse, op.values};
        l.localMask = compressBits(op.mask, blockMask);
        l.outsidePart = op.mask & ~blockMask;
        if (op.kind == Kind::zRotation) {
            l.zInside = (blockMask & bitOf(op.qubit[0])) != 0;
            if (l.zInside) {
                l.bit[0] = localBit(blockMask, op.qubit[0]);
            } else {
                l.zOutside = bitOf(op.qubit[0]);
            }
        } else {
            // The mixing qubits lie in the block (segments).
            for (std::size_t k = 0; k < op.qubit.size(); ++k) {
                if (op.qubit[k] < 0) continue;
                l.bit[k] = localBit(blockMask, op.qubit[k]);
                l.localMixing |= bitOf(l.bit[k]);
            }
        }
        local.push_back(l);
    }
    return local;
}

/// A segment ready to run: where its blocks lie, its operations in block
/// coordinates, and how its blocks are cut into chunks.
struct BlockedCircuit::SegmentRun {
    BlockLayout layout;
    std::vector<LocalOp> local;
    bool needsPhases;
    ChunkPlan plan;
};

void BlockedCircuit::run(Complex* amp, int qubits, const Complex* stepPhases) const {
    const std::vector<Segment> all = segments(qubits);
    std::size_t k = 0;
    // Every segment: one of a single operation as its kernel on the whole
    // register (a block would only add a copy), a run of longer ones as one
    // parallel section.
    while (k < all.size()) {
        if (all[k].last - all[k].first == 1) {
            const std::vector<LocalOp> whole = localOps(all[k], lowBits(qubits));
            apply(whole.front(), amp, stepPhases, qubits, 0, 0);
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < all.size() && all[end].last - all[end].first > 1)
            ++end;
        runSection(all, k, end, amp, qubits, stepPhases);
        k = end;
    }
}

void BlockedCircuit::runSection(const std::vector<Segment>& all, std::size_t first,
                                std::size_t last, Complex* amp, int qubits,
                                const Complex* stepPhases) const {
    std::vector<SegmentRun> runs;
    std::vector<std::uint64_t> chunksPerSegment;
    std::uint64_t gatheredLength = 0;
    // Every segment: its layout and operations, its blocks cut into chunks
    // (the k-th block has the k-th subset of the outside qubits as its base).
    for (std::size_t s = first; s < last; ++s) {
        const Segment& segment = all[s];
        BlockLayout layout = blockLayout(segment.mixingQubits, qubits);
        std::vector<LocalOp> local = localOps(segment, layout.blockMask);
        const bool needsPhases = std::any_of(local.begin(), local.end(), [](const LocalOp& op) {
            return op.kind == Kind::stepPhases;
        });
        const ChunkPlan plan(sizeOf(countBits(layout.outsideMask)), 1, sizeOf(qubits));
        if (!layout.contiguous()) gatheredLength = std::max(gatheredLength, sizeOf(layout.width));
        chunksPerSegment.push_back(static_cast<std::uint64_t>(plan.chunks()));
        runs.push_back(SegmentRun{std::move(layout), std::move(local), needsPhases, plan});
    }
    // Gather buffers for every thread, made before any starts (the step
    // phases' buffer only where a segment needs it).
    const int workers = threadsFor(sizeOf(qubits));
    const bool anyPhases = std::any_of(runs.begin(), runs.end(), [](const SegmentRun& r) {
        return r.needsPhases && !r.layout.contiguous();
    });
    const std::size_t perWorker = static_cast<std::size_t>(gatheredLength);
    std::unique_ptr<Complex[]> blocks(new Complex[perWorker * static_cast<std::size_t>(workers)]);
    std::unique_ptr<Complex[]> phases(
        new Complex[anyPhases ? perWorker * static_cast<std::size_t>(workers) : 0]);
    runPhases(chunksPerSegment, workers, [&](int worker, int segment, std::uint64_t chunk) {
        const SegmentRun& run = runs[static_cast<std::size_t>(segment)];
        const int c = static_cast<int>(chunk);
        runBlocks(
            run, amp, stepPhases, run.plan.first(c), run.plan.last(c),
            blocks.get() + perWorker * static_cast<std::size_t>(worker),
            anyPhases ? phases.get() + perWorker * static_cast<std::size_t>(worker) : nullptr);
    });
}

void BlockedCircuit::runBlocks(const SegmentRun& segment, Complex* amp, const Complex* stepPhases,
                               std::uint64_t first, std::uint64_t last, Complex* gathered,
                               Complex* gatheredPhases) {
    const BlockLayout& layout = segment.layout;
    const bool needsPhases = segment.needsPhases;
    // Every block of the range.
    forEachSubsetIn(layout.outsideMask, first, last, [&](std::uint64_t base) {
        Complex* block = amp + base;
        const Complex* phases = needsPhases ? stepPhases + base : nullptr;
        if (!layout.contiguous()) {
            gather(gathered, block, layout);
            block = gathered;
            if (needsPhases) {
                gather(gatheredPhases, phases, layout);
                phases = gatheredPhases;
            }
        }
        runOnBlock(segment.local, block, phases, base, layout.width);
        if (!layout.contiguous()) scatter(amp + base, gathered, layout);
    });
}

void BlockedCircuit::runOnBlock(const std::vector<LocalOp>& local, Complex* block,
                                const Complex* phases, std::uint64_t base, int width) {
    // Runs of consecutive operations that pair amplitudes only below
    // pieceQubits go through the block piece by piece, so that the run stays
    // in the first-level cache; the others sweep the whole block.
    const int pieceBits = std::min(width, pieceQubits);
    const std::uint64_t piece = sizeOf(pieceBits);
    std::size_t first = 0;
    while (first < local.size()) {
        std::size_t last = first;
        while (last < local.size() && local[last].localMixing < piece)
            ++last;
        if (last == first) {
            apply(local[first], block, phases, width, 0, base);
            ++first;
            continue;
        }
        // Every piece of the block, each through the operations first .. last-1.
        for (std::uint64_t offset = 0; offset < sizeOf(width); offset += piece) {
            const Complex* piecePhases = phases != nullptr ? phases + offset : nullptr;
            for (std::size_t i = first; i < last; ++i)
                apply(local[i], block + offset, piecePhases, pieceBits, offset, base);
        }
        first = last;
    }
}

void BlockedCircuit::apply(const LocalOp& op, Complex* data, const Complex* phases, int bits,
                           std::uint64_t offset, std::uint64_t base) {
    const std::uint64_t inside = lowBits(bits);
    if (op.kind == Kind::zRotation) {
        // The qubit inside the piece: the gate itself; outside it (outside
        // the block, or above the piece), one of its two factors for all.
        const Complex factor = op.values[0];
        if (op.zInside && op.bit[0] < bits) {
            zRotation(data, bits, op.bit[0], factor);
            return;
        }
        const bool set = op.zInside ? (offset & bitOf(op.bit[0])) != 0 : (base & op.zOutside) != 0;
        multiplyMasked(data, bits, 0, set ? factor : conj(factor));
        return;
    }
    // A mask bit outside the block is the same for the whole block, and one
    // above the piece the same for the whole piece: a block or piece that
    // lacks one is left as it is.
    const std::uint64_t above = op.localMask & ~inside;
    if ((base & op.outsidePart) != op.outsidePart || (offset & above) != above) return;
    const std::uint64_t mask = op.localMask & inside;
    const Complex* v = op.values.data();
    switch (op.kind) {
        case Kind::maskedPhase:
            multiplyMasked(data, bits, mask, v[0]);
            return;
        case Kind::negateMasked:
            negateMasked(data, bits, mask);
            return;
        case Kind::multiplyByIMasked:
            multiplyByIMasked(data, bits, mask, op.inverse);
            return;
        case Kind::stepPhases:
            multiplyPhases(data, bits, phases);
            return;
        case Kind::hadamard:
            hadamard(data, bits, op.bit[0]);
            return;
        case Kind::noisyHadamard:
            noisyHadamard(data, bits, op.bit[0], v[0].re, v[0].im, v[1].re);
            return;
        case Kind::pauliX:
            pauliX(data, bits, op.bit[0]);
            return;
        case Kind::pauliY:
            pauliY(data, bits, op.bit[0]);
            return;
        case Kind::rotateX:
            rotateX(data, bits, op.bit[0], v[0].re, v[0].im);
            return;
        case Kind::rotateY:
            rotateY(data, bits, op.bit[0], v[0].re, v[0].im);
            return;
        case Kind::controlledMatrix:
            applyControlledMatrix(data, bits, mask, op.bit[0], v);
            return;
        case Kind::controlledNot:
            // The control here (the exchange of the pairs with it set), or
            // set for all of data (the exchange of every pair): the same moves.
            if (mask != 0) {
                controlledNot(data, bits, op.bit[0], lowestBit(mask));
            } else {
                pauliX(data, bits, op.bit[0]);
            }
            return;
        case Kind::swap:
            swapQubits(data, bits, op.bit[0], op.bit[1]);
            return;
        case Kind::xxRotation:
            xxRotation(data, bits, op.bit[0], op.bit[1], v[0].re, v[0].im);
            return;
        case Kind::controlledPhaseCircuit:
            controlledPhaseCircuit(data, bits, op.bit[0], op.bit[1], op.bit[2], v[0]);
            return;
        case Kind::zRotation:
            return;
    }
}

}  // namespace qreg::detail
