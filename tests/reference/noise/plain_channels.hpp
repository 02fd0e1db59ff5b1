// Plain, literal versions of the decoherence channels (qreg/noise/channels.cpp),
// kept as the oracle of their bits and draws: every sum a loop over all
// indices with a bit test, in blocks of 4096 indices whose terms are dealt
// in turn to four partial sums, added pairwise, and the blocks added in
// order; the weights, the one draw r = randomStep() / 2147483647 and the
// branch rule written out; every update a loop over all indices. The
// arguments must be valid and the state drawable (the members refuse the
// others before they draw).
#pragma once

#include <array>
#include <vector>

#include "qreg/core/complex.hpp"

namespace qreg::reference {

void applyDepolarizing(Complex* amp, int qubits, int q, double p);
void applyDephasing(Complex* amp, int qubits, int q, double p);
void applyGeneralizedAmplitudeDamping(Complex* amp, int qubits, int q, double gamma,
                                      double excitedPopulation);
void applyKraus(Complex* amp, int qubits, int q, const std::vector<std::array<Complex, 4>>& ops);
void applyKraus(Complex* amp, int qubits, int a, int b,
                const std::vector<std::array<Complex, 16>>& ops);

}  // namespace qreg::reference
