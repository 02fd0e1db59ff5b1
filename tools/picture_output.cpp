#include "tools/picture_output.hpp"

#include <stdexcept>

namespace qreg::tools {

void producePicture(QuantumRegister& /*reg*/, const std::string& /*figName*/) {
    throw std::logic_error("picture output is not built yet");
}

}  // namespace qreg::tools
