// The MPI runner against the serial one, run by mpi_test.sh:
//
//   mpi_ensemble_check serial|mpi|serve-only DIGEST [JOURNAL]
//       runs a fixed ensemble whose realisations differ in cost (serially,
//       over the ranks, or with rank 0 only serving) and writes every value,
//       mean and standard error as bit patterns to DIGEST (DIGEST.rank<r> on
//       rank r > 0: every rank returns the result);
//   mpi_ensemble_check failure
//       a task that throws for one realisation, and then options (the
//       observable count, the experiment line) that differ on the last rank:
//       every rank must get the error; and compareWithRankZero must name the
//       lowest rank whose line differs, on every rank. Exit status 0 when
//       each rank did.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "qreg/core/random_source.hpp"
#include "qreg/ensemble/ensemble.hpp"
#include "qreg/ensemble/mpi_ensemble.hpp"

namespace {

using namespace qreg;

EnsembleOptions fixedOptions(const std::string& journal) {
    EnsembleOptions options;
    options.realisations = 37;
    options.observables = 3;
    options.baseSeeds = SeedPair{12u, 34u};
    options.journal = journal;
    options.experiment = "mpi_ensemble_check 1";
    return options;
}

/// Realisation k draws 1000 * (1 + k % 7) numbers: costs differ by a factor
/// of seven, so the hand-out order matters and completion is out of order.
std::vector<double> uneven(std::uint64_t k) {
    const int draws = 1000 * (1 + static_cast<int>(k % 7));
    double sum = 0.0;
    for (int i = 0; i < draws; ++i)
        sum = sum + uniformNoise(1.0);
    return {sum, uniformNoise(2.0), static_cast<double>(k)};
}

void writeDigest(const std::string& path, const EnsembleResult& result) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) throw std::runtime_error("cannot write " + path);
    const auto bits = [out](double value) {
        std::uint64_t pattern;
        std::memcpy(&pattern, &value, sizeof pattern);
        std::fprintf(out, " %016" PRIx64, pattern);
    };
    for (std::size_t k = 0; k < result.realisations.size(); ++k) {
        std::fprintf(out, "%zu", k);
        for (const double value : result.realisations[k])
            bits(value);
        std::fputc('\n', out);
    }
    std::fputs("mean", out);
    for (const double value : result.mean)
        bits(value);
    std::fputs("\nstderr", out);
    for (const double value : result.standardError)
        bits(value);
    std::fputc('\n', out);
    std::fclose(out);
}

/// Runs the ensemble and reports whether this rank got an error whose text
/// contains `expected`.
bool failsWith(const EnsembleOptions& options, const RealisationTask& task, int rank,
               const std::string& expected) {
    try {
        runEnsembleMpi(options, task);
    } catch (const std::exception& error) {
        if (std::string(error.what()).find(expected) != std::string::npos) return true;
        std::fprintf(stderr, "rank %d: unexpected error: %s\n", rank, error.what());
        return false;
    }
    std::fprintf(stderr, "rank %d: no error\n", rank);
    return false;
}

/// compareWithRankZero with every rank's line the same, then with the lines
/// of the ranks from `from` on different: the lowest of them, on every rank.
bool agreementsFound(int rank, int size) {
    bool good = true;
    const auto expect = [&](bool condition, const char* what) {
        if (!condition) std::fprintf(stderr, "rank %d: %s\n", rank, what);
        good = good && condition;
    };
    const RankAgreement same = compareWithRankZero("study D=1e-3");
    expect(same.agreed() && same.rankZeroLine == "study D=1e-3", "equal lines disagree");
    for (int from = 1; from < size; ++from) {
        const std::string own = rank >= from ? "study D=" + std::to_string(rank) : "study D=1e-3";
        const RankAgreement found = compareWithRankZero(own);
        expect(found.firstDiffering == from, "not the lowest differing rank");
        expect(found.rankZeroLine == "study D=1e-3", "not rank 0's line");
        expect(found.differingLine == "study D=" + std::to_string(from), "not that rank's line");
    }
    return good;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serial" && argc >= 3) {
        writeDigest(argv[2], runEnsemble(fixedOptions(argc > 3 ? argv[3] : ""), uneven));
        return 0;
    }
    MpiSession session(argc, argv);
    const int rank = session.rank();
    if ((mode == "mpi" || mode == "serve-only") && argc >= 3) {
        const RootRole role = mode == "mpi" ? RootRole::computeAndServe : RootRole::serveOnly;
        const EnsembleResult result =
            runEnsembleMpi(fixedOptions(argc > 3 ? argv[3] : ""), uneven, MPI_COMM_WORLD, role);
        writeDigest(rank == 0 ? std::string(argv[2])
                              : std::string(argv[2]) + ".rank" + std::to_string(rank),
                    result);
        return 0;
    }
    if (mode == "failure") {
        const RealisationTask throwsAtEleven = [](std::uint64_t k) {
            if (k == 11) throw std::runtime_error("no luck");
            return uneven(k);
        };
        bool good = failsWith(fixedOptions(""), throwsAtEleven, rank, "realisation 11 on rank ");
        good = failsWith(fixedOptions(""), throwsAtEleven, rank, ": no luck") && good;
        const bool last = rank == session.size() - 1 && rank > 0;
        EnsembleOptions options = fixedOptions("");
        if (last) options.observables = 4;
        good = failsWith(options, uneven, rank, "was given other options than rank 0") && good;
        options = fixedOptions("");
        if (last) options.experiment += " D=2e-3";
        good = failsWith(options, uneven, rank, "was given other options than rank 0") && good;
        return agreementsFound(rank, session.size()) && good ? 0 : 1;
    }
    std::fprintf(stderr,
                 "usage: mpi_ensemble_check serial|mpi|serve-only DIGEST [JOURNAL]\n"
                 "       mpi_ensemble_check failure\n");
    return 2;
}
