// qreg-ensemble's command line, as a library so that the tests can parse
// lines in-process: the options (those of every study's parameters among
// them, from qreg/ensemble/studies.hpp), --help, where the journal goes, and
// what MPI ranks compare before any work. The studies themselves (their
// grid, inputs, task and table) are the library's.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "qreg/ensemble/studies.hpp"
#include "qreg/io/output_file.hpp"

namespace qreg::tools {

struct StudyConfig {
    StudyOptions options;  ///< what the study computes
    std::string out;       ///< table file; empty: standard output
    std::string journal;   ///< --journal; empty: the default (see journalPath)
    bool help = false;     ///< --help was given: nothing else is checked
    bool quiet = false;    ///< no progress display
    /// Under MPI, rank 0 only hands out and collects (RootRole::serveOnly).
    bool dedicatedRoot = false;
};

/// A command line qreg-ensemble refuses; what() is the one-line message
/// without the program name, naming the argument.
class UsageError : public std::runtime_error {
  public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

/// Parses the arguments after the program name (--seed S is the pair 0, S).
/// Throws UsageError.
StudyConfig parseArguments(const std::vector<std::string>& args);

/// The --help text.
std::string usageText();

/// The journal of a run whose table goes to config.out, which is of the
/// given kind: --journal when given, else OUT.journal beside a table file,
/// and none ("") for a table on standard output or another stream (a pipe,
/// a device), where a rerun would have nothing to resume.
std::string journalPath(const StudyConfig& config, OutputKind table);

/// The line every MPI rank compares with rank 0's before any work: the
/// experiment line, then "realisations=N seed=S1,S2". Two ranks with the
/// same line compute the same ensemble.
std::string agreementLine(const StudyConfig& config);

/// The first argument in which another rank's agreement line differs from
/// rank 0's, as "rank R has --detuning 0.002 where rank 0 has --detuning
/// 0.001" (or "the noise study where rank 0 has the imperfections study").
std::string describeDisagreement(const std::string& rankZeroLine, const std::string& line,
                                 int rank);

}  // namespace qreg::tools
