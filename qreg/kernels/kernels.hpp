// Gate, permutation and Fourier kernels over a raw amplitude array.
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
/// bits low and high and phaseTable[high - low], conjugated when inverse != 0.
/// pre: 0 <= low < high < qubits.
void controlledRotation(Complex* amp, int qubits, int low, int high, int inverse);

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

}  // namespace qreg::detail
