// The static imperfection model: process-wide tables and the step-phase cache.
//
// Every qubit k turns its phase by a detuning delta_k per unit of time, and
// every pair (j, k) of neighbours on a square lattice of qubits is mixed by
// exp(-i J_jk X_j X_k) per unit of time. setupImperfections draws delta and J
// once from the random source and normalises them to the strengths given;
// they stay fixed until the next setup. One gate takes one unit of time: the
// circuits with imperfections apply one unit after every gate.
//
// The member operations (setupImperfections, drawImperfections,
// makeStepPhases, applyDetuning, applyCouplings, evolve, applyOneStepPhases,
// imperfectionStep, applyStepPhases, fourierWithImperfections,
// fourierWithBatchedPhases, controlledPhaseCircuitWithImperfections) are
// declared in
// quantum_register.hpp. Choices made where the model leaves room:
//
// - Seeds. setupImperfections loads the seed file (or, without one, resets
//   the seeds to the starting pair), draws, and brings a found seed file up
//   to date. drawImperfections(D, C, width) is the same setup without the
//   seed file: it draws from the seeds as they stand (set them with setSeeds
//   or realisationSeeds, qreg/core/random_source.hpp) and neither reads nor
//   writes a file, so that realisations in one process differ and parallel
//   jobs never share a file. After loadSeeds, both give the same draws in the
//   same order and the same tables, bit for bit.
//
// - Lattice width. Qubit p sits in row p / width and column p % width. A width
//   of 0 or below is taken as width 1: the qubits form a chain, and the only
//   neighbour pairs are (j, j - 1), exactly as for width 1 or width >= n.
//
// - evolve(t, n) is a symmetric split-step evolution for the time t: half a
//   step of detuning, then n - 1 times (couplings, full detuning step), then
//   couplings and half a step. Each coupling part rotates by the angle
//   J_jk * dt of its step, dt = t / n (cosines and sines formed once per call),
//   so that couplings and detunings both act for the time t. When t = n
//   (dt = 1) these are the unit-time rotations of the tables, bit for bit,
//   and evolve agrees exactly with the same sequence built on applyCouplings.
//
// - The step-phase cache is made for one register size. applyStepPhases,
//   applyOneStepPhases and imperfectionStep, called on a register for which
//   the cache does not exist (before the first setup, after freeStepPhases) or
//   was made for another size, build what is missing for this register: a new
//   cache for its size replaces the old one (whose arrays are released), and
//   the array needed is made from the current detuning table. They never read
//   an array made for another size. applyStepPhases prints its
//   "Created phases" line for every array it makes, slot 0 included;
//   applyOneStepPhases makes slot 0 silently, as the setup does.
//
// - The tables have room for maxModelQubits qubits and are drawn for the
//   qubit count of the register given to the last setup; a register with more
//   qubits reads entries of an earlier setup (or zeros). Use the model with
//   registers of the set-up size.
#pragma once

#include <cstddef>
#include <memory>

#include "qreg/core/quantum_register.hpp"

namespace qreg {

/// Room of the tables, in qubits.
constexpr int maxModelQubits = 26;
/// Slots of the step-phase cache: step counts 1 .. maxStepCount.
constexpr int maxStepCount = 1000;

/// delta_k of qubit k in radians per unit of time. detuning[0] == 0 means
/// that there is no detuning (a drawn value is never exactly 0).
extern double detuning[maxModelQubits];
/// J_jk at j * maxModelQubits + k for j > k, 0 for non-neighbours. Entry
/// (0, 0) holds twice the coupling strength: 0 means there are no couplings.
extern double coupling[maxModelQubits * maxModelQubits];
/// cos J_jk (1 for non-neighbours), same layout as coupling.
extern double couplingCos[maxModelQubits * maxModelQubits];
/// sin J_jk (0 for non-neighbours), same layout as coupling.
extern double couplingSin[maxModelQubits * maxModelQubits];

/// Step-phase arrays of one register size: slot c - 1 holds the phases of c
/// units of detuning (registerSize() + 5 entries, the last five zero), or is
/// empty. The cache owns its slot table and every array in it.
class StepPhaseCache {
  public:
    explicit StepPhaseCache(int registerSize);
    StepPhaseCache(const StepPhaseCache&) = delete;
    StepPhaseCache& operator=(const StepPhaseCache&) = delete;

    /// Number of amplitudes of the register the arrays were made for.
    int registerSize() const { return registerSize_; }
    /// The array for count steps (1 .. maxStepCount), or null when empty.
    const Complex* phases(int count) const;
    /// Stores the array for count steps (1 .. maxStepCount), taking it over.
    /// Throws ArgumentError (qreg/core/error.hpp), storing nothing, for a
    /// count outside that range.
    void store(int count, std::unique_ptr<Complex[]> phases);

  private:
    int registerSize_;
    std::unique_ptr<std::unique_ptr<Complex[]>[]> slots_;
};

/// The cache of the last setup, or null (at start and after freeStepPhases).
extern std::unique_ptr<StepPhaseCache> stepPhaseCache;

/// 1 when positions a and b are horizontal or vertical nearest neighbours on
/// a grid of the given width (row p / width, column p % width, no wrap-around),
/// else 0. A width of 0 or below counts as 1 (a chain). Defined for every int.
int isLatticeNeighbour(int a, int b, int width);

/// Releases the step-phase cache and every array in it; the tables stay.
/// Without a cache it does nothing, so calling it twice is harmless.
void freeStepPhases();

}  // namespace qreg
