// Plain decoherence channels; see plain_channels.hpp.
#include "tests/reference/noise/plain_channels.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "qreg/core/random_source.hpp"
#include "tests/reference/gates/plain_general_gates.hpp"

namespace qreg::reference {
namespace {

using Operator2 = std::array<Complex, 4>;
using Operator4 = std::array<Complex, 16>;

std::uint64_t sizeOf(int qubits) {
    return std::uint64_t{1} << qubits;
}

bool hasBit(std::uint64_t i, int q) {
    return ((i >> q) & 1) != 0;
}

double probability(Complex a) {
    return a.re * a.re + a.im * a.im;
}

/// sum + a conj(b): (a.re b.re + a.im b.im) + i(a.re (-b.im) + a.im b.re).
void addTimesConjugate(double& re, double& im, Complex a, Complex b) {
    re = re + (a.re * b.re + a.im * b.im);
    im = im + (a.re * (-b.im) + a.im * b.re);
}

/// The first index whose cumulative weight exceeds r * W, one draw.
std::size_t branchOf(const std::vector<double>& weights) {
    double total = 0.0;
    for (double w : weights)
        total = total + w;
    const double threshold = (static_cast<double>(randomStep()) / 2147483647.0) * total;
    double cumulative = 0.0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        cumulative = cumulative + weights[i];
        if (threshold < cumulative) return i;
    }
    return weights.size() - 1;
}

/// Entry (r, c) of K^dagger K: the sum over the rows i of conj(k[i][r]) k[i][c].
template <std::size_t entries>
Complex gram(const std::array<Complex, entries>& k, int d, int r, int c) {
    double re = 0.0;
    double im = 0.0;
    for (int i = 0; i < d; ++i) {
        const Complex a = k[i * d + r];
        const Complex b = k[i * d + c];
        re = re + (a.re * b.re + a.im * b.im);
        im = im + (a.re * b.im - a.im * b.re);
    }
    return Complex{re, im};
}

/// Tr(K rho K^dagger) from the upper triangle of rho, row by row.
template <std::size_t entries>
double weightOf(const std::array<Complex, entries>& k, int d, const Complex* rho) {
    double w = 0.0;
    for (int j = 0; j < d; ++j) {
        for (int c = j; c < d; ++c) {
            const Complex m = gram(k, d, j, c);
            const Complex r = rho[j * d + c];
            if (c == j) {
                w = w + m.re * r.re;
            } else {
                w = w + 2.0 * (m.re * r.re + m.im * r.im);
            }
        }
    }
    return w < 0.0 ? 0.0 : w;
}

template <std::size_t entries>
std::array<Complex, entries> divided(const std::array<Complex, entries>& k, double w) {
    const double scale = 1.0 / std::sqrt(w);
    std::array<Complex, entries> m = k;
    for (Complex& z : m)
        z = Complex{z.re * scale, z.im * scale};
    return m;
}

/// The sums of the channels' weights: over the indices i with no bit of
/// mask set, in blocks of 4096 indices. Inside a block the t-th such index
/// (t from 0) adds its terms (terms(i, term)) to lane t mod 4; every lane
/// starts at 0; the block's sum is (l0 + l1) + (l2 + l3); the block sums are
/// added in block order from 0.
template <int parts, typename Terms>
void laneSums(int qubits, std::uint64_t mask, double (&total)[parts], Terms terms) {
    for (int k = 0; k < parts; ++k)
        total[k] = 0.0;
    for (std::uint64_t start = 0; start < sizeOf(qubits); start += 4096) {
        double lanes[parts][4] = {};
        int t = 0;
        for (std::uint64_t i = start; i < start + 4096 && i < sizeOf(qubits); ++i) {
            if ((i & mask) != 0) continue;
            double term[parts];
            terms(i, term);
            for (int k = 0; k < parts; ++k)
                lanes[k][t % 4] = lanes[k][t % 4] + term[k];
            ++t;
        }
        for (int k = 0; k < parts; ++k)
            total[k] = total[k] + ((lanes[k][0] + lanes[k][1]) + (lanes[k][2] + lanes[k][3]));
    }
}

/// rho of qubit q: P0, P1, and rho_01 as s[2] + i s[3], the terms of a pair
/// at the index with bit q clear.
void qubitRho(const Complex* amp, int qubits, int q, double (&s)[4]) {
    laneSums(qubits, sizeOf(q), s, [&](std::uint64_t i, double* term) {
        const Complex a0 = amp[i];
        const Complex a1 = amp[i + sizeOf(q)];
        term[0] = probability(a0);
        term[1] = probability(a1);
        term[2] = 0.0;
        term[3] = 0.0;
        addTimesConjugate(term[2], term[3], a0, a1);
    });
}

/// Every amplitude with bit q = `which` times s.
void scaleHalf(Complex* amp, int qubits, int q, int which, double s) {
    for (std::uint64_t i = 0; i < sizeOf(qubits); ++i) {
        if (static_cast<int>((i >> q) & 1) != which) continue;
        amp[i].re = amp[i].re * s;
        amp[i].im = amp[i].im * s;
    }
}

/// Every amplitude with bit q = from, times s, to its partner; itself zero.
void jump(Complex* amp, int qubits, int q, int from, double s) {
    const std::uint64_t bit = sizeOf(q);
    for (std::uint64_t i = 0; i < sizeOf(qubits); ++i) {
        if (static_cast<int>((i >> q) & 1) != from) continue;
        amp[i ^ bit] = Complex{amp[i].re * s, amp[i].im * s};
        amp[i] = Complex{0.0, 0.0};
    }
}

/// The pair's amplitudes m, m + ma, m + mb, m + ma + mb of quadruple m.
std::uint64_t member(std::uint64_t m, int j, int a, int b) {
    return m + ((j & 1) != 0 ? sizeOf(a) : 0) + ((j & 2) != 0 ? sizeOf(b) : 0);
}

}  // namespace

void applyDepolarizing(Complex* amp, int qubits, int q, double p) {
    const std::size_t branch = branchOf({1.0 - 0.75 * p, 0.25 * p, 0.25 * p, 0.25 * p});
    if (branch == 1) pauliX(amp, qubits, q);
    if (branch == 2) pauliY(amp, qubits, q);
    if (branch == 3) pauliZ(amp, qubits, q);
}

void applyDephasing(Complex* amp, int qubits, int q, double p) {
    if (branchOf({1.0 - p, p}) == 1) pauliZ(amp, qubits, q);
}

void applyGeneralizedAmplitudeDamping(Complex* amp, int qubits, int q, double gamma,
                                      double excitedPopulation) {
    if (gamma == 0.0) {
        randomStep();
        return;
    }
    double s[4];
    qubitRho(amp, qubits, q, s);
    const double p0 = s[0];
    const double p1 = s[1];
    const double noDecay = p0 + (1.0 - gamma) * p1;
    const double noExcitation = (1.0 - gamma) * p0 + p1;
    const double ground = 1.0 - excitedPopulation;
    const std::size_t branch =
        branchOf({ground * noDecay, ground * (gamma * p1), excitedPopulation * noExcitation,
                  excitedPopulation * (gamma * p0)});
    const double root = std::sqrt(1.0 - gamma);
    if (branch == 0) {
        const double s = 1.0 / std::sqrt(noDecay);
        scaleHalf(amp, qubits, q, 0, s);
        scaleHalf(amp, qubits, q, 1, root * s);
    } else if (branch == 1) {
        jump(amp, qubits, q, 1, 1.0 / std::sqrt(p1));
    } else if (branch == 2) {
        const double s = 1.0 / std::sqrt(noExcitation);
        scaleHalf(amp, qubits, q, 0, root * s);
        scaleHalf(amp, qubits, q, 1, s);
    } else {
        jump(amp, qubits, q, 0, 1.0 / std::sqrt(p0));
    }
}

void applyKraus(Complex* amp, int qubits, int q, const std::vector<Operator2>& ops) {
    double s[4];
    qubitRho(amp, qubits, q, s);
    const Complex rho[4] = {Complex{s[0], 0.0}, Complex{s[2], s[3]}, Complex{s[2], -s[3]},
                            Complex{s[1], 0.0}};
    std::vector<double> weights;
    for (const Operator2& k : ops)
        weights.push_back(weightOf(k, 2, rho));
    const std::size_t branch = branchOf(weights);
    applyControlledMatrix(amp, qubits, {}, q, divided(ops[branch], weights[branch]));
}

void applyKraus(Complex* amp, int qubits, int a, int b, const std::vector<Operator4>& ops) {
    // rho of qubits a, b: the upper triangle, entry (j, c) the sum of
    // x_j conj(x_c) at the quadruple's lowest index m, entries row by row.
    double s[20];
    laneSums(qubits, sizeOf(a) | sizeOf(b), s, [&](std::uint64_t m, double* term) {
        int entry = 0;
        for (int j = 0; j < 4; ++j) {
            for (int c = j; c < 4; ++c) {
                const Complex xj = amp[member(m, j, a, b)];
                term[2 * entry] = 0.0;
                term[2 * entry + 1] = 0.0;
                if (c == j) {
                    term[2 * entry] = probability(xj);
                } else {
                    addTimesConjugate(term[2 * entry], term[2 * entry + 1], xj,
                                      amp[member(m, c, a, b)]);
                }
                ++entry;
            }
        }
    });
    Complex rho[16];
    int entry = 0;
    for (int j = 0; j < 4; ++j) {
        for (int c = j; c < 4; ++c) {
            rho[4 * j + c] = Complex{s[2 * entry], s[2 * entry + 1]};
            ++entry;
        }
    }
    std::vector<double> weights;
    for (const Operator4& k : ops)
        weights.push_back(weightOf(k, 4, rho));
    const std::size_t branch = branchOf(weights);
    const Operator4 m = divided(ops[branch], weights[branch]);
    for (std::uint64_t base = 0; base < sizeOf(qubits); ++base) {
        if (hasBit(base, a) || hasBit(base, b)) continue;
        Complex x[4];
        for (int j = 0; j < 4; ++j)
            x[j] = amp[member(base, j, a, b)];
        for (int r = 0; r < 4; ++r) {
            double re = 0.0;
            double im = 0.0;
            for (int c = 0; c < 4; ++c) {
                const Complex f = m[4 * r + c];
                const double termRe = x[c].re * f.re + x[c].im * (-f.im);
                const double termIm = x[c].re * f.im + x[c].im * f.re;
                // The first product stands alone, as in the kernel (0 + t
                // would turn a -0 into +0).
                re = c == 0 ? termRe : re + termRe;
                im = c == 0 ? termIm : im + termIm;
            }
            amp[member(base, r, a, b)] = Complex{re, im};
        }
    }
}

}  // namespace qreg::reference
