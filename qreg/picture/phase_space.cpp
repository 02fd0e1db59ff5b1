// The phase-space map: a windowed Fourier transform of the state with a
// Gaussian window, sampled on the register's own grid. Row r is the window
// centred on the middle of row r's block of indices (the amplitude index read
// as a ring), column j the frequency j / C.
//
// Each row's transform is the forward Fourier gate sequence on c + 3 qubits
// (L = 8C windowed samples), of which only the bins 0, 8, ..., 8(C - 1) are
// kept. After the final bit reversal those bins are the amplitudes whose top
// three bits are clear, and no gate after a top qubit's Hadamard gate moves an
// amplitude from the half with that bit set into the half with it clear. So:
//  - of the first three Hadamard gates (qubits c+2, c+1, c) only the sums
//    (a0 + a1) * s are ever read: the eight samples x + qC, q = 0..7, fold
//    into one amplitude x < C;
//  - every rotation controlled by one of the top three qubits multiplies only
//    amplitudes that can no longer reach a kept bin, and is skipped;
//  - what remains is exactly the gate sequence of a c-qubit transform on the
//    C folded amplitudes, with the same phase factors, and the bit reversal
//    of c + 3 bits restricted to the kept bins is the bit reversal of c bits.
// Every kept amplitude therefore goes through the very same operations, in
// the same order, as under the full gate sequence: the results are identical
// bit for bit, at an eighth of the samples and without the skipped passes.
#include <cmath>
#include <cstdint>
#include <vector>

#include "qreg/core/complex.hpp"
#include "qreg/core/phase_table.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/picture/internal/phase_space_window.hpp"

namespace qreg {

namespace detail {

std::vector<double> phaseSpaceWindow(int columns) {
    const std::int64_t length = std::int64_t{8} * columns;
    const double half = static_cast<double>(length / 2);
    const double c = static_cast<double>(columns) * columns / 12;
    std::vector<double> window(static_cast<std::size_t>(length));
    for (std::int64_t k = 0; k < length; ++k) {
        const double offset = static_cast<double>(k) - half;
        window[k] = std::exp(-(offset * offset) / (4 * c));
    }
    double sum = 0;
    for (double value : window)
        sum = sum + value * value;
    const double factor = std::sqrt(static_cast<double>(length) / sum);
    for (double& value : window)
        value = value * factor;
    return window;
}

}  // namespace detail

namespace {

constexpr double hadamardFactor = 0.7071067811865476;

/// Hadamard sum of a pair: (a0 + a1) * s, part by part.
inline Complex hadamardSum(Complex a0, Complex a1) {
    return Complex{(a0.re + a1.re) * hadamardFactor, (a0.im + a1.im) * hadamardFactor};
}

/// The non-negative remainder of value modulo n.
std::int64_t ringIndex(std::int64_t value, std::int64_t n) {
    const std::int64_t rest = value % n;
    return rest < 0 ? rest + n : rest;
}

/// Indices 0 .. 2^bits - 1 with their lowest `bits` bits reversed.
std::vector<std::uint32_t> bitReversalTable(int bits) {
    const std::uint32_t count = std::uint32_t{1} << bits;
    std::vector<std::uint32_t> table(count, 0);
    for (std::uint32_t i = 1; i < count; ++i) {
        table[i] = (table[i >> 1] >> 1) | ((i & 1u) << (bits - 1));
    }
    return table;
}

/// The live part of the first three Hadamard stages of a row's transform:
/// out[x] for x < C from the windowed samples w[k] * S[(start + k) mod N] at
/// k = x + q*C, q = 0..7, combined exactly as the three gates combine them.
void foldWindowedSamples(const Complex* source, std::int64_t n, const double* window,
                         std::int64_t columns, std::int64_t start, Complex* out) {
    // Each eighth of the window is a run of C consecutive ring indices, which
    // wraps at most once because C <= N.
    std::int64_t base[8];
    for (int q = 0; q < 8; ++q)
        base[q] = ringIndex(start + q * columns, n);
    for (std::int64_t x = 0; x < columns; ++x) {
        Complex sample[8];
        for (int q = 0; q < 8; ++q) {
            std::int64_t index = base[q] + x;
            if (index >= n) index -= n;
            const double w = window[x + q * columns];
            sample[q] = Complex{w * source[index].re, w * source[index].im};
        }
        // Qubit c+2 pairs q with q+4, qubit c+1 then q with q+2, qubit c last.
        const Complex top0 = hadamardSum(sample[0], sample[4]);
        const Complex top1 = hadamardSum(sample[1], sample[5]);
        const Complex top2 = hadamardSum(sample[2], sample[6]);
        const Complex top3 = hadamardSum(sample[3], sample[7]);
        const Complex next0 = hadamardSum(top0, top2);
        const Complex next1 = hadamardSum(top1, top3);
        out[x] = hadamardSum(next0, next1);
    }
}

/// The rotations and Hadamard gates of a forward transform on `bits` qubits
/// over a raw array, without the final bit reversal. Qubit j's rotations
/// (partner i descending from bits-1 to j+1) multiply only amplitudes with
/// bit j set, so they are applied to each such amplitude, factor by factor in
/// their order, right before the Hadamard gate of qubit j reads it.
void fourierGates(Complex* a, int bits) {
    for (int j = bits - 1; j >= 0; --j) {
        const std::uint64_t stride = std::uint64_t{1} << j;
        const std::uint64_t count = std::uint64_t{1} << bits;
        for (std::uint64_t block = 0; block < count; block += 2 * stride) {
            Complex* low = a + block;
            Complex* high = low + stride;
            // The rotations' control bits are the block's bits above j.
            for (int i = bits - 1; i > j; --i) {
                if (((block >> i) & 1u) == 0) continue;
                const Complex factor = phaseTable[i - j];
                for (std::uint64_t l = 0; l < stride; ++l)
                    high[l] = multiply(high[l], factor);
            }
            for (std::uint64_t l = 0; l < stride; ++l) {
                const Complex a0 = low[l];
                const Complex a1 = high[l];
                low[l] =
                    Complex{(a0.re + a1.re) * hadamardFactor, (a0.im + a1.im) * hadamardFactor};
                high[l] =
                    Complex{(a0.re - a1.re) * hadamardFactor, (a0.im - a1.im) * hadamardFactor};
            }
        }
    }
}

}  // namespace

void QuantumRegister::toPhaseSpace() {
    const int columnQubits = qubits - rowQubits;
    // Each row's transform runs on c + 3 qubits; an oversized split is refused
    // where such a register would be created, with the same message, before
    // anything is copied.
    const int transformQubits = columnQubits + 3;
    if (transformQubits > maxQubits) QuantumRegister refused(transformQubits);

    const QuantumRegister source(*this);  // every sample is read from here
    const std::int64_t n = size;
    const std::int64_t rows = std::int64_t{1} << rowQubits;
    const std::int64_t columns = std::int64_t{1} << columnQubits;
    const std::int64_t length = 8 * columns;
    const std::vector<double> window = detail::phaseSpaceWindow(static_cast<int>(columns));

    std::vector<Complex> folded(static_cast<std::size_t>(columns));
    const std::vector<std::uint32_t> reversed = bitReversalTable(columnQubits);
    for (std::int64_t r = 0; r < rows; ++r) {
        const std::int64_t start = n + r * columns + columns / 2 - length / 2;
        foldWindowedSamples(source.amp, n, window.data(), columns, start, folded.data());
        fourierGates(folded.data(), columnQubits);
        Complex* row = amp + r * columns;
        for (std::int64_t j = 0; j < columns; ++j)
            row[j] = folded[reversed[j]];
    }
    normalize();
}

}  // namespace qreg
