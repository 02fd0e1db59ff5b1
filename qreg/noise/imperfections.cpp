// The static imperfection model: setup of the tables, the step-phase cache,
// the evolution between gates and the circuits with imperfections.
#include "qreg/noise/imperfections.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "qreg/core/error.hpp"
#include "qreg/core/internal/parallel.hpp"
#include "qreg/core/phase_table.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/kernels/bits.hpp"
#include "qreg/kernels/blocked_circuit.hpp"

namespace qreg {

double detuning[maxModelQubits] = {};
double coupling[maxModelQubits * maxModelQubits] = {};
double couplingCos[maxModelQubits * maxModelQubits] = {};
double couplingSin[maxModelQubits * maxModelQubits] = {};
std::unique_ptr<StepPhaseCache> stepPhaseCache;

namespace {

/// Keeps the normalisations finite when every draw was zero.
constexpr double normalisationGuard = 1e-20;

int pairIndex(int j, int k) {
    return j * maxModelQubits + k;
}

bool validStepCount(int count) {
    return count >= 1 && count <= maxStepCount;
}

/// The step-phase array for count steps of this register, made (and stored
/// in the cache) when missing. A cache that does not exist or was made for
/// another register size is replaced by a fresh one for this register first,
/// so an array is never read past the end of what it was made for.
const Complex* stepPhasesFor(const QuantumRegister& reg, int count, bool announceCreation) {
    if (!stepPhaseCache || stepPhaseCache->registerSize() != reg.size) {
        stepPhaseCache = std::make_unique<StepPhaseCache>(reg.size);
    }
    const Complex* phases = stepPhaseCache->phases(count);
    if (phases == nullptr) {
        stepPhaseCache->store(count, reg.makeStepPhases(count));
        phases = stepPhaseCache->phases(count);
        if (announceCreation) std::printf("Created phases for count = %5d\n", count);
    }
    return phases;
}

/// The couplings of one step of length dt: rotations by J_jk * dt.
struct ScaledCouplings {
    double cosine[maxModelQubits * maxModelQubits];
    double sine[maxModelQubits * maxModelQubits];
};

void scaleCouplings(int qubits, double dt, ScaledCouplings& scaled) {
    for (int j = 0; j < qubits; ++j) {
        for (int k = 0; k < j; ++k) {
            const double angle = coupling[pairIndex(j, k)] * dt;
            scaled.cosine[pairIndex(j, k)] = std::cos(angle);
            scaled.sine[pairIndex(j, k)] = std::sin(angle);
        }
    }
}

/// The pairs in the order of applyCouplings, each with exp(-i angle X_j X_k).
void applyCouplingRotations(QuantumRegister& reg, const double* cosine, const double* sine) {
    for (int j = 0; j < reg.qubits; ++j) {
        for (int k = 0; k < j; ++k) {
            if (coupling[pairIndex(j, k)] != 0.0) {
                reg.xxRotation(j, k, cosine[pairIndex(j, k)], -sine[pairIndex(j, k)]);
            }
        }
    }
}

bool couplingsOn() {
    return coupling[0] != 0.0;
}
bool detuningOn() {
    return detuning[0] != 0.0;
}

void drawDetunings(int n, double strength) {
    double sumOfSquares = 0.0;
    for (int k = 0; k < n; ++k) {
        const double u = uniformNoise(1.0);
        detuning[k] = u;
        sumOfSquares = sumOfSquares + u * u;
    }
    const double scale = (std::sqrt(static_cast<double>(n)) * strength) /
                         std::sqrt(sumOfSquares + normalisationGuard);
    for (int k = 0; k < n; ++k)
        detuning[k] = detuning[k] * scale;
}

void clearPair(int j, int k) {
    coupling[pairIndex(j, k)] = 0.0;
    couplingCos[pairIndex(j, k)] = 1.0;
    couplingSin[pairIndex(j, k)] = 0.0;
}

void drawCouplings(int n, double strength, int width) {
    double sumOfSquares = 0.0;
    for (int j = 0; j < n; ++j) {
        for (int k = 0; k < j; ++k) {
            if (isLatticeNeighbour(j, k, width) == 1) {
                const double u = uniformNoise(1.0);
                coupling[pairIndex(j, k)] = u;
                sumOfSquares = sumOfSquares + u * u;
            } else {
                clearPair(j, k);
            }
        }
    }
    // The strength enters doubled. With n = 1 there are no pairs, and with
    // n = 0 the scale is NaN but never used.
    const double scale = (std::sqrt(static_cast<double>(n - 1)) * 2.0 * strength) /
                         std::sqrt(sumOfSquares + normalisationGuard);
    for (int j = 0; j < n; ++j) {
        for (int k = 0; k < j; ++k) {
            const int index = pairIndex(j, k);
            if (coupling[index] == 0.0) continue;
            coupling[index] = coupling[index] * scale;
            couplingCos[index] = std::cos(coupling[index]);
            couplingSin[index] = std::sin(coupling[index]);
        }
    }
}

}  // namespace

StepPhaseCache::StepPhaseCache(int registerSize)
    : registerSize_(registerSize), slots_(new std::unique_ptr<Complex[]>[maxStepCount]) {}

const Complex* StepPhaseCache::phases(int count) const {
    return validStepCount(count) ? slots_[count - 1].get() : nullptr;
}

void StepPhaseCache::store(int count, std::unique_ptr<Complex[]> phases) {
    if (!validStepCount(count)) {
        throw ArgumentError("StepPhaseCache::store: step count " + std::to_string(count) +
                            " outside 1 .. " + std::to_string(maxStepCount));
    }
    slots_[count - 1] = std::move(phases);
}

int isLatticeNeighbour(int a, int b, int width) {
    // 64-bit differences: no overflow for any pair of ints.
    const std::int64_t w = width <= 0 ? 1 : width;
    const std::int64_t rowA = a / w, columnA = a % w;
    const std::int64_t rowB = b / w, columnB = b % w;
    const bool sameColumnAdjacentRows =
        columnA == columnB && (rowA - rowB == 1 || rowB - rowA == 1);
    const bool sameRowAdjacentColumns =
        rowA == rowB && (columnA - columnB == 1 || columnB - columnA == 1);
    return sameColumnAdjacentRows || sameRowAdjacentColumns ? 1 : 0;
}

void freeStepPhases() {
    stepPhaseCache.reset();
}

void QuantumRegister::setupImperfections(double detuningStrength, double couplingStrength,
                                         int latticeWidth) {
    const int loaded = loadSeeds();
    drawImperfections(detuningStrength, couplingStrength, latticeWidth);
    // A found seed file is brought up to date, so that the next run continues
    // the sequence; without one, no file is created.
    if (loaded == 1) saveSeeds();
}

void QuantumRegister::drawImperfections(double detuningStrength, double couplingStrength,
                                        int latticeWidth) {
    const int n = qubits;
    // Always n detuning draws, then one per neighbour pair, whatever the
    // strengths: the sequence of the random source does not depend on them.
    drawDetunings(n, detuningStrength);
    drawCouplings(n, couplingStrength, latticeWidth);
    if (couplingStrength == 0.0) {
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < j; ++k)
                clearPair(j, k);
        }
    }
    coupling[0] = 2.0 * couplingStrength;
    if (detuningStrength == 0.0) {
        for (int k = 0; k < n; ++k)
            detuning[k] = 0.0;
    }

    stepPhaseCache = std::make_unique<StepPhaseCache>(size);
    stepPhaseCache->store(1, makeStepPhases(1));
}

std::unique_ptr<Complex[]> QuantumRegister::makeStepPhases(int c) const {
    const std::size_t entries = static_cast<std::size_t>(size) + 5;
    std::unique_ptr<Complex[]> phases(new Complex[entries]());
    // Qubit k's factors where its bit is set and where it is clear.
    Complex whereSet[maxModelQubits];
    Complex whereClear[maxModelQubits];
    for (int k = 0; k < qubits; ++k) {
        const double theta = static_cast<double>(c) * detuning[k];
        whereSet[k] = Complex{std::cos(theta), -std::sin(theta)};
        whereClear[k] = Complex{std::cos(theta), std::sin(theta)};
    }
    // Entry i is 1 times the factors of qubits 0, 1, ... in that order; the
    // entries are independent, so the threads take ranges of them.
    const std::uint64_t count = static_cast<std::uint64_t>(size);
    detail::forEachChunk(count, 1, count, [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t i = first; i < last; ++i) {
            Complex phase{1.0, 0.0};
            for (int k = 0; k < qubits; ++k)
                phase = multiply(phase, (i & detail::bitOf(k)) != 0 ? whereSet[k] : whereClear[k]);
            phases[i] = phase;
        }
    });
    return phases;
}

void QuantumRegister::applyDetuning(double t) {
    if (!detuningOn()) return;
    for (int k = 0; k < qubits; ++k) {
        const double angle = t * detuning[k];
        zRotation(k, Complex{std::cos(angle), -std::sin(angle)});
    }
}

void QuantumRegister::applyCouplings() {
    if (!couplingsOn()) return;
    applyCouplingRotations(*this, couplingCos, couplingSin);
}

void QuantumRegister::evolve(double t, int n) {
    if (n <= 0) return;
    const double dt = t / n;
    const double half = dt * 0.5;
    // Formed once per call; with dt = 1 they are bit for bit the tables.
    ScaledCouplings step;
    if (couplingsOn()) scaleCouplings(qubits, dt, step);
    const auto couplingPart = [&] {
        if (couplingsOn()) applyCouplingRotations(*this, step.cosine, step.sine);
    };
    applyDetuning(half);
    couplingPart();
    for (int s = 1; s < n; ++s) {
        applyDetuning(dt);
        couplingPart();
    }
    applyDetuning(half);
}

void QuantumRegister::applyOneStepPhases() {
    if (!detuningOn()) return;
    multiplyPhases(stepPhasesFor(*this, 1, false));
}

void QuantumRegister::imperfectionStep() {
    applyOneStepPhases();
    applyCouplings();
}

void QuantumRegister::applyStepPhases(int count) {
    if (count == 0) return;
    if (count < 0 || count > maxStepCount) {
        std::printf("Range-error for count = %5d\n", count);
        return;
    }
    multiplyPhases(stepPhasesFor(*this, count, true));
}

void QuantumRegister::fourierWithImperfections(int inverse) {
    // The gate order of fourier with one imperfection step after every gate,
    // collected first and then run block by block: every amplitude gets the
    // same operations in the same order as gate by gate.
    const bool phasesOn = detuningOn();
    detail::BlockedCircuit circuit;
    const auto addImperfectionStep = [&] {
        if (phasesOn) circuit.addStepPhases();
        if (!couplingsOn()) return;
        for (int j = 0; j < qubits; ++j) {
            for (int k = 0; k < j; ++k) {
                const int index = pairIndex(j, k);
                if (coupling[index] != 0.0) {
                    circuit.addXxRotation(j, k, couplingCos[index], -couplingSin[index]);
                }
            }
        }
    };
    for (int j = qubits - 1; j >= 0; --j) {
        for (int i = qubits - 1; i > j; --i) {
            const Complex f = phaseTable[i - j];
            circuit.addMaskedPhase(detail::bitOf(j) | detail::bitOf(i), inverse != 0 ? conj(f) : f);
            addImperfectionStep();
        }
        circuit.addHadamard(j);
        addImperfectionStep();
    }
    const Complex* phases = phasesOn && qubits > 0 ? stepPhasesFor(*this, 1, false) : nullptr;
    circuit.run(amp, qubits, phases);
    bitReverse();
}

void QuantumRegister::fourierWithBatchedPhases(int inverse) {
    // The detuning phases are diagonal and commute with the rotations: the
    // phases of a Hadamard gate and of the rotations after it are applied in
    // one pass just before the next Hadamard gate.
    int pending = 0;
    for (int j = qubits - 1; j >= 0; --j) {
        for (int i = qubits - 1; i > j; --i) {
            controlledRotation(j, i, inverse);
            pending = pending + 1;
        }
        applyStepPhases(pending);
        hadamard(j);
        pending = 1;
    }
    applyStepPhases(pending);
    bitReverse();
}

void QuantumRegister::controlledPhaseCircuitWithImperfections(int a, int b, int c, Complex factor) {
    // A step follows every gate, also one that its guard refused.
    controlledNot(b, c);
    imperfectionStep();
    controlledPhaseShift(a, b, conj(factor));
    imperfectionStep();
    controlledNot(b, c);
    imperfectionStep();
    controlledPhaseShift(a, b, factor);
    imperfectionStep();
    controlledPhaseShift(a, c, factor);
    imperfectionStep();
}

}  // namespace qreg
