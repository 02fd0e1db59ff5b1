// Observables of one register, comparisons of two, and Gaussian wave packets.
//
// The ring-based measures read index i as position i on a ring of N = size
// sites. Every sum starts at 0 and runs over the indices in ascending order,
// so the results are the same bits on every build.
#include <cmath>
#include <cstdint>

#include "qreg/core/internal/parallel.hpp"
#include "qreg/core/quantum_register.hpp"

namespace qreg {

namespace {

/// Result of maxDeviation and distance for registers of different sizes.
constexpr double mismatchDistance = 9.999e99;
/// 2*pi as the nearest double.
constexpr double twoPi = 6.283185307179586;

double probability(Complex a) {
    return a.re * a.re + a.im * a.im;
}

/// Squared magnitude of a - b.
double squaredDifference(Complex a, Complex b) {
    const double dr = a.re - b.re;
    const double di = a.im - b.im;
    return dr * dr + di * di;
}

}  // namespace

double QuantumRegister::maxDeviation(const QuantumRegister& other) const {
    if (qubits != other.qubits) return mismatchDistance;
    double largest = 0.0;
    for (int i = 0; i < size; ++i) {
        const double e = std::sqrt(squaredDifference(amp[i], other.amp[i]));
        // A NaN fails the comparison and so never becomes the maximum.
        if (e > largest) largest = e;
    }
    return largest;
}

double QuantumRegister::distance(const QuantumRegister& other) const {
    if (size != other.size) return mismatchDistance;
    double sum = 0.0;
    for (int i = 0; i < size; ++i)
        sum += squaredDifference(amp[i], other.amp[i]);
    return std::sqrt(sum);
}

double QuantumRegister::overlapSquared(const QuantumRegister& other) const {
    if (size != other.size) return 0.0;
    // S = sum of conj(a_i) * b_i.
    double sumRe = 0.0;
    double sumIm = 0.0;
    for (int i = 0; i < size; ++i) {
        const Complex a = amp[i];
        const Complex b = other.amp[i];
        sumRe += a.re * b.re + a.im * b.im;
        sumIm += a.re * b.im - a.im * b.re;
    }
    return sumRe * sumRe + sumIm * sumIm;
}

double QuantumRegister::inverseParticipation() const {
    double sum = 0.0;
    for (int i = 0; i < size; ++i) {
        const double p = probability(amp[i]);
        sum += p * p;
    }
    return 1.0 / sum;  // +inf for the all-zero register
}

double QuantumRegister::meanPosition() const {
    double sum = 0.0;
    for (int i = 0; i < size; ++i)
        sum += i * probability(amp[i]);
    return sum;
}

double QuantumRegister::positionSpread() const {
    const double mean = meanPosition();
    const double ringSize = size;
    const double half = 0.5 * ringSize;
    double total = 0.0;
    for (int i = 0; i < size; ++i) {
        // Offset from the plain mean, taken the short way round the ring; an
        // offset of exactly +-half stays as it is.
        double d = i - mean;
        if (d < -half) d += ringSize;
        if (d > half) d -= ringSize;
        total += d * d * probability(amp[i]);
    }
    return total;
}

int QuantumRegister::countAbove(double level) const {
    const double threshold = level * level / static_cast<double>(size);
    int count = 0;
    for (int i = 0; i < size; ++i) {
        if (probability(amp[i]) > threshold) ++count;
    }
    return count;
}

void QuantumRegister::addWavePacket(double center, double momentum, double width) {
    const double ringSize = size;
    const double half = ringSize * 0.5;
    // (2 pi width)^(-1/4): the packet's amplitudes have norm close to 1 when
    // 1 << width << N^2.
    const double packetNorm = 1.0 / std::sqrt(std::sqrt(width * twoPi));
    // Each amplitude gets its own term: the threads take ranges of them.
    const std::uint64_t count = static_cast<std::uint64_t>(size);
    detail::forEachChunk(count, 1, count, [&](std::uint64_t first, std::uint64_t last) {
        for (int i = static_cast<int>(first); i < static_cast<int>(last); ++i) {
            // The envelope uses the ring offset (note: wrapped above first,
            // then below, the other order than positionSpread); the phase
            // uses i itself.
            double d = i - center;
            if (d > half) d -= ringSize;
            if (d < -half) d += ringSize;
            const double envelope = std::exp(-(d * d * 0.25) / width) * packetNorm;
            const double angle = -momentum * i;
            amp[i].re += envelope * std::cos(angle);
            amp[i].im += envelope * std::sin(angle);
        }
    });
}

}  // namespace qreg
