// The parent project's program: compiled with the parent's own Release flags,
// which define the marker, and linked with qreg built beside it.
#ifndef QREG_PARENT_RELEASE_FLAGS
#error "the parent project's CMAKE_CXX_FLAGS_RELEASE did not reach its own target"
#endif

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
