// The fidelity studies: the physics of the model, the input states, the
// realisation against a literal version of its rule, the refusals, the
// experiment line and the table.
#include "qreg/ensemble/studies.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qreg/core/error.hpp"
#include "qreg/core/random_source.hpp"
#include "tests/reference/decoherence/density_matrix.hpp"

namespace qreg {
namespace {

class EnsembleStudy : public ::testing::Test {
  protected:
    // setSeeds acts on a generator that outlives the fixture, so it is reset on both sides: no
    // test depends on the seeds its predecessor left, and none leaves its own behind.
    void SetUp() override { resetSeeds(); }
    void TearDown() override { resetSeeds(); }
};

/// The options of a study from the base seeds 0, 11.
StudyOptions studyOptions(const char* name, std::vector<int> qubits,
                          std::map<std::string, std::vector<double>> parameters,
                          std::uint64_t realisations) {
    StudyOptions options;
    options.study = name;
    options.qubits = std::move(qubits);
    options.parameters = std::move(parameters);
    options.realisations = realisations;
    options.seeds = SeedPair{0u, 11u};
    return options;
}

// The map sorts its keys as coupling, detuning, width, but the grid does not follow that order:
// detuning is the outer loop, coupling the next and width the fastest. Tests that index a result
// by grid point rely on this.
StudyOptions imperfections(std::vector<int> qubits, std::vector<double> detunings,
                           std::vector<double> couplings, std::uint64_t realisations,
                           std::vector<double> widths = {2}) {
    return studyOptions("imperfections", std::move(qubits),
                        {{"detuning", std::move(detunings)},
                         {"coupling", std::move(couplings)},
                         {"width", std::move(widths)}},
                        realisations);
}

StudyOptions noise(std::vector<int> qubits, std::vector<double> noises,
                   std::uint64_t realisations) {
    return studyOptions("noise", std::move(qubits), {{"noise", std::move(noises)}}, realisations);
}

// Among the grid points of one qubit count, damping changes slowest and depolarizing fastest,
// which is the order the literal list of points in RealisationsAreTheirRuleBitForBit follows.
StudyOptions decoherence(std::vector<int> qubits, std::vector<double> dampings,
                         std::vector<double> dephasings, std::vector<double> depolarizings,
                         std::uint64_t realisations) {
    return studyOptions("decoherence", std::move(qubits),
                        {{"damping", std::move(dampings)},
                         {"dephasing", std::move(dephasings)},
                         {"depolarizing", std::move(depolarizings)}},
                        realisations);
}

EnsembleResult run(const StudyOptions& options) {
    return runStudy(options).ensemble;
}

TEST_F(EnsembleStudy, ZeroStrengthsGiveFidelityExactlyOne) {
    for (const StudyInput input : {StudyInput::basis, StudyInput::random, StudyInput::packet}) {
        // The widths 2 and 3 are also run on registers of 1 and 2 qubits, so a width beyond the
        // register has to be accepted.
        StudyOptions still = imperfections({1, 2, 3, 5, 7}, {0.0}, {0.0}, 3, {1, 2, 3});
        StudyOptions quiet = noise({1, 2, 3, 5, 7}, {0.0}, 3);
        StudyOptions coherent = decoherence({1, 2, 3, 5, 7}, {0.0}, {0.0}, {0.0}, 3);
        still.input = quiet.input = coherent.input = input;
        for (const StudyOptions& options : {still, quiet, coherent}) {
            for (const std::vector<double>& values : run(options).realisations) {
                // Exact equality is intended. When the disturbed and the reference register agree
                // in every bit, the fidelity is p / sqrt(p * p), which is exactly 1, so a zero
                // strength that altered even a last bit could show up here.
                for (const double f : values)
                    EXPECT_EQ(f, 1.0) << studyInputName(input);
            }
        }
    }
}

/// (1 - F(2x)) / (1 - F(x)) from the means of a two-point grid.
double infidelityRatio(const EnsembleResult& result) {
    // With F(x) = 1 - c x^2 the ratio is 4 c x^2 / (c x^2) = 4, whatever c is. The grid must hold
    // the smaller strength first, and its mean must lie below 1 or the division is by zero.
    return (1.0 - result.mean[1]) / (1.0 - result.mean[0]);
}

TEST_F(EnsembleStudy, InfidelityGrowsAsTheSquareOfSmallImperfections) {
    // Detuning alone, coupling alone, and both doubled together.
    const StudyOptions detuned = imperfections({6}, {1e-3, 2e-3}, {0.0}, 16);
    // Keeping the other strength at the single value 0 leaves a grid of exactly two points, which
    // is what infidelityRatio reads as mean[0] and mean[1].
    const StudyOptions coupled = imperfections({6}, {0.0}, {1e-3, 2e-3}, 16);
    EXPECT_NEAR(infidelityRatio(run(detuned)), 4.0, 0.4);
    EXPECT_NEAR(infidelityRatio(run(coupled)), 4.0, 0.4);
    // Two lists of two make four points, so infidelityRatio does not fit: its mean[1] would be
    // (1e-3, 2e-3), where only the coupling is doubled.
    const EnsembleResult both = run(imperfections({6}, {1e-3, 2e-3}, {1e-3, 2e-3}, 16));
    // Points (D, C): (1e-3, 1e-3) is observable 0, (2e-3, 2e-3) observable 3.
    EXPECT_NEAR((1.0 - both.mean[3]) / (1.0 - both.mean[0]), 4.0, 0.4);
}

TEST_F(EnsembleStudy, FidelityFallsWithTheQubitCount) {
    for (const double coupling : {0.0, 3e-3}) {
        const EnsembleResult result =
            run(imperfections({2, 3, 4, 5, 6, 7, 8}, {3e-3}, {coupling}, 12));
        // There is one strength point per qubit count, so mean[n] belongs to n + 2 qubits, and the
        // list of counts has to stay ascending without gaps for the message to be right.
        for (std::size_t n = 1; n < result.mean.size(); ++n) {
            EXPECT_LT(result.mean[n], result.mean[n - 1])
                << "coupling " << coupling << ", " << n + 2 << " qubits";
        }
    }
}

TEST_F(EnsembleStudy, NoisyInfidelityGrowsAsTheSquareOfTheNoise) {
    EXPECT_NEAR(infidelityRatio(run(noise({6}, {1e-3, 2e-3}, 16))), 4.0, 0.4);
    EXPECT_NEAR(infidelityRatio(run(noise({9}, {1e-2, 2e-2}, 16))), 4.0, 0.4);
}

// Realisation k's fidelity has the exact fidelity <ideal|rho|ideal> of the
// density matrix of its own input as its mean: over 2000 realisations the
// mean of their differences lies within 4 of its standard errors of 0 (3
// qubits, all three channels; their order is RealisationsAreTheirRuleBitForBit's).
TEST_F(EnsembleStudy, DecoherenceRealisationsAverageToTheDensityMatrix) {
    const StudyOptions options = decoherence({3}, {0.15}, {0.1}, {0.2}, 2000);
    const EnsembleResult result = run(options);
    std::vector<double> differences;
    for (std::uint64_t k = 0; k < options.realisations; ++k) {
        // Running the study has moved the generator on, so the seeds of realisation k's input are
        // set again before the input is redrawn. The density matrix then starts from the very
        // state that realisation used.
        setSeeds(studyInputSeeds(options.seeds, k));
        std::vector<reference::DenseComplex> ideal;
        const QuantumRegister input = studyInput(StudyInput::random, 3);
        for (int i = 0; i < input.size; ++i)
            ideal.emplace_back(input.amp[i].re, input.amp[i].im);
        reference::DensityMatrix rho(ideal);
        for (const reference::DenseGate& gate : reference::fourierGates(3)) {
            // ideal receives only the gates, while rho receives each gate followed by the
            // channels. Both have to advance in the same loop, since rho.fidelity(ideal) compares
            // them after the same sequence of gates.
            ideal = reference::appliedToState(gate, ideal);
            rho.applyUnitary(gate.matrix, gate.qubits);
            std::vector<int> acted = gate.qubits;
            // Ascending order matches literalDecoherence, which passes a rotation's qubits as {j,
            // i} with j < i. Each channel visits all acted qubits before the next channel starts.
            std::sort(acted.begin(), acted.end());
            for (int q : acted)
                rho.damp(q, 0.15);
            for (int q : acted)
                rho.dephase(q, 0.1);
            for (int q : acted)
                rho.depolarize(q, 0.2);
        }
        // Subtracting the exact value for the same input takes the spread between random inputs
        // out of the difference, leaving the spread of the random channel outcomes.
        differences.push_back(result.realisations[k][0] - rho.fidelity(ideal));
    }
    double mean = 0.0, squares = 0.0;
    for (double x : differences)
        mean += x / differences.size();
    for (double x : differences)
        squares += (x - mean) * (x - mean);
    // Dividing by n - 1 gives the sample variance, and dividing by n again gives the variance of
    // the mean. For 2000 realisations the standard error is the sample deviation divided by about
    // 44.7.
    const double error = std::sqrt(squares / (differences.size() - 1) / differences.size());
    EXPECT_LE(std::abs(mean), 4.0 * error);
    EXPECT_LT(result.mean[0], 0.8);  // the channels matter
}

TEST_F(EnsembleStudy, InputStates) {
    // Basis: one step r picks state floor(r * 2^n / 2147483647).
    setSeeds(SeedPair{5u, 9u});
    const std::uint64_t r = randomStep();
    // The same seeds are set a second time so that studyInput draws the very step r that was just
    // read. Without this it would use the next step and pick another state.
    setSeeds(SeedPair{5u, 9u});
    const QuantumRegister basis = studyInput(StudyInput::basis, 10);
    for (int i = 0; i < basis.size; ++i) {
        // The product is formed before the integer division, in 64 bits, so that the quotient is
        // the floor. For r = 2147483646 it is 1023, the last of the 1024 states, and for small r
        // it is 0.
        const double expected = static_cast<std::uint64_t>(i) == r * 1024 / 2147483647 ? 1.0 : 0.0;
        ASSERT_EQ(basis.amp[i].re, expected) << i;
        ASSERT_EQ(basis.amp[i].im, 0.0) << i;
    }

    // Random: complex Gaussian amplitudes, so N |a_i|^2 is exponentially
    // distributed with mean 1 and variance 1.
    const QuantumRegister random = studyInput(StudyInput::random, 14);
    EXPECT_NEAR(random.norm(), 1.0, 1e-14);
    double sum = 0.0, squares = 0.0;
    for (int i = 0; i < random.size; ++i) {
        const double p = random.size * (random.amp[i].re * random.amp[i].re +
                                        random.amp[i].im * random.amp[i].im);
        sum += p;
        squares += p * p;
    }
    const double mean = sum / random.size;
    // This mean is the squared norm again, summed over the scaled probabilities, so it holds to
    // rounding error and says nothing about the distribution. The variance below is the real check
    // of that.
    EXPECT_NEAR(mean, 1.0, 1e-12);
    // For an exponential distribution the sample variance of 16384 values scatters by about sqrt(8
    // / 16384) = 0.022, so the tolerance of 0.1 is some 4.5 times that. A basis state or equal
    // amplitudes would miss it by far.
    EXPECT_NEAR(squares / random.size - mean * mean, 1.0, 0.1);

    // Packet: position spread 2^n / (4 pi), and the transform keeps it.
    QuantumRegister packet = studyInput(StudyInput::packet, 12);
    EXPECT_NEAR(packet.norm(), 1.0, 1e-14);
    // About 325.95 for 12 qubits, so the relative tolerance of 1e-3 allows a deviation of roughly
    // 0.33 before and after the transform.
    const double width = 4096.0 / (4.0 * std::acos(-1.0));
    EXPECT_NEAR(packet.positionSpread(), width, 1e-3 * width);
    packet.fourier(0);
    EXPECT_NEAR(packet.positionSpread(), width, 1e-3 * width);
}

TEST_F(EnsembleStudy, GridPointsDoNotDependOnEachOther) {
    // Every point of a realisation starts again from the realisation's
    // seeds: its values are those of a one-point grid.
    const std::vector<double> detunings = {1e-3, 4e-3}, couplings = {0.0, 2e-3};
    const EnsembleResult whole = run(imperfections({5}, detunings, couplings, 3));
    // Counts through the whole grid in its own order: (1e-3, 0) is 0, (1e-3, 2e-3) is 1, (4e-3, 0)
    // is 2 and (4e-3, 2e-3) is 3. Swapping the two loops would compare different points.
    std::size_t point = 0;
    for (const double d : detunings) {
        for (const double c : couplings) {
            const EnsembleResult alone = run(imperfections({5}, {d}, {c}, 3));
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_EQ(whole.realisations[k][point], alone.realisations[k][0]) << d << "," << c;
            ++point;
        }
    }
}

bool sameBits(const QuantumRegister& a, const QuantumRegister& b) {
    return a.size == b.size && std::memcmp(a.amp, b.amp, sizeof(Complex) * a.size) == 0;
}

// Dividing by the registers' overlaps with themselves keeps a norm that has drifted by rounding
// out of the result. The form of the expression matters as well: results are compared exactly, and
// a mathematically equal rearrangement could round differently.
double literalFidelity(const QuantumRegister& a, const QuantumRegister& b) {
    return a.overlapSquared(b) / std::sqrt(a.overlapSquared(a) * b.overlapSquared(b));
}

/// Realisation k of the imperfections study as its rule reads, loop by loop.
std::vector<double> literalImperfections(SeedPair base, std::uint64_t k, StudyInput kind,
                                         const std::vector<int>& qubits,
                                         const std::vector<double>& detunings,
                                         const std::vector<double>& couplings,
                                         const std::vector<int>& widths) {
    // Two levels of seeds: own belongs to realisation k and drives the disturbance, while
    // realisationSeeds(own, 0) drives the input. Drawing the input therefore does not shift the
    // numbers the disturbance gets.
    const SeedPair own = realisationSeeds(base, k);
    std::vector<double> values;
    for (const int n : qubits) {
        // Set anew for each qubit count, so the input for n qubits does not depend on which counts
        // come before it in the list.
        setSeeds(realisationSeeds(own, 0));
        const QuantumRegister input = studyInput(kind, n);
        QuantumRegister exact(input);
        exact.fourier(0);
        for (const double d : detunings) {
            for (const double c : couplings) {
                for (const int width : widths) {
                    // Set anew for each point, which is what makes a point's value independent of
                    // the rest of the grid. The seeds must be set before drawImperfections, the
                    // first step here that draws for the point.
                    setSeeds(own);
                    QuantumRegister reg(input);
                    reg.drawImperfections(d, c, width);
                    reg.fourierWithImperfections(0);
                    values.push_back(literalFidelity(exact, reg));
                }
            }
        }
    }
    return values;
}

/// Realisation k of the noise study as its rule reads.
std::vector<double> literalNoise(SeedPair base, std::uint64_t k, StudyInput kind,
                                 const std::vector<int>& qubits,
                                 const std::vector<double>& noises) {
    const SeedPair own = realisationSeeds(base, k);
    std::vector<double> values;
    for (const int n : qubits) {
        setSeeds(realisationSeeds(own, 0));
        const QuantumRegister input = studyInput(kind, n);
        setSeeds(own);
        QuantumRegister noiseless(input);
        // The reference is the noisy transform at strength 0, not fourier(0) as in the other two
        // studies. The two may round differently, and the comparison with the study is exact.
        noiseless.noisyFourier(0, 0.0);
        for (const double w : noises) {
            setSeeds(own);
            QuantumRegister reg(input);
            reg.noisyFourier(0, w);
            values.push_back(literalFidelity(noiseless, reg));
        }
    }
    return values;
}

/// Realisation k of the decoherence study as its rule reads: the gates of
/// fourier, after each one damping on each of its qubits, then dephasing on
/// each, then depolarizing on each; then the bit reversal.
std::vector<double> literalDecoherence(SeedPair base, std::uint64_t k, StudyInput kind,
                                       const std::vector<int>& qubits,
                                       const std::vector<std::vector<double>>& points) {
    const SeedPair own = realisationSeeds(base, k);
    std::vector<double> values;
    for (const int n : qubits) {
        setSeeds(realisationSeeds(own, 0));
        const QuantumRegister input = studyInput(kind, n);
        QuantumRegister exact(input);
        exact.fourier(0);
        for (const std::vector<double>& point : points) {
            setSeeds(own);
            QuantumRegister reg(input);
            // Holds reg and point by reference, so it has to be built inside the loop, after this
            // point's register. A point lists damping, dephasing and depolarizing in that order.
            const auto channels = [&](const std::vector<int>& acted) {
                for (int q : acted)
                    reg.applyAmplitudeDamping(q, point[0]);
                for (int q : acted)
                    reg.applyDephasing(q, point[1]);
                for (int q : acted)
                    reg.applyDepolarizing(q, point[2]);
            };
            // For n = 2 the sequence is: Hadamard on 1, channels on 1, rotation on 0 and 1,
            // channels on 0 then 1, Hadamard on 0, channels on 0. The order fixes which random
            // number each channel receives, so it cannot be rearranged even where gates commute.
            for (int j = n - 1; j >= 0; --j) {
                for (int i = n - 1; i > j; --i) {
                    reg.controlledRotation(j, i, 0);
                    channels({j, i});
                }
                reg.hadamard(j);
                channels({j});
            }
            // No channels follow the bit reversal: it only relabels the qubits and does not count
            // as a gate of the rule.
            reg.bitReverse();
            values.push_back(literalFidelity(exact, reg));
        }
    }
    return values;
}

TEST_F(EnsembleStudy, RealisationsAreTheirRuleBitForBit) {
    for (const StudyInput kind : {StudyInput::basis, StudyInput::random, StudyInput::packet}) {
        StudyOptions imperfect =
            imperfections({3, 5}, {1e-3, 0.3}, {0.0, 2e-2, 0.5}, 3, {1.0, 2.0});
        StudyOptions noisy = noise({4, 6}, {0.0, 0.05, 1.5}, 3);
        imperfect.input = noisy.input = kind;
        const EnsembleResult a = run(imperfect);
        const EnsembleResult b = run(noisy);
        for (std::uint64_t k = 0; k < 3; ++k) {
            // Compares whole vectors, so the number and order of the values count too: 2 qubit
            // counts, 2 detunings, 3 couplings and 2 widths give 24 per realisation.
            EXPECT_EQ(a.realisations[k],
                      literalImperfections(imperfect.seeds, k, kind, {3, 5}, {1e-3, 0.3},
                                           {0.0, 2e-2, 0.5}, {1, 2}))
                << studyInputName(kind) << " " << k;
            EXPECT_EQ(b.realisations[k],
                      literalNoise(noisy.seeds, k, kind, {4, 6}, {0.0, 0.05, 1.5}))
                << studyInputName(kind) << " " << k;
        }
        StudyOptions decohering = decoherence({2, 4}, {0.0, 0.1}, {0.2}, {0.0, 0.3}, 3);
        decohering.input = kind;
        const EnsembleResult c = run(decohering);
        for (std::uint64_t k = 0; k < 3; ++k) {
            // The points are written out with depolarizing changing fastest, so a study that ran
            // its grid in another order would fail here. Zero strengths are mixed with others,
            // which also fixes how many random numbers a channel of strength 0 may use.
            EXPECT_EQ(c.realisations[k],
                      literalDecoherence(
                          decohering.seeds, k, kind, {2, 4},
                          {{0.0, 0.2, 0.0}, {0.0, 0.2, 0.3}, {0.1, 0.2, 0.0}, {0.1, 0.2, 0.3}}))
                << studyInputName(kind) << " " << k;
        }
    }
    // The input of realisation k is drawn from studyInputSeeds(base, k).
    const SeedPair base{3u, 4u};
    // Composes the two seed steps by hand, as the literal functions do. The density matrix test
    // depends on studyInputSeeds being the same composition.
    setSeeds(realisationSeeds(realisationSeeds(base, 5), 0));
    const QuantumRegister expected = studyInput(StudyInput::random, 6);
    setSeeds(studyInputSeeds(base, 5));
    EXPECT_TRUE(sameBits(studyInput(StudyInput::random, 6), expected));
}

TEST_F(EnsembleStudy, RefusedOptionsNameTheValue) {
    // Takes the options by value, so the base they came from stays valid for the next case.
    // Assigning through operator[] replaces an existing list or adds a name the study does not
    // have, and the cases need both.
    const auto with = [](StudyOptions options, const std::string& name, std::vector<double> list) {
        options.parameters[name] = std::move(list);
        return options;
    };
    const StudyOptions imp = imperfections({4}, {1e-3}, {0.0}, 5);
    const StudyOptions noi = noise({4}, {0.1}, 5);
    const StudyOptions dec = decoherence({4}, {0.1}, {0.0}, {0.0}, 5);
    StudyOptions unknown = imp, noQubits = imp, tooMany = imp, none = imp, zero = noi;
    StudyOptions bigGrid = noi;
    unknown.study = "fourier";
    noQubits.qubits = {};
    tooMany.qubits = {4, 24};
    none.parameters.erase("detuning");
    zero.realisations = 0;
    // One million realisations are still allowed by themselves. Only together with the 101 noise
    // values do they exceed the limit: 101000000 against 100000000.
    bigGrid.realisations = 1000000;
    bigGrid.parameters["noise"] = std::vector<double>(101, 0.5);
    const struct {
        StudyOptions options;
        const char* message;
    } cases[] = {
        {unknown, "'fourier' is not a study: imperfections, noise or decoherence"},
        {noQubits, "qubits: the list is empty"},
        {tooMany, "qubits 24 is outside 1 .. 23"},
        {none, "the imperfections study needs detuning"},
        {with(imp, "detuning", {}), "detuning: the list is empty"},
        {with(imp, "detuning", {1e-3, 1000.5}), "detuning 1000.5 is outside 0 .. 1000"},
        {with(imp, "coupling", {-1e-3}), "coupling -0.001 is outside 0 .. 1000"},
        {with(imp, "coupling", {std::nan("")}), "coupling nan is outside 0 .. 1000"},
        {with(imp, "width", {0.0}), "width 0 is outside 1 .. 23"},
        {with(imp, "width", {2.5}), "width 2.5 is not an integer"},
        {with(noi, "noise", {HUGE_VAL}), "noise inf is outside 0 .. 2"},
        {with(imp, "noise", {0.1}), "noise does not apply to the imperfections study"},
        {with(noi, "width", {2.0}), "width does not apply to the noise study"},
        {with(noi, "gamma", {0.1}), "'gamma' is no parameter of a study"},
        {with(noi, "damping", {0.1}), "damping does not apply to the noise study"},
        {with(dec, "damping", {1.5}), "damping 1.5 is outside 0 .. 1"},
        {with(dec, "dephasing", {-0.25}), "dephasing -0.25 is outside 0 .. 1"},
        {with(dec, "depolarizing", {}), "depolarizing: the list is empty"},
        {zero, "realisations 0 is outside 1 .. 1000000"},
        {bigGrid,
         "1000000 realisations of 101 grid points are more than the 100000000 values a run "
         "holds"},
    };
    for (const auto& c : cases) {
        try {
            runStudy(c.options);
            ADD_FAILURE() << c.message << ": not refused";
        } catch (const ArgumentError& error) {
            // The full text is compared, prefix included, so a refusal for some other reason does
            // not pass. An exception of another type is not caught and fails the test.
            EXPECT_EQ(std::string(error.what()), std::string("runStudy: ") + c.message);
        }
    }
    // 1000000 * 100 is exactly 100000000, so the limit itself is still accepted, and an empty
    // string means no refusal.
    EXPECT_EQ(studySizeRefusal(1000000, 100), "");
    EXPECT_EQ(studyPointCount(with(imp, "width", {1, 2, 3})), 3u);
}

TEST(EnsembleStudyTable, ExperimentLineAndTable) {
    // The coupling is -0.0 on purpose: the experiment line and the parameter column must both
    // print it as 0, while a fidelity of -0.0 keeps its sign in the table.
    StudyOptions options = imperfections({3, 4}, {1e-4, 0.1}, {-0.0}, 2, {1, 2});
    options.input = StudyInput::basis;
    EXPECT_EQ(studyExperimentLine(options),
              "qreg-ensemble 1 imperfections input=basis qubits=3,4 detuning=0.0001,0.1 "
              "coupling=0 width=1,2");
    EnsembleResult result;
    // Filled in by hand, without running a study. There must be one entry per row: 2 qubit counts
    // * 2 detunings * 1 coupling * 2 widths = 8.
    result.mean = {1.0, 0.5, 1.0 / 3.0, 0.25, 0.75, 1e-300, -0.0, 2.0};
    result.standardError = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, std::nan("")};
    EXPECT_EQ(formatStudyTable(studyTable(options, result)),
              "qubits\tdetuning\tcoupling\twidth\trealisations\tfidelity\tstderr\n"
              "3\t0.0001\t0\t1\t2\t1\t0\n"
              "3\t0.0001\t0\t2\t2\t0.5\t0.1\n"
              "3\t0.1\t0\t1\t2\t0.3333333333333333\t0.2\n"
              "3\t0.1\t0\t2\t2\t0.25\t0.3\n"
              "4\t0.0001\t0\t1\t2\t0.75\t0.4\n"
              "4\t0.0001\t0\t2\t2\t1e-300\t0.5\n"
              "4\t0.1\t0\t1\t2\t-0\t0.6\n"
              "4\t0.1\t0\t2\t2\t2\tnan\n");
    const StudyTable table = studyTable(options, result);
    // Row 5 is the second row of the second qubit count, as each count takes four rows. It
    // therefore has the first detuning and the second width, and its parameters stand in column
    // order.
    EXPECT_EQ(table.rows[5].qubits, 4);
    EXPECT_EQ(table.rows[5].parameters, (std::vector<double>{1e-4, 0.0, 2.0}));
    EXPECT_EQ(table.rows[5].fidelity, 1e-300);

    // The defaults: coupling 0 and width 1 are part of the line.
    options = imperfections({8}, {2e-3}, {0.0}, 100, {1});
    options.parameters.erase("coupling");
    options.parameters.erase("width");
    EXPECT_EQ(studyExperimentLine(options),
              "qreg-ensemble 1 imperfections input=random qubits=8 detuning=0.002 coupling=0 "
              "width=1");
    options = noise({8}, {0.0, 2.0}, 100);
    EXPECT_EQ(studyExperimentLine(options),
              "qreg-ensemble 1 noise input=random qubits=8 noise=0,2");
    // The grid now has two points, so the eight earlier entries are replaced by two. The
    // decoherence table further down has two points as well and uses these values again.
    result.mean = {1.0, 0.5};
    result.standardError = {0.0, 0.125};
    EXPECT_EQ(formatStudyTable(studyTable(options, result)),
              "qubits\tnoise\trealisations\tfidelity\tstderr\n"
              "8\t0\t100\t1\t0\n"
              "8\t2\t100\t0.5\t0.125\n");
    // The decoherence study's strengths default to 0, each its own column.
    options = decoherence({6}, {1e-3}, {0.0}, {0.0, 0.5}, 10);
    options.parameters.erase("dephasing");
    EXPECT_EQ(studyExperimentLine(options),
              "qreg-ensemble 1 decoherence input=random qubits=6 damping=0.001 dephasing=0 "
              "depolarizing=0,0.5");
    EXPECT_EQ(formatStudyTable(studyTable(options, result)),
              "qubits\tdamping\tdephasing\tdepolarizing\trealisations\tfidelity\tstderr\n"
              "6\t0.001\t0\t0\t10\t1\t0\n"
              "6\t0.001\t0\t0.5\t10\t0.5\t0.125\n");
}

TEST(EnsembleStudyTable, ParameterNamesAreOneNamespace) {
    // They are the tool's options and Python's keywords: no two studies
    // share one, and none is a column or option of every study.
    std::set<std::string> names = {"qubits",         "realisations", "fidelity", "stderr", "seed",
                                   "input",          "out",          "journal",  "quiet",  "help",
                                   "dedicated-root", "progress"};
    // The set starts with the names reserved for every study and grows with each parameter, so a
    // single failed insert reveals a clash with either kind. findStudy is compared by address, so
    // it has to return the entry of the definition list itself, not a copy.
    for (const StudyDefinition& study : studyDefinitions()) {
        EXPECT_EQ(findStudy(study.name), &study);
        for (const StudyParameter& parameter : study.parameters)
            EXPECT_TRUE(names.insert(parameter.name).second) << parameter.name;
    }
    EXPECT_EQ(studyNameList(), "imperfections, noise or decoherence");
}

}  // namespace
}  // namespace qreg
