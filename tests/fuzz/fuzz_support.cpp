/*
 * Gives fuzz targets a private directory, made on the first call to scratchDirectory and reused
 * for the rest of the process. Writing and clearing files both get their path from that call, so
 * no setup step is needed. An exit handler deletes the tree.
 */
#include "tests/fuzz/fuzz_support.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace qreg::fuzz {

namespace {

std::string makeScratchDirectory() {
    struct stat status;
    const char* env = std::getenv("TMPDIR");
    std::string base = stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) ? "/dev/shm"
                       : env != nullptr && *env != '\0'                          ? env
                                                                                 : "/tmp";
    std::string pattern = base + "/qreg-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return buffer.data();
}

void removeScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(scratchDirectory(), ignored);
}

}  // namespace

const std::string& scratchDirectory() {
    static const std::string path = [] {
        std::string made = makeScratchDirectory();
        return made;
    }();
    // Registered after path is built: exit handlers run in reverse order, so the removal still
    // finds the string alive.
    static const bool registered = std::atexit(removeScratchDirectory) == 0;
    (void)registered;
    return path;
}

std::string writeScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string path = scratchDirectory() + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();  // the harness itself is broken
    // Zero bytes skip fwrite, and fopen has already left an empty file.
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    if (std::fclose(file) != 0) std::abort();
    return path;
}

void removeScratchFilesExcept(const char* const* keep, std::size_t keepCount) {
    std::error_code ignored;
    // Collected first, because deleting during the iteration leaves it unspecified which entries
    // are still visited.
    std::vector<std::filesystem::path> doomed;
    for (const auto& entry : std::filesystem::directory_iterator(scratchDirectory(), ignored)) {
        const std::string name = entry.path().filename().string();
        bool kept = false;
        for (std::size_t k = 0; k < keepCount; ++k)
            kept = kept || name == keep[k];
        if (!kept) doomed.push_back(entry.path());
    }
    for (const auto& path : doomed)
        std::filesystem::remove_all(path, ignored);
}

bool sameValue(double a, double b) {
    // NaNs match whatever their payload, and 0.0 equals -0.0.
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

}  // namespace qreg::fuzz
