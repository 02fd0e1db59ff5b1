#include "qreg/core/phase_table.hpp"

#include <cmath>

namespace qreg {

int phaseTableReady = 0;
Complex* phaseTable = nullptr;

namespace {
// Static storage: the table lives for the whole process and is never released.
Complex phaseTableStorage[phaseTableEntries];
}  // namespace

void buildPhaseTable() {
    phaseTableReady = 1;
    for (Complex& entry : phaseTableStorage)
        entry = Complex{0.0, 0.0};
    phaseTable = phaseTableStorage;

    phaseTable[0] = Complex{-1.0, 0.0};
    phaseTable[1] = Complex{0.0, 1.0};
    phaseTable[2] = Complex{0.7071067811865476, 0.7071067811865476};
    // Halving the angle each step (rather than computing pi/2^k afresh) keeps
    // the table identical to the one every stored result was made with.
    double theta = 0.39269908169872414;
    for (int k = 3; k <= 23; ++k) {
        phaseTable[k] = Complex{std::cos(theta), std::sin(theta)};
        theta = theta * 0.5;
    }
}

}  // namespace qreg
