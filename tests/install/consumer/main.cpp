#include <cstdio>

#include "qreg/qreg.hpp"

int main() {
    qreg::QuantumRegister reg(3, 5);
    std::printf("%d %d %.1f\n", reg.qubits, reg.rowQubits, reg.norm());
    // The PNG writer links (with libpng, when the library holds it) and
    // refuses a file in a directory that does not exist.
    try {
        reg.writePng("/nonexistent-directory/consumer.png", 8);
        return 1;
    } catch (const qreg::FileError&) {
    }
    return reg.size == 8 ? 0 : 1;
}
