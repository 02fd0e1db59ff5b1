// Text and raw state files: free functions (the register's readers and writers
// are members, defined in state_files.cpp).
//
// Text file: a header "%d %d\n" (qubits, rowQubits), then one line
// "%25.17le %25.17le\n" per amplitude (real, imaginary part). On reading the
// file is a stream of numbers separated by any white space.
//
// Raw file: no header, 16 bytes per amplitude (real then imaginary part,
// IEEE 754 double, little-endian), in index order. The qubit count comes from
// the file's size: k qubits for at least 5/6 of 2^k records and fewer than
// 5/6 of 2^(k+1).
//
// Fixed fatal texts ("Inputfile not found !!", ...) go through qreg::fatal.
// A text file that ends early or holds a token that is not a number, a raw
// file that ends before the size its status gave (a file in /sys, one cut
// short while it is read: "ended after N of M bytes"), and an output file
// that cannot be written, raise qreg::FileError naming the file.
//
// The text readers also take a stream that is not a file (a FIFO, a pipe, a
// terminal): it is opened without waiting for a writer and read as its data
// come, and while it delivers nothing the input wait handler is called every
// 0.1 s, which may end the read by throwing.
#pragma once

#include <string>

#include "qreg/core/quantum_register.hpp"
#include "qreg/io/output_file.hpp"

namespace qreg {

/// Qubit count for the raw file at path: the integer part of
/// log(1.2 * records) / log(2), records = size / 16, and -2147483648 for a
/// file shorter than one record. Not validated (register creation rejects
/// counts outside 0..23). A missing file, or one of 2^31 bytes or more, ends
/// the process with "Input file: <path> not found!".
int qubitsForRawFile(const std::string& path);

/// Size of the file at path in bytes; the same failure as qubitsForRawFile.
int fileSize(const std::string& path);

/// Called by a text reader waiting for a stream (see above); it may throw to
/// end the read, and the exception passes through the reader (the Python
/// module raises a pending KeyboardInterrupt this way). nullptr, the
/// default, waits as long as it takes.
using InputWaitHandler = void (*)();

/// Installs the input wait handler for the whole process; returns the one
/// it replaces. (Kept with the reader that calls it, in
/// qreg/io/internal/number_text.cpp.)
InputWaitHandler setInputWaitHandler(InputWaitHandler handler);

}  // namespace qreg
