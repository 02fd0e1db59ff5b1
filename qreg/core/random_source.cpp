// The two-seed recurrence and its scalings (the seed file and the seed
// prompt are in qreg/io/seeds.cpp).
#include "qreg/core/random_source.hpp"

#include "qreg/core/error.hpp"

namespace qreg {

namespace {

constexpr std::uint32_t startSeed1 = 111111;
constexpr std::uint32_t startSeed2 = 1111111;
/// sqrt 3 as the double every stored result was made with.
constexpr double sqrtThree = 1.7320508075688772;

/// r / 2147483647 - 0.5 for the next step; r converts exactly to a double.
double centredStep() {
    return static_cast<double>(randomStep()) / static_cast<double>(randomModulus) - 0.5;
}

/// The SplitMix64 increment and finaliser.
constexpr std::uint64_t splitMixGamma = 0x9e3779b97f4a7c15u;

std::uint64_t splitMix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

std::uint32_t foldToHalf(std::uint64_t z) {
    return static_cast<std::uint32_t>(z ^ (z >> 32));
}

}  // namespace

std::uint32_t seed1 = startSeed1;
std::uint32_t seed2 = startSeed2;
std::uint32_t savedSeed1 = 0;
std::uint32_t savedSeed2 = 0;

std::uint32_t randomStep() {
    // Unsigned arithmetic: both products and the difference wrap modulo 2^32,
    // and that wrap-around is part of the sequence.
    const std::uint32_t x = multiplier1 * seed2 - multiplier2 * seed1;
    const std::uint32_t r = x % randomModulus;
    seed1 = seed2;
    seed2 = r;
    return r;
}

double uniformNoise(double w) {
    return w * centredStep();
}

double uniformUnitVariance(double sigma) {
    return ((sigma + sigma) * sqrtThree) * centredStep();
}

double averagedNoise(double sigma, int n) {
    // Counted in 64 bits: n*n of any int fits, where 32 bits would overflow.
    const std::int64_t steps = static_cast<std::int64_t>(n) * n;
    double sum = 0.0;
    if (steps != 0) {
        const double factor = (sigma + sigma) * sqrtThree;
        for (std::int64_t step = 0; step < steps; ++step)
            sum = sum + factor * centredStep();
    }
    // n = 0 gives 0/0: not a number, as callers expect of an empty average.
    return sum / static_cast<double>(n);
}

void resetSeeds() {
    seed1 = startSeed1;
    seed2 = startSeed2;
}

SeedPair currentSeeds() {
    return SeedPair{seed1, seed2};
}

void setSeeds(SeedPair seeds) {
    if (seeds.first == 0 && seeds.second == 0) {
        throw ArgumentError("setSeeds: the pair 0, 0 is a fixed point of the random source");
    }
    seed1 = seeds.first;
    seed2 = seeds.second;
}

SeedPair realisationSeeds(SeedPair base, std::uint64_t k) {
    const std::uint64_t key = (static_cast<std::uint64_t>(base.first) << 32) | base.second;
    const std::uint64_t z1 = splitMix(key + (2 * k + 1) * splitMixGamma);
    const std::uint64_t z2 = splitMix(key + (2 * k + 2) * splitMixGamma);
    // The second seed in 1 .. randomModulus - 1: a pair that can never get
    // stuck in the fixed point 0, 0.
    return SeedPair{foldToHalf(z1), 1 + foldToHalf(z2) % (randomModulus - 1)};
}

}  // namespace qreg
