// qreg-ensemble imperfections|noise [options]: the fidelity of the Fourier
// transform under static imperfections or noisy gates, averaged over an
// ensemble of realisations, serially or over MPI ranks (see --help; the
// studies are qreg/ensemble/studies.hpp, the command line
// tools/qreg-ensemble/command_line.hpp).
//
// Before any work: the command line is read on every rank; under a launcher
// of several ranks the ranks compare what they were asked to compute with
// rank 0 (a difference ends every rank with exit status 2 and one message
// from rank 0); rank 0 checks where the table goes and places the journal.
// Only then do the realisations run, and rank 0 writes the table through
// OutputFile: whole or not at all, a stream written through.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "qreg/core/error.hpp"
#include "qreg/core/fatal.hpp"
#include "qreg/ensemble/ensemble.hpp"
#include "qreg/ensemble/studies.hpp"
#include "qreg/io/output_file.hpp"
#include "tools/qreg-ensemble/command_line.hpp"
#include "tools/qreg-ensemble/launch_environment.hpp"
#if defined(QREG_ENSEMBLE_MPI)
#include "qreg/ensemble/mpi_ensemble.hpp"
#endif

namespace {

using qreg::EnsembleProgress;
using qreg::tools::StudyConfig;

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

void report(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
}

/// Writes text to standard output; false, with the reason on standard
/// error, when it does not get through (a full disk, a closed pipe).
bool writeStandardOutput(const std::string& text) {
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                         std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!written) {
        report(std::string("write error on standard output: ") +
               std::strerror(errno != 0 ? errno : EIO));
    }
    return written;
}

/// What this rank's command line asks for.
struct Request {
    enum class Kind { run, help, usageError };
    Kind kind = Kind::run;
    StudyConfig config;
    std::string usageMessage;  ///< for usageError
};

Request readCommandLine(int argc, char** argv) {
    Request request;
    try {
        request.config =
            qreg::tools::parseArguments(std::vector<std::string>(argv + 1, argv + argc));
        if (request.config.help) request.kind = Request::Kind::help;
    } catch (const qreg::tools::UsageError& error) {
        request.kind = Request::Kind::usageError;
        request.usageMessage = error.what();
    }
    return request;
}

/// Where rank 0's run writes, decided before any work.
struct Outputs {
    std::string table;    ///< empty: standard output
    std::string journal;  ///< empty: none
};

/// What rank 0 does: run, or end at once with a status after printing its
/// message (the help, a usage error, an output that cannot be written).
struct Decision {
    bool run = false;
    int status = 0;
    std::string message;            ///< printed by rank 0 when the run does not start
    bool toStandardOutput = false;  ///< the message is --help's text
    Outputs outputs;
};

Decision decide(const Request& request) {
    Decision decision;
    switch (request.kind) {
        case Request::Kind::help:
            decision.message = qreg::tools::usageText();
            decision.toStandardOutput = true;
            return decision;
        case Request::Kind::usageError:
            decision.status = 2;
            decision.message = request.usageMessage;
            return decision;
        case Request::Kind::run:
            break;
    }
    const StudyConfig& config = request.config;
    try {
        const qreg::OutputKind table =
            config.out.empty() ? qreg::OutputKind::stream : qreg::checkOutput(config.out);
        decision.outputs = Outputs{config.out, qreg::tools::journalPath(config, table)};
        decision.run = true;
    } catch (const qreg::FileError& error) {
        decision.status = 1;
        decision.message = error.what();
    }
    return decision;
}

/// Prints what ends a run before it starts; the status to exit with.
int finish(const Decision& decision) {
    if (decision.toStandardOutput) return writeStandardOutput(decision.message) ? 0 : 1;
    report(decision.message);
    return decision.status;
}

/// Thrown when a failure has been reported already.
struct AlreadyReported {};

void writeTable(const std::string& path, const std::string& table) {
    if (path.empty()) {
        if (!writeStandardOutput(table)) throw AlreadyReported{};
        return;
    }
    qreg::OutputFile out(path, qreg::OutputFile::Mode::text);
    out.puts(table);
    out.close();
}

int run(const StudyConfig& config, const Outputs& outputs, bool root) {
    try {
        qreg::EnsembleOptions options = qreg::studyEnsembleOptions(config.options, outputs.journal);
        if (root && !config.quiet && isatty(STDERR_FILENO)) options.progress = ProgressLine();
        const qreg::RealisationTask task = qreg::studyTask(config.options);
#if defined(QREG_ENSEMBLE_MPI)
        qreg::EnsembleResult result = qreg::runEnsembleMpi(
            options, task, MPI_COMM_WORLD,
            config.dedicatedRoot ? qreg::RootRole::serveOnly : qreg::RootRole::computeAndServe);
#else
        qreg::EnsembleResult result = qreg::runEnsemble(options, task);
#endif
        if (root) {
            writeTable(outputs.table,
                       qreg::formatStudyTable(qreg::studyTable(config.options, std::move(result))));
        }
    } catch (const AlreadyReported&) {
        return 1;
    } catch (const std::exception& error) {
        if (root) report(error.what());
        return 1;
    }
    return 0;
}

#if defined(QREG_ENSEMBLE_MPI)

/// The line a rank compares with rank 0's: its experiment, or what ended
/// its command line.
std::string agreementText(const Request& request) {
    switch (request.kind) {
        case Request::Kind::help:
            return "help";
        case Request::Kind::usageError:
            return "usage " + request.usageMessage;
        case Request::Kind::run:
            break;
    }
    return "run " + qreg::tools::agreementLine(request.config);
}

/// Rank 0's message for the first rank that was asked for something else.
std::string disagreementMessage(const qreg::RankAgreement& agreement) {
    const std::string& line = agreement.differingLine;
    const std::string rank = "rank " + std::to_string(agreement.firstDiffering);
    if (line.rfind("usage ", 0) == 0) return rank + ": " + line.substr(6);
    if (line == "help") return rank + " was started with --help, rank 0 without";
    return "the ranks were started with different arguments: " +
           qreg::tools::describeDisagreement(agreement.rankZeroLine.substr(4), line.substr(4),
                                             agreement.firstDiffering);
}

/// The exit status of a rank that ends because rank 0 does, from rank 0's
/// line: 0 after its --help, 2 after its usage error, N after "end N" (its
/// outputs refused).
int statusOfRankZeroEnd(const std::string& zero) {
    if (zero == "help") return 0;
    if (zero.rfind("usage ", 0) == 0) return 2;
    return std::atoi(zero.c_str() + 4);
}

/// Under MPI: every rank reads its command line, rank 0 decides, and the
/// ranks compare their requests with rank 0's before anything runs.
int runUnderMpi(int argc, char** argv, const Request& request) {
    qreg::MpiSession session(argc, argv);
    const bool root = session.rank() == 0;
    // Only rank 0's decision counts (its outputs, its --help).
    const Decision decision = root ? decide(request) : Decision{};
    if (session.size() > 1) {
        const std::string own = root && !decision.run && request.kind == Request::Kind::run
                                    ? "end " + std::to_string(decision.status)
                                    : agreementText(request);
        const qreg::RankAgreement agreement = qreg::compareWithRankZero(own);
        const std::string& zero = agreement.rankZeroLine;
        if (zero.rfind("run ", 0) != 0) {
            // Rank 0 ends by itself (help, usage, its outputs): the others with it.
            return root ? finish(decision) : statusOfRankZeroEnd(zero);
        }
        if (!agreement.agreed()) {
            if (root) report(disagreementMessage(agreement));
            return 2;
        }
    } else if (!decision.run) {
        return finish(decision);
    }
    return run(request.config, decision.outputs, root);
}

#endif

}  // namespace

int main(int argc, char** argv) {
    // A fixed fatal text of the library ends the run like any other error
    // (and, under MPI, through the finalisation).
    qreg::setFatalHandler(qreg::throwingFatalHandler);
    // A closed pipe on standard output is an error to report, not a silent
    // end by SIGPIPE; a signal that ends the run while the table is written
    // leaves no temporary behind.
    signal(SIGPIPE, SIG_IGN);
    qreg::installOutputSignalCleanup();
    const qreg::tools::LaunchEnvironment launch = qreg::tools::readLaunchEnvironment();
    const Request request = readCommandLine(argc, argv);
#if defined(QREG_ENSEMBLE_MPI)
    // MPI starts for a run, and under a launcher of several ranks for
    // anything (a bad command line is then printed once, by rank 0); a
    // bad command line without a launcher answers at once.
    if (request.kind == Request::Kind::run || launch.severalRanks()) {
        return runUnderMpi(argc, argv, request);
    }
    return finish(decide(request));
#else
    if (launch.severalRanks()) {
        if (launch.firstRank()) {
            report(
                "built without MPI (QREG_MPI=OFF): rebuild with Open MPI's development "
                "package installed, or run it without mpirun");
        }
        return 2;
    }
    const Decision decision = decide(request);
    if (!decision.run) return finish(decision);
    return run(request.config, decision.outputs, true);
#endif
}
