// Console output and input of single complex numbers.
#pragma once

#include "qreg/core/quantum_register.hpp"

namespace qreg {}  // namespace qreg
