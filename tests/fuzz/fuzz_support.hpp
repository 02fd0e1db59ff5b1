// Helpers shared by the fuzz targets: one scratch directory per fuzzing
// process, and the fuzz input written to a file there (the readers take paths).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qreg::fuzz {

/// A directory of its own for this process (under /dev/shm when present, so
/// that each execution's file costs no disk I/O), removed with its contents
/// when the process ends normally.
const std::string& scratchDirectory();

/// Replaces the file `name` in the scratch directory by the given bytes and
/// returns its path.
std::string writeScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size);

/// Removes every entry of the scratch directory that is not in `keep`.
void removeScratchFilesExcept(const char* const* keep, std::size_t keepCount);

/// True when both values are the same number, or both are not a number.
bool sameValue(double a, double b);

}  // namespace qreg::fuzz
