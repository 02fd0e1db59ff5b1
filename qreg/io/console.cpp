// Console listings of registers and single complex numbers.
#include "qreg/io/console.hpp"

#include <cstdio>

#include "qreg/core/quantum_register.hpp"

namespace qreg {

namespace {

/// Shows a prompt and reads one "%lf" number into target; target keeps its
/// value when nothing can be read.
void promptForNumber(const char* prompt, double& target) {
    std::fputs(prompt, stdout);
    // The prompt must be visible before the program waits for the answer.
    std::fflush(stdout);
    double value = 0.0;
    if (std::scanf("%lf", &value) == 1) target = value;
}

}  // namespace

void QuantumRegister::print(const std::string& title) const {
    std::printf("%s\n----------------\n", title.c_str());
    for (int i = 0; i < size; ++i) {
        std::printf("%5d  %16.8lf  +  i * %16.8lf\n", i, amp[i].re, amp[i].im);
    }
    std::printf("\n");
}

void printComplex(Complex z) {
    std::printf("%24.15lf + i * %24.15lf\n", z.re, z.im);
}

Complex readComplex() {
    Complex z{0.0, 0.0};
    // Both prompts are 15 characters wide, so the answers line up.
    promptForNumber("Realteil:      ", z.re);
    promptForNumber("Imaginaerteil: ", z.im);
    return z;
}

}  // namespace qreg
