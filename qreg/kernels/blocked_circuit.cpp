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

void BlockedCircuit::addMaskedPhase(std::uint64_t mask, Complex factor) {
    ops_.push_back(Op{Kind::maskedPhase, 0, 0, mask, factor.re, factor.im, 0.0});
}

void BlockedCircuit::addStepPhases() {
    ops_.push_back(Op{Kind::stepPhases, 0, 0, 0, 0.0, 0.0, 0.0});
}

void BlockedCircuit::addHadamard(int q) {
    ops_.push_back(Op{Kind::hadamard, q, 0, 0, 0.0, 0.0, 0.0});
}

void BlockedCircuit::addNoisyHadamard(int q, double a, double b, double u1) {
    ops_.push_back(Op{Kind::noisyHadamard, q, 0, 0, a, b, u1});
}

void BlockedCircuit::addXxRotation(int qa, int qb, double c, double s) {
    ops_.push_back(Op{Kind::xxRotation, qa, qb, 0, c, s, 0.0});
}

std::uint64_t BlockedCircuit::mixingQubitsOf(const Op& op) {
    switch (op.kind) {
        case Kind::hadamard:
        case Kind::noisyHadamard:
            return bitOf(op.qubitA);
        case Kind::xxRotation:
            return bitOf(op.qubitA) | bitOf(op.qubitB);
        default:
            return 0;
    }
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
        LocalOp l{op.kind, 0, 0, 0, 0, 0, op.p0, op.p1, op.p2};
        if (op.kind == Kind::maskedPhase) {
            l.localMask = compressBits(op.mask, blockMask);
            l.outsidePart = op.mask & ~blockMask;
        } else if (op.kind != Kind::stepPhases) {
            l.bitA = localBit(blockMask, op.qubitA);
            l.localMixing = bitOf(l.bitA);
            if (op.kind == Kind::xxRotation) {
                l.bitB = localBit(blockMask, op.qubitB);
                l.localMixing |= bitOf(l.bitB);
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
    std::vector<SegmentRun> runs;
    std::vector<std::uint64_t> chunksPerSegment;
    std::uint64_t gatheredLength = 0;
    // Every segment: its layout and operations, its blocks cut into chunks
    // (the k-th block has the k-th subset of the outside qubits as its base).
    for (const Segment& segment : segments(qubits)) {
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
    switch (op.kind) {
        case Kind::maskedPhase: {
            // A mask bit outside the block is the same for the whole block,
            // and one above the piece the same for the whole piece: a block
            // or piece that lacks one is left as it is.
            const std::uint64_t above = op.localMask & ~lowBits(bits);
            if ((base & op.outsidePart) != op.outsidePart || (offset & above) != above) return;
            multiplyMasked(data, bits, op.localMask & lowBits(bits), Complex{op.p0, op.p1});
            return;
        }
        case Kind::stepPhases:
            multiplyPhases(data, bits, phases);
            return;
        case Kind::hadamard:
            hadamard(data, bits, op.bitA);
            return;
        case Kind::noisyHadamard:
            noisyHadamard(data, bits, op.bitA, op.p0, op.p1, op.p2);
            return;
        case Kind::xxRotation:
            xxRotation(data, bits, op.bitA, op.bitB, op.p0, op.p1);
            return;
    }
}

}  // namespace qreg::detail
