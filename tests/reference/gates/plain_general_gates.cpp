// Plain reference loops; see plain_general_gates.hpp.
#include "tests/reference/gates/plain_general_gates.hpp"

#include <cmath>
#include <cstdint>

namespace qreg::reference {
namespace {

std::uint64_t bit(int q) {
    return std::uint64_t{1} << q;
}
std::uint64_t sizeOf(int qubits) {
    return std::uint64_t{1} << qubits;
}
bool isSet(std::uint64_t i, int q) {
    return ((i >> q) & 1) != 0;
}

// update(amp[i], amp[i + 2^q]) for every i ascending with bit q clear and
// every control bit set.
template <typename Update>
void eachPair(Complex* amp, int qubits, int q, const std::vector<int>& controls, Update update) {
    for (std::uint64_t i = 0; i < sizeOf(qubits); ++i) {
        // Skipping indices with bit q set means each pair is visited once, from its lower member.
        if (isSet(i, q)) continue;
        // An empty control list leaves this true, so the update then runs on every pair.
        bool controlled = true;
        for (int c : controls)
            controlled = controlled && isSet(i, c);
        // Both amplitudes are passed by reference and changed in place, so an update has to copy
        // what it still needs before its first write.
        if (controlled) update(amp[i], amp[i + bit(q)]);
    }
}

// update(amp[i]) for every i ascending with bit q set.
template <typename Update>
void eachSet(Complex* amp, int qubits, int q, Update update) {
    for (std::uint64_t i = 0; i < sizeOf(qubits); ++i)
        if (isSet(i, q)) update(amp[i]);
}

}  // namespace

void pauliX(Complex* amp, int qubits, int q) {
    eachPair(amp, qubits, q, {}, [](Complex& x0, Complex& x1) {
        const Complex a = x0;
        x0 = x1;
        x1 = a;
    });
}

void pauliY(Complex* amp, int qubits, int q) {
    // (x0, x1) -> (-i x1, i x0) by moves and sign flips.
    eachPair(amp, qubits, q, {}, [](Complex& x0, Complex& x1) {
        const Complex a = x0;
        const Complex b = x1;
        // Multiplying by -i takes (re, im) to (im, -re), and by i to (-im, re), so no rounding
        // occurs.
        x0 = Complex{b.im, -b.re};
        x1 = Complex{-a.im, a.re};
    });
}

void pauliZ(Complex* amp, int qubits, int q) {
    eachSet(amp, qubits, q, [](Complex& x) { x = Complex{-x.re, -x.im}; });
}

void sGate(Complex* amp, int qubits, int q, int inverse) {
    eachSet(amp, qubits, q, [&](Complex& x) {
        // Multiplies by i, or by -i for the inverse. The new value is complete before it is
        // assigned, so no copy of x is needed.
        x = inverse != 0 ? Complex{x.im, -x.re} : Complex{-x.im, x.re};
    });
}

void tGate(Complex* amp, int qubits, int q, int inverse) {
    const double s = 0.7071067811865476;
    // The factor is (1 + i) / sqrt(2) or its conjugate; applied twice it equals sGate up to
    // rounding.
    const Complex f{s, inverse != 0 ? -s : s};
    eachSet(amp, qubits, q, [&](Complex& x) {
        const Complex a = x;
        x.re = a.re * f.re - a.im * f.im;
        x.im = a.re * f.im + a.im * f.re;
    });
}

void rotateX(Complex* amp, int qubits, int q, double theta) {
    // The half angle gives a period of 4 pi in theta: pi yields -i times pauliX, and 2 pi the
    // negated state.
    const double c = std::cos(0.5 * theta);
    const double s = std::sin(0.5 * theta);
    // [c, -i s; -i s, c]
    eachPair(amp, qubits, q, {}, [&](Complex& x0, Complex& x1) {
        const Complex a = x0;
        const Complex b = x1;
        x0 = Complex{c * a.re + s * b.im, c * a.im - s * b.re};
        x1 = Complex{c * b.re + s * a.im, c * b.im - s * a.re};
    });
}

void rotateY(Complex* amp, int qubits, int q, double theta) {
    // All coefficients are real, so real and imaginary parts never mix. With theta = pi / 2, the
    // pair (1, 0) becomes about (0.707, 0.707).
    const double c = std::cos(0.5 * theta);
    const double s = std::sin(0.5 * theta);
    // [c, -s; s, c]
    eachPair(amp, qubits, q, {}, [&](Complex& x0, Complex& x1) {
        const Complex a = x0;
        const Complex b = x1;
        x0 = Complex{c * a.re - s * b.re, c * a.im - s * b.im};
        x1 = Complex{s * a.re + c * b.re, s * a.im + c * b.im};
    });
}

void rotateZ(Complex* amp, int qubits, int q, double theta) {
    const Complex f{std::cos(0.5 * theta), std::sin(0.5 * theta)};
    // bit q set times f, clear times conj(f)
    for (std::uint64_t i = 0; i < sizeOf(qubits); ++i) {
        // Both halves turn, in opposite directions, so the relative phase between them is the full
        // theta.
        const Complex g = isSet(i, q) ? f : Complex{f.re, -f.im};
        const Complex a = amp[i];
        amp[i].re = a.re * g.re - a.im * g.im;
        amp[i].im = a.re * g.im + a.im * g.re;
    }
}

void swapQubits(Complex* amp, int qubits, int a, int b) {
    for (std::uint64_t i = 0; i < sizeOf(qubits); ++i) {
        // Of the two indices that differ in a and b, only the one with a set passes, so each pair
        // swaps once. With a = 0 and b = 2, index 1 trades with 4; a == b never passes and changes
        // nothing.
        if (isSet(i, a) && !isSet(i, b)) {
            const std::uint64_t j = i ^ bit(a) ^ bit(b);
            const Complex t = amp[i];
            amp[i] = amp[j];
            amp[j] = t;
        }
    }
}

void applyControlledMatrix(Complex* amp, int qubits, const std::vector<int>& controls, int q,
                           const std::array<Complex, 4>& m) {
    // A local copy keeps the coefficients fixed while amplitudes are written through references.
    const std::array<Complex, 4> k = m;
    auto product = [](Complex x, Complex f) {
        return Complex{x.re * f.re - x.im * f.im, x.re * f.im + x.im * f.re};
    };
    eachPair(amp, qubits, q, controls, [&](Complex& x0, Complex& x1) {
        // All four products are taken before either amplitude changes. The matrix is row-major:
        // k[0] and k[1] give the new x0, k[2] and k[3] the new x1, so {0, 1, 1, 0} exchanges the
        // pair.
        const Complex p0 = product(x0, k[0]);
        const Complex p1 = product(x1, k[1]);
        const Complex p2 = product(x0, k[2]);
        const Complex p3 = product(x1, k[3]);
        x0 = Complex{p0.re + p1.re, p0.im + p1.im};
        x1 = Complex{p2.re + p3.re, p2.im + p3.im};
    });
}

}  // namespace qreg::reference
