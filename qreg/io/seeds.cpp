// The seed file and the console prompt for the seeds of the process-wide
// random source (declared with it in qreg/core/random_source.hpp): files and
// console streams are io's business, the recurrence is core's.
#include <cstdio>
#include <string>

#include "qreg/core/error.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/io/output_file.hpp"

namespace qreg {

namespace {

/// Reads two numbers with "%u%u"; a number that does not read leaves its
/// seed unchanged.
void scanSeeds(std::FILE* stream) {
    unsigned int first = seed1;
    unsigned int second = seed2;
    const int got = std::fscanf(stream, "%u%u", &first, &second);
    if (got >= 1) seed1 = first;
    if (got >= 2) seed2 = second;
}

}  // namespace

void saveSeeds(const std::string& path) {
    try {
        OutputFile out(path, OutputFile::Mode::text);
        out.printf("%12u %12u\n", static_cast<unsigned int>(seed1),
                   static_cast<unsigned int>(seed2));
        out.close();
    } catch (const FileError& error) {
        // A run whose seeds cannot be kept can still finish, but the next run
        // will not continue this sequence: say so.
        std::fprintf(stderr, "warning: random seeds not saved: %s\n", error.what());
    }
}

int loadSeeds(const std::string& path) {
    std::FILE* stream = std::fopen(path.c_str(), "r");
    if (stream == nullptr) {
        resetSeeds();
        return 0;
    }
    scanSeeds(stream);
    std::fclose(stream);
    return 1;
}

void askSeeds() {
    std::printf("seed_1,  seed_2 ?  ");
    std::fflush(stdout);
    scanSeeds(stdin);
    std::printf("seed_1 = %12u ,  seed_2 = %12u\n", static_cast<unsigned int>(seed1),
                static_cast<unsigned int>(seed2));
    savedSeed1 = seed1;
    savedSeed2 = seed2;
}

}  // namespace qreg
