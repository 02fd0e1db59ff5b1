// The converter's run: raw state file to text, text to raw, and (invoked as
// amp2pic) either kind to a FIG picture of the state's phase-space map.
#include "tools/converter.hpp"

#include <cstdio>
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

bool canBeOpenedForReading(const std::string& name) {
    std::FILE* file = std::fopen(name.c_str(), "r");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

/// The output name for a conversion to `extension`: an existing output is
/// kept and the new one gets ".new" appended.
std::string conversionOutputName(const std::string& input, const char* extension,
                                 const char* extensionIfTaken) {
    std::string name = input;
    replaceExtension(name, extension);
    if (canBeOpenedForReading(name)) replaceExtension(name, extensionIfTaken);
    return name;
}

void announce(const char* firstLine, const std::string& outputName) {
    std::printf("%s\n  ->  %s\n", firstLine, outputName.c_str());
    std::fflush(stdout);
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
    if (argc < 2) fatal("Missing filename!\n");
    if (argc >= 3 && argv[2] != nullptr) readPictureSize(argv[2]);
    Run run;
    run.pictureMode = argv[0] != nullptr && std::strstr(argv[0], "amp2pic") != nullptr;
    run.file = argv[1] != nullptr ? argv[1] : "";
    const char* program = run.pictureMode ? "amp2pic" : "stateconv";
    try {
        if (hasExtension(run.file, ".raw")) convertRaw(run);
        if (hasExtension(run.file, ".txt")) convertText(run);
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

}  // namespace qreg::tools
