#include "qreg/kernels/blocked_circuit.hpp"

#include <algorithm>

#include "qreg/kernels/kernels.hpp"

// The block kernels are built twice on x86-64, once for the baseline
// instruction set and once for AVX2, and the loader picks the one the machine
// has. Both do the same IEEE multiplications and additions (nothing is fused:
// -ffp-contract=off), so the amplitudes do not depend on the choice.
#if defined(__x86_64__) && defined(__linux__) && (defined(__GNUC__) || defined(__clang__))
#define QREG_NOISE_KERNEL __attribute__((target_clones("avx2", "default")))
#define QREG_NOISE_AVX2 1
#include <immintrin.h>
#else
#define QREG_NOISE_KERNEL
#endif

namespace qreg::detail {

namespace {

/// Runs ahead that a gather asks the memory system for.
constexpr std::uint64_t prefetchRuns = 8;

std::uint64_t lowBits(int count) {
    return count <= 0 ? 0 : (std::uint64_t{1} << count) - 1;
}

int countBits(std::uint64_t mask) {
    return __builtin_popcountll(mask);
}

/// Position of qubit q among the set bits of blockMask (q must be one of them).
int localBit(std::uint64_t blockMask, int q) {
    return countBits(blockMask & lowBits(q));
}

/// The bits of mask that lie in blockMask, moved to their local positions.
std::uint64_t compress(std::uint64_t mask, std::uint64_t blockMask) {
    std::uint64_t local = 0;
    int position = 0;
    for (int q = 0; q < 64; ++q) {
        if ((blockMask & bitOf(q)) == 0) continue;
        if ((mask & bitOf(q)) != 0) local |= bitOf(position);
        ++position;
    }
    return local;
}

#if defined(QREG_NOISE_AVX2)
// Two amplitudes per AVX register, [re0, im0, re1, im1]. Each lane does the
// multiplications and the subtraction or addition of the scalar code, with
// the same operands in the same order: addsub subtracts in the real lanes and
// adds in the imaginary ones.

bool machineHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

/// a * b per amplitude: (a.re b.re - a.im b.im, a.re b.im + a.im b.re), with
/// bSwapped = b with real and imaginary parts exchanged.
__attribute__((target("avx2"))) inline __m256d wideProduct(__m256d a, __m256d b, __m256d bSwapped) {
    const __m256d aRe = _mm256_movedup_pd(a);
    const __m256d aIm = _mm256_permute_pd(a, 0xF);
    return _mm256_addsub_pd(_mm256_mul_pd(aRe, b), _mm256_mul_pd(aIm, bSwapped));
}

/// blockMaskedPhase for a block of two or more amplitudes.
__attribute__((target("avx2"))) void wideMaskedPhase(Complex* block, std::uint64_t count,
                                                     std::uint64_t localMask, Complex factor) {
    const __m256d f = _mm256_setr_pd(factor.re, factor.im, factor.re, factor.im);
    const __m256d fSwapped = _mm256_setr_pd(factor.im, factor.re, factor.im, factor.re);
    double* data = &block[0].re;
    if (localMask == 0) {
        for (std::uint64_t t = 0; t < count; t += 2) {
            _mm256_storeu_pd(data + 2 * t, wideProduct(_mm256_loadu_pd(data + 2 * t), f, fSwapped));
        }
        return;
    }
    const std::uint64_t run = localMask & (~localMask + 1);
    const std::uint64_t starts = (count - 1) & ~localMask & ~(run - 1);
    std::uint64_t free = 0;
    if (run == 1) {
        // Odd indices only: the pair (t - 1, t) is multiplied and its even
        // member put back unchanged.
        do {
            double* pair = data + 2 * ((free | localMask) - 1);
            const __m256d old = _mm256_loadu_pd(pair);
            _mm256_storeu_pd(pair, _mm256_blend_pd(old, wideProduct(old, f, fSwapped), 0xC));
            free = (free - starts) & starts;
        } while (free != 0);
        return;
    }
    do {
        double* start = data + 2 * (free | localMask);
        for (std::uint64_t l = 0; l < run; l += 2) {
            _mm256_storeu_pd(start + 2 * l,
                             wideProduct(_mm256_loadu_pd(start + 2 * l), f, fSwapped));
        }
        free = (free - starts) & starts;
    } while (free != 0);
}

/// x[t] = x[t] * factors[t] for t < count (count even).
__attribute__((target("avx2"))) void wideMultiplyArrays(Complex* x, const Complex* factors,
                                                        std::uint64_t count) {
    double* data = &x[0].re;
    const double* f = &factors[0].re;
    for (std::uint64_t t = 0; t < count; t += 2) {
        const __m256d factor = _mm256_loadu_pd(f + 2 * t);
        _mm256_storeu_pd(data + 2 * t, wideProduct(_mm256_loadu_pd(data + 2 * t), factor,
                                                   _mm256_permute_pd(factor, 0x5)));
    }
}

/// The pair update (c p + i s q, c q + i s p) on two amplitudes each.
__attribute__((target("avx2"))) inline void widePair(double* p, double* q, __m256d c, __m256d s) {
    const __m256d pv = _mm256_loadu_pd(p), qv = _mm256_loadu_pd(q);
    _mm256_storeu_pd(
        p, _mm256_addsub_pd(_mm256_mul_pd(c, pv), _mm256_mul_pd(s, _mm256_permute_pd(qv, 0x5))));
    _mm256_storeu_pd(
        q, _mm256_addsub_pd(_mm256_mul_pd(c, qv), _mm256_mul_pd(s, _mm256_permute_pd(pv, 0x5))));
}

/// blockXxRotation for a lower local bit of at least 1 (runs of two or more).
__attribute__((target("avx2"))) void wideXxRotation(Complex* block, std::uint64_t count,
                                                    std::uint64_t low, std::uint64_t high, double c,
                                                    double s) {
    const __m256d cv = _mm256_set1_pd(c), sv = _mm256_set1_pd(s);
    for (std::uint64_t outer = 0; outer < count; outer += 2 * high) {
        for (std::uint64_t middle = 0; middle < high; middle += 2 * low) {
            double* g = &block[outer + middle].re;
            for (std::uint64_t l = 0; l < low; l += 2) {
                widePair(g + 2 * l, g + 2 * (l + low + high), cv, sv);
                widePair(g + 2 * (l + low), g + 2 * (l + high), cv, sv);
            }
        }
    }
}
#endif

/// block[t] *= factor for every t < count that has every bit of localMask:
/// runs of 2^(lowest bit of localMask) consecutive amplitudes.
void blockMaskedPhase(Complex* block, std::uint64_t count, std::uint64_t localMask,
                      Complex factor) {
#if defined(QREG_NOISE_AVX2)
    if (machineHasAvx2() && count >= 2) {
        wideMaskedPhase(block, count, localMask, factor);
        return;
    }
#endif
    if (localMask == 0) {
        for (std::uint64_t t = 0; t < count; ++t)
            block[t] = multiply(block[t], factor);
        return;
    }
    const std::uint64_t run = localMask & (~localMask + 1);
    const std::uint64_t starts = (count - 1) & ~localMask & ~(run - 1);
    std::uint64_t free = 0;
    do {
        Complex* runStart = block + (free | localMask);
        for (std::uint64_t l = 0; l < run; ++l)
            runStart[l] = multiply(runStart[l], factor);
        free = (free - starts) & starts;
    } while (free != 0);
}

void blockStepPhases(Complex* block, const Complex* phases, std::uint64_t count) {
#if defined(QREG_NOISE_AVX2)
    if (machineHasAvx2() && count >= 2) {
        wideMultiplyArrays(block, phases, count);
        return;
    }
#endif
    for (std::uint64_t t = 0; t < count; ++t)
        block[t] = multiply(block[t], phases[t]);
}

QREG_NOISE_KERNEL void blockHadamard(Complex* block, std::uint64_t count, int bit) {
    const std::uint64_t stride = bitOf(bit);
    for (std::uint64_t outer = 0; outer < count; outer += 2 * stride) {
        Complex* x0 = block + outer;
        Complex* x1 = x0 + stride;
        for (std::uint64_t l = 0; l < stride; ++l) {
            const Complex a0 = x0[l], a1 = x1[l];
            x0[l].re = (a0.re + a1.re) * hadamardScale;
            x0[l].im = (a0.im + a1.im) * hadamardScale;
            x1[l].re = (a0.re - a1.re) * hadamardScale;
            x1[l].im = (a0.im - a1.im) * hadamardScale;
        }
    }
}

QREG_NOISE_KERNEL void blockNoisyHadamard(Complex* block, std::uint64_t count, int bit, double a,
                                          double b, double u1) {
    const std::uint64_t stride = bitOf(bit);
    for (std::uint64_t outer = 0; outer < count; outer += 2 * stride) {
        Complex* p0 = block + outer;
        Complex* p1 = p0 + stride;
        for (std::uint64_t l = 0; l < stride; ++l) {
            const Complex x0 = p0[l], x1 = p1[l];
            p0[l].re = a * x1.re + u1 * x1.im + b * x0.re;
            p0[l].im = a * x1.im - u1 * x1.re + b * x0.im;
            p1[l].re = a * x0.re - u1 * x0.im - b * x1.re;
            p1[l].im = a * x0.im + u1 * x0.re - b * x1.im;
        }
    }
}

/// The pair update of xxRotation on (P, Q): c p + i s q and c q + i s p.
inline void xxPair(Complex& pAmp, Complex& qAmp, double c, double s) {
    const Complex p = pAmp, q = qAmp;
    pAmp.re = c * p.re - s * q.im;
    pAmp.im = c * p.im + s * q.re;
    qAmp.re = c * q.re - s * p.im;
    qAmp.im = c * q.im + s * p.re;
}

/// Every group of four amplitudes that differ in the two local bits: the
/// pair (both clear, both set) and the pair (one set, the other set).
void blockXxRotation(Complex* block, std::uint64_t count, int bitA, int bitB, double c, double s) {
    const std::uint64_t low = bitOf(std::min(bitA, bitB)), high = bitOf(std::max(bitA, bitB));
#if defined(QREG_NOISE_AVX2)
    if (machineHasAvx2() && low >= 2) {
        wideXxRotation(block, count, low, high, c, s);
        return;
    }
#endif
    for (std::uint64_t outer = 0; outer < count; outer += 2 * high) {
        for (std::uint64_t middle = 0; middle < high; middle += 2 * low) {
            Complex* g = block + outer + middle;
            for (std::uint64_t l = 0; l < low; ++l) {
                xxPair(g[l], g[l + low + high], c, s);
                xxPair(g[l + low], g[l + high], c, s);
            }
        }
    }
}

}  // namespace

void noisyHadamardPairs(Complex* amp, std::uint64_t count, int bit, double a, double b, double u1) {
    blockNoisyHadamard(amp, count, bit, a, b, u1);
}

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

std::uint64_t BlockedCircuit::mixingQubitsOf(const Op& op) const {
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

void BlockedCircuit::run(QuantumRegister& reg, const Complex* stepPhases) const {
    Scratch scratch;
    for (const Segment& segment : segments(reg.qubits))
        runSegment(reg, stepPhases, segment, scratch);
}

void BlockedCircuit::runSegment(QuantumRegister& reg, const Complex* phases, const Segment& segment,
                                Scratch& scratch) const {
    const int qubits = reg.qubits;
    const int width = std::min(blockQubits, qubits);
    // Block qubits: the mixing qubits of the segment, then the lowest others.
    std::uint64_t blockMask = segment.mixingQubits | lowBits(std::min(alwaysLowQubits, qubits));
    for (int q = 0; q < qubits && countBits(blockMask) < width; ++q)
        blockMask |= bitOf(q);
    const std::uint64_t outsideMask = lowBits(qubits) & ~blockMask;
    const std::uint64_t count = bitOf(countBits(blockMask));
    const bool contiguous = blockMask == count - 1;

    bool needsPhases = false;
    for (std::size_t i = segment.first; i < segment.last; ++i) {
        needsPhases = needsPhases || ops_[i].kind == Kind::stepPhases;
    }

    // The block as runs of consecutive amplitudes (its low qubits are
    // always the lowest qubits of the register): the offset of each run from
    // the block's base index, ascending.
    const std::uint64_t run = ~blockMask & (blockMask + 1);
    const std::uint64_t runs = count / run;
    std::vector<std::uint64_t> runOffsets;
    std::vector<Complex>& buffer = scratch.block;
    std::vector<Complex>& phaseBuffer = scratch.phases;
    if (!contiguous) {
        runOffsets.resize(runs);
        std::uint64_t offset = 0;
        for (std::uint64_t k = 0; k < runs; ++k) {
            runOffsets[k] = offset;
            offset = (offset - (blockMask & ~(run - 1))) & (blockMask & ~(run - 1));
        }
        if (buffer.size() < count) buffer.resize(count);
        if (needsPhases && phaseBuffer.size() < count) phaseBuffer.resize(count);
    }
    const auto gather = [&](Complex* to, const Complex* from) {
        for (std::uint64_t k = 0; k < runs; ++k) {
            if (k + prefetchRuns < runs) __builtin_prefetch(from + runOffsets[k + prefetchRuns]);
            std::copy(from + runOffsets[k], from + runOffsets[k] + run, to + k * run);
        }
    };
    const auto scatter = [&](Complex* to, const Complex* from) {
        for (std::uint64_t k = 0; k < runs; ++k) {
            std::copy(from + k * run, from + (k + 1) * run, to + runOffsets[k]);
        }
    };

    // The segment's operations in block coordinates, worked out once.
    struct LocalOp {
        Kind kind;
        int bitA, bitB;
        std::uint64_t localMask, outsidePart, localMixing;
        double p0, p1, p2;
    };
    std::vector<LocalOp> local;
    local.reserve(segment.last - segment.first);
    for (std::size_t i = segment.first; i < segment.last; ++i) {
        const Op& op = ops_[i];
        LocalOp l{op.kind, 0, 0, 0, 0, 0, op.p0, op.p1, op.p2};
        if (op.kind == Kind::maskedPhase) {
            l.localMask = compress(op.mask, blockMask);
            l.outsidePart = op.mask & outsideMask;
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

    // One operation on `length` amplitudes of the block starting at local
    // index `offset`; data and phases point to that start.
    const auto apply = [](const LocalOp& op, Complex* data, const Complex* phases,
                          std::uint64_t length, std::uint64_t offset) {
        switch (op.kind) {
            case Kind::maskedPhase: {
                // Mask bits above the piece are the same for all of it.
                const std::uint64_t above = op.localMask & ~(length - 1);
                if ((offset & above) != above) return;
                blockMaskedPhase(data, length, op.localMask & (length - 1), Complex{op.p0, op.p1});
                return;
            }
            case Kind::stepPhases:
                blockStepPhases(data, phases, length);
                return;
            case Kind::hadamard:
                blockHadamard(data, length, op.bitA);
                return;
            case Kind::noisyHadamard:
                blockNoisyHadamard(data, length, op.bitA, op.p0, op.p1, op.p2);
                return;
            case Kind::xxRotation:
                blockXxRotation(data, length, op.bitA, op.bitB, op.p0, op.p1);
                return;
        }
    };

    // Runs of consecutive operations that pair amplitudes only below
    // pieceQubits go through the block piece by piece, so that the run stays
    // in the first-level cache; the others sweep the whole block.
    const std::uint64_t piece = std::min(count, bitOf(pieceQubits));

    std::uint64_t base = 0;
    do {
        Complex* block = reg.amp + base;
        const Complex* blockPhases = needsPhases ? phases + base : nullptr;
        if (!contiguous) {
            gather(buffer.data(), reg.amp + base);
            if (needsPhases) {
                gather(phaseBuffer.data(), phases + base);
                blockPhases = phaseBuffer.data();
            }
            block = buffer.data();
        }
        // A mask bit outside the block is the same for the whole block: a
        // masked phase whose outside bits the base lacks skips the block.
        std::size_t first = 0;
        while (first < local.size()) {
            std::size_t last = first;
            while (last < local.size() && local[last].localMixing < piece)
                ++last;
            if (last == first) {
                const LocalOp& op = local[first];
                if ((base & op.outsidePart) == op.outsidePart)
                    apply(op, block, blockPhases, count, 0);
                ++first;
                continue;
            }
            for (std::uint64_t offset = 0; offset < count; offset += piece) {
                for (std::size_t i = first; i < last; ++i) {
                    const LocalOp& op = local[i];
                    if ((base & op.outsidePart) != op.outsidePart) continue;
                    apply(op, block + offset, needsPhases ? blockPhases + offset : nullptr, piece,
                          offset);
                }
            }
            first = last;
        }
        if (!contiguous) {
            scatter(reg.amp + base, buffer.data());
        }
        base = (base - outsideMask) & outsideMask;
    } while (base != 0);
}

}  // namespace qreg::detail
