// The kernels against bit patterns written down once, one case of each kind
// of arithmetic: the complex product, the Hadamard butterfly, the mixing
// matrix of the noisy gates, a rotation and a general matrix. Each case fills
// a register of 5 qubits with `zero` where bit 4 is clear and `one` where it
// is set and applies its gate to qubit 4, so that the pairs come in runs of
// 16, long enough for the vector loops of every instruction set.
//
// The patterns come from tests/kernels/literal_bits.py, which forms each one
// an IEEE operation at a time in exact rational arithmetic and checks that a
// fused multiply-add would change it (ctest runs it with --check on this
// file). Unlike the differential tests, these do not depend on how any build
// compiles anything: a compiler that fuses, reorders or widens an operation
// of a kernel fails here even when it does the same to the plain references.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "qreg/core/complex.hpp"
#include "qreg/kernels/bits.hpp"
#include "qreg/kernels/contracts.hpp"

namespace qreg {
namespace {

using namespace qreg::detail;

constexpr int qubits = 5;
constexpr int target = 4;

void product(Complex* amp) {
    multiplyMasked(amp, qubits, bitOf(target), Complex{0.8, -0.6});
}
void butterfly(Complex* amp) {
    hadamard(amp, qubits, target);
}
void mixing(Complex* amp) {
    noisyHadamard(amp, qubits, target, 0.7052, 0.7089, 0.0314);
}
void rotation(Complex* amp) {
    rotateX(amp, qubits, target, 0.9393727128473789, 0.34289780745545134);
}
// The unitary [p, -conj(q); q, conj(p)] with p = 0.6 + 0.48i, q = 0.384 - 0.512i.
void generalMatrix(Complex* amp) {
    const Complex m[4] = {{0.6, 0.48}, {-0.384, -0.512}, {0.384, -0.512}, {0.6, -0.48}};
    applyControlledMatrix(amp, qubits, 0, target, m);
}

struct LiteralCase {
    const char* kind;
    Complex zero;  // the amplitudes with bit 4 clear
    Complex one;   // and those with it set
    // After the gate: the real and imaginary part where bit 4 is clear, then
    // where it is set.
    std::uint64_t expected[4];
    void (*apply)(Complex* amp);
};

const LiteralCase cases[] = {
    {"complex product",
     {0.8, 0.25},
     {-0.75, 0.9},
     {0x3fe999999999999a, 0x3fd0000000000000, 0xbfaeb851eb851ec0, 0x3ff2b851eb851eb8},
     product},
    {"butterfly",
     {0.43, 0.39},
     {-0.84, -0.28},
     {0xbfd28df2873f5f1e, 0x3fb3e98126ff5358, 0x3fecbca0355f06d4, 0x3fde521befbef918},
     butterfly},
    {"mixing matrix",
     {0.8, -0.65},
     {-0.2, 0.9},
     {0x3fdd13e81450efdb, 0x3fc70ff972474538, 0x3fe73e425aee6321, 0xbff123ec02f2f988},
     mixing},
    {"rotation",
     {0.8, 0.9},
     {-0.4, 0.2},
     {0x3fea3e13a7c405a0, 0x3fef716a27fe50db, 0xbfb130280a2bec54, 0xbfb6212caf06b234},
     rotation},
    {"general matrix",
     {-0.72, -0.06},
     {-0.92, 0.69},
     {0x3fd36a400fba8828, 0xbfc6777079e59f28, 0xbfe0e5604189374d, 0x3ff3381d7dbf487f},
     generalMatrix},
};

// The bits of a double, and their text as the table writes them.
std::uint64_t bitsOf(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}
std::string hex(std::uint64_t bits) {
    char text[19];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, bits);
    return text;
}

TEST(LiteralBits, EachKindOfKernelGivesTheBitsFormedOperationByOperation) {
    for (const LiteralCase& c : cases) {
        Complex amp[sizeOf(qubits)];
        for (std::uint64_t i = 0; i < sizeOf(qubits); ++i)
            amp[i] = i < bitOf(target) ? c.zero : c.one;
        c.apply(amp);
        for (std::uint64_t i = 0; i < sizeOf(qubits); ++i) {
            const std::uint64_t* expected = c.expected + (i < bitOf(target) ? 0 : 2);
            EXPECT_EQ(hex(bitsOf(amp[i].re)), hex(expected[0])) << c.kind << ", amplitude " << i;
            EXPECT_EQ(hex(bitsOf(amp[i].im)), hex(expected[1])) << c.kind << ", amplitude " << i;
        }
    }
}

}  // namespace
}  // namespace qreg
