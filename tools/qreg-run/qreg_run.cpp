// qreg-run FILE.qasm [--shots N] [--seed S1,S2] [--state OUT.raw|OUT.txt]
// [--png OUT.png]: runs an OpenQASM 2.0 program (qreg/circuit/qasm.hpp),
// prints the counts of its classical bits, writes its final state. See
// --help and docs/circuits.md.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qreg/circuit/qasm.hpp"
#include "qreg/core/error.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/io/output_file.hpp"
#include "qreg/picture/png_picture.hpp"

namespace {

constexpr const char* program = "qreg-run";

// The limits and defaults are written out by hand here: a change to the ranges in shotCount or
// seedPair, or to the endings setOption accepts, needs the same change in this text.
const char usageText[] =
    "usage: qreg-run FILE.qasm [--shots N] [--seed S1,S2] [--state OUT.raw|OUT.txt]\n"
    "                [--png OUT.png]\n"
    "       qreg-run --help | --version\n"
    "\n"
    "Runs the OpenQASM 2.0 program in FILE.qasm on a register of as many qubits as\n"
    "its qregs declare, from basis state 0.\n"
    "\n"
    "  --shots N        run N shots (1 .. 2147483647) and print one line per outcome,\n"
    "                   BITSTRING COUNT, sorted by bit string; the bit string holds\n"
    "                   the cregs, the last declared first, each with its highest bit\n"
    "                   first, separated by spaces\n"
    "  --seed S1,S2     the seeds of the random source, integers 0 .. 4294967295,\n"
    "                   not both 0 (default 111111,1111111)\n"
    "  --state OUT      write the state after the circuit, before the final\n"
    "                   measurements: a raw state file (OUT ending in .raw) or a\n"
    "                   text state file (.txt)\n"
    "  --png OUT        write that state's phase-space picture as a PNG file, its map\n"
    "                   1024 pixels wide\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "A program whose measurements all come at its end runs once and is sampled;\n"
    "one with measure, reset or if before its end runs again for every shot, and\n"
    "--state and --png then show the first shot's state.\n"
    "Exit status: 0 done, 1 the program could not be read, run or written (the\n"
    "message names the file), 2 bad command line.\n";

// Not derived from std::exception, so only main's handler around parseArguments catches it, and
// that one returns status 2. Thrown from runProgram it would escape both handlers there.
struct UsageError {
    std::string message;
};

// An empty string or an empty optional means the option was not given. That is unambiguous because
// setOption refuses empty values before it stores anything.
struct Options {
    std::string file;
    bool help = false;
    bool version = false;
    std::optional<int> shots;
    std::optional<qreg::SeedPair> seeds;
    std::string state;
    std::string png;
};

// The comparison is strict, so a name that is nothing but the suffix, such as ".raw", does not
// count as ending in it.
bool endsWith(const std::string& text, const char* suffix) {
    const std::size_t length = std::strlen(suffix);
    return text.size() > length && text.compare(text.size() - length, length, suffix) == 0;
}

/// A decimal integer from lowest to highest, nothing else around it.
bool readInteger(const std::string& text, long long lowest, long long highest, long long& value) {
    // strtoll would skip leading white space and take a sign; asking for a digit first refuses "
    // 5", "+5" and "-5".
    if (text.empty() || !(text[0] >= '0' && text[0] <= '9')) return false;
    // strtoll reports overflow through errno alone and does not clear it on success, so an older
    // error would otherwise make a good number fail.
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && value >= lowest && value <= highest;
}

// The upper limit is the largest 32-bit int, which keeps the cast below from changing the value.
int shotCount(const std::string& text) {
    long long value = 0;
    if (!readInteger(text, 1, 2147483647, value))
        throw UsageError{"--shots: '" + text + "' is not a count from 1 to 2147483647"};
    return static_cast<int>(value);
}

qreg::SeedPair seedPair(const std::string& text) {
    const std::size_t comma = text.find(',');
    long long first = 0;
    long long second = 0;
    // The test for a missing comma must come first, since npos + 1 would wrap to 0. Only the first
    // comma splits: "1,2,3" leaves "2,3" as the second part, where strtoll stops at the comma and
    // the whole text is refused.
    if (comma == std::string::npos || !readInteger(text.substr(0, comma), 0, 4294967295LL, first) ||
        !readInteger(text.substr(comma + 1), 0, 4294967295LL, second)) {
        throw UsageError{"--seed: '" + text + "' is not S1,S2 with integers 0 .. 4294967295"};
    }
    if (first == 0 && second == 0)
        throw UsageError{"--seed: 0,0 is refused: from it the random source gives only zeros"};
    return qreg::SeedPair{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(second)};
}

// Converts and checks one value, then stores it. Option names are not checked here: parseArguments
// lets only four through, so the last branch can only be --png.
void setOption(Options& options, const std::string& option, const std::string& value) {
    if (value.empty()) throw UsageError{option + ": the value is empty"};
    if (option == "--shots") {
        options.shots = shotCount(value);
    } else if (option == "--seed") {
        options.seeds = seedPair(value);
    } else if (option == "--state") {
        if (!endsWith(value, ".raw") && !endsWith(value, ".txt"))
            throw UsageError{"--state: '" + value + "' ends neither in .raw nor in .txt"};
        options.state = value;
    } else {
        options.png = value;
    }
}

Options parseArguments(const std::vector<std::string>& args) {
    Options options;
    std::vector<std::string> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string option = args[i];
        // Returns at once, so later arguments are not looked at and a missing file is no error. An
        // error in an earlier argument still wins, because it has been thrown by then.
        if (option == "--help" || option == "-h") {
            options.help = true;
            return options;
        }
        if (option == "--version") {
            options.version = true;
            return options;
        }
        if (option.empty() || option[0] != '-') {
            if (!options.file.empty()) throw UsageError{"more than one file: '" + option + "'"};
            options.file = option;
            continue;
        }
        std::string value;
        // The first '=' splits, and later ones stay in the value: "--state=a=b.raw" gives the
        // option "--state" and the value "a=b.raw".
        const std::size_t equals = option.find('=');
        const bool inlineValue = equals != std::string::npos;
        if (inlineValue) {
            value = option.substr(equals + 1);
            option = option.substr(0, equals);
        }
        if (option != "--shots" && option != "--seed" && option != "--state" && option != "--png")
            throw UsageError{"unknown option '" + option + "' (see qreg-run --help)"};
        // Compared after the split at '=', so "--shots=5" followed by "--shots 6" is caught as a
        // repeat.
        for (const std::string& earlier : given)
            if (earlier == option) throw UsageError{option + " is given twice"};
        given.push_back(option);
        if (!inlineValue) {
            if (i + 1 >= args.size()) throw UsageError{option + " needs a value"};
            // Moves the loop past the value, whatever it looks like: in "--shots --help" the
            // second word is taken as the count and refused by shotCount, not read as a request
            // for help.
            value = args[++i];
        }
        setOption(options, option, value);
    }
    if (options.file.empty()) throw UsageError{"missing the program: qreg-run FILE.qasm"};
    // Compares the names as text, since the picture is written after the state and to the same
    // path.
    if (!options.png.empty() && options.png == options.state)
        throw UsageError{"--state and --png name the same file '" + options.png + "'"};
    return options;
}

/// Writes text on standard output; false (with errno) when that fails.
bool printed(const std::string& text) {
    // Cleared so that a nonzero errno after a failure belongs to this write; runProgram falls back
    // to EIO when it is still 0.
    errno = 0;
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
}

void writeOutputs(const Options& options, const qreg::QuantumRegister& state) {
    if (!options.state.empty()) {
        if (endsWith(options.state, ".raw")) {
            state.writeRaw(options.state);
        } else {
            state.writeText(options.state);
        }
    }
    if (!options.png.empty()) {
        // toPhaseSpace transforms the register in place, so it works on a copy and the caller's
        // state stays as it was.
        qreg::QuantumRegister map(state);
        map.toPhaseSpace();
        map.writePng(options.png, qreg::defaultPngWidth);
    }
}

// The map iterates in key order, which gives the sorted output --help promises: {"11": 5, "00": 3}
// becomes "00 3" and then "11 5". An empty map gives an empty text, which printed accepts as
// written.
std::string countLines(const std::map<std::string, int>& counts) {
    std::string text;
    for (const auto& [bits, count] : counts)
        text += bits + " " + std::to_string(count) + "\n";
    return text;
}

// Returns the exit status for the failures it reports itself; those thrown by the library pass
// through to main, which reports them and returns 1.
int runProgram(const Options& options) {
    // Asked before the program is read, so that a picture that cannot be written does not cost a
    // whole run first.
    if (!options.png.empty() && !qreg::pngPicturesBuilt()) {
        std::fprintf(stderr,
                     "%s: cannot write <%s>: PNG support is not built into this program (build "
                     "qreg with libpng, Debian's libpng-dev, and the CMake option QREG_PNG)\n",
                     program, options.png.c_str());
        return 1;
    }
    const qreg::QasmProgram qasm = qreg::readQasm(options.file);
    // Needs the parsed circuit, but still comes before the run and before any output is written.
    if (options.shots && qasm.circuit.classicalBits() == 0) {
        std::fprintf(stderr, "%s: <%s> declares no creg: --shots has no bits to count\n", program,
                     options.file.c_str());
        return 1;
    }
    // The random source is shared state outside the run, so it has to be set before runQasm.
    if (options.seeds) {
        qreg::setSeeds(*options.seeds);
    } else {
        qreg::resetSeeds();
    }
    // 0 stands for no --shots; it cannot be confused with a given count, as shotCount starts at 1.
    const qreg::QasmRun run = qreg::runQasm(qasm, options.shots.value_or(0));
    // The files come before the counts: when writing one throws, no counts are printed. A failure
    // to print the counts, in turn, comes after the files have been written.
    writeOutputs(options, run.state);
    if (!printed(countLines(run.counts))) {
        std::fprintf(stderr, "%s: write error on standard output: %s\n", program,
                     std::strerror(errno != 0 ? errno : EIO));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe on standard output is an error to report, not a silent
    // end by SIGPIPE; a signal removes the temporaries of unfinished outputs.
    std::signal(SIGPIPE, SIG_IGN);
    qreg::installOutputSignalCleanup();
    Options options;
    try {
        options = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        std::fprintf(stderr, "%s: %s\n", program, error.message.c_str());
        return 2;
    }
    if (options.help || options.version) {
        const std::string text =
            options.help ? usageText : std::string(program) + " (qreg) " + QREG_VERSION + "\n";
        // Help and version texts are checked like the counts: one that does not get through ends
        // with status 1, here without a message.
        return printed(text) ? 0 : 1;
    }
    try {
        return runProgram(options);
    } catch (const qreg::FileError& error) {
        // The text of a FileError is printed as it stands, while the handler below puts the
        // program file's name in front of the reason. Both go on to the return of 1 at the end.
        std::fprintf(stderr, "%s: %s\n", program, error.what());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: cannot run <%s>: %s\n", program, options.file.c_str(),
                     error.what());
    }
    return 1;
}
