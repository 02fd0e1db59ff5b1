// qreg.QuantumRegister, the members of qreg/io: the text and raw state files
// and the listing on the console.
#include <memory>
#include <string>

#include "python/src/register_binding.hpp"

namespace qreg::python {

namespace {

using namespace pybind11::literals;

/// Replaces the register's contents by `fresh`: in place (views keep
/// aliasing) when the qubit count is the same, else by giving the register
/// the new array (views taken before keep the old one). Register lock held.
void adopt(Register& self, std::shared_ptr<QuantumRegister> fresh) {
    QuantumRegister& current = *self.state;
    if (fresh->qubits == current.qubits) {
        current.setAmplitudes(fresh->amp);
        current.rowQubits = fresh->rowQubits;
    } else {
        self.state = std::move(fresh);
    }
}

using StateReader = void (QuantumRegister::*)(const std::string&);
/// The register a reader starts from: a text file sets every amplitude, a
/// raw file only as many as it holds.
enum class Start { empty, copy };

/// The method (self, path) of a reader: it reads into a fresh register and
/// adopts it only when the read succeeds, so on an error the register is
/// unchanged.
template <class Lock>
auto stateReader(StateReader read, Start start) {
    return [read, start](Register& self, const Path& path) {
        const std::string p = path.string();
        Lock::run(self, [&](QuantumRegister& r) {
            auto fresh = start == Start::copy ? std::make_shared<QuantumRegister>(r)
                                              : std::make_shared<QuantumRegister>(r.qubits);
            withPath(p, [&] { ((*fresh).*read)(p); });
            adopt(self, std::move(fresh));
        });
    };
}

}  // namespace

void bindRegisterIo(RegisterClass& cls) {
    cls.def(
        "write_text", forwardFile<OwnLock>(&QuantumRegister::writeText), "path"_a,
        "Writes a text state file (header 'qubits row_qubits', then '%25.17le %25.17le' lines).");
    cls.def("read_text", stateReader<OwnLock>(&QuantumRegister::readText, Start::empty), "path"_a,
            "Reads a text state file; its header sets qubits and row_qubits. On an error the "
            "register is "
            "unchanged.");
    cls.def("read_text_integer_header",
            stateReader<OwnLock>(&QuantumRegister::readTextIntegerHeader, Start::empty), "path"_a,
            "read_text with a header of two integers (read as integers, not as numbers).");
    cls.def("write_raw", forwardFile<OwnLock>(&QuantumRegister::writeRaw), "path"_a,
            "Writes a raw state file: 16 bytes per amplitude, little-endian doubles.");
    cls.def("read_raw", stateReader<Printing<OwnLock>>(&QuantumRegister::readRaw, Start::copy),
            "path"_a,
            "Reads up to size records of a raw state file (the qubit count stays; see "
            "qubits_for_raw_file); "
            "repairs the byte order when a part comes out as not-a-number.");
    cls.def("swap_byte_order", forward<OwnLock>(&QuantumRegister::swapByteOrder),
            "Reverses the bytes of every double.");
    cls.def("print", forward<Printing<OwnLock>, const std::string&>(&QuantumRegister::print),
            "title"_a, "Lists the register on the process's standard output (file descriptor 1).");
}

}  // namespace qreg::python
