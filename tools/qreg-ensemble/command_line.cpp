// qreg-ensemble's command line: the option table, --help, the journal's
// place and the ranks' agreement line.
#include "tools/qreg-ensemble/command_line.hpp"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace qreg::tools {

namespace {

// Every comma separates two items, so n commas give n + 1 items and empty ones are kept: "8,,10"
// becomes "8", "", "10", and an empty text becomes one empty item. The number readers refuse an
// empty item, which is how a stray or trailing comma turns into an error.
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

// strtoll and strtod skip leading blanks on their own, so comparing the end pointer cannot reveal
// them. The readers below ask here first, and "8, 10" is refused for the blank before 10.
bool startsWithSpace(const std::string& text) {
    return !text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\n');
}

// True only if the whole text is one decimal integer that fits: "12x" stops at the x, short of the
// end, and fails. The value may have been overwritten even on false, so callers must test the
// result before using it.
bool readLong(const std::string& text, long long& value) {
    if (text.empty() || startsWithSpace(text)) return false;
    // strtoll reports overflow through errno but does not clear it on success, so a leftover error
    // from an earlier call would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end == text.c_str() + text.size();
}

// The whole text must be consumed, as in readLong, but the range is left to the caller: "nan" and
// "inf" parse, and 1e999 comes back as infinity.
bool readDouble(const std::string& text, double& value) {
    if (text.empty() || startsWithSpace(text)) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

std::string quote(const std::string& text) {
    return "'" + text + "'";
}

// The items keep their order and duplicates. A malformed item is reported with the whole list, an
// out-of-range one by itself. The bounds must lie within int, because the cast below relies on the
// range check.
std::vector<int> integerList(const std::string& option, const std::string& text, long long lowest,
                             long long highest) {
    std::vector<int> values;
    for (const std::string& item : splitList(text)) {
        long long value = 0;
        if (!readLong(item, value)) {
            throw UsageError(option + ": " + quote(text) +
                             " is not a comma-separated list of integers");
        }
        if (value < lowest || value > highest) {
            throw UsageError(option + ": " + item + " is outside " + std::to_string(lowest) +
                             " .. " + std::to_string(highest));
        }
        values.push_back(static_cast<int>(value));
    }
    return values;
}

// The same shape as integerList, for real values from 0 up to the parameter's own highest.
// Infinities that readDouble lets through end at the range check when that limit is finite.
std::vector<double> strengthList(const std::string& option, const std::string& text,
                                 const StudyParameter& parameter) {
    std::vector<double> values;
    for (const std::string& item : splitList(text)) {
        double value = 0.0;
        if (!readDouble(item, value)) {
            throw UsageError(option + ": " + quote(text) +
                             " is not a comma-separated list of numbers");
        }
        // Written so that a NaN is refused too.
        if (!(value >= 0.0 && value <= parameter.highest)) {
            throw UsageError(option + ": " + item + " is outside " + parameterRange(parameter));
        }
        values.push_back(value + 0.0);  // -0 is 0, and prints so
    }
    return values;
}

// Both kinds of parameter end up as doubles, so that a study's lists share one type. Anything but
// a strength is read as integers from 1 first, so "2.5" is refused there; widening an int to
// double loses nothing.
std::vector<double> parameterList(const StudyParameter& parameter, const std::string& option,
                                  const std::string& text) {
    if (parameter.kind == ParameterKind::strength) return strengthList(option, text, parameter);
    const std::vector<int> widths =
        integerList(option, text, 1, static_cast<long long>(parameter.highest));
    return std::vector<double>(widths.begin(), widths.end());
}

// Here `item` is the piece to convert and `text` the whole option value, which is passed only so
// that the message shows what was typed. The range is checked in 64 bits before the cast, since
// 4294967296 would otherwise wrap to 0.
std::uint32_t seedValue(const std::string& text, const std::string& item) {
    long long value = 0;
    if (!readLong(item, value) || value < 0 || value > 4294967295LL) {
        throw UsageError("--seed: " + quote(text) +
                         " is not S or S1,S2 with integers 0 .. 4294967295");
    }
    return static_cast<std::uint32_t>(value);
}

// A single number is the second seed with 0 as the first: "7" gives {0, 7}, the same pair as
// "0,7", while "3,7" gives {3, 7}. Three or more items fall through to the throw; an empty text is
// one empty item, which seedValue refuses.
SeedPair seedPair(const std::string& text) {
    const std::vector<std::string> items = splitList(text);
    if (items.size() == 1) return SeedPair{0u, seedValue(text, items[0])};
    if (items.size() == 2) return SeedPair{seedValue(text, items[0]), seedValue(text, items[1])};
    throw UsageError("--seed: " + quote(text) + " is not S or S1,S2 with integers 0 .. 4294967295");
}

// The test for value < 1 stands before the cast to unsigned, so a negative count is refused before
// it could turn into a huge positive one.
std::uint64_t realisationCount(const std::string& text) {
    long long value = 0;
    if (!readLong(text, value) || value < 1 ||
        static_cast<unsigned long long>(value) > maxStudyRealisations) {
        throw UsageError("--realisations: " + quote(text) + " is not a count from 1 to " +
                         std::to_string(maxStudyRealisations));
    }
    return static_cast<std::uint64_t>(value);
}

// The spelling comes from studyInputName and must match exactly, case included. The kinds are
// listed by hand in the loop and in the message, so a new kind has to be added to both.
StudyInput inputKind(const std::string& text) {
    for (const StudyInput input : {StudyInput::basis, StudyInput::random, StudyInput::packet}) {
        if (text == studyInputName(input)) return input;
    }
    throw UsageError("--input: " + quote(text) + " is not basis, random or packet");
}

// An empty name in StudyConfig means that the option was not given (standard output, or the
// default journal). Without this refusal "--out=" would silently select that default.
std::string fileName(const std::string& option, const std::string& value) {
    if (value.empty()) throw UsageError(option + ": the file name is empty");
    return value;
}

/// What an option sets, from its value (empty for a flag) as typed after
/// `option`, which names the option in a refusal.
using OptionSetter = void (*)(StudyConfig& config, const std::string& option,
                              const std::string& value);

/// One option of the command line and its line in --help: one of every
/// study, or a parameter of one study (refused for the others: --detuning
/// given to the noise study, say).
struct Option {
    // Held with its leading dashes, "--qubits", unlike StudyParameter's name, because optionNamed
    // compares it with the word as typed.
    std::string name;
    const char* argument;                    ///< the value's name in --help; nullptr for a flag
    // Exactly one of `set` and `parameter` is filled in: apply() calls the setter when `parameter`
    // is null and otherwise stores a list under the parameter's name.
    OptionSetter set;                        ///< nullptr for a parameter
    std::string help;                        ///< its description; "\n" starts a continuation line
    // Set together with `parameter`. Both point into the study definitions and own nothing, so
    // those definitions must live as long as the option table.
    const StudyDefinition* study = nullptr;  ///< for a parameter
    const StudyParameter* parameter = nullptr;  ///< for a parameter
};

/// --qubits; then the studies' parameters come, then these.
const Option qubitsOption = {
    "--qubits", "LIST",
    [](StudyConfig& config, const std::string& option, const std::string& value) {
        // The help text below spells the limit out as a literal, so a change of maxQubits has to
        // be made there as well.
        config.options.qubits = integerList(option, value, 1, maxQubits);
    },
    "qubit counts, 1 .. 23"};

// The setters capture nothing, which lets them convert to the plain function pointer OptionSetter.
// Those that leave the option's name unnamed either cannot fail or call a helper that writes the
// name into its message itself. The numeric limits in the help texts are literals and must follow
// the checks.
const Option otherOptions[] = {
    {"--realisations", "N",
     [](StudyConfig& config, const std::string&, const std::string& value) {
         config.options.realisations = realisationCount(value);
     },
     "realisations, 1 .. 1000000 (default 100)"},
    {"--seed", "S | S1,S2",
     [](StudyConfig& config, const std::string&, const std::string& value) {
         config.options.seeds = seedPair(value);
     },
     "base seed pair 0,S or S1,S2 (default 1)"},
    {"--input", "KIND",
     [](StudyConfig& config, const std::string&, const std::string& value) {
         config.options.input = inputKind(value);
     },
     "input state: basis, random or packet (default random)"},
    {"--out", "FILE",
     [](StudyConfig& config, const std::string& option, const std::string& value) {
         config.out = fileName(option, value);
     },
     "write the table to FILE (default: standard output); a\n"
     "device, FIFO or link to one is written through"},
    {"--journal", "FILE",
     [](StudyConfig& config, const std::string& option, const std::string& value) {
         config.journal = fileName(option, value);
     },
     "journal every realisation to FILE; a rerun with the same\n"
     "arguments resumes from it (default: OUT.journal for --out\n"
     "OUT; none for a table on standard output, a pipe or a\n"
     "device)"},
    {"--quiet", nullptr,
     [](StudyConfig& config, const std::string&, const std::string&) { config.quiet = true; },
     "no progress display on standard error"},
    {"--dedicated-root", nullptr,
     [](StudyConfig& config, const std::string&, const std::string&) {
         config.dedicatedRoot = true;
     },
     "under MPI, rank 0 only hands out realisations and\n"
     "collects them (by default it computes as well)"},
};

/// "detuning strengths D, 0 .. 1000 (imperfections)", "lattice widths,
/// 1 .. 23 (imperfections; default 1, a chain)".
std::string parameterHelp(const StudyDefinition& study, const StudyParameter& parameter) {
    std::string help =
        std::string(parameter.description) + ", " + parameterRange(parameter) + " (" + study.name;
    if (parameter.defaultNote != nullptr) help += std::string("; ") + parameter.defaultNote;
    return help + ")";
}

/// Every option in the order of --help.
const std::vector<Option>& commandLineOptions() {
    // Built on the first call and kept for the rest of the program, so references and pointers to
    // its entries stay valid. It copies qubitsOption and otherOptions, which are themselves
    // initialised at start-up, so no other file's static initialiser may call it.
    static const std::vector<Option> all = [] {
        std::vector<Option> options = {qubitsOption};
        for (const StudyDefinition& study : studyDefinitions()) {
            for (const StudyParameter& parameter : study.parameters) {
                // The loops run by reference because the addresses of `study` and `parameter` are
                // stored; those of loop copies would dangle. Parameter names must differ between
                // studies, since optionNamed returns the first match and parseArguments then
                // checks which study it belongs to.
                options.push_back(Option{std::string("--") + parameter.name, "LIST", nullptr,
                                         parameterHelp(study, parameter), &study, &parameter});
            }
        }
        options.insert(options.end(), std::begin(otherOptions), std::end(otherOptions));
        return options;
    }();
    return all;
}

/// The column where the descriptions of --help start.
constexpr std::size_t helpColumn = 23;
/// The widest line of the synopsis at the top of --help.
constexpr std::size_t synopsisColumns = 82;

/// "  --name ARGUMENT", padded to the description column, then the
/// description with its continuation lines indented to that column.
std::string helpLine(const std::string& name, const char* argument, const std::string& help) {
    std::string line = "  " + name;
    if (argument != nullptr) line += std::string(" ") + argument;
    // Pads to the column, or by one space when the name already reaches it, so name and
    // description never run together. "  --qubits LIST" has 15 characters and is filled up to 23.
    line.resize(std::max(helpColumn, line.size() + 1), ' ');
    for (const char c : help) {
        line += c;
        // The indent follows every newline, so a help text must not end with one, or a line of
        // blanks would be printed.
        if (c == '\n') line += std::string(helpColumn, ' ');
    }
    return line + "\n";
}

/// "usage: qreg-ensemble imperfections --qubits LIST --detuning LIST
/// [--coupling LIST] ..." for the first study, "       qreg-ensemble noise
/// ..." for the others, wrapped below the study's name.
std::string synopsisLine(const StudyDefinition& study, bool first) {
    std::string line = std::string(first ? "usage: " : "       ") + "qreg-ensemble ";
    // Both prefixes are 7 characters and "qreg-ensemble " is 14, so the study's name starts at
    // column 21 for every study.
    const std::size_t indent = line.size();
    line += study.name;
    std::vector<std::string> words = {"--qubits LIST"};
    for (const StudyParameter& parameter : study.parameters) {
        const std::string word = std::string("--") + parameter.name + " LIST";
        // Square brackets mark a parameter with defaults, the same test by which requireGiven
        // decides whether it may be left out.
        words.push_back(parameter.defaults.empty() ? word : "[" + word + "]");
    }
    words.push_back("[options]");
    std::size_t lineStart = 0;
    for (const std::string& word : words) {
        // Measures the current line only, plus a space and the next word. With 70 columns used, a
        // word of 11 gives 82 and still fits, while one of 12 gives 83 and wraps.
        if (line.size() - lineStart + 1 + word.size() > synopsisColumns) {
            line += "\n";
            lineStart = line.size();
            // One blank short of the indent, because the line below puts a space before every
            // word; the word then lands exactly under the study's name.
            line += std::string(indent - 1, ' ');
        }
        line += " " + word;
    }
    return line + "\n";
}

// Looks at every word, including one that would be another option's value, so "--out --help" asks
// for help too.
bool asksForHelp(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

// The study has to be the first argument, before any option: a line that starts with "--qubits" is
// refused with that word quoted as an unknown study.
std::string studyNamed(const std::vector<std::string>& args) {
    if (args.empty()) throw UsageError("missing the study: " + studyNameList());
    if (findStudy(args[0]) == nullptr) {
        throw UsageError(quote(args[0]) + " is not a study: " + studyNameList());
    }
    return args[0];
}

/// One word of the command line as an option: "--name=value" carries its
/// value, any other word is all name.
struct OptionWord {
    std::string name;
    std::string value;
    bool hasValue = false;
};

// Only the first "=" separates, so "--out=a=b" has the value "a=b". "--out=" has an empty value
// but hasValue set, which keeps it apart from "--out" with its value in the next word.
OptionWord splitOptionWord(const std::string& word) {
    const std::size_t equals = word.find('=');
    if (word.rfind("--", 0) != 0 || equals == std::string::npos) return OptionWord{word, "", false};
    return OptionWord{word.substr(0, equals), word.substr(equals + 1), true};
}

// Needs the full name; abbreviations are not matched. The reference points into the static table
// and stays valid after the call.
const Option& optionNamed(const std::string& name) {
    for (const Option& option : commandLineOptions()) {
        if (name == option.name) return option;
    }
    throw UsageError("unknown option " + quote(name) + " (see qreg-ensemble --help)");
}

// `name` is the option as typed, with dashes, and serves the messages; the map key is the
// parameter's name without them, which is also what requireGiven looks up. The assignment would
// replace an earlier list, but parseArguments refuses a repeated option first.
void apply(const Option& option, StudyConfig& config, const std::string& name,
           const std::string& value) {
    if (option.parameter == nullptr) {
        option.set(config, name, value);
        return;
    }
    config.options.parameters[option.parameter->name] =
        parameterList(*option.parameter, name, value);
}

/// What each study cannot run without.
void requireGiven(const StudyConfig& config) {
    if (config.options.qubits.empty()) throw UsageError("--qubits is missing");
    // findStudy is dereferenced without a test because studyNamed has already accepted this name.
    // Parameters with defaults may be absent from the map and are not filled in here.
    for (const StudyParameter& parameter : findStudy(config.options.study)->parameters) {
        if (parameter.defaults.empty() && config.options.parameters.count(parameter.name) == 0) {
            throw UsageError(std::string("--") + parameter.name + " is missing");
        }
    }
}

/// What no run can hold or write: more values than the ceiling, and a
/// journal in the place of the table it would be replaced by.
void requireFeasible(const StudyConfig& config) {
    // Must run after requireGiven, so that the required lists are there when the grid points are
    // counted. An empty string means the size is accepted. By the limit stated in --help, 1000000
    // realisations may go with at most 100 grid points.
    const std::string tooLarge =
        studySizeRefusal(config.options.realisations, studyPointCount(config.options));
    if (!tooLarge.empty()) throw UsageError(tooLarge);
    // Works on the path's text alone, so neither file has to exist: "./t.tsv" and "t.tsv" become
    // equal. Only an explicit --journal needs the comparison, as the default adds a suffix to the
    // table's name.
    const auto normal = [](const std::string& path) {
        return std::filesystem::path(path).lexically_normal();
    };
    if (!config.journal.empty() && !config.out.empty() &&
        normal(config.journal) == normal(config.out)) {
        throw UsageError("--journal: " + quote(config.journal) + " is the table's file (--out)");
    }
}

}  // namespace

// The text is still empty only for the first study, and that is what selects the "usage: " prefix
// over the blanks.
std::string usageText() {
    std::string text;
    for (const StudyDefinition& study : studyDefinitions())
        text += synopsisLine(study, text.empty());
    text +=
        "\n"
        "Fidelity of the quantum Fourier transform under static imperfections\n"
        "(fourierWithImperfections against fourier), under noisy gates (noisyFourier) or\n"
        "under decoherence (fourierWithDecoherence: amplitude damping, dephasing and\n"
        "depolarizing after every gate, one trajectory per realisation), averaged over an\n"
        "ensemble of realisations, for every point of the grid the lists span. A LIST is\n"
        "comma-separated: 8,10,12 or 1e-4,1e-3.\n"
        "\n";
    for (const Option& option : commandLineOptions())
        text += helpLine(option.name, option.argument, option.help);
    // --help is not in the option table, because parseArguments answers it before looking up any
    // option; its line is therefore added by hand.
    text += helpLine("--help", nullptr, "this text");
    text +=
        "\n"
        "The table is tab-separated with one header line: qubits, the study's\n"
        "parameters (detuning, coupling, width; noise; damping, dephasing,\n"
        "depolarizing), realisations, fidelity (the mean) and stderr (its standard\n"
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

// Takes the study from the first word, then one option per round, and checks the whole only at the
// end. In "imperfections --qubits 8,10 --detuning=1e-3" the first option takes the next word as
// its value and moves the index past it, while the second carries its own. Each refusal is thrown
// as a UsageError, so no partly filled config is returned.
StudyConfig parseArguments(const std::vector<std::string>& args) {
    StudyConfig config;
    // --help answers whatever else the line holds.
    if (asksForHelp(args)) {
        config.help = true;
        return config;
    }
    config.options.study = studyNamed(args);
    std::set<std::string> given;
    for (std::size_t i = 1; i < args.size(); ++i) {
        OptionWord word = splitOptionWord(args[i]);
        const Option& option = optionNamed(word.name);
        // Keyed by the name without its value, so "--seed 1 --seed=2" counts as a repeat. The
        // lookup comes first, so an unknown option is reported as unknown.
        if (!given.insert(word.name).second) throw UsageError(word.name + " is given twice");
        if (option.parameter != nullptr && option.study->name != config.options.study) {
            throw UsageError(word.name + " does not apply to the " + config.options.study +
                             " study");
        }
        // Tests hasValue and not the text, so that "--quiet=" is refused as well.
        if (option.argument == nullptr && word.hasValue) {
            throw UsageError(word.name + " takes no value");
        }
        if (option.argument != nullptr && !word.hasValue) {
            if (i + 1 >= args.size()) throw UsageError(word.name + " needs a value");
            // The next word is taken whatever it looks like, so a value may begin with a dash;
            // advancing the index keeps it from being read as an option in the next round.
            word.value = args[++i];
        }
        apply(option, config, word.name, word.value);
    }
    // These wait until all words are read because options may come in any order. requireFeasible
    // counts the grid, so it needs the lists that requireGiven has found present.
    requireGiven(config);
    requireFeasible(config);
    return config;
}

// An explicit --journal is tested first and so holds even for a table on a stream. Otherwise
// "t.tsv" as a table file gives "t.tsv.journal". The config alone cannot tell a file from a
// device, hence the second argument.
std::string journalPath(const StudyConfig& config, OutputKind table) {
    if (!config.journal.empty()) return config.journal;
    if (config.out.empty() || table == OutputKind::stream) return "";
    return config.out + ".journal";
}

std::string agreementLine(const StudyConfig& config) {
    // Large enough for the longest tail: 14 characters, 20 digits, 6 characters, then 10 digits, a
    // comma and 10 digits make 61, plus the terminator.
    char tail[96];
    std::snprintf(tail, sizeof tail, " realisations=%" PRIu64 " seed=%u,%u",
                  config.options.realisations, static_cast<unsigned>(config.options.seeds.first),
                  static_cast<unsigned>(config.options.seeds.second));
    return studyExperimentLine(config.options) + tail;
}

namespace {

// Splits at every single space, so two in a row give an empty word and an empty line gives one.
// For "a b" the start goes 0, 2, 4 and the loop ends as 4 exceeds the length 3; the min turns "no
// further space" into the end of the line.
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
    // Reached when one line is the beginning of the other and has run out of words.
    if (index >= line.size()) return "nothing";
    const std::string& word = line[index];
    const std::size_t equals = word.find('=');
    if (equals != std::string::npos) {
        return "--" + word.substr(0, equals) + " " + word.substr(equals + 1);
    }
    // Counted from 0, so this is the third word. It relies on studyExperimentLine putting the
    // study's name there; a change of that layout has to be followed here.
    if (index == 2) return "the " + word + " study";
    return quote(word);
}

}  // namespace

// Meant for lines that differ: for equal ones the index runs off both ends and the message says
// "nothing" twice. Only the first difference is named, so with unlike detunings and seeds the one
// that stands earlier in the line is reported.
std::string describeDisagreement(const std::string& rankZeroLine, const std::string& line,
                                 int rank) {
    const std::vector<std::string> zero = words(rankZeroLine);
    const std::vector<std::string> other = words(line);
    std::size_t index = 0;
    // Stops at the first unlike word or at the end of the shorter line; argumentOf accepts an
    // index past the end.
    while (index < zero.size() && index < other.size() && zero[index] == other[index])
        ++index;
    return "rank " + std::to_string(rank) + " has " + argumentOf(other, index) +
           " where rank 0 has " + argumentOf(zero, index);
}

}  // namespace qreg::tools
