// Runs one console operation in a process of its own, so that the tests can
// feed standard input and read standard output exactly as a user would.
//   console_probe print0    print of a 0-qubit register
//   console_probe print1    print of a 1-qubit register with signed parts
//   console_probe complex   printComplex of (1.5, -2) and (-0.25, 1e-16)
//   console_probe read      readComplex, then the result and the unread input
#include <cstdio>
#include <cstring>

#include "qreg/core/quantum_register.hpp"
#include "qreg/io/console.hpp"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const char* mode = argv[1];
    if (std::strcmp(mode, "print0") == 0) {
        qreg::QuantumRegister(0).print("Zustand");
    } else if (std::strcmp(mode, "print1") == 0) {
        qreg::QuantumRegister reg(1);
        reg.amp[0] = {-0.5, 0.25};
        reg.amp[1] = {0.0, -123.456789126};
        reg.print("psi");
    } else if (std::strcmp(mode, "complex") == 0) {
        qreg::printComplex({1.5, -2});
        qreg::printComplex({-0.25, 1e-16});
    } else if (std::strcmp(mode, "read") == 0) {
        const qreg::Complex z = qreg::readComplex();
        std::printf("\n(%.17g, %.17g)\n", z.re, z.im);
        // Whatever readComplex left in the stream.
        std::printf("rest:");
        for (int c; (c = std::getchar()) != EOF;)
            std::putchar(c);
    } else {
        return 2;
    }
    return 0;
}
