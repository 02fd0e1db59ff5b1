// Fuzz target: the converter's argument handling, in-process.
//
// The input is split at NUL bytes into argv[0], FILE, SIZE and one further
// argument. The run happens in a scratch directory holding a few small state
// files (good, short, byte-reversed, a directory named like a raw file), so
// that the fuzzer reaches the readers, the output naming and the writers. A
// '/' in FILE becomes '_': every name stays inside the scratch directory.
//
// Every run must return 0 or 1, or end with one of the fixed fatal texts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qreg/core/fatal.hpp"
#include "qreg/picture/picture_settings.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tools/stateconv/converter.hpp"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

const char* const preparedFiles[] = {"a.raw", "a.txt", "b.txt",  "c.raw",
                                     "e.txt", "z.raw", "dir.raw"};

std::string amplitudeBytes(const std::vector<double>& parts) {
    std::string bytes(parts.size() * sizeof(double), '\0');
    std::memcpy(&bytes[0], parts.data(), bytes.size());
    return bytes;
}

void prepare(const char* name, const std::string& contents) {
    qreg::fuzz::writeScratchFile(name, reinterpret_cast<const std::uint8_t*>(contents.data()),
                                 contents.size());
}

void prepareScratchDirectory() {
    const double nan = __builtin_nan("0x5");
    prepare("a.raw", amplitudeBytes({0.5, 0.0, 0.5, 0.0, 0.0, 0.5, 0.0, -0.5}));
    prepare("a.txt", "2 1\n1 0\n0 0\n0 0\n0 1e-3\n");
    prepare("b.txt", "3 0\r\n1\t0\r\n2 0 3 0 4 0 5 0 6 0 7 0 8 -8\r\n");
    prepare("c.raw", amplitudeBytes({1.0, nan, 0.0, 0.0, 2.0, 0.0, 0.0, 3.0, 9.0, 9.0}));
    prepare("e.txt", "3 7\n1 0\n");
    prepare("z.raw", "");
    ::mkdir((qreg::fuzz::scratchDirectory() + "/dir.raw").c_str(), 0700);
}

bool isFixedFatalText(const std::string& text) {
    const char* const prefixes[] = {"Missing filename!\n", "Input file: <",
                                    "Inputfile not found !!\n",
                                    "Inputfile for raw-loading not found !!\n", "nbq  =  "};
    for (const char* prefix : prefixes) {
        if (text.compare(0, std::strlen(prefix), prefix) == 0) return true;
    }
    return false;
}

/// A WIDTH argument whose leading digits (after blanks and a sign) exceed 4096.
bool isHugePictureWidth(const std::string& arg) {
    std::size_t k = arg.find_first_not_of(" \t\n\v\f\r+");
    if (k == std::string::npos) return false;
    while (k < arg.size() && arg[k] == '0')
        ++k;
    std::size_t digits = 0;
    long value = 0;
    for (; k < arg.size() && arg[k] >= '0' && arg[k] <= '9' && digits < 6; ++k, ++digits)
        value = value * 10 + (arg[k] - '0');
    return value > 4096;
}

class WorkingDirectory {
  public:
    explicit WorkingDirectory(const std::string& path) {
        previous_ = ::open(".", O_RDONLY | O_DIRECTORY);
        if (previous_ < 0 || ::chdir(path.c_str()) != 0) std::abort();
    }
    ~WorkingDirectory() {
        if (::fchdir(previous_) != 0) std::abort();
        ::close(previous_);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  private:
    int previous_ = -1;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qreg::setFatalHandler(qreg::throwingFatalHandler);
    prepareScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t k = 0; k < size; ++k) {
        if (data[k] == '\0') {
            if (args.size() == 4) break;
            args.emplace_back();
        } else {
            args.back().push_back(static_cast<char>(data[k]));
        }
    }
    if (args.size() >= 2) {
        for (char& c : args[1])
            if (c == '/') c = '_';
    }
    // A picture thousands of pixels wide costs seconds per run and reaches no
    // code a narrow one does not: keep the fuzzer on the argument handling.
    if (args.size() >= 3 && args[0].find("amp2png") != std::string::npos &&
        isHugePictureWidth(args[2])) {
        return 0;
    }
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);

    qreg::pictureWidthCm = 16.0;
    qreg::pictureHeightCm = 16.0;
    // Only the run itself happens in the scratch directory: the fuzzer's own
    // files (logs, crash inputs) stay where it was started.
    const WorkingDirectory scratch(qreg::fuzz::scratchDirectory());
    try {
        const int status = qreg::tools::runConverter(static_cast<int>(args.size()), argv.data());
        check(status == 0 || status == 1);
    } catch (const qreg::FatalError& error) {
        check(isFixedFatalText(error.what()));
    }
    qreg::fuzz::removeScratchFilesExcept(preparedFiles,
                                         sizeof preparedFiles / sizeof *preparedFiles);
    return 0;
}
