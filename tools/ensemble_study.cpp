// qreg-ensemble's command line, realisation task and table.
#include "tools/ensemble_study.hpp"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace qreg::tools {

namespace {

/// 2 pi as the double the library's wave packets use.
constexpr double twoPi = 6.283185307179586;
/// The version of what a realisation computes: part of the journal's
/// experiment line, so that a journal of another definition is refused.
constexpr const char* realisationVersion = "1";

// Empty items are kept: "8," gives "8" and "", and an empty text gives one empty item. The result
// is therefore never empty, and the number readers are left to reject the blanks.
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

// strtoll and strtod skip leading white space by themselves, so without this check " 8" in a list
// like "4, 8" would be accepted.
bool startsWithSpace(const std::string& text) {
    return !text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\n');
}

// The whole text must be one decimal integer: "12x" fails because end stops at the x. Since value
// may be written even when the result is false, callers use it only after a true.
bool readLong(const std::string& text, long long& value) {
    if (text.empty() || startsWithSpace(text)) return false;
    // strtoll reports overflow only through errno and never resets it, so an old error would
    // otherwise look like a new one.
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end == text.c_str() + text.size();
}

// Overflow is not reported here: strtod turns "1e999" into infinity and also reads "inf" and
// "nan". strengthList rejects all of these with isfinite.
bool readDouble(const std::string& text, double& value) {
    if (text.empty() || startsWithSpace(text)) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

std::string quote(const std::string& text) {
    return "'" + text + "'";
}

// Order and duplicates are kept, because each position in the list becomes a position in the grid.
// One bad item rejects the whole list with a UsageError.
std::vector<int> integerList(const std::string& option, const std::string& text, long long lowest,
                             long long highest) {
    std::vector<int> values;
    for (const std::string& item : splitList(text)) {
        long long value = 0;
        if (!readLong(item, value)) {
            throw UsageError(option + ": " + quote(text) +
                             " is not a comma-separated list of integers");
        }
        // The check is made on the long long, before the cast, so a value too large for int is
        // refused and not wrapped into the range.
        if (value < lowest || value > highest) {
            throw UsageError(option + ": " + item + " is outside " + std::to_string(lowest) +
                             " .. " + std::to_string(highest));
        }
        values.push_back(static_cast<int>(value));
    }
    return values;
}

// An infinite highest means no upper bound; the message then speaks of a finite strength, as there
// is no limit to print.
std::vector<double> strengthList(const std::string& option, const std::string& text,
                                 double highest) {
    std::vector<double> values;
    for (const std::string& item : splitList(text)) {
        double value = 0.0;
        if (!readDouble(item, value)) {
            throw UsageError(option + ": " + quote(text) +
                             " is not a comma-separated list of numbers");
        }
        // isfinite is needed for NaN, which would pass both comparisons because each of them is
        // false for it.
        if (!std::isfinite(value) || value < 0.0 || value > highest) {
            throw UsageError(option + ": " + item +
                             (std::isinf(highest) ? " is not a finite strength of at least 0"
                                                  : " is outside 0 .. " + shortestText(highest)));
        }
        values.push_back(value);
    }
    return values;
}

// item is the number to read and text the whole option value, which the message quotes so that the
// user sees the argument as typed.
std::uint32_t seedValue(const std::string& text, const std::string& item) {
    long long value = 0;
    if (!readLong(item, value) || value < 0 || value > 4294967295LL) {
        throw UsageError("--seed: " + quote(text) +
                         " is not S or S1,S2 with integers 0 .. 4294967295");
    }
    return static_cast<std::uint32_t>(value);
}

SeedPair seedPair(const std::string& text) {
    const std::vector<std::string> items = splitList(text);
    // A single number becomes the second seed: "7" gives the pair 0,7.
    if (items.size() == 1) return SeedPair{0u, seedValue(text, items[0])};
    if (items.size() == 2) return SeedPair{seedValue(text, items[0]), seedValue(text, items[1])};
    throw UsageError("--seed: " + quote(text) + " is not S or S1,S2 with integers 0 .. 4294967295");
}

std::uint64_t realisationCount(const std::string& text) {
    long long value = 0;
    if (!readLong(text, value) || value < 1) {
        throw UsageError("--realisations: " + quote(text) + " is not a count of at least 1");
    }
    return static_cast<std::uint64_t>(value);
}

InputKind inputKind(const std::string& text) {
    if (text == "basis") return InputKind::basis;
    if (text == "random") return InputKind::random;
    if (text == "packet") return InputKind::packet;
    throw UsageError("--input: " + quote(text) + " is not basis, random or packet");
}

// These words must match the ones inputKind accepts, and they enter the experiment line, so
// changing one makes existing journals stop matching.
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

// The reverse of splitList: 8 and 10 become "8,10", while an empty vector gives an empty text.
template <typename T, typename Format>
std::string joined(const std::vector<T>& values, Format format) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ',';
        text += format(values[i]);
    }
    return text;
}

// std::to_string is overloaded, so it cannot be passed to joined by name; this wrapper gives the
// template one definite function.
std::string intText(int value) {
    return std::to_string(value);
}

/// One step of the random source as a fraction in [0, 1).
double fraction(std::uint32_t r) {
    return static_cast<double>(r) / static_cast<double>(randomModulus);
}

}  // namespace

// Gives the fewest significant digits that read back as exactly the same double. For 12, one digit
// gives "1e+01", which reads as 10, so the loop goes on to "12"; 10 itself stays "1e+01".
// Seventeen digits are enough for any IEEE double, so the loop ends with an exact text.
std::string shortestText(double x) {
    // NaN never equals itself, so the comparison in the loop could not recognise it, and printf
    // may write it with a sign.
    if (std::isnan(x)) return "nan";
    char text[64];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, x);
        if (std::strtod(text, nullptr) == x) break;
    }
    return text;
}

// The limits and defaults are plain text here. They must be changed together with maxQubits, the
// checks in parseArguments and the initial values of StudyConfig.
std::string usageText() {
    return "usage: qreg-ensemble imperfections --qubits LIST --detuning LIST [--coupling LIST]\n"
           "                     [--width LIST] [options]\n"
           "       qreg-ensemble noise --qubits LIST --noise LIST [options]\n"
           "\n"
           "Fidelity of the quantum Fourier transform under static imperfections\n"
           "(fourierWithImperfections against fourier) or under noisy gates (noisyFourier),\n"
           "averaged over an ensemble of realisations, for every point of the grid the\n"
           "lists span. A LIST is comma-separated: 8,10,12 or 1e-4,1e-3.\n"
           "\n"
           "  --qubits LIST        qubit counts, 1 .. 23\n"
           "  --detuning LIST      detuning strengths D >= 0 (imperfections)\n"
           "  --coupling LIST      coupling strengths C >= 0 (imperfections; default 0)\n"
           "  --width LIST         lattice widths, 1 .. 23 (imperfections; default 1, a chain)\n"
           "  --noise LIST         noise strengths w, 0 .. 2 (noise)\n"
           "  --realisations N     realisations, at least 1 (default 100)\n"
           "  --seed S | S1,S2     base seed pair 0,S or S1,S2 (default 1)\n"
           "  --input KIND         input state: basis, random or packet (default random)\n"
           "  --out FILE           write the table to FILE and journal every realisation to\n"
           "                       FILE.journal; a rerun with the same arguments resumes from\n"
           "                       it (default: the table on standard output, no journal)\n"
           "  --quiet              no progress display on standard error\n"
           "  --dedicated-root     under MPI, rank 0 only hands out realisations and\n"
           "                       collects them (by default it computes as well)\n"
           "  --help               this text\n"
           "\n"
           "The table is tab-separated with one header line: qubits, detuning, coupling,\n"
           "width (or noise), realisations, fidelity (the mean) and stderr (its standard\n"
           "error). Started under mpirun or srun, the realisations are spread over the\n"
           "ranks; the table is the same bytes for any number of ranks.\n"
           "\n"
           "Exit status: 0 done, 1 the run failed, 2 bad arguments.\n";
}

// Turns the arguments after the program name into a config, or throws UsageError at the first
// problem. Options that are not given keep StudyConfig's initial values.
StudyConfig parseArguments(const std::vector<std::string>& args) {
    StudyConfig config;
    // Help is looked for before anything is checked, so it wins over errors anywhere on the line,
    // even where it stands as an option's value. The config returned then holds nothing else from
    // the line, so the caller must test help first.
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            config.help = true;
            return config;
        }
    }
    if (args.empty()) throw UsageError("missing the study: imperfections or noise");
    if (args[0] == "imperfections") {
        config.study = Study::imperfections;
    } else if (args[0] == "noise") {
        config.study = Study::noise;
    } else {
        throw UsageError(quote(args[0]) + " is not a study: imperfections or noise");
    }
    const bool imperfections = config.study == Study::imperfections;

    std::set<std::string> given;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string option = args[i];
        std::string value;
        bool hasValue = false;
        // Only the first equals sign splits, so "--out=a=b" names the file "a=b". hasValue tells
        // "--out=", an empty value, from "--out", whose value is the next argument.
        const std::size_t equals = option.find('=');
        if (option.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option = option.substr(0, equals);
            hasValue = true;
        }
        // An option added here also needs a branch in the chain below; without one its value would
        // be consumed and dropped silently.
        static const std::set<std::string> known = {
            "--qubits", "--detuning", "--coupling", "--width", "--noise",         "--realisations",
            "--seed",   "--input",    "--out",      "--quiet", "--dedicated-root"};
        if (known.count(option) == 0) {
            throw UsageError("unknown option " + quote(option) + " (see qreg-ensemble --help)");
        }
        // The name has already lost its "=value" part, so "--seed 1 --seed=2" is caught as a
        // repeat.
        if (!given.insert(option).second) throw UsageError(option + " is given twice");
        const bool forImperfections =
            option == "--detuning" || option == "--coupling" || option == "--width";
        if ((forImperfections && !imperfections) || (option == "--noise" && imperfections)) {
            throw UsageError(option + " does not apply to the " + args[0] + " study");
        }
        if (option == "--quiet" || option == "--dedicated-root") {
            if (hasValue) throw UsageError(option + " takes no value");
            (option == "--quiet" ? config.quiet : config.dedicatedRoot) = true;
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) throw UsageError(option + " needs a value");
            // The next argument is taken whatever it looks like: "--out --quiet" writes to a file
            // called "--quiet". Advancing i keeps it from being read as an option as well.
            value = args[++i];
        }
        if (option == "--qubits") {
            config.qubits = integerList(option, value, 1, maxQubits);
        } else if (option == "--detuning") {
            // HUGE_VAL is infinity here, which strengthList takes as no upper limit.
            config.detunings = strengthList(option, value, HUGE_VAL);
        } else if (option == "--coupling") {
            config.couplings = strengthList(option, value, HUGE_VAL);
        } else if (option == "--width") {
            config.widths = integerList(option, value, 1, maxQubits);
        } else if (option == "--noise") {
            config.noises = strengthList(option, value, 2.0);
        } else if (option == "--realisations") {
            config.realisations = realisationCount(value);
        } else if (option == "--seed") {
            config.seeds = seedPair(value);
        } else if (option == "--input") {
            config.input = inputKind(value);
        } else if (option == "--out") {
            // Only a file name needs this check; for the other options an empty value already
            // fails in the reader of its number or word.
            if (value.empty()) throw UsageError("--out: the file name is empty");
            config.out = value;
        }
    }
    // A parsed list holds at least one item, so an empty one means the option was not given.
    // Coupling and width are not checked because they have defaults.
    if (config.qubits.empty()) throw UsageError("--qubits is missing");
    if (imperfections && config.detunings.empty()) throw UsageError("--detuning is missing");
    if (!imperfections && config.noises.empty()) throw UsageError("--noise is missing");
    return config;
}

// The number of grid points. It must equal the count of values the task returns and of rows
// formatTable writes: 2 qubit counts, 3 detunings, 1 coupling and 2 widths give 12.
std::size_t observableCount(const StudyConfig& config) {
    if (config.study == Study::noise) return config.qubits.size() * config.noises.size();
    return config.qubits.size() * config.detunings.size() * config.couplings.size() *
           config.widths.size();
}

// Gives for example "qreg-ensemble 1 noise input=random qubits=8,10 noise=0.01,0.1". The lists
// keep their order because it fixes which value belongs to which point. Numbers pass through
// shortestText, so 1e-3 and 0.001 yield the same line. Seeds and the number of realisations are
// not part of it.
std::string experimentLine(const StudyConfig& config) {
    std::string line = std::string("qreg-ensemble ") + realisationVersion + " ";
    line += config.study == Study::noise ? "noise" : "imperfections";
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

// Draws from the global random source, so the caller must set the seeds first. The number and
// order of the draws are part of the result: changing them gives other states from the same seeds,
// which calls for a new realisationVersion.
QuantumRegister makeInput(InputKind kind, int n) {
    QuantumRegister reg(n);
    const double size = static_cast<double>(reg.size);
    switch (kind) {
        case InputKind::basis: {
            // Scales a draw to an index from 0 to size - 1: with size 8, a draw of half the
            // modulus gives 4. The product is formed in 64 bits, since a 32-bit draw times up to
            // 2^23 would overflow an int.
            const std::uint64_t index = static_cast<std::uint64_t>(randomStep()) *
                                        static_cast<std::uint64_t>(reg.size) / randomModulus;
            return QuantumRegister(n, static_cast<int>(index));
        }
        case InputKind::random:
            for (int i = 0; i < reg.size; ++i) {
                // Two separate statements fix the order of the draws; inside one expression the
                // compiler could choose it.
                const std::uint32_t r1 = randomStep();
                const std::uint32_t r2 = randomStep();
                // The Box-Muller transform: radius and angle give two independent Gaussian
                // numbers, the real and imaginary parts. Adding 1 to the draw moves the fraction
                // from [0, 1) to (0, 1], so the logarithm never sees zero.
                const double radius =
                    std::sqrt(-2.0 * std::log((static_cast<double>(r1) + 1.0) /
                                              static_cast<double>(randomModulus)));
                const double angle = twoPi * fraction(r2);
                reg.amp[i] = Complex{radius * std::cos(angle), radius * std::sin(angle)};
            }
            break;
        case InputKind::packet: {
            const double centre = size * fraction(randomStep());
            const double momentum = twoPi * fraction(randomStep());
            reg.clear();
            // The last argument is size / (4 pi), about 81.5 for 10 qubits, so the packet keeps
            // the same proportion to the register at every size.
            reg.addWavePacket(centre, momentum, size / (2.0 * twoPi));
            break;
        }
    }
    // Reached by the random and packet kinds only; the basis state has returned above.
    reg.normalize();
    return reg;
}

// The squared overlap divided by both squared norms, so a norm that drifted during the gates does
// not count as lost fidelity. With <a|a> = 2 and <b|b> = 3 the divisor is sqrt(4 * 9) = 6.
double fidelity(const QuantumRegister& a, const QuantumRegister& b) {
    // overlapSquared(a, a) is (<a|a>)^2 exactly as a product of one rounded
    // sum, and sqrt of a rounded square gives the sum back: identical states
    // give exactly 1.
    return a.overlapSquared(b) / std::sqrt(a.overlapSquared(a) * b.overlapSquared(b));
}

RealisationTask makeTask(const StudyConfig& config) {
    // The config is captured by copy, so the task may outlive the caller's object. The
    // realisation's index is ignored: its identity is the seed pair in force at the call, which
    // must be set beforehand.
    return [config](std::uint64_t) {
        // Must come first, because the setSeeds calls and draws below overwrite the current pair.
        const SeedPair own = currentSeeds();
        // The input gets a pair derived from the realisation's own, so its draws do not start from
        // the same seeds as those of the imperfections or the noise.
        const SeedPair inputSeeds = realisationSeeds(own, 0);
        std::vector<double> values;
        values.reserve(observableCount(config));
        for (const int n : config.qubits) {
            // Starting again for each qubit count makes the input independent of which other
            // counts are in the list.
            setSeeds(inputSeeds);
            const QuantumRegister input = makeInput(config.input, n);
            QuantumRegister reference(input);
            QuantumRegister reg(n);
            if (config.study == Study::imperfections) {
                reference.fourier(0);
                for (const double d : config.detunings) {
                    for (const double c : config.couplings) {
                        for (const int width : config.widths) {
                            // Every grid point restarts from the same pair, so its value does not
                            // depend on its place in the grid, and points of equal size and width
                            // differ by their strengths and not by fresh seeds.
                            setSeeds(own);
                            reg = input;
                            reg.drawImperfections(d, c, width);
                            reg.fourierWithImperfections(0);
                            // The order of these values, with width running fastest, is the one
                            // formatTable reads back; the two loop nests must stay alike.
                            values.push_back(fidelity(reference, reg));
                        }
                    }
                }
            } else {
                setSeeds(own);
                // The reference is the noisy transform at strength 0, run from the same seeds. A
                // listed strength of 0 therefore repeats the identical computation and gives
                // fidelity 1.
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

// result must hold observableCount(config) means and as many standard errors, in the order the
// task produced them, since they are read by position without a bounds check.
std::string formatTable(const StudyConfig& config, const EnsembleResult& result) {
    const bool noise = config.study == Study::noise;
    std::string table = noise
                            ? "qubits\tnoise\trealisations\tfidelity\tstderr\n"
                            : "qubits\tdetuning\tcoupling\twidth\trealisations\tfidelity\tstderr\n";
    char count[32];
    std::snprintf(count, sizeof count, "%" PRIu64, config.realisations);
    std::size_t point = 0;
    // Each call uses up the next point, so the rows must be requested in the task's order. With 2
    // detunings, 1 coupling and 2 widths, the second qubit count starts at index 4, and its first
    // detuning with the second width is index 5.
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
