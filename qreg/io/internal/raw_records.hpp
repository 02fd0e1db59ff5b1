// The record reader of the raw state files.
#pragma once

#include <cstddef>
#include <cstdio>

#include "qreg/core/complex.hpp"

namespace qreg::detail {

/// Reads up to `records` whole 16-byte records from the stream into
/// destination and returns how many arrived. The bytes go through a buffer
/// of their own, so whatever the stream delivers (a file shorter than its
/// reported size, a pipe, a read that fails halfway), only whole records
/// reach the array: the entries past the last whole record are not touched,
/// and a trailing partial record is dropped. A failed read leaves the
/// stream's error indicator set. `bytes`, when given, receives every byte
/// that arrived, a trailing partial record included.
std::size_t readWholeRecords(std::FILE* file, Complex* destination, std::size_t records,
                             std::size_t* bytes = nullptr);

}  // namespace qreg::detail
