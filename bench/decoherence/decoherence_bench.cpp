// Times one application of every decoherence channel at 20 and 23 qubits,
// on a low and a high qubit, next to the streaming pass over a register of
// the same size (timed right after every call, see timeAgainstStreamingPass)
// and next to the plain literal versions of tests/reference/noise. A
// channel application is a pass for its weights (the reduced density matrix,
// or none for the Pauli channels) and a pass for the update of the branch
// drawn; the weight passes alone are timed too, so the table shows the two
// parts. Every call starts from the same random state (restored untimed), so
// every call sees the same weights; the draws go on from call to call, so
// the times are averages over the branches.
//
//   bench_decoherence [--benchmark_filter=REGEX] [--qreg_sizes=20,23]
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/kernels/contracts.hpp"
#include "qreg/noise/channels.hpp"
#include "tests/reference/noise/plain_channels.hpp"

namespace {

using qreg::Complex;
using qreg::QuantumRegister;
using qreg::bench::Variant;

using Matrix2 = std::array<Complex, 4>;

/// Three full unitaries: H, exp(-i 0.35 Y), exp(-i 0.55 X).
std::vector<Matrix2> unitaries() {
    const double h = 0.7071067811865476;
    const double c1 = std::cos(0.35), s1 = std::sin(0.35);
    const double c2 = std::cos(0.55), s2 = std::sin(0.55);
    return {{Complex{h, 0}, Complex{h, 0}, Complex{h, 0}, Complex{-h, 0}},
            {Complex{c1, 0}, Complex{-s1, 0}, Complex{s1, 0}, Complex{c1, 0}},
            {Complex{c2, 0}, Complex{0, -s2}, Complex{0, -s2}, Complex{c2, 0}}};
}

Complex times(Complex x, Complex y) {
    return Complex{x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
}

/// A full trace-preserving set of three operators: the unitaries over
/// sqrt(3) on one qubit, their products U_k (on a) V_k (on b) on two.
std::vector<qreg::KrausOperator> krausSet() {
    std::vector<qreg::KrausOperator> set;
    const double s = 1.0 / std::sqrt(3.0);
    for (Matrix2 u : unitaries()) {
        for (Complex& z : u)
            z = Complex{z.re * s, z.im * s};
        set.push_back(u);
    }
    return set;
}

std::vector<qreg::TwoQubitKrausOperator> twoQubitKrausSet() {
    const std::vector<Matrix2> u = unitaries();
    std::vector<qreg::TwoQubitKrausOperator> set;
    const Complex s{1.0 / std::sqrt(3.0), 0.0};
    for (int k = 0; k < 3; ++k) {
        const Matrix2& a = u[static_cast<std::size_t>(k)];
        const Matrix2& b = u[static_cast<std::size_t>((k + 1) % 3)];
        qreg::TwoQubitKrausOperator m{};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                m[static_cast<std::size_t>(4 * r + c)] =
                    times(s, times(a[static_cast<std::size_t>(2 * (r & 1) + (c & 1))],
                                   b[static_cast<std::size_t>(2 * (r >> 1) + (c >> 1))]));
        set.push_back(m);
    }
    return set;
}

using Target = qreg::bench::StateTarget;

std::vector<Target> targets(int n) {
    namespace reference = qreg::reference;
    using qreg::detail::pairDensityMatrix;
    using qreg::detail::qubitDensityMatrix;
    const int low = 0;
    const int high = n - 1;
    const auto kraus = krausSet();
    const auto kraus2 = twoQubitKrausSet();
    std::vector<Target> all;
    for (const auto& [where, q] : {std::pair<const char*, int>{"low", low}, {"high", high}}) {
        const std::string on = std::string("(") + where + ")";
        all.push_back({"weights: density matrix" + on,
                       false,
                       [=](QuantumRegister& r) {
                           double rho[4];
                           qubitDensityMatrix(r.amp, r.qubits, q, rho);
                           benchmark::DoNotOptimize(rho[0]);
                       },
                       {}});
        all.push_back({"applyDepolarizing" + on, true,
                       [=](QuantumRegister& r) { r.applyDepolarizing(q, 0.5); },
                       [=](Complex* a, int m) { reference::applyDepolarizing(a, m, q, 0.5); }});
        all.push_back({"applyDephasing" + on, true,
                       [=](QuantumRegister& r) { r.applyDephasing(q, 0.5); },
                       [=](Complex* a, int m) { reference::applyDephasing(a, m, q, 0.5); }});
        all.push_back({"applyAmplitudeDamping" + on, true,
                       [=](QuantumRegister& r) { r.applyAmplitudeDamping(q, 0.3); },
                       [=](Complex* a, int m) {
                           reference::applyGeneralizedAmplitudeDamping(a, m, q, 0.3, 0.0);
                       }});
        all.push_back({"applyGeneralizedAmplitudeDamping" + on, true,
                       [=](QuantumRegister& r) { r.applyGeneralizedAmplitudeDamping(q, 0.3, 0.2); },
                       [=](Complex* a, int m) {
                           reference::applyGeneralizedAmplitudeDamping(a, m, q, 0.3, 0.2);
                       }});
        all.push_back({"applyKraus" + on, true, [=](QuantumRegister& r) { r.applyKraus(q, kraus); },
                       [=](Complex* a, int m) { reference::applyKraus(a, m, q, kraus); }});
    }
    for (const auto& [where, a, b] : {std::tuple<const char*, int, int>{"low pair", 0, 1},
                                      {"high pair", n - 2, n - 1},
                                      {"low, high", 0, n - 1}}) {
        const std::string on = std::string("(") + where + ")";
        all.push_back({"weights: two-qubit density matrix" + on,
                       false,
                       [=](QuantumRegister& r) {
                           Complex rho[16];
                           pairDensityMatrix(r.amp, r.qubits, a, b, rho);
                           benchmark::DoNotOptimize(rho[0]);
                       },
                       {}});
        all.push_back({"applyKraus" + on, true,
                       [=](QuantumRegister& r) { r.applyKraus(a, b, kraus2); },
                       [=](Complex* x, int m) { reference::applyKraus(x, m, a, b, kraus2); }});
    }
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qreg::bench;
    const std::vector<int> sizes = takeSizes(argc, argv, {20, 23});
    for (int n : sizes) {
        registerStreamingPass(n);
        // The plain versions take up to a tenth of a second at 23 qubits.
        for (const Target& target : targets(n))
            registerStateTarget(target, n, 3);
    }
    return runAndSummarise(argc, argv, [&](const Recorder& times) {
        return std::vector<Table>{optimisedAgainstPlain(
            "Decoherence channels, one application: optimised against the plain versions", times,
            sizes, [](int n) { return namesOf(targets(n)); })};
    });
}
