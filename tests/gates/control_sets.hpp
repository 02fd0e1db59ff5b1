// The control sets on which the tests run the controlled gates.
#pragma once

#include <cstdint>
#include <vector>

namespace qreg::test {

// Control sets for target q: every subset of the other qubits up to 5 qubits;
// beyond, the empty set, each single qubit, all but the target (in descending
// order too), the lowest and highest, and every second one.
inline std::vector<std::vector<int>> controlSets(int n, int q) {
    std::vector<int> others;
    for (int k = 0; k < n; ++k)
        if (k != q) others.push_back(k);
    std::vector<std::vector<int>> sets;
    if (n <= 5) {
        for (std::uint32_t subset = 0; subset < (1u << others.size()); ++subset) {
            std::vector<int> set;
            for (std::size_t k = 0; k < others.size(); ++k)
                if ((subset >> k) & 1) set.push_back(others[k]);
            sets.push_back(set);
        }
        return sets;
    }
    sets.push_back({});
    for (int k : others)
        sets.push_back({k});
    sets.push_back(others);
    sets.push_back(std::vector<int>(others.rbegin(), others.rend()));
    sets.push_back({others.front(), others.back()});
    std::vector<int> everySecond;
    for (std::size_t k = 0; k < others.size(); k += 2)
        everySecond.push_back(others[k]);
    sets.push_back(everySecond);
    return sets;
}

}  // namespace qreg::test
