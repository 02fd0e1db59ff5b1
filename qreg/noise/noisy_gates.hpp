// Noisy gates: the exact gates with a freshly drawn perturbation per call.
//
// The member operations (QuantumRegister::noisyHadamard, noisyControlledRotation,
// noisyControlledNot, noisyPhaseShift, noisyControlledPhaseShift, noisyFourier,
// noisyControlledPhaseCircuit) are declared in quantum_register.hpp. Each call
// checks the guard of its exact gate first and draws nothing when the guard
// refuses; otherwise it draws its perturbation once, from uniformNoise, before
// any amplitude changes, and applies the same perturbed matrix or factor to
// every amplitude it touches. Restoring the seeds therefore repeats a noisy
// computation bit for bit.
//
// Draws per call:
//   noisyHadamard, noisyControlledNot     2 per attempt of the perturbation pair
//   noisyControlledRotation, noisyPhaseShift, noisyControlledPhaseShift   1
//   noisyFourier, noisyControlledPhaseCircuit   the sum over their gates, in order
//
// Mixing gates (noisyHadamard, noisyControlledNot). The perturbation pair is
// (u1, u2) = (uniformNoise(w), uniformNoise(w)), drawn again until
// u1^2 + u2^2 <= w^2 / 4, and c = sqrt(1 - u1^2 - u2^2). The gate matrix
//   noisyHadamard:     [ B, A - i u1 ; A + i u1, -B ],  A, B = (c +- u2) / sqrt 2
//   noisyControlledNot [ u2, c - i u1 ; c + i u1, -u2 ]  on the pairs it exchanges
// is Hermitian and unitary for |w| <= 2, and with w = 0 it is the exact gate.
//
// Strengths |w| > 2 lie outside the model: an accepted pair may then have
// u1^2 + u2^2 > 1, c is the square root of a negative number, that is NaN, and
// every amplitude the gate touches becomes NaN (norm() reveals it). The draws
// are the same as for any other w, so the sequence of the random source is not
// disturbed. The same holds for a NaN or infinite w.
//
// A random source that can never produce an accepted pair would keep a
// mixing gate drawing for ever: both seeds 0 give r = 0 for ever, and then
// u1^2 + u2^2 = w^2 / 2 > w^2 / 4 for every w != 0. (No value the recurrence
// returns leads into that state, so only seeds set or loaded that way, or a
// pair that steps into it at once, are stuck.) After maxPerturbationAttempts
// rejected attempts, far beyond anything a working source produces (each
// attempt is accepted with probability pi/4), the gate throws
// StuckRandomSource (qreg/core/error.hpp) and leaves the register unchanged.
#pragma once

#include "qreg/core/error.hpp"
#include "qreg/core/quantum_register.hpp"

namespace qreg {

/// Rejected attempts of the perturbation pair after which the random source
/// counts as stuck.
constexpr int maxPerturbationAttempts = 10000;

/// exp(i u) for one draw u = uniformNoise(w): (cos u, sin u).
Complex randomPhase(double w);

}  // namespace qreg
