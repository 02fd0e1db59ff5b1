// qreg-ensemble imperfections|noise [options]: the fidelity of the Fourier
// transform under static imperfections or noisy gates, averaged over an
// ensemble of realisations, serially or over MPI ranks (see --help and
// tools/qreg-ensemble/ensemble_study.hpp).
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "qreg/core/error.hpp"
#include "qreg/core/fatal.hpp"
#include "qreg/ensemble/ensemble.hpp"
#include "qreg/io/output_file.hpp"
#include "tools/qreg-ensemble/ensemble_study.hpp"
#if defined(QREG_ENSEMBLE_MPI)
#include "qreg/ensemble/mpi_ensemble.hpp"
#endif

namespace {

using qreg::EnsembleProgress;

constexpr const char* program = "qreg-ensemble";
/// Seconds between two updates of the progress line.
constexpr double progressInterval = 0.25;

/// "  37/100 realisations, 2.31 per second, 27 s left" on one line of
/// standard error, rewritten in place; a line end when the run is complete.
class ProgressLine {
  public:
    void operator()(const EnsembleProgress& progress) {
        const bool complete = progress.done == progress.total;
        if (!complete && progress.seconds - lastShown_ < progressInterval && shown_) return;
        shown_ = true;
        lastShown_ = progress.seconds;
        const std::uint64_t computed = progress.done - progress.resumed;
        char line[160];
        int length = std::snprintf(line, sizeof line, "\r%s: %" PRIu64 "/%" PRIu64 " realisations",
                                   program, progress.done, progress.total);
        if (progress.resumed > 0) {
            length += std::snprintf(line + length, sizeof line - length, " (%" PRIu64 " resumed)",
                                    progress.resumed);
        }
        if (computed > 0 && progress.seconds > 0.0) {
            const double rate = static_cast<double>(computed) / progress.seconds;
            const double left = static_cast<double>(progress.total - progress.done) / rate;
            length += std::snprintf(line + length, sizeof line - length,
                                    ", %.3g per second, %.0f s left", rate, left);
        }
        std::fprintf(stderr, "%s\033[K%s", line, complete ? "\n" : "");
        std::fflush(stderr);
    }

  private:
    bool shown_ = false;
    double lastShown_ = 0.0;
};

/// The table to standard output, or to FILE through a temporary file in the
/// same directory and a rename: FILE is complete or absent, never partial.
void writeTable(const std::string& path, const std::string& table) {
    if (path.empty()) {
        if (std::fwrite(table.data(), 1, table.size(), stdout) != table.size() ||
            std::fflush(stdout) != 0) {
            throw qreg::FileError("cannot write the table to standard output");
        }
        return;
    }
    const std::string temporary = path + ".tmp" + std::to_string(static_cast<long>(getpid()));
    qreg::OutputFile out(temporary, qreg::OutputFile::Mode::text);
    out.puts(table);
    out.close();
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw qreg::FileError("cannot write <" + path +
                              ">: the rename of its temporary file failed");
    }
}

/// Whether this process prints what comes before MPI starts (usage errors,
/// --help): the rank a launcher gives it in its environment is 0, or there is
/// none. MPI itself starts only for a run, so that a bad command line answers
/// at once, and once, whatever the launcher.
bool launchedAsFirstRank() {
    for (const char* name : {"OMPI_COMM_WORLD_RANK", "PMIX_RANK", "PMI_RANK", "SLURM_PROCID"}) {
        const char* value = std::getenv(name);
        if (value != nullptr) return std::string(value) == "0";
    }
    return true;
}

/// Parses the command line into config; false with the exit status when the
/// program ends here (2 after a usage error, 0 after --help).
bool parse(int argc, char** argv, qreg::tools::StudyConfig& config, int& status) {
    using namespace qreg::tools;
    const bool root = launchedAsFirstRank();
    try {
        config = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        if (root) std::fprintf(stderr, "%s: %s\n", program, error.what());
        status = 2;
        return false;
    }
    if (config.help) {
        if (root) std::fputs(usageText().c_str(), stdout);
        status = 0;
        return false;
    }
    return true;
}

int run(const qreg::tools::StudyConfig& config, bool root) {
    using namespace qreg::tools;
    qreg::EnsembleOptions options;
    options.realisations = config.realisations;
    options.observables = observableCount(config);
    options.baseSeeds = config.seeds;
    options.journal = config.out.empty() ? std::string() : config.out + ".journal";
    options.experiment = experimentLine(config);
    if (root && !config.quiet && isatty(STDERR_FILENO)) options.progress = ProgressLine();
    try {
#if defined(QREG_ENSEMBLE_MPI)
        const qreg::EnsembleResult result = qreg::runEnsembleMpi(
            options, makeTask(config), MPI_COMM_WORLD,
            config.dedicatedRoot ? qreg::RootRole::serveOnly : qreg::RootRole::computeAndServe);
#else
        const qreg::EnsembleResult result = qreg::runEnsemble(options, makeTask(config));
#endif
        if (root) writeTable(config.out, formatTable(config, result));
    } catch (const std::exception& error) {
        if (root) std::fprintf(stderr, "%s: %s\n", program, error.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A fixed fatal text of the library ends the run like any other error
    // (and, under MPI, through the finalisation).
    qreg::setFatalHandler(qreg::throwingFatalHandler);
    qreg::tools::StudyConfig config;
    int status = 0;
    if (!parse(argc, argv, config, status)) return status;
#if defined(QREG_ENSEMBLE_MPI)
    qreg::MpiSession session(argc, argv);
    return run(config, session.rank() == 0);
#else
    return run(config, true);
#endif
}
