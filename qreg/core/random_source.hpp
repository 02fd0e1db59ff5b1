// The process-wide two-seed random source and its seed file.
//
// Every draw of the noisy gates and of the imperfection model comes from one
// two-term linear recurrence on two unsigned 32-bit seeds. The sequence
// depends on the two seeds alone: restoring them repeats a computation bit for
// bit, and the seed file carries them from one run to the next.
//
// Without a seed file: setSeeds puts a chosen pair in place, and
// realisationSeeds derives the pair of realisation k of an ensemble from one
// base pair, so that every realisation has a stream of its own, the same on
// every machine and whichever process computes it (qreg/ensemble/).
//
// Declared here with the source they serve, the seed file's saveSeeds and
// loadSeeds and the console's askSeeds are defined with the other files and
// console streams in qreg/io/seeds.cpp, so that core includes nothing above
// itself.
#pragma once

#include <cstdint>
#include <string>

namespace qreg {

/// The older of the two last values of the sequence (111111 at start).
extern std::uint32_t seed1;
/// The newest value of the sequence (1111111 at start).
extern std::uint32_t seed2;
/// Copies of the seeds taken by askSeeds, for a program that wants to report
/// the seeds a run started from. Nothing else reads or writes them.
extern std::uint32_t savedSeed1;
extern std::uint32_t savedSeed2;

/// Multiplies seed2 in the recurrence.
constexpr std::uint32_t multiplier1 = 217828199;
/// Multiplies seed1 in the recurrence.
constexpr std::uint32_t multiplier2 = 314159269;
/// Modulus of the recurrence and divisor that scales a value into [0, 1).
constexpr std::uint32_t randomModulus = 2147483647;
/// Default seed file, in the working directory.
inline constexpr const char* seedFile = ".random.seed";

/// One step: x = multiplier1*seed2 - multiplier2*seed1 wrapping modulo 2^32,
/// r = x mod 2147483647 (x unsigned), then seed1 = seed2 and seed2 = r.
/// Returns r, which lies in 0 .. 2147483646. From the starting seeds the first
/// steps return 2107115279, 2102098502, 1313331072.
std::uint32_t randomStep();

/// One step, scaled: w * (r / 2147483647 - 0.5), in [-w/2, w/2) for w >= 0.
/// Never exactly 0 when w != 0.
double uniformNoise(double w);

/// One step, uniform with standard deviation sigma:
/// ((sigma + sigma) * sqrt 3) * (r / 2147483647 - 0.5).
double uniformUnitVariance(double sigma);

/// The sum of n*n uniformUnitVariance(sigma) values divided by n: close to
/// normal with standard deviation sigma. n*n is counted in 64 bits, so every
/// int n is defined; n = 0 takes no step and returns NaN (0/0); a negative n
/// takes n*n steps and flips the sign.
double averagedNoise(double sigma, int n);

/// seed1 = 111111, seed2 = 1111111: the starting pair.
void resetSeeds();

/// Writes the seeds as one line "%12u %12u\n" (26 bytes). A file that cannot
/// be written is reported on standard error, naming the file and the reason,
/// and does not stop the run; nothing is written through a failed stream.
void saveSeeds(const std::string& path = seedFile);

/// Reads two numbers with "%u%u" into seed1 and seed2 and returns 1 when the
/// file could be opened (a number that does not read leaves its seed as it
/// was). When it cannot be opened, resets the seeds and returns 0.
int loadSeeds(const std::string& path = seedFile);

/// The two seeds as one value.
struct SeedPair {
    std::uint32_t first;   ///< seed1
    std::uint32_t second;  ///< seed2
    bool operator==(const SeedPair& other) const {
        return first == other.first && second == other.second;
    }
    bool operator!=(const SeedPair& other) const { return !(*this == other); }
};

/// The seeds as they stand: {seed1, seed2}.
SeedPair currentSeeds();

/// seed1 = seeds.first, seed2 = seeds.second; no file is read or written.
/// Throws ArgumentError (qreg/core/error.hpp), changing nothing, for the pair
/// 0, 0: a fixed point of the recurrence, from which every step returns 0.
void setSeeds(SeedPair seeds);

/// The seeds of realisation k of the ensemble with the given base pair (any
/// pair, 0, 0 included), by SplitMix64, in unsigned 64-bit arithmetic with
/// wrap-around:
///
///   key     = base.first * 2^32 + base.second
///   mix(z)  : z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
///             z = (z ^ (z >> 27)) * 0x94d049bb133111eb;  z ^ (z >> 31)
///   z1      = mix(key + (2k + 1) * 0x9e3779b97f4a7c15)
///   z2      = mix(key + (2k + 2) * 0x9e3779b97f4a7c15)
///   first   = low 32 bits of (z1 ^ (z1 >> 32))
///   second  = 1 + (low 32 bits of (z2 ^ (z2 >> 32))) mod 2147483646
///
/// z1 and z2 are outputs 2k + 1 and 2k + 2 of the SplitMix64 generator
/// started from key, so the realisations of one base never share a SplitMix64
/// state (k and k + 2^63 give the same pair). The second seed lies in
/// 1 .. 2147483646, like every value the recurrence returns: the fixed point
/// 0, 0 and the few pairs that lead into it (each with a second seed of 0
/// or above 2147483646) are never produced. Worked values:
///
///   base 0, 0       k = 0: 2570937750, 1338112929   k = 1: 2261588055, 180828487
///   base 0, 7       k = 0: 989457459, 1886411470    k = 1: 1546218114, 1912914622
///                   k = 1000: 3498539965, 1684673386
///   base 111111, 1111111   k = 0: 554428217, 1257484558
SeedPair realisationSeeds(SeedPair base, std::uint64_t k);

/// Prompts "seed_1,  seed_2 ?  " on standard output, reads two numbers with
/// "%u%u" from standard input, echoes "seed_1 = %12u ,  seed_2 = %12u\n" and
/// copies the seeds to savedSeed1 and savedSeed2.
void askSeeds();

}  // namespace qreg
