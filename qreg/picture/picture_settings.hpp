// Process-wide settings of the FIG picture writer.
#pragma once

#include "qreg/core/quantum_register.hpp"

namespace qreg {}  // namespace qreg
