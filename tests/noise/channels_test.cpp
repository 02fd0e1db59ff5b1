// The decoherence channels one step at a time: every refused argument
// (nothing changed, nothing drawn), one draw per application and the bits
// of strength 0, the branches no draw can change, the library's Kraus sets
// against the channels' entry formulas of the density matrix, and every
// channel against its plain literal version bit for bit and draw for draw.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "qreg/core/error.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/noise/channels.hpp"
#include "tests/noise/channel_test_support.hpp"
#include "tests/noise/noise_test_fixture.hpp"
#include "tests/reference/decoherence/density_matrix.hpp"
#include "tests/reference/noise/plain_channels.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

using test::NoiseTest;
using Channels = NoiseTest;
using ChannelBits = NoiseTest;
using Set2 = std::vector<KrausOperator>;
using Set4 = std::vector<TwoQubitKrausOperator>;

// NaN compares false with every number, so neither p < 0 nor p > 1 holds for it. The rows that
// pass it as a strength therefore demand a refusal that a plain pair of such comparisons would not
// give.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// The double next to 1/sqrt(2). Start state and expected state of the |+> check use this same
// constant, so they can be compared bit for bit without regard to how the root was rounded.
constexpr double s = 0.7071067811865476;

// For d times the identity, K^dagger K is d * d on the diagonal, so the completeness check is off
// by |d * d - 1|: d = 0.5 gives the 0.75 that the refusal message quotes.
KrausOperator scaledIdentity(double d) {
    return {Complex{d, 0}, Complex{0, 0}, Complex{0, 0}, Complex{d, 0}};
}

// The 16 entries are stored row by row, so diagonal entry (j, j) sits at 4 * j + j = 5 * j, that
// is at 0, 5, 10 and 15. With d = 2 the sum K^dagger K is 4 on the diagonal, 3 away from the
// identity; with d = 1 the set is complete.
TwoQubitKrausOperator twoQubitIdentity(double d) {
    TwoQubitKrausOperator k{};
    for (int j = 0; j < 4; ++j)
        k[static_cast<std::size_t>(5 * j)] = Complex{d, 0};
    return k;
}

/// CNOT with control a (local bit 0) and target b (local bit 1): local 1
/// and 3 exchanged.
TwoQubitKrausOperator controlledNotOnAB() {
    // Indices read 4 * row + column: the ones stand at (0, 0), (1, 3), (2, 2) and (3, 1). The
    // braces zero the other twelve entries, which the permutation needs.
    TwoQubitKrausOperator k{};
    k[0] = k[4 * 1 + 3] = k[4 * 2 + 2] = k[4 * 3 + 1] = Complex{1, 0};
    return k;
}

// X^dagger X is the identity, so one X alone is a complete Kraus set and two of them sum to twice
// the identity.
const KrausOperator pauliX{Complex{0, 0}, Complex{1, 0}, Complex{1, 0}, Complex{0, 0}};

// One table row: call is run on a fresh register and message is compared with the text of the
// error. In the test of states without weights, message ends just before the total, and the loop
// there appends it.
struct Call {
    std::string name;
    std::function<void(QuantumRegister&)> call;
    std::string message;  ///< the whole what()
};

// This tail names the register size, so the rows that use it hold only when they are run on a
// register of exactly 3 qubits, as the loop over them does.
const std::string outside3 = " is not a qubit of this 3-qubit register (0 .. 2)";

// Builds the table of bad calls. The two damaged Kraus sets are locals, so the rows that need them
// capture by copy with [=]; a reference would dangle once this function has returned.
std::vector<Call> refusedCalls() {
    Set2 withNaN = {pauliX, pauliX};
    // Entry 2 of a 2x2 matrix stored row by row is row 1, column 0, the (1, 0) of the message. Two
    // X would also fail the completeness check, so the expected text shows that the test for
    // finite entries comes first.
    withNaN[1][2] = Complex{nan, 0};
    Set2 barelyOff = amplitudeDampingOperators(0.3);
    // Raising an entry of 1 by 1e-9 raises its square by about 2e-9, twenty times the tolerance of
    // 1e-10. The further digits in the expected message come from the rounding of doubles near 1.
    barelyOff[0][0].re += 1e-9;
    return {
        {"depolarizing q 3", [](QuantumRegister& r) { r.applyDepolarizing(3, 0.1); },
         "QuantumRegister::applyDepolarizing: qubit q = 3" + outside3},
        {"depolarizing p -0.1", [](QuantumRegister& r) { r.applyDepolarizing(0, -0.1); },
         "QuantumRegister::applyDepolarizing: p = -0.1 is outside 0 .. 1"},
        {"depolarizing p 1.5", [](QuantumRegister& r) { r.applyDepolarizing(0, 1.5); },
         "QuantumRegister::applyDepolarizing: p = 1.5 is outside 0 .. 1"},
        {"dephasing q -1", [](QuantumRegister& r) { r.applyDephasing(-1, 0.1); },
         "QuantumRegister::applyDephasing: qubit q = -1" + outside3},
        {"dephasing p nan", [](QuantumRegister& r) { r.applyDephasing(1, nan); },
         "QuantumRegister::applyDephasing: p = nan is outside 0 .. 1"},
        {"damping gamma 2", [](QuantumRegister& r) { r.applyAmplitudeDamping(0, 2.0); },
         "QuantumRegister::applyAmplitudeDamping: gamma = 2 is outside 0 .. 1"},
        {"damping gamma inf",
         [](QuantumRegister& r) {
             r.applyAmplitudeDamping(2, std::numeric_limits<double>::infinity());
         },
         "QuantumRegister::applyAmplitudeDamping: gamma = inf is outside 0 .. 1"},
        {"generalized q 7",
         [](QuantumRegister& r) { r.applyGeneralizedAmplitudeDamping(7, 0.1, 0.2); },
         "QuantumRegister::applyGeneralizedAmplitudeDamping: qubit q = 7" + outside3},
        {"generalized gamma 1.01",
         [](QuantumRegister& r) { r.applyGeneralizedAmplitudeDamping(0, 1.01, 0.2); },
         "QuantumRegister::applyGeneralizedAmplitudeDamping: gamma = 1.01 is outside 0 .. 1"},
        {"generalized population -0.5",
         [](QuantumRegister& r) { r.applyGeneralizedAmplitudeDamping(0, 0.1, -0.5); },
         "QuantumRegister::applyGeneralizedAmplitudeDamping: excitedPopulation = -0.5 is "
         "outside 0 .. 1"},
        {"kraus q 3", [](QuantumRegister& r) { r.applyKraus(3, Set2{pauliX}); },
         "QuantumRegister::applyKraus: qubit q = 3" + outside3},
        {"kraus empty", [](QuantumRegister& r) { r.applyKraus(0, Set2{}); },
         "QuantumRegister::applyKraus: operators: the list is empty"},
        {"kraus not finite", [=](QuantumRegister& r) { r.applyKraus(0, withNaN); },
         "QuantumRegister::applyKraus: operators[1] entry (1, 0) is not a finite number"},
        {"kraus half identity", [](QuantumRegister& r) { r.applyKraus(1, {scaledIdentity(0.5)}); },
         "QuantumRegister::applyKraus: operators: sum K^dagger K differs from the identity by "
         "0.75 at entry (0, 0), more than 1e-10"},
        {"kraus two X",
         [](QuantumRegister& r) {
             // Each X contributes the identity, so the sum is 2 on the diagonal and the reported
             // difference is 2 - 1 = 1.
             r.applyKraus(1, {pauliX, pauliX});
         },
         "QuantumRegister::applyKraus: operators: sum K^dagger K differs from the identity by 1 "
         "at entry (0, 0), more than 1e-10"},
        {"kraus 1e-9 off", [=](QuantumRegister& r) { r.applyKraus(0, barelyOff); },
         "QuantumRegister::applyKraus: operators: sum K^dagger K differs from the identity by "
         "2.000000165480742e-09 at entry (0, 0), more than 1e-10"},
        {"kraus a = b", [](QuantumRegister& r) { r.applyKraus(1, 1, {twoQubitIdentity(1)}); },
         "QuantumRegister::applyKraus: qubits a and b are both 1; they must differ"},
        {"kraus b 3", [](QuantumRegister& r) { r.applyKraus(0, 3, {twoQubitIdentity(1)}); },
         "QuantumRegister::applyKraus: qubit b = 3" + outside3},
        {"kraus two-qubit empty", [](QuantumRegister& r) { r.applyKraus(0, 1, Set4{}); },
         "QuantumRegister::applyKraus: operators: the list is empty"},
        {"kraus two-qubit doubled",
         [](QuantumRegister& r) { r.applyKraus(2, 0, {twoQubitIdentity(2)}); },
         "QuantumRegister::applyKraus: operators: sum K^dagger K differs from the identity by 3 "
         "at entry (0, 0), more than 1e-10"},
    };
}

// Every refused argument throws ArgumentError with its whole message and
// leaves the register bit for bit and the seeds as they were.
TEST_F(Channels, RefusedArgumentsThrowBeforeAnyChangeOrDraw) {
    // Each row gets its own register, so a call that did change something could not disturb the
    // rows after it.
    for (const Call& refused : refusedCalls()) {
        QuantumRegister reg = test::randomRegister(3, 31);
        reg.amp[5] = Complex{-0.0, 0.0};  // a signed zero must survive too
        const QuantumRegister before = reg;
        // The seeds are process-wide and not part of the register, so comparing registers would
        // not reveal a draw; they are saved and compared on their own.
        const SeedPair seeds = currentSeeds();
        EXPECT_EQ(test::errorText<ArgumentError>([&] { refused.call(reg); }), refused.message)
            << refused.name;
        EXPECT_TRUE(test::bitIdentical(reg, before)) << refused.name;
        EXPECT_EQ(currentSeeds(), seeds) << refused.name;
    }
    // The Kraus sets of the named channels check their strengths alike.
    EXPECT_EQ(test::errorText<ArgumentError>([] { depolarizingOperators(2.0); }),
              "depolarizingOperators: p = 2 is outside 0 .. 1");
    // The first argument, 0.5, is valid here, so the message must name the second one.
    EXPECT_EQ(
        test::errorText<ArgumentError>([] { generalizedAmplitudeDampingOperators(0.5, nan); }),
        "generalizedAmplitudeDampingOperators: excitedPopulation = nan is outside 0 .. 1");
}

// The damping channels and the Kraus sets draw from the Born weights: a zero
// or NaN state has none and is refused; the Pauli channels' weights are
// fixed, so they take any state (and leave a zero state zero).
TEST_F(Channels, AStateWithoutWeightsIsRefusedByTheChannelsThatWeighIt) {
    // All strengths, qubits and operators in these rows are valid, which leaves the state as the
    // only ground for a refusal. Each message stops where the printed weight sum follows.
    const std::vector<Call> weighing = {
        {"damping", [](QuantumRegister& r) { r.applyAmplitudeDamping(1, 0.5); },
         "QuantumRegister::applyAmplitudeDamping: the state has no branch to draw: its Born "
         "weights sum to "},
        {"generalized", [](QuantumRegister& r) { r.applyGeneralizedAmplitudeDamping(0, 0.5, 0.5); },
         "QuantumRegister::applyGeneralizedAmplitudeDamping: the state has no branch to draw: "
         "its Born weights sum to "},
        {"kraus", [](QuantumRegister& r) { r.applyKraus(2, amplitudeDampingOperators(0.1)); },
         "QuantumRegister::applyKraus: the state has no branch to draw: its Born weights sum to "},
        {"two-qubit kraus", [](QuantumRegister& r) { r.applyKraus(2, 0, {twoQubitIdentity(1)}); },
         "QuantumRegister::applyKraus: the state has no branch to draw: its Born weights sum to "},
    };
    // Each string does two jobs: its first letter selects the state to build, and the whole string
    // is the weight sum expected at the end of the message.
    for (const char* total : {"0", "nan"}) {
        for (const Call& refused : weighing) {
            QuantumRegister reg(3);
            reg.clear();
            // One NaN amplitude among zeros is enough, because any sum that includes its weight is
            // NaN as well.
            if (total[0] == 'n') reg.amp[6] = Complex{nan, 0.0};
            const QuantumRegister before = reg;
            const SeedPair seeds = currentSeeds();
            EXPECT_EQ(test::errorText<ArgumentError>([&] { refused.call(reg); }),
                      refused.message + total)
                << refused.name;
            EXPECT_TRUE(test::bitIdentical(reg, before)) << refused.name;
            EXPECT_EQ(currentSeeds(), seeds) << refused.name;
        }
    }
    QuantumRegister zero(3);
    zero.clear();
    zero.applyDepolarizing(1, 1.0);
    zero.applyDephasing(2, 1.0);
    // The comparison is by value, not by bits: a branch that flips signs may turn 0.0 into -0.0,
    // and the two compare equal.
    for (int i = 0; i < zero.size; ++i)
        EXPECT_TRUE(zero.amp[i].re == 0.0 && zero.amp[i].im == 0.0) << i;
    // Counted from the seed pair the test starts with. The two Pauli channels account for both
    // steps, so this also confirms that none of the refused calls above moved the source.
    EXPECT_EQ(test::stepsAdvancedSince(SeedPair{111111u, 1111111u}), 2);
}

// Exactly one step of the random source per application, at every strength;
// a strength of 0 leaves every bit as it was.
TEST_F(Channels, OneDrawPerApplicationAndStrengthZeroChangesNoBit) {
    // The position in this list matters: the loop below treats the first four entries differently
    // from the last two. The last entry ignores the strength and runs the same two-qubit set each
    // time.
    const std::vector<std::function<void(QuantumRegister&, double)>> channels = {
        [](QuantumRegister& r, double x) { r.applyDepolarizing(2, x); },
        [](QuantumRegister& r, double x) { r.applyDephasing(0, x); },
        [](QuantumRegister& r, double x) { r.applyAmplitudeDamping(3, x); },
        [](QuantumRegister& r, double x) { r.applyGeneralizedAmplitudeDamping(1, x, 0.3); },
        [](QuantumRegister& r, double x) {
            r.applyKraus(1, generalizedAmplitudeDampingOperators(x, 0.8));
        },
        [](QuantumRegister& r, double) { r.applyKraus(3, 0, test::randomKrausSet<16>(3, 5)); },
    };
    for (std::size_t c = 0; c < channels.size(); ++c) {
        for (double strength : {0.0, 1e-3, 0.4, 1.0}) {
            QuantumRegister reg = test::randomRegister(4, 60u + static_cast<std::uint32_t>(c));
            // The check after the call compares the norm with 1, which makes sense only if the
            // state starts normalised.
            reg.normalize();
            const QuantumRegister before = reg;
            // The seeds are not reset between rounds, so each count of steps has to start from the
            // pair that was current just before the call.
            const SeedPair seeds = currentSeeds();
            channels[c](reg, strength);
            EXPECT_EQ(test::stepsAdvancedSince(seeds), 1) << "channel " << c << " at " << strength;
            // Bit identity is asked of the four named channels only. Entry 4 reaches strength 0
            // through general matrices and entry 5 does not depend on the strength, so for these
            // two just the draw count and the norm are checked.
            if (strength == 0.0 && c < 4) {
                EXPECT_TRUE(test::bitIdentical(reg, before)) << "channel " << c;
            }
            EXPECT_NEAR(reg.norm(), 1.0, 1e-14) << "channel " << c << " at " << strength;
        }
    }
}

// One case whose outcome is fixed: the register starts in basis state index, call runs on it, and
// expected lists all 2^qubits amplitudes in index order.
struct Certain {
    std::string name;
    int qubits;
    int index;  ///< the basis state the register starts in
    std::function<void(QuantumRegister&)> call;
    std::vector<Complex> expected;
};

// Where one branch holds the whole weight (or every branch gives the same
// state), the result is known exactly whatever the draw: damping empties
// |1>, pumping fills it, full dephasing is Z, a Kraus set of one
// permutation moves the basis state (qubit a is the low bit of the local
// index: CNOT with control a and target b takes index 1 to 5 on qubits 0, 2).
TEST_F(Channels, BranchesThatNoDrawCanChange) {
    // Both parts of these constants are +0.0 where they are zero. The comparison is bit for bit,
    // so a result that carries -0.0 would not match.
    const Complex one{1, 0};
    const Complex o{0, 0};
    // The two CNOT rows fix the order of a and b. With a = 2, b = 0, index 4 has the control set,
    // so bit 0 is flipped and 5 results. In the row that starts at index 1, exchanged roles would
    // find the control clear and leave the state at 1.
    const std::vector<Certain> cases = {
        {"damping gamma 1 on |1>",
         1,
         1,
         [](QuantumRegister& r) { r.applyAmplitudeDamping(0, 1.0); },
         {one, o}},
        {"damping gamma 1 on |10>",
         2,
         2,
         [](QuantumRegister& r) { r.applyAmplitudeDamping(1, 1.0); },
         {one, o, o, o}},
        {"damping on |0>",
         1,
         0,
         [](QuantumRegister& r) { r.applyAmplitudeDamping(0, 0.7); },
         {one, o}},
        {"pumping gamma 1, N 1 on |0>",
         1,
         0,
         [](QuantumRegister& r) { r.applyGeneralizedAmplitudeDamping(0, 1.0, 1.0); },
         {o, one}},
        {"kraus X on qubit 1",
         2,
         0,
         [](QuantumRegister& r) { r.applyKraus(1, {pauliX}); },
         {o, o, one, o}},
        {"kraus CNOT(a = 0, b = 2)",
         3,
         1,
         [](QuantumRegister& r) { r.applyKraus(0, 2, {controlledNotOnAB()}); },
         {o, o, o, o, o, one, o, o}},
        {"kraus CNOT(a = 2, b = 0)",
         3,
         4,
         [](QuantumRegister& r) { r.applyKraus(2, 0, {controlledNotOnAB()}); },
         {o, o, o, o, o, one, o, o}},
    };
    for (const Certain& c : cases) {
        for (std::uint32_t seed : {1u, 2u, 3u}) {
            // Three different seed pairs vary the draw, while the expected state stays the same
            // for all of them.
            setSeeds(realisationSeeds({0, seed}, 0));
            QuantumRegister reg(c.qubits, c.index);
            c.call(reg);
            // ASSERT stops the test here if a row lists the wrong number of amplitudes, before a
            // register is built from that list and compared.
            ASSERT_EQ(static_cast<std::size_t>(reg.size), c.expected.size()) << c.name;
            EXPECT_TRUE(test::bitIdentical(reg, QuantumRegister(c.qubits, c.expected)))
                << c.name << " seed " << seed;
        }
    }
    // Full dephasing of |+> is |->, by an exact sign flip.
    for (std::uint32_t seed : {1u, 2u}) {
        setSeeds(realisationSeeds({0, seed}, 0));
        QuantumRegister plus(1, std::vector<Complex>{Complex{s, 0}, Complex{s, 0}});
        plus.applyDephasing(0, 1.0);
        // Z negates both parts of the amplitude of |1>, so its imaginary part 0.0 becomes -0.0.
        // The expected value has to spell that out, since 0.0 would differ in the sign bit.
        EXPECT_TRUE(test::bitIdentical(
            plus, QuantumRegister(1, std::vector<Complex>{Complex{s, 0}, Complex{-s, -0.0}})));
    }
}

// The named channels' Kraus sets are trace preserving and give the entry
// formulas of the density matrix; a set off the identity by 1e-12 passes
// the check, one off by 1e-9 does not (the refusals above).
TEST_F(Channels, NamedKrausSetsAreTheChannelsOfTheirFormulas) {
    // A normalised state with all eight amplitudes random gives a density matrix with entries off
    // the diagonal too, so the comparison covers coherences as well as populations.
    const std::vector<reference::DenseComplex> psi = test::denseAmplitudes([] {
        QuantumRegister reg = test::randomRegister(3, 77);
        reg.normalize();
        return reg;
    }());
    // Pairs a Kraus set with the formula for the same channel. The strengths are written out twice
    // in each row and must agree, and every formula acts on qubit 1, the qubit the set is applied
    // to below.
    struct Named {
        const char* name;
        Set2 set;
        std::function<void(reference::DensityMatrix&)> formula;
    };
    const std::vector<Named> named = {
        {"depolarizing", depolarizingOperators(0.3),
         [](reference::DensityMatrix& rho) { rho.depolarize(1, 0.3); }},
        {"dephasing", dephasingOperators(0.2),
         [](reference::DensityMatrix& rho) { rho.dephase(1, 0.2); }},
        {"amplitude damping", amplitudeDampingOperators(0.35),
         [](reference::DensityMatrix& rho) { rho.damp(1, 0.35); }},
        {"generalized damping", generalizedAmplitudeDampingOperators(0.35, 0.25),
         [](reference::DensityMatrix& rho) { rho.damp(1, 0.35, 0.25); }},
    };
    for (const Named& channel : named) {
        // Both matrices start from the same psi. One is transformed by the operators, the other by
        // the entry formula, and they may differ only by rounding, hence the bound of 2e-15 for
        // each entry.
        reference::DensityMatrix byKraus(psi);
        byKraus.applyKraus(test::dense(channel.set), {1});
        reference::DensityMatrix byFormula(psi);
        channel.formula(byFormula);
        for (std::size_t r = 0; r < byKraus.dimension(); ++r) {
            for (std::size_t c = 0; c < byKraus.dimension(); ++c)
                EXPECT_LT(std::abs(byKraus.at(r, c) - byFormula.at(r, c)), 2e-15) << channel.name;
        }
        Set2 nearly = channel.set;
        // No entry of a complete set exceeds 1 in size, so this shift changes K^dagger K by at
        // most about 2 * 5e-13 = 1e-12, a hundred times less than the tolerance.
        nearly[0][0].re += 5e-13;
        // Index 5 is 0b101, so qubit 1 is clear and the operators act through their column 0, the
        // column that holds the shifted entry.
        QuantumRegister reg(3, 5);
        reg.applyKraus(1, nearly);
        // The bound is finer than the shift of 5e-13. If the altered operator is drawn, the norm
        // comes out this close to 1 only when the result is scaled by the weight it really has.
        EXPECT_NEAR(reg.norm(), 1.0, 1e-15) << channel.name;
    }
}

// ---- against the plain literal versions -------------------------------------------

struct Application {
    std::string name;
    std::function<void(QuantumRegister&)> library;
    std::function<void(QuantumRegister&)> plain;
};

// Lists every channel twice, as library call and as plain version, for a register of n qubits. The
// plain versions work on the raw amplitudes and take n as an argument, so each list is valid for
// that one size only.
std::vector<Application> applications(int n) {
    // Qubit 12 is the first whose pairs straddle two blocks of the sums.
    std::set<int> qubits = {0, n / 2, n - 1};
    // The set drops duplicates: n = 1 leaves only qubit 0, n = 2 leaves 0 and 1. For n = 13 the
    // top qubit is already 12, so it needs adding only for larger registers; n = 15 then tests 0,
    // 7, 12 and 14.
    if (n > 13) qubits.insert(12);
    std::vector<Application> all;
    // Both sets are drawn once for each n and copied into the closures, so library and plain
    // version work with identical operators.
    const Set2 kraus = test::randomKrausSet<4>(3, 900u + n);
    const Set4 kraus2 = test::randomKrausSet<16>(3, 950u + n);
    for (int q : qubits) {
        const std::string on = " on " + std::to_string(q);
        for (double p : {0.0, 0.3, 1.0}) {
            const std::string at = on + " at " + std::to_string(p);
            all.push_back(
                {"depolarizing" + at, [=](QuantumRegister& r) { r.applyDepolarizing(q, p); },
                 [=](QuantumRegister& r) { reference::applyDepolarizing(r.amp, n, q, p); }});
            all.push_back({"dephasing" + at, [=](QuantumRegister& r) { r.applyDephasing(q, p); },
                           [=](QuantumRegister& r) { reference::applyDephasing(r.amp, n, q, p); }});
            // Plain damping is the generalised version with an excited population of 0, so the
            // library's own damping call has to match that special case to the last bit.
            all.push_back({"damping" + at,
                           [=](QuantumRegister& r) { r.applyAmplitudeDamping(q, p); },
                           [=](QuantumRegister& r) {
                               reference::applyGeneralizedAmplitudeDamping(r.amp, n, q, p, 0.0);
                           }});
            all.push_back(
                {"generalized" + at,
                 [=](QuantumRegister& r) { r.applyGeneralizedAmplitudeDamping(q, p, 0.4); },
                 [=](QuantumRegister& r) {
                     reference::applyGeneralizedAmplitudeDamping(r.amp, n, q, p, 0.4);
                 }});
        }
        all.push_back({"kraus" + on, [=](QuantumRegister& r) { r.applyKraus(q, kraus); },
                       [=](QuantumRegister& r) { reference::applyKraus(r.amp, n, q, kraus); }});
        for (int b : qubits) {
            // Equal qubits would be refused. Since b runs over the whole set, each pair occurs in
            // both orders, with a below b and a above it; for n = 1 no two-qubit row arises.
            if (b == q) continue;
            all.push_back(
                {"two-qubit kraus" + on + ", " + std::to_string(b),
                 [=](QuantumRegister& r) { r.applyKraus(q, b, kraus2); },
                 [=](QuantumRegister& r) { reference::applyKraus(r.amp, n, q, b, kraus2); }});
        }
    }
    return all;
}

// The same bits and the same draws as the literal algorithm, for qubits
// inside and across the blocks of the sums, from several seeds.
TEST_F(ChannelBits, EveryChannelGivesTheBitsAndDrawsOfItsPlainVersion) {
    // Size 12 has no qubit 12, size 13 has it as the top qubit, and size 15 has it with qubits
    // above, so the block boundary is met from both sides.
    for (int n : {1, 2, 3, 12, 13, 15}) {
        const QuantumRegister start = [n] {
            QuantumRegister reg = test::randomRegister(n, 300u + n);
            reg.normalize();
            return reg;
        }();
        for (const Application& a : applications(n)) {
            for (std::uint64_t k = 0; k < 3; ++k) {
                const SeedPair seeds = realisationSeeds({5, 9}, k);
                // Both runs start from copies of the same state and from the same seeds, so any
                // difference in the results comes from the algorithms.
                QuantumRegister library = start;
                setSeeds(seeds);
                a.library(library);
                // Must be read before the seeds are set again for the plain run, which overwrites
                // the same process-wide pair.
                const SeedPair afterLibrary = currentSeeds();
                QuantumRegister plain = start;
                setSeeds(seeds);
                a.plain(plain);
                EXPECT_TRUE(test::bitIdentical(library, plain)) << a.name << ", n = " << n;
                // Equal seeds after both runs mean that the two versions took the source equally
                // far, even where an extra draw would not show in the amplitudes.
                EXPECT_EQ(afterLibrary, currentSeeds()) << a.name << ", n = " << n;
            }
        }
    }
}

}  // namespace
}  // namespace qreg
