// Text and raw state files: free functions (the register's readers and writers are members).
#pragma once

#include "qreg/core/quantum_register.hpp"

namespace qreg {}  // namespace qreg
