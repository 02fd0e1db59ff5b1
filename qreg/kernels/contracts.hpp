// Gate, permutation and Fourier kernels, and the read-out sums, over a raw
// amplitude array.
//
// Every kernel works on `amp`, an array of 2^qubits amplitudes, with qubit k
// being bit k of the index. The register members of gates/ and noise/ are
// thin wrappers around these kernels; the blocked circuits (blocked_circuit.hpp)
// run the same kernels on blocks gathered from the register.
//
// Guard rule. The register members check their arguments with the predicates
// of qreg/core/qubit_guards.hpp and do nothing when a guard refuses; the
// kernels check nothing. Each kernel states its precondition ("pre:"), which
// its caller guarantees: qubits lies in 0..23 and the qubit arguments pass
// the guard of the matching member. (The plain loops under tests/*/reference
// keep the member guards, since they stand for the members.)
//
// Contract shared by all kernels:
//   - each kernel gives, bit for bit, the result of the straightforward loop
//     it documents: the same products and sums on every amplitude, in the
//     same order, whatever the loop order or vector width used inside (the
//     arithmetic rule of arithmetic.hpp);
//   - nothing is allocated except where stated.
//
// Speed: the gates enumerate only the indices they change, as contiguous
// runs (index_runs.hpp); the Fourier kernels apply each stage (the rotations
// of one qubit and its Hadamard gate) in one pass and run the stages block by
// block in cache; the permutations move tiles. The hot loops are built in the
// instruction-set variants of dispatch.hpp.
#pragma once

#include <cstdint>

#include "qreg/core/complex.hpp"

namespace qreg::detail {

/// Hadamard on qubit q: every pair (m, m + 2^q) with bit q of m clear becomes
/// ((a0 + a1) s, (a0 - a1) s), real and imaginary parts apart.
/// pre: 0 <= q < qubits.
void hadamard(Complex* amp, int qubits, int q);

/// The noisy Hadamard matrix [B, A - i u1; A + i u1, -B] on every pair
/// (m, m + 2^q) with bit q of m clear (mixPair of arithmetic.hpp with
/// o = A, d = B, u = u1). pre: 0 <= q < qubits.
void noisyHadamard(Complex* amp, int qubits, int q, double a, double b, double u1);

/// amp[i] = amp[i] * factor for every i < 2^qubits with (i & mask) == mask.
/// pre: mask < 2^qubits.
void multiplyMasked(Complex* amp, int qubits, std::uint64_t mask, Complex factor);

/// The controlled rotation of the Fourier transforms: multiplyMasked with the
/// bits low and high and controlledRotationFactor(high - low, inverse).
/// pre: 0 <= low < high < qubits.
void controlledRotation(Complex* amp, int qubits, int low, int high, int inverse);

/// phaseTable[distance], conjugated when inverse != 0 (the table built on
/// first use). pre: 0 <= distance < phaseTableEntries.
Complex controlledRotationFactor(int distance, int inverse);

/// Exchanges amp[i] and amp[i with bit target clear] for every i with bits
/// target and control set. pre: both valid and target != control.
void controlledNot(Complex* amp, int qubits, int target, int control);

/// The noisy controlled NOT: the matrix [u2, c - i u1; c + i u1, -u2] on the
/// pairs that controlNot exchanges (mixPair with o = c, d = u2, u = u1), the
/// member with the target bit clear first. pre: as controlledNot.
void noisyControlledNot(Complex* amp, int qubits, int target, int control, double c, double u1,
                        double u2);

/// controlledNot(b, c), then the masked products (a, b) by conj(factor),
/// controlledNot(b, c), (a, b) by factor and (a, c) by factor, in one pass.
/// pre: a, b, c valid and distinct (the member runs the five steps one by
/// one, each with its own guard, otherwise).
void controlledPhaseCircuit(Complex* amp, int qubits, int a, int b, int c, Complex factor);

/// amp[i] * factor where bit q of i is set, amp[i] * conj(factor) where clear.
/// pre: 0 <= q < qubits.
void zRotation(Complex* amp, int qubits, int q, Complex factor);

/// exp(i theta X_a X_b) for cosFactor = cos theta and sinFactor = sin theta:
/// every pair (P, Q) of the groups |00>,|11> and |10>,|01> of qubits a, b gets
/// xxPair of arithmetic.hpp. pre: a, b valid and a != b.
void xxRotation(Complex* amp, int qubits, int a, int b, double cosFactor, double sinFactor);

/// amp[i] = amp[i] * factors[i] for i = 0 .. 2^qubits - 1.
void multiplyPhases(Complex* amp, int qubits, const Complex* factors);

/// Moves the amplitude at i to the index with the lowest `qubits` bits of i
/// in reverse order.
void bitReverse(Complex* amp, int qubits);

/// Reverses bits first .. last-1 of every index, keeping the others.
/// pre: 0 <= first < last <= qubits.
void bitReverseRange(Complex* amp, int qubits, int first, int last);

/// The Fourier transform of all qubits as its fixed gate sequence: for j =
/// qubits-1 down to 0 the rotations controlledRotation(j, i, inverse) for
/// i = qubits-1 down to j+1 and hadamard(j), then bitReverse. Forward
/// (exp(+2 pi i x y / N)) when inverse == 0, inverse otherwise. Works on any
/// array of 2^qubits amplitudes (a row, a temporary); allocates a tile buffer
/// of at most 2^13 amplitudes when qubits > 13.
void fourier(Complex* amp, int qubits, int inverse);

/// The Fourier transform of qubits first..last-1 only: the stages of qubits
/// last-1 down to first, then bitReverseRange(first, last).
/// pre: 0 <= first < last <= qubits.
void fourierRange(Complex* amp, int qubits, int inverse, int first, int last);

/// amp[(i mod R) * C + (i div R)] = old amp[i] with R = 2^rowQubits and
/// C = 2^(qubits - rowQubits); the splits 0 and qubits leave the array as it
/// is. In place when both sides have at least 5 qubits (a buffer of one chunk
/// of 2^min amplitudes); otherwise through one temporary copy of the array.
/// pre: 0 <= rowQubits <= qubits.
void transposeGrid(Complex* amp, int qubits, int rowQubits);

// ---- general gates (general_gate_kernels.cpp) -------------------------------
// The pair of qubit q is (amp[m], amp[m + 2^q]) with bit q of m clear. The
// pair arithmetic is that of arithmetic.hpp. T is multiplyMasked with the
// factor (s, +-s), s = hadamardScale, and the z rotation is zRotation with the
// factor (cos(theta/2), sin(theta/2)).

/// Exchanges the two amplitudes of every pair of qubit q. pre: 0 <= q < qubits.
void pauliX(Complex* amp, int qubits, int q);

/// pauliYPair on every pair of qubit q. pre: 0 <= q < qubits.
void pauliY(Complex* amp, int qubits, int q);

/// amp[i] = (-amp[i].re, -amp[i].im) for every i with (i & mask) == mask.
/// pre: mask < 2^qubits.
void negateMasked(Complex* amp, int qubits, std::uint64_t mask);

/// amp[i] = (-amp[i].im, amp[i].re) (times i) for every i with the mask, or
/// (amp[i].im, -amp[i].re) (times -i) when inverse != 0. pre: mask < 2^qubits.
void multiplyByIMasked(Complex* amp, int qubits, std::uint64_t mask, int inverse);

/// rotateXPair(c, s) on every pair of qubit q. pre: 0 <= q < qubits.
void rotateX(Complex* amp, int qubits, int q, double c, double s);

/// rotateYPair(c, s) on every pair of qubit q. pre: 0 <= q < qubits.
void rotateY(Complex* amp, int qubits, int q, double c, double s);

/// Exchanges amp[i] and amp[j] for every i with bit a set and bit b clear, j
/// being i with both bits flipped. pre: both valid and a != b.
void swapQubits(Complex* amp, int qubits, int a, int b);

/// matrixPair(m[0], m[1], m[2], m[3]) on every pair of qubit q whose indices
/// have every bit of `controls` set (every pair when controls is 0); m holds
/// four entries, read once before any amplitude changes. pre: 0 <= q < qubits,
/// controls < 2^qubits without bit q.
void applyControlledMatrix(Complex* amp, int qubits, std::uint64_t controls, int q,
                           const Complex* m);

// ---- read-out sums (readout_kernels.cpp) -----------------------------------
// Each sum starts at 0 and adds p_i = re*re + im*im (or a signed term) one
// index at a time in ascending index order, sequentially, so that its bits
// never depend on how the elementwise kernels are run.

/// zero = the sum of p_i over the i with bit q clear, one = over those with
/// it set, each a blocked sum (below), in one pass. pre: 0 <= q < qubits.
void qubitProbabilities(const Complex* amp, int qubits, int q, double& zero, double& one);

/// The sum of p_i over the i with bit q set, as a blocked sum (below): the
/// `one` of qubitProbabilities bit for bit, reading only those amplitudes.
/// pre: 0 <= q < qubits.
double probabilityOfSet(const Complex* amp, int qubits, int q);

/// The sum of every p_i, ascending on the calling thread (the square of
/// norm() before its root).
double totalProbability(const Complex* amp, int qubits);

/// amp[i] * factor, real and imaginary parts apart, for every i (the
/// scaling of normalize()).
void scaleAmplitudes(Complex* amp, int qubits, double factor);

// Blocked sums. The read-out sums of measurement, sampling and expectation
// values (qubitProbabilities, probabilityOfSet, pauliExpectation, the
// sampling table) are computed on threads and still
// give the same bits at every thread count: the indices fall into blocks of
// 2^sumBlockQubits (qreg/core/internal/parallel.hpp: 4096), each block summed
// in ascending order from 0, and the block sums added in ascending block
// order. A register of at most 4096 amplitudes is one block: its sums are
// the plain ascending ones.

/// The number of indices per block of the sampling table: 2^blockQubits with
/// blockQubits = min(qubits, 6).
int samplingBlockQubits(int qubits);

/// The table of measureAll and sampleOutcomes, the cumulative sums in the
/// blocked order:
/// c_i = before[g] + local_i for index i of sum block g, where local_i is the
/// ascending sum of p over the sum block from its start to i, and before[g]
/// = before[g-1] + (the sum of block g-1), before[0] = 0. local[b] is local_i
/// at the last index of sampling block b (2^(qubits - samplingBlockQubits)
/// entries), before[g] as above (2^(qubits - min(qubits, 12)) entries). The
/// sums c_i never decrease; samplingTotal is the last of them.
void samplingTable(const Complex* amp, int qubits, double* local, double* before);

/// c_i at the end of the last index (the total probability in blocked order).
double samplingTotal(int qubits, const double* local, const double* before);

/// The first i whose c_i (as in samplingTable) exceeds threshold; 2^qubits
/// when none does: a binary search for the first sampling block whose end
/// exceeds threshold, then the sums inside it, continued from the end of the
/// block before (the same additions in the same order). O(qubits + 64).
std::uint64_t firstIndexAboveInTable(const Complex* amp, int qubits, const double* local,
                                     const double* before, double threshold);

/// <psi|P|psi> for the Pauli string P with X or Y on the bits of `flips`, Y
/// or Z on the bits of `signs` and yCount letters Y: P|i> =
/// i^yCount (-1)^parity(i & signs) |i ^ flips>, so the value is the sum over
/// i ascending of (-1)^parity(i & signs) Re(i^yCount conj(amp[i ^ flips]) amp[i]),
/// conj(b) a formed as (b.re a.re + b.im a.im) + i(b.re a.im - b.im a.re).
/// Without flips each term is +-p_i. One pass, nothing copied; the sum is a
/// blocked one (above).
double pauliExpectation(const Complex* amp, int qubits, std::uint64_t flips, std::uint64_t signs,
                        int yCount);

// ---- collapses of a measurement (readout_kernels.cpp) -------------------------

/// The pairs of qubit q keep their member with bit q = outcome (0 or 1),
/// multiplied by scale part by part (re * scale, im * scale), and the other
/// member becomes (+0, +0). pre: 0 <= q < qubits.
void collapseQubit(Complex* amp, int qubits, int q, int outcome, double scale);

/// amp[index] = (re * scale, im * scale) of its old value and every other
/// amplitude (+0, +0). pre: index < 2^qubits.
void collapseToIndex(Complex* amp, int qubits, std::uint64_t index, double scale);

// ---- channels (channel_kernels.cpp) -------------------------------------------
// What a quantum-jump step of the decoherence channels (qreg/noise/channels.hpp)
// reads and writes: the reduced density matrix of one or two qubits, from
// which the Born weights of every Kraus operator follow, and the updates of
// the chosen branch. The sums are blocked sums (above) with lanes inside a
// block: the terms of a pair (or of the four amplitudes of two qubits)
// belong to the block of its index with the channel's bits clear; the t-th
// such index of a block (t from 0, ascending) adds its terms to lane
// t mod 4, the lanes start at +0 and give the block's sum as
// (l0 + l1) + (l2 + l3), and the block sums are added in ascending block
// order. a conj(b) is formed as (a.re b.re + a.im b.im) + i(a.re (-b.im) +
// a.im b.re), the product of multiplyParts with the factor conj(b).

/// The reduced density matrix of qubit q: out[0] = sum of p_i over the i
/// with bit q clear, out[1] over those with it set, out[2] + i out[3] = the sum of
/// amp[i] conj(amp[i + 2^q]) over the i with bit q clear (rho_01). One pass.
/// pre: 0 <= q < qubits.
void qubitDensityMatrix(const Complex* amp, int qubits, int q, double* out);

/// The reduced density matrix of qubits a and b: out[4 j + k] = the sum of
/// x_j conj(x_k) over the indices m with bits a and b clear, where x_j =
/// amp[m + (j & 1) 2^a + (j >> 1) 2^b] (qubit a is the low bit of j). The
/// entries with j <= k are the sums (the diagonal ones as sums of p, with a
/// zero imaginary part); the others their conjugates (re, -im). One pass.
/// pre: a, b valid and a != b.
void pairDensityMatrix(const Complex* amp, int qubits, int a, int b, Complex* out);

/// Every pair of qubit q: amp[m] * s0 and amp[m + 2^q] * s1, real and
/// imaginary parts apart. pre: 0 <= q < qubits.
void scaleQubitHalves(Complex* amp, int qubits, int q, double s0, double s1);

/// The jump of a damping channel: on every pair of qubit q, the member with
/// bit q = from (0 or 1) times scale (parts apart) goes to the other member,
/// and the member it came from becomes (+0, +0). pre: 0 <= q < qubits.
void jumpQubit(Complex* amp, int qubits, int q, int from, double scale);

/// The row-major 4x4 matrix m on the amplitudes x_j of qubits a and b (as in
/// pairDensityMatrix): x_r = ((x_0 m[4r] + x_1 m[4r + 1]) + x_2 m[4r + 2]) +
/// x_3 m[4r + 3], each product the one of multiplyParts (amplitude first),
/// all from the old values; m holds 16 entries, read once before any
/// amplitude changes. pre: a, b valid and a != b.
void applyTwoQubitMatrix(Complex* amp, int qubits, int a, int b, const Complex* m);

}  // namespace qreg::detail
