/*
 * Writes a register's two sizes and its amplitudes as text with 17 decimals, enough for a double
 * to survive the round trip, and reads them back one number at a time.
 */
#include "tests/reference/io/plain_text_io.hpp"

#include <climits>
#include <cstdio>
#include <stdexcept>

namespace qreg::reference {

namespace {

int headerNumber(double h) {
    // Truncation after the shift turns 2.95 into 3. A NaN fails the comparison, so the negated
    // test sends it to INT_MIN instead of an undefined cast.
    const double shifted = h + 0.1;
    if (!(shifted > -2147483649.0 && shifted < 2147483648.0)) return INT_MIN;
    return static_cast<int>(shifted);
}

double readNumber(std::FILE* file, long index) {
    double value = 0.0;
    if (std::fscanf(file, "%lf", &value) != 1) {
        // Closed here because the exception leaves readText before its own fclose.
        std::fclose(file);
        throw std::runtime_error("number " + std::to_string(index) + " cannot be read");
    }
    return value;
}

}  // namespace

void writeText(const QuantumRegister& reg, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    std::fprintf(file, "%d %d\n", reg.qubits, reg.rowQubits);
    for (int i = 0; i < reg.size; ++i) {
        std::fprintf(file, "%25.17le %25.17le\n", reg.amp[i].re, reg.amp[i].im);
    }
    if (std::fclose(file) != 0) throw std::runtime_error("cannot write " + path);
}

void readText(QuantumRegister& reg, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) throw std::runtime_error("cannot open " + path);
    const int n = headerNumber(readNumber(file, 0));
    const int r = headerNumber(readNumber(file, 1));
    if (n != reg.qubits) reg = QuantumRegister(n);
    reg.setRowQubits(r);
    for (int i = 0; i < reg.size; ++i) {
        // Indices 0 and 1 were the header, so amplitude 5 is numbers 12 and 13.
        const double re = readNumber(file, 2 + 2L * i);
        const double im = readNumber(file, 3 + 2L * i);
        reg.amp[i] = Complex{re, im};
    }
    std::fclose(file);
}

}  // namespace qreg::reference
