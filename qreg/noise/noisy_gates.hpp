// Free functions of the noisy gates.
#pragma once

#include "qreg/core/quantum_register.hpp"

namespace qreg {}  // namespace qreg
