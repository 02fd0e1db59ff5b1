// Counting the outcomes of QuantumRegister::sampleOutcomes.
#pragma once

#include <map>
#include <vector>

namespace qreg {

/// How often each outcome occurs in `outcomes`, by ascending outcome; outcomes
/// that never occur are absent. Sampling 1000 shots of a two-qubit Bell state
/// gives something like {0: 507, 3: 493}.
std::map<int, int> countOutcomes(const std::vector<int>& outcomes);

}  // namespace qreg
