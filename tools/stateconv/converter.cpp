// The converter's run: raw state file to text, text to raw, and (invoked as
// amp2pic or amp2png) either kind to a FIG or PNG picture of the state's
// phase-space map.
#include "tools/stateconv/converter.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "qreg/core/fatal.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/io/output_file.hpp"
#include "qreg/io/state_files.hpp"
#include "qreg/picture/picture_settings.hpp"
#include "qreg/picture/png_picture.hpp"

namespace qreg::tools {

namespace {

/// True when name is at least 4 characters long and ends in the 4-character
/// extension, byte for byte (".RAW" is not ".raw").
bool hasExtension(const std::string& name, const char* extension) {
    const std::size_t length = std::strlen(extension);
    return name.size() >= length && name.compare(name.size() - length, length, extension) == 0;
}

/// Overwrites the last 4 characters of name with the extension, which may be
/// longer (".txt.new"); a name shorter than 4 characters stays as it is.
void replaceExtension(std::string& name, const char* extension) {
    if (name.size() < 4) return;
    name.replace(name.size() - 4, 4, extension);
}

/// True when anything stands at name: a file of any kind, readable or not,
/// a directory, a FIFO (never opened, so never waited on), or a symbolic
/// link, even a dangling one.
bool entryExists(const std::string& name) {
    struct stat status;
    return lstat(name.c_str(), &status) == 0;
}

/// The output name for a conversion to `extension`: an existing output is
/// kept and the new one gets ".new" appended.
std::string conversionOutputName(const std::string& input, const char* extension,
                                 const char* extensionIfTaken) {
    std::string name = input;
    replaceExtension(name, extension);
    if (entryExists(name)) replaceExtension(name, extensionIfTaken);
    return name;
}

/// Standard output could not be written; error is the errno of the failure.
struct StandardOutputFailure {
    int error;
};

/// Flushes standard output; throws StandardOutputFailure when anything
/// printed so far did not get through.
void flushStandardOutput() {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        throw StandardOutputFailure{errno ? errno : EIO};
    }
}

/// The announcement is flushed before the output is created: a run whose
/// announcement is lost stops there, without an output nobody was told of.
void announce(const char* firstLine, const std::string& outputName) {
    std::printf("%s\n  ->  %s\n", firstLine, outputName.c_str());
    flushStandardOutput();
}

void reportStandardOutputFailure(const char* program, int error) {
    std::fprintf(stderr, "%s: write error on standard output: %s\n", program, std::strerror(error));
}

/// The mode is chosen by the invocation name: a name containing "amp2pic"
/// (a directory part counts too) draws FIG pictures, else one containing
/// "amp2png" PNG pictures, else the program converts state files.
const char* programName(const char* argv0) {
    if (argv0 == nullptr) return "stateconv";
    if (std::strstr(argv0, "amp2pic") != nullptr) return "amp2pic";
    if (std::strstr(argv0, "amp2png") != nullptr) return "amp2png";
    return "stateconv";
}

const char usageText[] =
    "Usage: stateconv FILE          raw state file -> text, text state file -> raw\n"
    "       amp2pic   FILE [SIZE]   either kind -> FIG picture of the phase-space map\n"
    "       amp2png   FILE [WIDTH]  either kind -> PNG picture of the phase-space map\n"
    "       amp2png   FILE [WIDTH] --window ROW0:ROW1,COL0:COL1\n"
    "                               the map's rows ROW0 .. ROW1-1, columns COL0 .. COL1-1\n"
    "       stateconv | amp2pic | amp2png  -h | --help | --version\n"
    "\n"
    "One program under three names; the name it is invoked under chooses the mode.\n"
    "FILE ending in .raw is a raw state file, ending in .txt a text state file;\n"
    "any other FILE is left alone. The output goes next to FILE:\n"
    "  stateconv x.raw  ->  x.txt (x.txt.new when x.txt exists)\n"
    "  stateconv x.txt  ->  x.raw (x.raw.new when x.raw exists)\n"
    "  amp2pic x.raw or x.txt  ->  x.fig, SIZE cm wide and high (default 16)\n"
    "  amp2png x.raw or x.txt  ->  x.png, its map at most WIDTH pixels wide\n"
    "                              (1 to 32768, default 1024), in a 1-pixel frame\n"
    "Exit status 0, or 1 after an error (a message names the file or value).\n"
    "Manual: docs/converter.md and docs/pictures.md in the qreg sources.\n";

/// -h / --help and --version, when they are the first argument: the text on
/// standard output. Returns false for any other argument.
bool printInformation(const char* program, const char* argument) {
    if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
        std::fputs(usageText, stdout);
        if (!pngPicturesBuilt()) {
            std::fputs("This build has no PNG support: amp2png reports an error.\n", stdout);
        }
    } else if (std::strcmp(argument, "--version") == 0) {
        std::printf("%s (qreg) %s\n", program, QREG_VERSION);
    } else {
        return false;
    }
    flushStandardOutput();
    return true;
}

const char* processProgram = "stateconv";

/// The fatal sink of the converter process: the fixed text on standard
/// output, or on standard error (with the reason) when standard output fails.
void converterFatalHandler(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno ? errno : EIO;
        std::fputs(text.c_str(), stderr);
        reportStandardOutputFailure(processProgram, error);
    }
    std::exit(1);
}

/// SIZE as "%lf" reads it (leading white space skipped, trailing text
/// ignored); no number leaves both picture settings as they are.
void readPictureSize(const char* text) {
    double centimetres = 0.0;
    if (std::sscanf(text, "%lf", &centimetres) == 1) {
        pictureWidthCm = centimetres;
        pictureHeightCm = centimetres;
    }
}

/// WIDTH of amp2png: a whole number of pixels from 1 to maxPngSide, in
/// decimal; anything else is refused.
struct BadPngWidth {
    std::string text;
};

int readPngWidth(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long width = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || width < 1 || width > maxPngSide) {
        throw BadPngWidth{text};
    }
    return static_cast<int>(width);
}

/// In the order of InputKind::announcements.
enum class Output { stateFile, fig, png };

struct Run {
    std::string file;
    Output output = Output::stateFile;
    const char* pngWidth = nullptr;    ///< amp2png's WIDTH argument, if given
    bool windowed = false;             ///< amp2png's --window was given
    const char* windowText = nullptr;  ///< its ROW0:ROW1,COL0:COL1, if any
    GridWindow window;                 ///< read from windowText
};

/// A whole number in decimal digits alone that fits an int; false else.
bool readCount(const std::string& text, int& value) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::stoi(text);
    return true;
}

/// ROW0:ROW1,COL0:COL1 of --window: the half-open ranges of rows and
/// columns, each nonempty. Throws ArgumentError naming the text otherwise.
GridWindow readWindow(const char* text) {
    if (text == nullptr) throw ArgumentError("--window needs ROW0:ROW1,COL0:COL1");
    const std::string window = text;
    const auto comma = window.find(',');
    const auto rowColon = window.find(':');
    const auto columnColon = window.find(':', comma == std::string::npos ? 0 : comma);
    int bounds[4] = {0, 0, 0, 0};
    const bool parsed = comma != std::string::npos && rowColon < comma &&
                        columnColon != std::string::npos &&
                        readCount(window.substr(0, rowColon), bounds[0]) &&
                        readCount(window.substr(rowColon + 1, comma - rowColon - 1), bounds[1]) &&
                        readCount(window.substr(comma + 1, columnColon - comma - 1), bounds[2]) &&
                        readCount(window.substr(columnColon + 1), bounds[3]);
    if (!parsed || bounds[0] >= bounds[1] || bounds[2] >= bounds[3]) {
        throw ArgumentError("window <" + window +
                            "> is not ROW0:ROW1,COL0:COL1 in whole numbers with ROW0 < ROW1 "
                            "and COL0 < COL1");
    }
    return GridWindow{bounds[0], bounds[1] - bounds[0], bounds[2], bounds[3] - bounds[2]};
}

/// Checks what a PNG run needs before the input is read: the writer built
/// in, and a width it can draw.
int checkedPngWidth(Run& run) {
    if (!pngPicturesBuilt()) {
        throw Error(
            "PNG support is not built into this program (build qreg with libpng, "
            "Debian's libpng-dev, and the CMake option QREG_PNG)");
    }
    const int width = run.pngWidth != nullptr ? readPngWidth(run.pngWidth) : defaultPngWidth;
    if (run.windowed) run.window = readWindow(run.windowText);
    return width;
}

/// Above this many qubits amp2pic says how large the FIG picture will be.
constexpr int largeFigQubits = 20;
/// Bytes of a FIG box at the default picture size (91 to 92 measured; from
/// 63 at SIZE 1 to 100 at SIZE 100).
constexpr double figBytesPerBox = 91.5;

/// The note of amp2pic on a large map, on standard error.
void noteLargeFig(const char* program, const QuantumRegister& reg, const std::string& file) {
    if (reg.qubits <= largeFigQubits) return;
    std::fprintf(stderr,
                 "%s: <%s> holds %d qubits: its FIG picture will have %d boxes, about %.0f MB; "
                 "amp2png draws the same map as a PNG picture\n",
                 program, file.c_str(), reg.qubits, reg.size, reg.size * figBytesPerBox / 1e6);
}

/// Replaces the state by its normalised phase-space map and writes it as a
/// FIG picture sized by the picture settings. The map comes first, so that a
/// register whose row transform would exceed the qubit limit ends with the
/// wrong-qubit message whatever the size; writePicture refuses a size that
/// cannot be drawn (not finite, or beyond the FIG coordinate range) before it
/// creates the file.
void writeFigPicture(QuantumRegister& reg, const std::string& figName, const Run& run,
                     const char* program) {
    reg.toPhaseSpace();
    noteLargeFig(program, reg, run.file);
    reg.writePicture(figName, 0);
}

/// Replaces the state by its normalised phase-space map and writes it, or
/// the run's window of it, as a PNG picture whose map is at most `width`
/// pixels wide.
void writePngPicture(QuantumRegister& reg, const std::string& pngName, int width, const Run& run) {
    reg.toPhaseSpace();
    if (run.windowed) {
        writePngWindow(reg, pngName, width, run.window);
    } else {
        reg.writePng(pngName, width);
    }
}

QuantumRegister readRawState(const std::string& file) {
    QuantumRegister reg(qubitsForRawFile(file));
    reg.readRaw(file);
    return reg;
}

/// The text reader sizes the register from the file's header.
QuantumRegister readTextState(const std::string& file) {
    QuantumRegister reg(10);
    reg.readText(file);
    return reg;
}

/// One kind of input file: how it is read, the state file it converts to,
/// and the first line of the announcement for each output (indexed by
/// Output). The announcements are the converter's texts as they have always
/// read, the text-to-raw one without its colon.
struct InputKind {
    const char* extension;
    QuantumRegister (*read)(const std::string& file);
    const char* stateExtension;         ///< the other kind of state file
    const char* stateExtensionIfTaken;  ///< when that name is taken
    void (QuantumRegister::*writeState)(const std::string& path) const;
    const char* announcements[3];
};

const InputKind inputKinds[] = {
    {".raw",
     readRawState,
     ".txt",
     ".txt.new",
     &QuantumRegister::writeText,
     {"raw-file being transformed to txt-file:", "raw-file being transformed to fig-file:",
      "raw-file being transformed to png-file:"}},
    {".txt",
     readTextState,
     ".raw",
     ".raw.new",
     &QuantumRegister::writeRaw,
     {"txt-file being transformed to raw-file",
      "txt-file being transformed to fig-file:", "txt-file being transformed to png-file:"}},
};

/// The output of a run: a state file keeps an existing one (the new name
/// gets ".new"); an existing picture is overwritten.
std::string outputName(const InputKind& kind, const Run& run) {
    if (run.output == Output::stateFile) {
        return conversionOutputName(run.file, kind.stateExtension, kind.stateExtensionIfTaken);
    }
    std::string name = run.file;
    replaceExtension(name, run.output == Output::fig ? ".fig" : ".png");
    return name;
}

/// The input is a file: a FIFO, a device or a socket (or a link to one)
/// could make the run wait for ever or never end, and a raw one has no size
/// to give the qubit count, so it is refused before it is opened. What
/// cannot be looked at, and a directory, are left to the readers, which
/// report them.
void requireFileInput(const std::string& file) {
    struct stat status;
    if (::stat(file.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
        !S_ISDIR(status.st_mode)) {
        throw FileError("cannot read <" + file + ">: not a regular file");
    }
}

/// Reads the input, announces the output and writes it. A PNG run checks its
/// width before anything is read.
void convert(const InputKind& kind, Run& run, const char* program) {
    const int pngWidth = run.output == Output::png ? checkedPngWidth(run) : 0;
    requireFileInput(run.file);
    QuantumRegister reg = kind.read(run.file);
    if (run.windowed) requireGridWindow(reg, run.window);
    const std::string output = outputName(kind, run);
    announce(kind.announcements[static_cast<int>(run.output)], output);
    switch (run.output) {
        case Output::stateFile:
            (reg.*kind.writeState)(output);
            break;
        case Output::fig:
            writeFigPicture(reg, output, run, program);
            break;
        case Output::png:
            writePngPicture(reg, output, pngWidth, run);
            break;
    }
}

/// Converts FILE when it ends in the extension of an input kind; any other
/// FILE is left alone.
void convertByExtension(Run& run, const char* program) {
    for (const InputKind& kind : inputKinds) {
        if (hasExtension(run.file, kind.extension)) {
            convert(kind, run, program);
            return;
        }
    }
}

/// amp2png FILE [WIDTH] [--window ROW0:ROW1,COL0:COL1] (argc >= 3); the
/// values are read by checkedPngWidth. Arguments after these are ignored.
void readPngArguments(Run& run, int argc, const char* const* argv) {
    int next = 2;
    if (std::strcmp(argv[2], "--window") != 0) run.pngWidth = argv[next++];
    if (next < argc && argv[next] != nullptr && std::strcmp(argv[next], "--window") == 0) {
        run.windowed = true;
        run.windowText = next + 1 < argc ? argv[next + 1] : nullptr;
    }
}

}  // namespace

int runConverter(int argc, const char* const* argv) {
    // Only what this run prints counts.
    std::clearerr(stdout);
    const char* program = programName(argc > 0 ? argv[0] : nullptr);
    if (argc >= 2 && argv[1] != nullptr) {
        try {
            if (printInformation(program, argv[1])) return 0;
        } catch (const StandardOutputFailure& failure) {
            reportStandardOutputFailure(program, failure.error);
            return 1;
        }
    }
    if (argc < 2) fatal("Missing filename!\n");
    Run run;
    if (std::strcmp(program, "amp2pic") == 0) run.output = Output::fig;
    if (std::strcmp(program, "amp2png") == 0) run.output = Output::png;
    // SIZE is amp2pic's; stateconv reads it too and never uses it.
    if (argc >= 3 && argv[2] != nullptr) {
        if (run.output == Output::png) {
            readPngArguments(run, argc, argv);
        } else {
            readPictureSize(argv[2]);
        }
    }
    run.file = argv[1] != nullptr ? argv[1] : "";
    try {
        convertByExtension(run, program);
        flushStandardOutput();
    } catch (const StandardOutputFailure& failure) {
        reportStandardOutputFailure(program, failure.error);
        return 1;
    } catch (const BadPngWidth& bad) {
        std::fprintf(stderr,
                     "%s: cannot convert <%s>: picture width <%s> is not a whole number of "
                     "pixels from 1 to %d\n",
                     program, run.file.c_str(), bad.text.c_str(), maxPngSide);
        return 1;
    } catch (const FatalError&) {
        throw;  // a throwing fatal handler's text belongs to its installer
    } catch (const FileError& error) {
        std::fprintf(stderr, "%s: %s\n", program, error.what());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: cannot convert <%s>: %s\n", program, run.file.c_str(),
                     error.what());
        return 1;
    }
    return 0;
}

int converterMain(int argc, const char* const* argv) {
    processProgram = programName(argc > 0 ? argv[0] : nullptr);
    // A closed pipe on standard output is an error to report, not a silent
    // end by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    installOutputSignalCleanup();
    setFatalHandler(converterFatalHandler);
    return runConverter(argc, argv);
}

}  // namespace qreg::tools
