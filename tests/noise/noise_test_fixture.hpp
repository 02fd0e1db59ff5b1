// A fixture that gives every noise test the same process-wide starting
// point and its own working directory, so that the order of the tests never
// matters and no seed file is read from, or left in, a shared place.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "qreg/core/random_source.hpp"
#include "tests/support/test_support.hpp"

namespace qreg::test {

/// Resets the process-wide state before and after each test, inside a fresh
/// temporary working directory.
class NoiseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        directory_ = std::make_unique<TempDir>(true);
        resetProcessState();
    }
    void TearDown() override {
        resetProcessState();
        directory_.reset();
    }

    /// Starting seeds, zero saved seeds, zero imperfection tables, no cache:
    /// the state of a fresh process.
    static void resetProcessState();

    const TempDir& directory() const { return *directory_; }

  private:
    std::unique_ptr<TempDir> directory_;
};

/// The seeds as one value, for comparing how far a call advanced them.
using qreg::currentSeeds;
using qreg::SeedPair;

/// Number of steps that lead from `before` to the current seeds (0 when they
/// did not move), searching at most `limit` steps; -1 when none matched.
/// Restores the current seeds before returning.
int stepsAdvancedSince(SeedPair before, int limit = 1000);

/// Same size and every real and imaginary part within `tolerance`; `what`
/// names the case in the failure message.
void expectClose(const QuantumRegister& actual, const QuantumRegister& expected, double tolerance,
                 const std::string& what);

}  // namespace qreg::test
