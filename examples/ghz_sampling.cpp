// Prepares the GHZ state (|0...0> + |1...1>) / sqrt 2, samples outcomes of
// all its qubits and prints how often each came up:
//
//   ghz_sampling [QUBITS [SHOTS]]      (defaults: 3 qubits, 1000 shots)
//
// Each outcome is printed as a bit string, qubit QUBITS-1 first and qubit 0
// last (the order of a ket |q_{n-1} ... q_0>), then its count. Only the two
// strings of equal bits occur, each about half the time. The shots are drawn
// from the library's random source at its starting seeds, so every run
// prints the same counts; the last line is the expectation value of X on
// every qubit, which is 1 for this state.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qreg/qreg.hpp"

namespace {

/// The whole argument as an int within [low, high], or false.
bool parseInt(const char* text, int low, int high, int& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < low || parsed > high) return false;
    value = static_cast<int>(parsed);
    return true;
}

std::string bitString(int outcome, int qubits) {
    std::string bits;
    for (int q = qubits - 1; q >= 0; --q)
        bits += ((outcome >> q) & 1) != 0 ? '1' : '0';
    return bits;
}

}  // namespace

int main(int argc, char** argv) {
    int qubits = 3;
    int shots = 1000;
    if (argc > 3 || (argc > 1 && !parseInt(argv[1], 1, qreg::maxQubits, qubits)) ||
        (argc > 2 && !parseInt(argv[2], 0, 100000000, shots))) {
        std::fprintf(stderr, "usage: ghz_sampling [QUBITS (1..%d) [SHOTS (0..100000000)]]\n",
                     qreg::maxQubits);
        return 2;
    }

    // H on qubit 0, then a controlled NOT from qubit 0 onto every other qubit.
    qreg::QuantumRegister reg(qubits);
    reg.hadamard(0);
    for (int q = 1; q < qubits; ++q)
        reg.controlledNot(q, 0);

    std::printf("GHZ state of %d qubits, %d shots from the seeds %u %u\n", qubits, shots,
                static_cast<unsigned>(qreg::seed1), static_cast<unsigned>(qreg::seed2));
    for (const auto& [outcome, count] : qreg::countOutcomes(reg.sampleOutcomes(shots)))
        std::printf("%s %d\n", bitString(outcome, qubits).c_str(), count);

    std::vector<int> all;
    for (int q = 0; q < qubits; ++q)
        all.push_back(q);
    std::printf("<X...X> = %.6f\n", reg.expectationPauli(std::string(qubits, 'X'), all));
    return 0;
}
