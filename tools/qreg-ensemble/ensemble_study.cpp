// qreg-ensemble's command line, realisation task and table.
#include "tools/qreg-ensemble/ensemble_study.hpp"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace qreg::tools {

namespace {

/// 2 pi as the double the library's wave packets use.
constexpr double twoPi = 6.283185307179586;
/// The version of what a realisation computes: part of the journal's
/// experiment line, so that a journal of another definition is refused.
constexpr const char* realisationVersion = "1";

// A text with k commas yields k + 1 items, empty ones included: "8,,10" gives "8", "" and "10",
// and an empty text gives one empty item. The result therefore has at least one item, and the
// number readers refuse the empty ones.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        items.push_back(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

// strtoll and strtod skip leading white space, so the end-of-text test in the readers would let
// the second item of "8, 10" through. The readers ask this first to refuse it.
bool startsWithSpace(const std::string& text) {
    return !text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\n');
}

// Accepts the text only when strtoll consumes it to its last character, so "12x" fails. A false
// return may still have written to value.
bool readLong(const std::string& text, long long& value) {
    if (text.empty() || startsWithSpace(text)) return false;
    // strtoll sets errno on overflow but does not clear it on success, so a leftover error would
    // make a good number look bad.
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end == text.c_str() + text.size();
}

// Unlike readLong this does not look at errno: "1e999" comes back as infinity, and strtod also
// takes "inf" and "nan". Callers need a range test of their own, as strengthList has.
bool readDouble(const std::string& text, double& value) {
    if (text.empty() || startsWithSpace(text)) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

std::string quote(const std::string& text) {
    return "'" + text + "'";
}

// Order and duplicates are kept: "10,8,10" gives three entries, and so three sets of rows in the
// table. A malformed item is reported with the whole list, an out-of-range one by itself.
std::vector<int> integerList(const std::string& option, const std::string& text, long long lowest,
                             long long highest) {
    std::vector<int> values;
    for (const std::string& item : splitList(text)) {
        long long value = 0;
        if (!readLong(item, value)) {
            throw UsageError(option + ": " + quote(text) +
                             " is not a comma-separated list of integers");
        }
        // The range is tested on the long long, before the cast below narrows it to int; testing
        // afterwards could accept a large number that wrapped into range.
        if (value < lowest || value > highest) {
            throw UsageError(option + ": " + item + " is outside " + std::to_string(lowest) +
                             " .. " + std::to_string(highest));
        }
        values.push_back(static_cast<int>(value));
    }
    return values;
}

std::vector<double> strengthList(const std::string& option, const std::string& text,
                                 double highest) {
    std::vector<double> values;
    for (const std::string& item : splitList(text)) {
        double value = 0.0;
        if (!readDouble(item, value)) {
            throw UsageError(option + ": " + quote(text) +
                             " is not a comma-separated list of numbers");
        }
        // Written so that a NaN is refused too.
        if (!(value >= 0.0 && value <= highest)) {
            char bound[32];
            // "%.15g" prints the bound 1000 as "1000", where std::to_string would give
            // "1000.000000".
            std::snprintf(bound, sizeof bound, "%.15g", highest);
            throw UsageError(option + ": " + item + " is outside 0 .. " + bound);
        }
        values.push_back(value + 0.0);  // -0 is 0, and prints so
    }
    return values;
}

// `item` is the half being read and `text` the whole argument, which the message quotes. The upper
// bound is the largest 32-bit unsigned value, so the cast loses nothing.
std::uint32_t seedValue(const std::string& text, const std::string& item) {
    long long value = 0;
    if (!readLong(item, value) || value < 0 || value > 4294967295LL) {
        throw UsageError("--seed: " + quote(text) +
                         " is not S or S1,S2 with integers 0 .. 4294967295");
    }
    return static_cast<std::uint32_t>(value);
}

// "7" becomes the pair 0,7 and "3,7" the pair 3,7. "7," splits into "7" and an empty item, which
// seedValue refuses.
SeedPair seedPair(const std::string& text) {
    const std::vector<std::string> items = splitList(text);
    if (items.size() == 1) return SeedPair{0u, seedValue(text, items[0])};
    if (items.size() == 2) return SeedPair{seedValue(text, items[0]), seedValue(text, items[1])};
    throw UsageError("--seed: " + quote(text) + " is not S or S1,S2 with integers 0 .. 4294967295");
}

// Zero has to be refused here, since requireFeasible divides by the count.
std::uint64_t realisationCount(const std::string& text) {
    long long value = 0;
    if (!readLong(text, value) || value < 1 ||
        static_cast<unsigned long long>(value) > maxRealisations) {
        throw UsageError("--realisations: " + quote(text) + " is not a count from 1 to " +
                         std::to_string(maxRealisations));
    }
    return static_cast<std::uint64_t>(value);
}

InputKind inputKind(const std::string& text) {
    if (text == "basis") return InputKind::basis;
    if (text == "random") return InputKind::random;
    if (text == "packet") return InputKind::packet;
    throw UsageError("--input: " + quote(text) + " is not basis, random or packet");
}

// The inverse of inputKind. The word goes into the experiment line, so respelling one makes that
// line differ from those in existing journals.
const char* inputName(InputKind kind) {
    switch (kind) {
        case InputKind::basis:
            return "basis";
        case InputKind::packet:
            return "packet";
        case InputKind::random:
            break;
    }
    return "random";
}

// Commas go between items only, so an empty vector gives an empty text. `format` is called once
// per value and returns its text.
template <typename T, typename Format>
std::string joined(const std::vector<T>& values, Format format) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ',';
        text += format(values[i]);
    }
    return text;
}

// std::to_string is overloaded, so its bare name cannot be passed to joined as a template
// argument; this wrapper has a single signature.
std::string intText(int value) {
    return std::to_string(value);
}

/// One step of the random source as a fraction in [0, 1).
double fraction(std::uint32_t r) {
    // Both operands are exact as doubles, and even the largest step, randomModulus - 1, stays
    // below 1 after rounding, which keeps scaled positions and angles below their upper end.
    return static_cast<double>(r) / static_cast<double>(randomModulus);
}

std::string fileName(const std::string& option, const std::string& value) {
    // An empty out or journal in StudyConfig means that the option was not given, so "--out="
    // would otherwise quietly select standard output.
    if (value.empty()) throw UsageError(option + ": the file name is empty");
    return value;
}

/// Which study an option belongs to; --detuning given to the noise study,
/// say, is refused.
enum class Applies { bothStudies, imperfections, noise };

/// What an option sets, from its value (empty for a flag) as typed after
/// `option`, which names the option in a refusal.
using OptionSetter = void (*)(StudyConfig& config, const std::string& option,
                              const std::string& value);

/// One option of the command line and its line in --help.
struct Option {
    // Spelled with its dashes, since optionNamed compares it with the typed word as it stands.
    const char* name;
    const char* argument;  ///< the value's name in --help; nullptr for a flag
    Applies applies;
    // Called after the study, duplicate and value-presence checks have passed; throws UsageError
    // when the value itself is bad.
    OptionSetter set;
    const char* help;  ///< its description; "\n" starts a continuation line
};

// Both parseArguments and usageText walk this table, and its order is the order in --help. The
// ranges in the descriptions are plain text, so changing a limit constant means changing them too.
// An option that alters the computed values also belongs in experimentLine.
const Option options[] = {
    {"--qubits", "LIST", Applies::bothStudies,
     [](StudyConfig& config, const std::string& option, const std::string& value) {
         config.qubits = integerList(option, value, 1, maxQubits);
     },
     "qubit counts, 1 .. 23"},
    {"--detuning", "LIST", Applies::imperfections,
     [](StudyConfig& config, const std::string& option, const std::string& value) {
         config.detunings = strengthList(option, value, maxImperfectionStrength);
     },
     "detuning strengths D, 0 .. 1000 (imperfections)"},
    {"--coupling", "LIST", Applies::imperfections,
     [](StudyConfig& config, const std::string& option, const std::string& value) {
         // Assignment replaces the default list {0} rather than adding to it, so "--coupling 0.1"
         // runs 0.1 alone.
         config.couplings = strengthList(option, value, maxImperfectionStrength);
     },
     "coupling strengths C, 0 .. 1000 (imperfections; default 0)"},
    {"--width", "LIST", Applies::imperfections,
     [](StudyConfig& config, const std::string& option, const std::string& value) {
         config.widths = integerList(option, value, 1, maxQubits);
     },
     "lattice widths, 1 .. 23 (imperfections; default 1, a chain)"},
    {"--noise", "LIST", Applies::noise,
     [](StudyConfig& config, const std::string& option, const std::string& value) {
         config.noises = strengthList(option, value, maxNoiseStrength);
     },
     "noise strengths w, 0 .. 2 (noise)"},
    {"--realisations", "N", Applies::bothStudies,
     [](StudyConfig& config, const std::string&, const std::string& value) {
         config.realisations = realisationCount(value);
     },
     "realisations, 1 .. 1000000 (default 100)"},
    {"--seed", "S | S1,S2", Applies::bothStudies,
     [](StudyConfig& config, const std::string&, const std::string& value) {
         config.seeds = seedPair(value);
     },
     "base seed pair 0,S or S1,S2 (default 1)"},
    {"--input", "KIND", Applies::bothStudies,
     [](StudyConfig& config, const std::string&, const std::string& value) {
         config.input = inputKind(value);
     },
     "input state: basis, random or packet (default random)"},
    {"--out", "FILE", Applies::bothStudies,
     [](StudyConfig& config, const std::string& option, const std::string& value) {
         config.out = fileName(option, value);
     },
     "write the table to FILE (default: standard output); a\n"
     "device, FIFO or link to one is written through"},
    {"--journal", "FILE", Applies::bothStudies,
     [](StudyConfig& config, const std::string& option, const std::string& value) {
         config.journal = fileName(option, value);
     },
     "journal every realisation to FILE; a rerun with the same\n"
     "arguments resumes from it (default: OUT.journal for --out\n"
     "OUT; none for a table on standard output, a pipe or a\n"
     "device)"},
    {"--quiet", nullptr, Applies::bothStudies,
     [](StudyConfig& config, const std::string&, const std::string&) { config.quiet = true; },
     "no progress display on standard error"},
    {"--dedicated-root", nullptr, Applies::bothStudies,
     [](StudyConfig& config, const std::string&, const std::string&) {
         config.dedicatedRoot = true;
     },
     "under MPI, rank 0 only hands out realisations and\n"
     "collects them (by default it computes as well)"},
};

/// The column where the descriptions of --help start.
constexpr std::size_t helpColumn = 23;

/// "  --name ARGUMENT", padded to the description column, then the
/// description with its continuation lines indented to that column.
std::string helpLine(const std::string& name, const char* argument, const char* help) {
    std::string line = "  " + name;
    if (argument != nullptr) line += std::string(" ") + argument;
    // "  --qubits LIST" is 15 characters long and is padded to 23. A head of 23 characters or more
    // would still get one space, so that it does not run into its description.
    line.resize(std::max(helpColumn, line.size() + 1), ' ');
    for (const char* c = help; *c != '\0'; ++c) {
        line += *c;
        if (*c == '\n') line += std::string(helpColumn, ' ');
    }
    return line + "\n";
}

// Looks at every word, including one that stands where a value is expected. --help is not in the
// options table, which is why usageText adds its line separately.
bool asksForHelp(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

// The study has to be the first word: "--qubits 8 noise" is refused because "--qubits" is not a
// study.
Study studyNamed(const std::vector<std::string>& args) {
    if (args.empty()) throw UsageError("missing the study: imperfections or noise");
    if (args[0] == "imperfections") return Study::imperfections;
    if (args[0] == "noise") return Study::noise;
    throw UsageError(quote(args[0]) + " is not a study: imperfections or noise");
}

const char* studyName(Study study) {
    return study == Study::noise ? "noise" : "imperfections";
}

/// One word of the command line as an option: "--name=value" carries its
/// value, any other word is all name.
struct OptionWord {
    std::string name;
    std::string value;
    bool hasValue = false;
};

// Only the first '=' splits, so "--out=a=b" has the value "a=b". "--out=" has an empty value but
// hasValue set, which sets it apart from a bare "--out" whose value is the next word.
OptionWord splitOptionWord(const std::string& word) {
    const std::size_t equals = word.find('=');
    if (word.rfind("--", 0) != 0 || equals == std::string::npos) return OptionWord{word, "", false};
    return OptionWord{word.substr(0, equals), word.substr(equals + 1), true};
}

// Names must match in full; abbreviations are unknown options. The reference points into the
// static table, so it stays valid after the return.
const Option& optionNamed(const std::string& name) {
    for (const Option& option : options) {
        if (name == option.name) return option;
    }
    throw UsageError("unknown option " + quote(name) + " (see qreg-ensemble --help)");
}

bool appliesTo(const Option& option, Study study) {
    // The second line compares two truth values: a noise option in the noise study gives false ==
    // false, which applies, and a detuning option there gives true == false, which does not. This
    // relies on there being exactly two studies.
    return option.applies == Applies::bothStudies ||
           (option.applies == Applies::imperfections) == (study == Study::imperfections);
}

/// What each study cannot run without.
void requireGiven(const StudyConfig& config) {
    // An empty list can only mean a missing option, because the setters store at least one item.
    // Couplings and widths start with a default and need no check.
    if (config.qubits.empty()) throw UsageError("--qubits is missing");
    if (config.study == Study::imperfections && config.detunings.empty()) {
        throw UsageError("--detuning is missing");
    }
    if (config.study == Study::noise && config.noises.empty()) {
        throw UsageError("--noise is missing");
    }
}

/// What no run can hold or write: more values than the ceiling, and a
/// journal in the place of the table it would be replaced by.
void requireFeasible(const StudyConfig& config) {
    const std::uint64_t points = observableCount(config);
    // Dividing the ceiling avoids a product that could overflow, and rounding down does not change
    // the answer for whole numbers. With 1000000 realisations the quotient is 100, so 100 grid
    // points pass and 101 are refused.
    if (points > maxEnsembleValues / config.realisations) {
        throw UsageError(std::to_string(config.realisations) + " realisations of " +
                         std::to_string(points) + " grid points are more than the " +
                         std::to_string(maxEnsembleValues) + " values a run holds");
    }
    // Normalising makes "./t.tsv" and "t.tsv" compare equal. It works on the spelling alone and
    // does not touch the file system.
    const auto normal = [](const std::string& path) {
        return std::filesystem::path(path).lexically_normal();
    };
    if (!config.journal.empty() && !config.out.empty() &&
        normal(config.journal) == normal(config.out)) {
        throw UsageError("--journal: " + quote(config.journal) + " is the table's file (--out)");
    }
}

}  // namespace

std::string shortestText(double x) {
    // A NaN compares unequal to everything, itself included, so the loop's read-back test could
    // not recognise it.
    if (std::isnan(x)) return "nan";
    char text[64];
    // Tries rising precision and stops at the first text that reads back equal: 0.1 needs one
    // digit, while 0.1 + 0.2 needs all 17. Seventeen significant digits are enough for any finite
    // double, so the last attempt is right even without the break.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, x);
        if (std::strtod(text, nullptr) == x) break;
    }
    return text;
}

std::string usageText() {
    std::string text =
        "usage: qreg-ensemble imperfections --qubits LIST --detuning LIST [--coupling LIST]\n"
        "                     [--width LIST] [options]\n"
        "       qreg-ensemble noise --qubits LIST --noise LIST [options]\n"
        "\n"
        "Fidelity of the quantum Fourier transform under static imperfections\n"
        "(fourierWithImperfections against fourier) or under noisy gates (noisyFourier),\n"
        "averaged over an ensemble of realisations, for every point of the grid the\n"
        "lists span. A LIST is comma-separated: 8,10,12 or 1e-4,1e-3.\n"
        "\n";
    for (const Option& option : options)
        text += helpLine(option.name, option.argument, option.help);
    text += helpLine("--help", nullptr, "this text");
    text +=
        "\n"
        "The table is tab-separated with one header line: qubits, detuning, coupling,\n"
        "width (or noise), realisations, fidelity (the mean) and stderr (its standard\n"
        "error). It is checked before any work and written whole or not at all. A run\n"
        "holds at most 100000000 values (realisations times grid points).\n"
        "\n"
        "Started under mpirun or srun, the realisations are spread over the ranks and\n"
        "the table is the same bytes for any number of ranks. Every rank must be given\n"
        "the same study, lists, realisations, input and seed (checked before any work);\n"
        "only rank 0 writes, so its --out and --journal count. A build without MPI\n"
        "refuses to start under a launcher of several ranks.\n"
        "\n"
        "Exit status: 0 done, 1 the run failed, 2 bad arguments.\n";
    return text;
}

// Words are handled from left to right and the first bad one throws. The checks on the
// configuration as a whole wait until every option has been set, so the order of the options does
// not matter.
StudyConfig parseArguments(const std::vector<std::string>& args) {
    StudyConfig config;
    // --help answers whatever else the line holds.
    if (asksForHelp(args)) {
        // The rest of the configuration keeps its defaults, with empty grid lists, so the caller
        // has to test help before using anything else.
        config.help = true;
        return config;
    }
    config.study = studyNamed(args);
    std::set<std::string> given;
    for (std::size_t i = 1; i < args.size(); ++i) {
        OptionWord word = splitOptionWord(args[i]);
        const Option& option = optionNamed(word.name);
        // The bare name is recorded, so "--qubits 8 --qubits=10" counts as giving the option
        // twice.
        if (!given.insert(word.name).second) throw UsageError(word.name + " is given twice");
        if (!appliesTo(option, config.study)) {
            throw UsageError(word.name + " does not apply to the " + studyName(config.study) +
                             " study");
        }
        if (option.argument == nullptr && word.hasValue) {
            throw UsageError(word.name + " takes no value");
        }
        if (option.argument != nullptr && !word.hasValue) {
            if (i + 1 >= args.size()) throw UsageError(word.name + " needs a value");
            // Advancing i consumes the next word as the value, even one with leading dashes, so
            // the loop does not read it again as an option.
            word.value = args[++i];
        }
        option.set(config, word.name, word.value);
    }
    // Comes before requireFeasible, because an empty list makes the grid zero points large, which
    // the size check would accept.
    requireGiven(config);
    requireFeasible(config);
    return config;
}

// This product has to equal the number of values makeTask pushes and the number of rows
// formatTable writes. Two qubit counts and three detunings with the default coupling and width
// give 2 * 3 * 1 * 1 = 6.
std::size_t observableCount(const StudyConfig& config) {
    if (config.study == Study::noise) return config.qubits.size() * config.noises.size();
    return config.qubits.size() * config.detunings.size() * config.couplings.size() *
           config.widths.size();
}

// An example is "qreg-ensemble 1 noise input=random qubits=8 noise=0.1". Values are written in
// parsed form, defaults included, so "1e-3" and "0.001", or leaving out --coupling and giving 0,
// yield the same line. Single spaces separate the words, which words() relies on.
std::string experimentLine(const StudyConfig& config) {
    std::string line = std::string("qreg-ensemble ") + realisationVersion + " ";
    line += studyName(config.study);
    line += std::string(" input=") + inputName(config.input);
    line += " qubits=" + joined(config.qubits, intText);
    if (config.study == Study::noise) {
        line += " noise=" + joined(config.noises, shortestText);
    } else {
        line += " detuning=" + joined(config.detunings, shortestText);
        line += " coupling=" + joined(config.couplings, shortestText);
        line += " width=" + joined(config.widths, intText);
    }
    return line;
}

// An explicit --journal wins even when the table goes to a stream; only the default depends on
// where the table goes.
std::string journalPath(const StudyConfig& config, OutputKind table) {
    if (!config.journal.empty()) return config.journal;
    if (config.out.empty() || table == OutputKind::stream) return "";
    return config.out + ".journal";
}

std::string agreementLine(const StudyConfig& config) {
    // At their longest the count has 20 digits and the seeds 10 each, 61 characters with the
    // labels, so the text is not cut short.
    char tail[96];
    std::snprintf(tail, sizeof tail, " realisations=%" PRIu64 " seed=%u,%u", config.realisations,
                  static_cast<unsigned>(config.seeds.first),
                  static_cast<unsigned>(config.seeds.second));
    return experimentLine(config) + tail;
}

namespace {

// Splits at every space, so two spaces in a row give an empty word and an empty line gives one
// empty word. Taking the minimum turns "not found" into the end of the line, after which start
// passes the end and the loop stops.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start <= line.size()) {
        const std::size_t space = std::min(line.find(' ', start), line.size());
        result.push_back(line.substr(start, space - start));
        start = space + 1;
    }
    return result;
}

/// Word `index` of an agreement line as the argument it came from:
/// "name=value" is "--name value", the third word the study.
std::string argumentOf(const std::vector<std::string>& line, std::size_t index) {
    // Reached when one line is a prefix of the other and the shorter one has run out of words.
    if (index >= line.size()) return "nothing";
    const std::string& word = line[index];
    const std::size_t equals = word.find('=');
    if (equals != std::string::npos) {
        return "--" + word.substr(0, equals) + " " + word.substr(equals + 1);
    }
    // Word 0 is the program, word 1 the version and word 2 the study, so this index depends on how
    // experimentLine begins.
    if (index == 2) return "the " + word + " study";
    return quote(word);
}

}  // namespace

// Walks both lines to the first unequal word. The study comes before the lists, so a difference of
// study is reported as such and not as a mismatch between, say, a noise and a detuning list. Meant
// for lines that differ: equal ones would read "nothing" on both sides.
std::string describeDisagreement(const std::string& rankZeroLine, const std::string& line,
                                 int rank) {
    const std::vector<std::string> zero = words(rankZeroLine);
    const std::vector<std::string> other = words(line);
    std::size_t index = 0;
    while (index < zero.size() && index < other.size() && zero[index] == other[index])
        ++index;
    return "rank " + std::to_string(rank) + " has " + argumentOf(other, index) +
           " where rank 0 has " + argumentOf(zero, index);
}

// The number of random steps taken depends on the kind: one for basis, two per amplitude for
// random, two for packet. A caller that draws more afterwards must set the seeds again if its
// draws are not to depend on the kind.
QuantumRegister makeInput(InputKind kind, int n) {
    QuantumRegister reg(n);
    const double size = static_cast<double>(reg.size);
    switch (kind) {
        case InputKind::basis: {
            // Multiplying before dividing keeps the full resolution, and 64 bits hold the product:
            // a step below 2^31 times 2^23 amplitudes is below 2^54. For n = 3 a step of
            // 1073741824 gives 8589934592 / 2147483647, so index 4. A step below the modulus keeps
            // the index below the size.
            const std::uint64_t index = static_cast<std::uint64_t>(randomStep()) *
                                        static_cast<std::uint64_t>(reg.size) / randomModulus;
            // A basis state has unit norm already, so this returns without the normalisation
            // below.
            return QuantumRegister(n, static_cast<int>(index));
        }
        case InputKind::random:
            for (int i = 0; i < reg.size; ++i) {
                // The two steps are drawn in separate statements to fix their order; inside one
                // expression the compiler could swap them and change the state that a seed gives.
                const std::uint32_t r1 = randomStep();
                const std::uint32_t r2 = randomStep();
                // Adding 1 keeps the logarithm's argument above 0: a step of 0 gives a radius of
                // about 6.56 instead of infinity, and the largest step gives log(1), a radius of
                // 0.
                const double radius =
                    std::sqrt(-2.0 * std::log((static_cast<double>(r1) + 1.0) /
                                              static_cast<double>(randomModulus)));
                const double angle = twoPi * fraction(r2);
                reg.amp[i] = Complex{radius * std::cos(angle), radius * std::sin(angle)};
            }
            break;
        case InputKind::packet: {
            // The centre takes the first step and the momentum the second; swapping these lines
            // would change the packet that a seed gives.
            const double centre = size * fraction(randomStep());
            const double momentum = twoPi * fraction(randomStep());
            reg.clear();
            // Dividing by 2 * twoPi is dividing by 4 pi: for n = 10 the width is 1024 / 12.566,
            // about 81.5 positions.
            reg.addWavePacket(centre, momentum, size / (2.0 * twoPi));
            break;
        }
    }
    reg.normalize();
    return reg;
}

double fidelity(const QuantumRegister& a, const QuantumRegister& b) {
    // overlapSquared(a, a) is (<a|a>)^2 exactly as a product of one rounded
    // sum, and sqrt of a rounded square gives the sum back: identical states
    // give exactly 1.
    return a.overlapSquared(b) / std::sqrt(a.overlapSquared(a) * b.overlapSquared(b));
}

RealisationTask makeTask(const StudyConfig& config) {
    // The configuration is captured by value, so the task may outlive the caller's copy. The
    // realisation number goes unused because the seeds already set for it decide the result.
    return [config](std::uint64_t) {
        // Must be read before anything draws, since drawing moves the generator on and these are
        // the seeds each grid point returns to.
        const SeedPair own = currentSeeds();
        const SeedPair inputSeeds = realisationSeeds(own, 0);
        std::vector<double> values;
        values.reserve(observableCount(config));
        for (const int n : config.qubits) {
            // Setting the seeds again for each qubit count makes its input independent of the
            // other counts in --qubits, so 10 gives the same state alone or in "8,10".
            setSeeds(inputSeeds);
            const QuantumRegister input = makeInput(config.input, n);
            QuantumRegister reference(input);
            QuantumRegister reg(n);
            if (config.study == Study::imperfections) {
                // The exact transform does not depend on the strengths, so one reference serves
                // every grid point of this qubit count.
                reference.fourier(0);
                for (const double d : config.detunings) {
                    for (const double c : config.couplings) {
                        for (const int width : config.widths) {
                            // Without this reset and the fresh copy of the input below, a point's
                            // value would depend on the points computed before it in the lists.
                            setSeeds(own);
                            reg = input;
                            reg.drawImperfections(d, c, width);
                            reg.fourierWithImperfections(0);
                            // Values are pushed in the order of these loops, and formatTable pairs
                            // them with parameters by position alone. Reordering the loops here
                            // means reordering them there as well.
                            values.push_back(fidelity(reference, reg));
                        }
                    }
                }
            } else {
                // The reference starts from the same seeds as the noisy runs, after makeInput has
                // moved the generator on by an amount that depends on the input kind.
                setSeeds(own);
                reference.noisyFourier(0, 0.0);
                for (const double w : config.noises) {
                    setSeeds(own);
                    reg = input;
                    reg.noisyFourier(0, w);
                    values.push_back(fidelity(reference, reg));
                }
            }
        }
        return values;
    };
}

// The result must hold a mean and a standard error for every grid point, in the order makeTask
// pushed the values; rows carry no other link to them.
std::string formatTable(const StudyConfig& config, const EnsembleResult& result) {
    const bool noise = config.study == Study::noise;
    std::string table = noise
                            ? "qubits\tnoise\trealisations\tfidelity\tstderr\n"
                            : "qubits\tdetuning\tcoupling\twidth\trealisations\tfidelity\tstderr\n";
    char count[32];
    std::snprintf(count, sizeof count, "%" PRIu64, config.realisations);
    // The running index into the result. row advances it, so row has to be called exactly once per
    // grid point and in observable order.
    std::size_t point = 0;
    const auto row = [&](const std::string& parameters) {
        table += parameters + "\t" + count + "\t" + shortestText(result.mean[point]) + "\t" +
                 shortestText(result.standardError[point]) + "\n";
        ++point;
    };
    for (const int n : config.qubits) {
        if (noise) {
            for (const double w : config.noises)
                row(std::to_string(n) + "\t" + shortestText(w));
            continue;
        }
        // The nesting mirrors makeTask: width varies fastest, then coupling, then detuning.
        // Strengths are printed in their shortest form and not as typed, so "1e-4" appears as
        // 0.0001.
        for (const double d : config.detunings) {
            for (const double c : config.couplings) {
                for (const int width : config.widths) {
                    row(std::to_string(n) + "\t" + shortestText(d) + "\t" + shortestText(c) + "\t" +
                        std::to_string(width));
                }
            }
        }
    }
    return table;
}

}  // namespace qreg::tools
