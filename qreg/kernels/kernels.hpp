// Gate and transform kernels over a raw amplitude array.
//
// Every kernel works on `amp`, an array of 2^qubits amplitudes, with qubit k
// being bit k of the index. The register members of gates/ are thin wrappers
// around these kernels; the noisy gates, the imperfection model and the
// phase-space map call them on their own (possibly temporary) arrays.
//
// Contract shared by all kernels (kept stable for the callers outside gates/):
//   - qubits lies in 0..23; guards on the other arguments are those of the
//     matching register member (an argument out of range changes nothing);
//   - each kernel gives, bit for bit, the result of the straightforward loop
//     it documents: the same products and sums on every amplitude, in the same
//     order, whatever the loop order or vector width used inside (the plain
//     loops are kept in tests/gates/reference and compared with memcmp);
//   - nothing is allocated except where stated.
//
// Speed: the gates enumerate only the indices they change, as contiguous
// runs; the Fourier kernels apply each stage (the rotations of one qubit and
// its Hadamard gate) in one pass and run the stages block by block in cache;
// the permutations move tiles. A caller that must observe the state between
// single gates (noise, imperfections after every gate) uses hadamard and
// controlledRotation; one that only needs whole stages uses fourierStage; one
// that needs the whole transform uses fourier or fourierRange.
#pragma once

#include <cstdint>

#include "qreg/core/complex.hpp"

namespace qreg::detail {

/// 0.7071067811865476, the double nearest to 1/sqrt 2: the Hadamard gate
/// multiplies the sum and the difference of a pair by it.
constexpr double hadamardScale = 0.7071067811865476;

/// The bit of qubit q as a 64-bit mask.
inline std::uint64_t bitOf(int q) {
    return std::uint64_t{1} << q;
}

/// Hadamard on qubit q: every pair (m, m + 2^q) with bit q of m clear becomes
/// ((a0 + a1) * s, (a0 - a1) * s), real and imaginary parts separately.
/// Does nothing unless 0 <= q < qubits.
void hadamard(Complex* amp, int qubits, int q);

/// amp[i] = amp[i] * factor for every i < 2^qubits with (i & mask) == mask
/// (none when the mask has a bit at or above `qubits`).
void multiplyMasked(Complex* amp, int qubits, std::uint64_t mask, Complex factor);

/// The controlled rotation of the Fourier transforms: multiplyMasked with the
/// bits low and high and phaseTable[high - low], conjugated when inverse != 0.
/// Does nothing unless 0 <= low < high < qubits.
void controlledRotation(Complex* amp, int qubits, int low, int high, int inverse);

/// Exchanges amp[i] and amp[i with bit target clear] for every i with bits
/// target and control set. Does nothing unless both are in range and differ.
void controlledNot(Complex* amp, int qubits, int target, int control);

/// controlledNot(b, c), then the masked products (a, b) by conj(factor),
/// controlledNot(b, c), (a, b) by factor and (a, c) by factor, each step with
/// the guard of its register member. Distinct valid qubits run in one pass.
void controlledPhaseCircuit(Complex* amp, int qubits, int a, int b, int c, Complex factor);

/// amp[i] * factor where bit q of i is set, amp[i] * conj(factor) where clear.
void zRotation(Complex* amp, int qubits, int q, Complex factor);

/// exp(i theta X_a X_b) for cosFactor = cos theta and sinFactor = sin theta:
/// every pair (P, Q) of the groups |00>,|11> and |10>,|01> of qubits a, b gets
/// (c*p + i*s*q, c*q + i*s*p). Does nothing unless a, b in range and a != b.
void xxRotation(Complex* amp, int qubits, int a, int b, double cosFactor, double sinFactor);

/// amp[i] = amp[i] * factors[i] for i = 0 .. 2^qubits - 1.
void multiplyPhases(Complex* amp, int qubits, const Complex* factors);

/// Moves the amplitude at i to the index with the lowest `qubits` bits of i
/// in reverse order.
void bitReverse(Complex* amp, int qubits);

/// Reverses bits first .. last-1 of every index, keeping the others. Does
/// nothing unless 0 <= first < last <= qubits (out-of-register ranges are
/// rejected as a whole).
void bitReverseRange(Complex* amp, int qubits, int first, int last);

/// One stage of the Fourier gate sequence of a range ending at `last`:
/// controlledRotation(j, i, inverse) for i = last-1 down to j+1, then
/// hadamard(j), fused into one pass. Does nothing unless
/// 0 <= j < last <= qubits.
void fourierStage(Complex* amp, int qubits, int j, int last, int inverse);

/// The Fourier transform of all qubits as its fixed gate sequence: for j =
/// qubits-1 down to 0 the stage of qubit j, then bitReverse. Forward
/// (exp(+2 pi i x y / N)) when inverse == 0, inverse otherwise. Works on any
/// array of 2^qubits amplitudes (a row, a temporary); allocates a tile buffer
/// of at most 2^13 amplitudes when qubits > 13.
void fourier(Complex* amp, int qubits, int inverse);

/// The Fourier transform of qubits first..last-1 only: the stages of qubits
/// last-1 down to first, then bitReverseRange(first, last). Does nothing
/// unless 0 <= first <= last <= qubits.
void fourierRange(Complex* amp, int qubits, int inverse, int first, int last);

/// amp[(i mod R) * C + (i div R)] = old amp[i] with R = 2^rowQubits and
/// C = 2^(qubits - rowQubits). In place when both sides have at least 5
/// qubits (a buffer of one chunk of 2^min amplitudes); otherwise through one
/// temporary copy of the array.
void transposeGrid(Complex* amp, int qubits, int rowQubits);

}  // namespace qreg::detail
