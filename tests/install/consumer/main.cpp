#include <cstdio>

#include "qreg/qreg.hpp"

int main() {
    qreg::QuantumRegister reg(3, 5);
    // A threaded pass over 2^17 amplitudes on two threads: the program links
    // the thread library through the package (or the pkg-config flags).
    qreg::setThreadCount(2);
    qreg::QuantumRegister big(17);
    big.hadamard(9);
    big.fourier(0);
    std::printf("%d %d %.1f %.1f threads %d\n", reg.qubits, reg.rowQubits, reg.norm(), big.norm(),
                qreg::threadCount());
    // The PNG writer links (with libpng, when the library holds it) and
    // refuses a file in a directory that does not exist.
    try {
        reg.writePng("/nonexistent-directory/consumer.png", 8);
        return 1;
    } catch (const qreg::FileError&) {
    }
    return reg.size == 8 ? 0 : 1;
}
