// Principal square root of a complex number.
#pragma once

#include "qreg/core/quantum_register.hpp"

namespace qreg {}  // namespace qreg
