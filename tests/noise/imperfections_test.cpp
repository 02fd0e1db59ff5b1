/*
 * Tests a model of static errors in a qubit register: random detunings of the qubits and random
 * couplings between lattice neighbours. A setup draws both from the seeds, scales them and stores
 * them in process-wide tables, along with a cache of phases for whole numbers of steps; the
 * evolution and circuit calls of a register of any size then read these. Because that state is
 * shared, a test has to run the setup before the calls that depend on it, and a later setup
 * replaces what an earlier one left. Many checks rebuild a result by hand from simpler calls and
 * compare it bit for bit where the arithmetic is the same, or within a tolerance where it is not.
 */
#include "qreg/noise/imperfections.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qreg/core/random_source.hpp"
#include "tests/noise/noise_test_fixture.hpp"
#include "tests/support/test_support.hpp"

namespace qreg {
namespace {

using test::expectClose;
using test::NoiseTest;
using Imperfections = NoiseTest;

// The tables are flat, with maxModelQubits entries to a row whatever the size of the register, so
// (3, 1) lies at 3 * maxModelQubits + 1. The tests read pairs with j > k.
double pair(const double* table, int j, int k) {
    return table[j * maxModelQubits + k];
}

// Lists each neighbour pair once, larger index first, with j rising and k rising within it. The
// setup draws its couplings in this order, so the order matters as well as the content.
std::vector<std::pair<int, int>> neighbourPairs(int n, int width) {
    std::vector<std::pair<int, int>> pairs;
    for (int j = 0; j < n; ++j) {
        for (int k = 0; k < j; ++k) {
            if (isLatticeNeighbour(j, k, width) == 1) pairs.emplace_back(j, k);
        }
    }
    return pairs;
}

/// Runs action with standard output captured and returns what it printed.
template <typename Action>
std::string printedBy(Action&& action) {
    // The capture must be ended by GetCapturedStdout before another one starts, so calls of this
    // helper must not be nested.
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

TEST(LatticeNeighbour, GridChainAndOddWidths) {
    // 4 qubits on a 2-wide grid: 0 1 / 2 3.
    EXPECT_EQ(neighbourPairs(4, 2),
              (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {3, 1}, {3, 2}}));
    EXPECT_EQ(isLatticeNeighbour(2, 1, 2), 0);  // end of one row, start of the next: no wrap
    EXPECT_EQ(isLatticeNeighbour(3, 0, 2), 0);  // diagonal
    const std::vector<std::pair<int, int>> chain = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}};
    // All of these widths give the chain. Width 1 puts every qubit in a row of its own, widths 6
    // and 9 hold all six in one row, and zero or negative widths are expected to act the same way.
    for (int width : {1, 6, 9, 0, -1, -7, INT_MIN}) {
        EXPECT_EQ(neighbourPairs(6, width), chain) << "width " << width;
    }
    for (int a : {0, 3, 7})
        EXPECT_EQ(isLatticeNeighbour(a, a, 3), 0);
    // 3-wide grid: 4 is the centre of 0 1 2 / 3 4 5 / 6 7 8.
    std::vector<int> aroundCentre;
    // Going through every b puts 4 both above and below its partner: 4 - 3, 4 - 1, 4 + 1 and 4 + 3
    // are found, so the argument order does not matter.
    for (int b = 0; b < 9; ++b) {
        if (isLatticeNeighbour(4, b, 3)) aroundCentre.push_back(b);
    }
    EXPECT_EQ(aroundCentre, (std::vector<int>{1, 3, 5, 7}));
    // Extreme positions: defined, no overflow.
    EXPECT_EQ(isLatticeNeighbour(INT_MAX, INT_MIN, 1), 0);
    // At this end of the range the positions are negative and still count as a chain. In the line
    // before, the plain difference of the two positions would not fit in an int.
    EXPECT_EQ(isLatticeNeighbour(INT_MIN, INT_MIN + 1, 1), 1);
    EXPECT_EQ(isLatticeNeighbour(INT_MAX - 1, INT_MAX - 2, INT_MAX), 1);
    EXPECT_EQ(isLatticeNeighbour(INT_MAX, 0, INT_MAX), 1);  // row 1 above row 0
}

TEST_F(Imperfections, SetupDrawsInOrderAndNormalises) {
    QuantumRegister reg(4);
    const double strengthD = 0.3, strengthC = 0.05;
    reg.setupImperfections(strengthD, strengthC, 2);
    // Four detunings and the four neighbour pairs of the 2x2 grid make eight draws; the two
    // diagonal pairs draw nothing.
    EXPECT_EQ(test::stepsAdvancedSince(test::SeedPair{111111u, 1111111u}), 8);

    // The same draws by hand: 4 detunings, then (1,0), (2,0), (3,1), (3,2).
    resetSeeds();
    // Repeats the setup's arithmetic with the same order of additions and multiplications, because
    // the checks below ask for exactly equal doubles. Regrouping a sum or a factor here could
    // change the last bit.
    double raw[8], sumD = 0.0, sumC = 0.0;
    for (int d = 0; d < 8; ++d)
        raw[d] = uniformNoise(1.0);
    for (int k = 0; k < 4; ++k)
        sumD = sumD + raw[k] * raw[k];
    for (int d = 4; d < 8; ++d)
        sumC = sumC + raw[d] * raw[d];
    // Scales the draws so that the squares of the detunings sum to 4 * 0.3 * 0.3 = 0.36. The 1e-20
    // keeps the divisor above zero if all draws are zero.
    const double scaleD = (std::sqrt(4.0) * strengthD) / std::sqrt(sumD + 1e-20);
    // The factor under the root is the number of qubits less one, 3, not the number of pairs, 4.
    // The squares of the couplings thus sum to 3 * (2 * 0.05)^2 = 0.03.
    const double scaleC = (std::sqrt(3.0) * 2.0 * strengthC) / std::sqrt(sumC + 1e-20);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(detuning[k], raw[k] * scaleD) << k;
    const int pairs[4][2] = {{1, 0}, {2, 0}, {3, 1}, {3, 2}};
    for (int p = 0; p < 4; ++p) {
        const int j = pairs[p][0], k = pairs[p][1];
        EXPECT_EQ(pair(coupling, j, k), raw[4 + p] * scaleC) << j << "," << k;
        EXPECT_EQ(pair(couplingCos, j, k), std::cos(raw[4 + p] * scaleC));
        EXPECT_EQ(pair(couplingSin, j, k), std::sin(raw[4 + p] * scaleC));
    }
    // Pairs that are not neighbours hold angle 0 with cosine 1 and sine 0, so a rotation read from
    // these entries is the identity.
    for (const auto& missing : {std::pair<int, int>{2, 1}, std::pair<int, int>{3, 0}}) {
        EXPECT_EQ(pair(coupling, missing.first, missing.second), 0.0);
        EXPECT_EQ(pair(couplingCos, missing.first, missing.second), 1.0);
        EXPECT_EQ(pair(couplingSin, missing.first, missing.second), 0.0);
    }
    // Entry (0, 0) belongs to no pair, since pairs have k < j. It holds twice the coupling
    // strength, here 0.1.
    EXPECT_EQ(coupling[0], 2.0 * strengthC);
}

TEST_F(Imperfections, NormalisationSumsWhateverTheLattice) {
    // The cases cover widths that do not divide the number of qubits, full grids, chains from
    // widths 1, 0 and -3, and a row wider than the register.
    const struct {
        int qubits, width;
    } cases[] = {{5, 2}, {7, 3}, {6, 1}, {6, 0}, {6, -3}, {9, 3}, {2, 5}};
    const double strengthD = 0.17, strengthC = 0.021;
    for (const auto& c : cases) {
        QuantumRegister reg(c.qubits);
        reg.setupImperfections(strengthD, strengthC, c.width);
        double sumD = 0.0, sumC = 0.0;
        for (int k = 0; k < c.qubits; ++k)
            sumD += detuning[k] * detuning[k];
        for (const auto& p : neighbourPairs(c.qubits, c.width)) {
            sumC += pair(coupling, p.first, p.second) * pair(coupling, p.first, p.second);
        }
        EXPECT_NEAR(sumD, c.qubits * strengthD * strengthD, 1e-15) << c.qubits << "/" << c.width;
        // The target depends on the number of qubits alone. The 3x3 grid has 12 pairs, yet its
        // squares sum to 8 * 4 * strengthC^2, the same as for a chain of nine with 8 pairs.
        EXPECT_NEAR(sumC, (c.qubits - 1) * 4.0 * strengthC * strengthC, 1e-15)
            << c.qubits << "/" << c.width;
    }
}

TEST_F(Imperfections, ZeroStrengthsTurnTheSwitchesOffButDrawAlike) {
    test::writeFile(seedFile, "5 7\n");
    QuantumRegister reg(4);
    reg.setupImperfections(0.0, 0.0, 2);
    // The count starts from 5 and 7, the pair in the file, and is still eight: zero strengths
    // scale the draws to nothing but do not skip them, so later draws do not shift.
    EXPECT_EQ(test::stepsAdvancedSince(test::SeedPair{5u, 7u}), 8);
    EXPECT_EQ(detuning[0], 0.0);
    EXPECT_EQ(coupling[0], 0.0);
    for (int j = 1; j < 4; ++j) {
        for (int k = 0; k < j; ++k) {
            EXPECT_EQ(pair(coupling, j, k), 0.0);
            EXPECT_EQ(pair(couplingCos, j, k), 1.0);
            EXPECT_EQ(pair(couplingSin, j, k), 0.0);
        }
    }
    // The seed file was found, so it now holds the seeds after the last draw.
    char expected[32];
    // Two fields of width 12, a space and a newline make 26 characters. With the terminating zero
    // that is 27, which fits the buffer of 32.
    std::snprintf(expected, sizeof expected, "%12u %12u\n", seed1, seed2);
    EXPECT_EQ(test::readFile(seedFile), expected);

    // With both switches off the evolution does nothing at all.
    QuantumRegister state = test::randomRegister(4, 3);
    const QuantumRegister before = state;
    state.applyDetuning(2.0);
    state.applyCouplings();
    state.imperfectionStep();
    state.evolve(3.0, 4);
    EXPECT_TRUE(test::bitIdentical(state, before));
}

TEST_F(Imperfections, SeedFileMakesSuccessiveSetupsContinueOneSequence) {
    QuantumRegister reg(5);
    // Without a seed file every setup starts again and no file appears.
    reg.setupImperfections(0.2, 0.1, 2);
    // Copied out because the next setup overwrites the table in place.
    const std::vector<double> first(detuning, detuning + 5);
    reg.setupImperfections(0.2, 0.1, 2);
    EXPECT_EQ(std::vector<double>(detuning, detuning + 5), first);
    EXPECT_FALSE(test::fileExists(seedFile));

    // With one, each setup continues where the last stopped and rewrites it.
    saveSeeds();
    // The file now holds the seeds reached after the setup before it, so this one goes on from
    // there and its detunings must differ from the first.
    reg.setupImperfections(0.2, 0.1, 2);
    const std::vector<double> second(detuning, detuning + 5);
    EXPECT_NE(second, first);
    const std::string afterSecond = test::readFile(seedFile);
    reg.setupImperfections(0.2, 0.1, 2);
    EXPECT_NE(std::vector<double>(detuning, detuning + 5), second);
    EXPECT_NE(test::readFile(seedFile), afterSecond);
    EXPECT_EQ(test::readFile(seedFile).size(), 26u);
}

/// Every table entry and the cached one-step phases, as bytes.
std::string modelBytes(const QuantumRegister& reg) {
    // Comparing bytes demands exact equality, down to the sign of a zero. The tables go in whole,
    // so stray values beyond the register's own qubits would show up too.
    std::string bytes;
    const auto append = [&bytes](const void* data, std::size_t count) {
        bytes.append(static_cast<const char*>(data), count);
    };
    append(detuning, sizeof detuning);
    append(coupling, sizeof coupling);
    append(couplingCos, sizeof couplingCos);
    append(couplingSin, sizeof couplingSin);
    // The null test has to come before the call through the pointer. If there are no phases the
    // string is simply shorter, so a model with a cache never equals one without.
    if (stepPhaseCache && stepPhaseCache->phases(1) != nullptr) {
        // The array has five spare entries after the amplitudes, and they are compared as well.
        // The register passed in must have the size the cache was built for, or this would read
        // the wrong number of entries.
        append(stepPhaseCache->phases(1),
               (static_cast<std::size_t>(reg.size) + 5) * sizeof(Complex));
    }
    return bytes;
}

TEST_F(Imperfections, DrawingFromTheSeedsIsTheSetupWithoutTheFile) {
    const struct {
        int qubits, width;
        double strengthD, strengthC;
    } cases[] = {{6, 2, 0.3, 0.05}, {9, 3, 1e-3, 0.0}, {5, 1, 0.0, 0.2}};
    for (const auto& c : cases) {
        QuantumRegister reg(c.qubits);
        // Both halves begin from a reset process, so neither inherits tables, cache or seeds from
        // the other or from the previous case.
        resetProcessState();
        test::writeFile(seedFile, "5 7\n");
        reg.setupImperfections(c.strengthD, c.strengthC, c.width);
        const std::string bySetup = modelBytes(reg);
        const SeedPair afterSetup = currentSeeds();

        resetProcessState();
        // A text that is no seed pair shows both things at once: the draws must come from the
        // seeds set below, and the file must stay as it is.
        test::writeFile(seedFile, "marker");
        setSeeds(SeedPair{5u, 7u});
        reg.drawImperfections(c.strengthD, c.strengthC, c.width);
        EXPECT_EQ(modelBytes(reg), bySetup) << c.qubits;
        EXPECT_EQ(currentSeeds(), afterSetup) << c.qubits;
        EXPECT_EQ(test::readFile(seedFile), "marker");
    }
    // With the file gone, the last part can check that drawing does not create one.
    std::remove(seedFile);
    QuantumRegister reg(4);
    reg.drawImperfections(0.1, 0.1, 2);
    EXPECT_FALSE(test::fileExists(seedFile));
}

TEST_F(Imperfections, RealisationsInOneProcessDiffer) {
    // What setupImperfections cannot do without a seed file: every setup
    // gets its own draws, and the same seeds give the same tables again.
    QuantumRegister reg(5);
    // Sets the seeds on every call, so the result depends on k alone and not on which realisations
    // were drawn before it.
    const auto tablesOf = [&reg](std::uint64_t k) {
        setSeeds(realisationSeeds(SeedPair{0u, 7u}, k));
        reg.drawImperfections(0.2, 0.1, 2);
        return modelBytes(reg);
    };
    std::set<std::string> distinct;
    for (std::uint64_t k = 0; k < 4; ++k)
        distinct.insert(tablesOf(k));
    EXPECT_EQ(distinct.size(), 4u);
    // The model is returned as a copied string, so the second call may overwrite the tables
    // without disturbing the first result.
    EXPECT_EQ(tablesOf(2), tablesOf(2));
}

TEST_F(Imperfections, StepPhasesHaveTheirLayout) {
    QuantumRegister reg(3);
    reg.setupImperfections(0.4, 0.0, 1);
    ASSERT_NE(stepPhaseCache, nullptr);
    EXPECT_EQ(stepPhaseCache->registerSize(), 8);
    // The setup fills only the slot for one step; other counts stay null until something asks for
    // them.
    ASSERT_NE(stepPhaseCache->phases(1), nullptr);
    EXPECT_EQ(stepPhaseCache->phases(2), nullptr);
    const std::unique_ptr<Complex[]> phases = reg.makeStepPhases(3);
    // An array for 8 amplitudes has 8 + 5 = 13 entries, and the last five, 8 to 12, are zero.
    for (int spare = 8; spare < 13; ++spare) {
        EXPECT_EQ(phases[spare].re, 0.0);
        EXPECT_EQ(phases[spare].im, 0.0);
    }
    // Index 0b101: qubits 0 and 2 set, qubit 1 clear.
    const double angle = 3.0 * (-detuning[0] + detuning[1] - detuning[2]);
    EXPECT_NEAR(phases[0b101].re, std::cos(angle), 1e-15);
    EXPECT_NEAR(phases[0b101].im, std::sin(angle), 1e-15);
}

TEST_F(Imperfections, StepPhasesEqualDetuningAndAnnounceTheirCreation) {
    QuantumRegister reg(5);
    reg.setupImperfections(0.3, 0.0, 2);
    // 1000 is the largest count accepted; the test of counts outside the cache shows 1001 refused.
    for (int count : {1, 2, 5, 1000}) {
        QuantumRegister batched = test::randomRegister(5, 10 + count);
        QuantumRegister stepwise = batched;
        const std::string first = printedBy([&] { batched.applyStepPhases(count); });
        stepwise.applyDetuning(count);
        expectClose(batched, stepwise, 1e-12, "count " + std::to_string(count));
        char line[64];
        std::snprintf(line, sizeof line, "Created phases for count = %5d\n", count);
        EXPECT_EQ(first, count == 1 ? "" : line);  // slot 0 comes from the setup
        // The array for this count exists by now, so nothing is announced. The call moves batched
        // on once more, which is harmless because its comparison is already done.
        EXPECT_EQ(printedBy([&] { batched.applyStepPhases(count); }), "");
    }
    // Another register of the same size finds the phases made for batched, since the cache is
    // shared and keyed by size and count.
    EXPECT_EQ(printedBy([&] { reg.applyStepPhases(5); }), "");
}

TEST_F(Imperfections, StepCountsOutsideTheCache) {
    QuantumRegister reg = test::randomRegister(4, 4);
    reg.setupImperfections(0.3, 0.1, 2);
    const QuantumRegister before = reg;
    // A count of 0 is no error: it prints nothing, and the check at the end confirms that the
    // state stays as it was.
    EXPECT_EQ(printedBy([&] { reg.applyStepPhases(0); }), "");
    EXPECT_EQ(printedBy([&] { reg.applyStepPhases(1001); }), "Range-error for count =  1001\n");
    EXPECT_EQ(printedBy([&] { reg.applyStepPhases(-3); }), "Range-error for count =    -3\n");
    // INT_MIN takes eleven characters, more than the five of the field, so the number is printed
    // in full without padding.
    EXPECT_EQ(printedBy([&] { reg.applyStepPhases(INT_MIN); }),
              "Range-error for count = -2147483648\n");
    EXPECT_TRUE(test::bitIdentical(reg, before));
}

TEST_F(Imperfections, MissingOrForeignCacheIsRebuiltForTheRegister) {
    QuantumRegister small(4);
    small.setupImperfections(0.3, 0.0, 2);
    // Drops the cached phases but not the detunings, which is why the steps below can build them
    // again without another setup.
    freeStepPhases();
    freeStepPhases();  // harmless the second time
    EXPECT_EQ(stepPhaseCache, nullptr);

    // No cache: built for this register, slot 0 silently by a step...
    QuantumRegister stepped = test::randomRegister(4, 5);
    QuantumRegister detuned = stepped;
    EXPECT_EQ(printedBy([&] { stepped.applyOneStepPhases(); }), "");
    detuned.applyDetuning(1.0);
    expectClose(stepped, detuned, 1e-14, "one step without cache");

    // ...and with its line by applyStepPhases.
    freeStepPhases();
    EXPECT_EQ(printedBy([&] { stepped.applyStepPhases(1); }), "Created phases for count =     1\n");

    // A cache made for 4 qubits is never read for 6: it is replaced.
    QuantumRegister larger = test::randomRegister(6, 6);
    QuantumRegister larger2 = larger;
    EXPECT_EQ(printedBy([&] { larger.applyStepPhases(3); }), "Created phases for count =     3\n");
    // 64 is 2^6. The array made for 4 qubits has only 16 + 5 entries, so using it for this
    // register would run past its end.
    EXPECT_EQ(stepPhaseCache->registerSize(), 64);
    larger2.applyDetuning(3.0);  // entries 4 and 5 of the table are zero here
    expectClose(larger, larger2, 1e-13, "foreign cache, three steps");
    // The couplings were set up with strength 0, so a whole step comes down to the detuning for
    // unit time.
    larger.imperfectionStep();
    larger2.applyDetuning(1.0);
    expectClose(larger, larger2, 1e-13, "foreign cache, one step");

    // Back on the set-up size the cache is rebuilt once more.
    QuantumRegister again = test::randomRegister(4, 7);
    // The shared cache has room for one register size at a time, so going back to 4 qubits
    // replaces the one for 6.
    again.imperfectionStep();
    EXPECT_EQ(stepPhaseCache->registerSize(), 16);
}

TEST_F(Imperfections, NoCacheNoSetupChangesNothing) {
    QuantumRegister reg = test::randomRegister(3, 8);
    const QuantumRegister before = reg;
    reg.imperfectionStep();
    reg.applyOneStepPhases();
    EXPECT_EQ(stepPhaseCache, nullptr);  // no detuning: no array needed
    // applyStepPhases does not look at the switch: an array of ones.
    EXPECT_EQ(printedBy([&] { reg.applyStepPhases(2); }), "Created phases for count =     2\n");
    // Compared by value, because multiplying by a phase of 1 keeps every number but can change the
    // sign of a zero.
    for (int i = 0; i < reg.size; ++i) {
        EXPECT_EQ(reg.amp[i].re, before.amp[i].re);
        EXPECT_EQ(reg.amp[i].im, before.amp[i].im);
    }
}

TEST_F(Imperfections, ImperfectionStepIsDetuningThenCouplings) {
    QuantumRegister reg = test::randomRegister(6, 9);
    reg.setupImperfections(0.25, 0.08, 3);
    // Copied after the setup and before the step, so both registers start from the same
    // amplitudes. The order of the calls below matters, because detuning and couplings do not
    // commute in general.
    QuantumRegister manual = reg;
    reg.imperfectionStep();
    manual.applyDetuning(1.0);
    manual.applyCouplings();
    expectClose(reg, manual, 1e-14, "one step");
    EXPECT_NEAR(reg.norm(), manual.norm(), 1e-13);
}

TEST_F(Imperfections, EvolveSplitsTheTimeSymmetrically) {
    QuantumRegister reg = test::randomRegister(5, 12);
    reg.setupImperfections(0.2, 0.07, 2);
    const QuantumRegister start = reg;

    // Without at least one step there is no time step to take, and the state must stay untouched
    // although the time is 2.
    for (int steps : {0, -1}) {
        reg.evolve(2.0, steps);
        EXPECT_TRUE(test::bitIdentical(reg, start)) << steps;
    }

    // t = n: the coupling parts are the unit-time rotations of the tables,
    // so evolve is bit for bit the same sequence built on applyCouplings.
    for (int n : {1, 2, 4}) {
        // Time n in n steps gives steps of length 1. For n = 4 the detuning acts for 0.5 + 3 * 1 +
        // 0.5 = 4 in all, with four coupling parts in between.
        QuantumRegister evolved = start;
        QuantumRegister manual = start;
        evolved.evolve(n, n);
        manual.applyDetuning(0.5);
        manual.applyCouplings();
        for (int s = 1; s < n; ++s) {
            manual.applyDetuning(1.0);
            manual.applyCouplings();
        }
        manual.applyDetuning(0.5);
        EXPECT_TRUE(test::bitIdentical(evolved, manual)) << "n = " << n;
    }
}

TEST_F(Imperfections, EvolveCouplesForTheWholeTime) {
    // XX rotations of different pairs commute, so with the detuning off any
    // number of steps gives the rotations by J * t in one go.
    QuantumRegister reg = test::randomRegister(5, 13);
    reg.setupImperfections(0.0, 0.09, 2);
    QuantumRegister fine = reg;
    QuantumRegister coarse = reg;
    QuantumRegister direct = reg;
    fine.evolve(2.5, 7);
    coarse.evolve(2.5, 1);
    for (int j = 0; j < 5; ++j) {
        for (int k = 0; k < j; ++k) {
            const double angle = pair(coupling, j, k) * 2.5;
            // Entries of pairs that are not neighbours are 0 and need no rotation. The sine is
            // passed with a minus sign, the convention that matches the evolution.
            if (angle != 0.0) direct.xxRotation(j, k, std::cos(angle), -std::sin(angle));
        }
    }
    expectClose(fine, direct, 1e-13, "seven steps");
    expectClose(coarse, direct, 1e-14, "one step");

    // Detuning alone: the phases add up to the time t.
    QuantumRegister phased = test::randomRegister(5, 14);
    // This setup replaces the couplings of the first half with zeros, so only the detuning is left
    // to act.
    phased.setupImperfections(0.3, 0.0, 2);
    QuantumRegister once = phased;
    phased.evolve(2.5, 7);
    once.applyDetuning(2.5);
    expectClose(phased, once, 1e-13, "detuning only");
}

TEST_F(Imperfections, CircuitsWithoutImperfectionsAreTheExactCircuits) {
    QuantumRegister reg = test::randomRegister(5, 15);
    QuantumRegister exact = reg;
    // No setup has run in this test, so detuning and couplings are both off and the extra steps
    // between the gates must not change a single bit.
    reg.fourierWithImperfections(0);
    exact.fourier(0);
    EXPECT_TRUE(test::bitIdentical(reg, exact));
    reg.controlledPhaseCircuitWithImperfections(0, 2, 4, Complex{0.6, 0.8});
    exact.controlledPhaseCircuit(0, 2, 4, Complex{0.6, 0.8});
    EXPECT_TRUE(test::bitIdentical(reg, exact));
}

TEST_F(Imperfections, BatchedPhasesEqualStepwiseWithoutCouplings) {
    QuantumRegister stepwise = test::randomRegister(6, 16);
    stepwise.setupImperfections(0.15, 0.0, 2);
    QuantumRegister batched = stepwise;
    const std::string lines = printedBy([&] { batched.fourierWithBatchedPhases(0); });
    stepwise.fourierWithImperfections(0);
    expectClose(batched, stepwise, 1e-13, "forward");
    // One line for each new count, 2 to 6, in the order the transform first needs them. Count 1 is
    // missing because the setup has already made it.
    EXPECT_EQ(lines,
              "Created phases for count =     2\nCreated phases for count =     3\n"
              "Created phases for count =     4\nCreated phases for count =     5\n"
              "Created phases for count =     6\n");
    EXPECT_NEAR(batched.norm(), stepwise.norm(), 1e-13);

    QuantumRegister inverseBatched = test::randomRegister(6, 17);
    QuantumRegister inverseStepwise = inverseBatched;
    // The inverse uses only counts that the forward run has cached, so it prints nothing. Its
    // register needs no setup either, as it has the same size and the tables are still in place.
    EXPECT_EQ(printedBy([&] { inverseBatched.fourierWithBatchedPhases(1); }), "");
    inverseStepwise.fourierWithImperfections(1);
    expectClose(inverseBatched, inverseStepwise, 1e-13, "inverse");
}

TEST_F(Imperfections, FourierWithImperfectionsKeepsTheNorm) {
    QuantumRegister reg = test::randomRegister(7, 18);
    reg.setupImperfections(0.1, 0.05, 3);
    // The random state is not normalised here, so the norm is compared with its own earlier value
    // and not with 1.
    const double norm = reg.norm();
    reg.fourierWithImperfections(1);
    EXPECT_NEAR(reg.norm(), norm, 1e-12);
}

TEST_F(Imperfections, RefusedCircuitGatesStillTakeTheirSteps) {
    QuantumRegister reg = test::randomRegister(4, 19);
    reg.setupImperfections(0.3, 0.1, 2);
    QuantumRegister manual = reg;
    // Qubits 7, 8 and -1 do not exist in a register of 4, so the gates change nothing, but each of
    // the circuit's five gates is still followed by its imperfection step.
    reg.controlledPhaseCircuitWithImperfections(7, 8, -1, Complex{0.6, 0.8});
    for (int step = 0; step < 5; ++step)
        manual.imperfectionStep();
    EXPECT_TRUE(test::bitIdentical(reg, manual));
}

TEST_F(Imperfections, TinyRegisters) {
    for (int n : {0, 1}) {
        QuantumRegister reg(n);
        reg.setupImperfections(0.3, 0.2, 0);
        // No qubit means no draw, and one qubit means one detuning and no pair, so the count
        // equals n. Without a seed file each setup starts again from the same pair, which is why
        // both rounds count from it.
        EXPECT_EQ(test::stepsAdvancedSince(test::SeedPair{111111u, 1111111u}), n);
        reg.fourierWithImperfections(0);
        reg.evolve(1.0, 3);
        EXPECT_NEAR(reg.norm(), 1.0, 1e-15) << n;
    }
}

}  // namespace
}  // namespace qreg
