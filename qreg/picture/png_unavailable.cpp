// The PNG writer of a library built without libpng (QREG_PNG=OFF): the
// arguments are checked as usual, then the picture is refused.
#include "qreg/core/error.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/picture/internal/fig_format.hpp"
#include "qreg/picture/internal/png_layout.hpp"
#include "qreg/picture/picture_settings.hpp"
#include "qreg/picture/png_picture.hpp"

namespace qreg {

bool pngPicturesBuilt() {
    return false;
}

void QuantumRegister::writePng(const std::string& path, int width) const {
    detail::pngLayout(qubits, viewRowQubits(*this), width);
    detail::pictureColourScale(amp, size);
    throw FileError("cannot write <" + path +
                    ">: this qreg was built without PNG support (libpng, CMake option QREG_PNG)");
}

void writePngWindow(const QuantumRegister& reg, const std::string& path, int width,
                    const GridWindow& window) {
    requireGridWindow(reg, window);
    detail::pngLayoutOfCells(window.rows, window.columns, width);
    reg.writePng(path, width);  // refuses, as without a window
}

}  // namespace qreg
