#include <cstdio>

#include "qreg/qreg.hpp"

int main() {
    qreg::QuantumRegister reg(3, 5);
    // A threaded pass over 2^15 amplitudes on two threads: the program links
    // the OpenMP runtime through the package (or the pkg-config flags).
    qreg::setThreadCount(2);
    qreg::QuantumRegister big(15);
    big.hadamard(7);
    big.fourier(0);
    std::printf("%d %d %.1f %.1f threads %d\n", reg.qubits, reg.rowQubits, reg.norm(), big.norm(),
                qreg::threadCount());
    return reg.size == 8 ? 0 : 1;
}
