#include <cstdio>

#include "qreg/qreg.hpp"

int main() {
    qreg::QuantumRegister reg(3, 5);
    std::printf("%d %d %.1f\n", reg.qubits, reg.rowQubits, reg.norm());
    return reg.size == 8 ? 0 : 1;
}
