// Construction, copying, moving, release and bulk copy.
#include "qreg/core/quantum_register.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "qreg/core/error.hpp"
#include "qreg/core/fatal.hpp"
#include "qreg/core/phase_table.hpp"

namespace qreg {

namespace {

/// The message of a bulk copy whose array is shorter than the register.
[[noreturn]] void refuseCount(const char* call, std::size_t count, int size) {
    throw ArgumentError(std::string("QuantumRegister::") + call + ": count " +
                        std::to_string(count) + " is below the register's size " +
                        std::to_string(size));
}

/// A zeroed amplitude array of count entries, released with std::free. An
/// array of a huge page (2 MiB) or more is aligned to one and marked for
/// transparent huge pages, where the system offers them on request: a
/// 23-qubit register then faults its memory in 64 steps instead of 32768,
/// which cuts its allocation from about 100 ms to about 15 ms. The hint
/// changes no value; where it is refused the array is an ordinary one.
Complex* allocateAmplitudes(std::size_t count) {
    const std::size_t bytes = count * sizeof(Complex);
    void* memory = nullptr;
#ifdef MADV_HUGEPAGE
    constexpr std::size_t hugePage = std::size_t{1} << 21;
    if (bytes >= hugePage) {
        const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
        memory = std::aligned_alloc(hugePage, rounded);
        if (memory != nullptr) madvise(memory, rounded, MADV_HUGEPAGE);
    }
#endif
    if (memory == nullptr) memory = std::malloc(bytes);
    if (memory == nullptr) throw std::bad_alloc();
    Complex* amplitudes = static_cast<Complex*>(memory);
    std::uninitialized_fill_n(amplitudes, count, Complex{0.0, 0.0});
    return amplitudes;
}

}  // namespace

void requireValidQubitCount(int n) {
    // Unsigned comparison: every negative count fails as well.
    if (static_cast<std::uint32_t>(n) <= static_cast<std::uint32_t>(maxQubits)) return;
    char text[64];
    std::snprintf(text, sizeof text, "nbq  =  %d   is a wrong qubit-number !!\n", n);
    fatal(text);
}

QuantumRegister::QuantumRegister(int n) {
    allocate(n);
    amp[0] = Complex{1.0, 0.0};
}

QuantumRegister::QuantumRegister(int n, const Complex* source) {
    allocate(n);
    setAmplitudes(source);
}

QuantumRegister::QuantumRegister(int n, const Complex* source, std::size_t count) {
    allocate(n);
    if (count < static_cast<std::size_t>(size)) {
        releaseArray();
        refuseCount("QuantumRegister", count, size);
    }
    setAmplitudes(source);
}

QuantumRegister::QuantumRegister(int n, const std::vector<Complex>& source)
    : QuantumRegister(n, source.data(), source.size()) {}

QuantumRegister::QuantumRegister(int n, int index) {
    allocate(n);
    if (index < 0 || index >= size) {
        releaseArray();
        throw ArgumentError("QuantumRegister: basis index " + std::to_string(index) +
                            " outside 0 .. " + std::to_string(size - 1) + " for " +
                            std::to_string(n) + " qubits");
    }
    amp[index] = Complex{1.0, 0.0};
}

QuantumRegister::QuantumRegister(const QuantumRegister& other) {
    allocate(other.qubits);
    rowQubits = other.rowQubits;
    setAmplitudes(other.amp);
}

QuantumRegister& QuantumRegister::operator=(const QuantumRegister& other) {
    if (&other == this) return *this;
    if (qubits != other.qubits || amp == nullptr) {
        releaseArray();
        allocate(other.qubits);
    }
    rowQubits = other.rowQubits;
    setAmplitudes(other.amp);
    return *this;
}

QuantumRegister::QuantumRegister(QuantumRegister&& other) noexcept {
    takeOver(other);
}

QuantumRegister& QuantumRegister::operator=(QuantumRegister&& other) noexcept {
    if (&other == this) return *this;
    releaseArray();
    takeOver(other);
    return *this;
}

QuantumRegister::~QuantumRegister() {
    releaseArray();
}

void QuantumRegister::releaseArray() {
    if (amp != emptyState_) std::free(amp);
    amp = nullptr;
}

void QuantumRegister::takeOver(QuantumRegister& other) noexcept {
    qubits = other.qubits;
    size = other.size;
    rowQubits = other.rowQubits;
    if (other.amp == other.emptyState_) {
        // A moved-from register's array lives inside it: copy its 6 entries.
        for (int i = 0; i < 6; ++i)
            emptyState_[i] = other.emptyState_[i];
        amp = emptyState_;
    } else {
        amp = other.amp;
    }
    other.becomeEmpty();
}

void QuantumRegister::becomeEmpty() noexcept {
    qubits = 0;
    size = 1;
    rowQubits = 0;
    for (Complex& entry : emptyState_)
        entry = Complex{0.0, 0.0};
    emptyState_[0] = Complex{1.0, 0.0};
    amp = emptyState_;
}

void QuantumRegister::allocate(int n) {
    if (phaseTableReady == 0) buildPhaseTable();
    requireValidQubitCount(n);
    qubits = n;
    size = 1 << n;
    rowQubits = (n + 1) / 2;
    // Every entry, spares included, is (0, 0).
    amp = allocateAmplitudes(static_cast<std::size_t>(size) + 5);
}

void QuantumRegister::clear() {
    for (int i = 0; i < size; ++i)
        amp[i] = Complex{0.0, 0.0};
}

void QuantumRegister::getAmplitudes(Complex* destination) const {
    for (int i = 0; i < size; ++i)
        destination[i] = amp[i];
}

void QuantumRegister::getAmplitudes(Complex* destination, std::size_t count) const {
    if (count < static_cast<std::size_t>(size)) refuseCount("getAmplitudes", count, size);
    getAmplitudes(destination);
}

std::vector<Complex> QuantumRegister::getAmplitudes() const {
    return std::vector<Complex>(amp, amp + size);
}

void QuantumRegister::setAmplitudes(const Complex* source) {
    for (int i = 0; i < size; ++i)
        amp[i] = source[i];
}

void QuantumRegister::setAmplitudes(const Complex* source, std::size_t count) {
    if (count < static_cast<std::size_t>(size)) refuseCount("setAmplitudes", count, size);
    setAmplitudes(source);
}

void QuantumRegister::setAmplitudes(const std::vector<Complex>& source) {
    setAmplitudes(source.data(), source.size());
}

void QuantumRegister::setRowQubits(int n) {
    if (n < 0) n = 0;
    if (n > qubits) n = qubits;
    rowQubits = n;
}

}  // namespace qreg
