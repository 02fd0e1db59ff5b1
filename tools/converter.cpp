// The converter's run: raw state file to text, text to raw, and (invoked as
// amp2pic) either kind to a FIG picture of the state's phase-space map.
#include "tools/converter.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "qreg/core/fatal.hpp"
#include "qreg/core/output_file.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/io/state_files.hpp"
#include "qreg/picture/picture_settings.hpp"
#include "tools/picture_output.hpp"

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

const char* programName(const char* argv0) {
    return argv0 != nullptr && std::strstr(argv0, "amp2pic") != nullptr ? "amp2pic" : "stateconv";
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

struct Run {
    std::string file;
    bool pictureMode = false;
};

void pictureFromRegister(QuantumRegister& reg, const std::string& input, const char* firstLine) {
    std::string figName = input;
    replaceExtension(figName, ".fig");  // an existing picture is overwritten
    announce(firstLine, figName);
    producePicture(reg, figName);
}

void convertRaw(const Run& run) {
    QuantumRegister reg(qubitsForRawFile(run.file));
    reg.readRaw(run.file);
    if (run.pictureMode) {
        // Picture mode takes over here from the text output of a raw input.
        pictureFromRegister(reg, run.file, "raw-file being transformed to fig-file:");
        return;
    }
    const std::string output = conversionOutputName(run.file, ".txt", ".txt.new");
    announce("raw-file being transformed to txt-file:", output);
    reg.writeText(output);
}

void convertText(const Run& run) {
    QuantumRegister reg(10);
    reg.readText(run.file);
    if (run.pictureMode) {
        // Picture mode takes over here from the raw output of a text input.
        pictureFromRegister(reg, run.file, "txt-file being transformed to fig-file:");
        return;
    }
    const std::string output = conversionOutputName(run.file, ".raw", ".raw.new");
    announce("txt-file being transformed to raw-file", output);
    reg.writeRaw(output);
}

}  // namespace

int runConverter(int argc, const char* const* argv) {
    // Only what this run prints counts.
    std::clearerr(stdout);
    if (argc < 2) fatal("Missing filename!\n");
    if (argc >= 3 && argv[2] != nullptr) readPictureSize(argv[2]);
    Run run;
    const char* program = programName(argv[0]);
    run.pictureMode = std::strcmp(program, "amp2pic") == 0;
    run.file = argv[1] != nullptr ? argv[1] : "";
    try {
        if (hasExtension(run.file, ".raw")) convertRaw(run);
        if (hasExtension(run.file, ".txt")) convertText(run);
        flushStandardOutput();
    } catch (const StandardOutputFailure& failure) {
        reportStandardOutputFailure(program, failure.error);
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
