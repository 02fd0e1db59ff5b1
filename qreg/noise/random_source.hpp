// The process-wide two-seed random source and its seed file.
#pragma once

#include "qreg/core/quantum_register.hpp"

namespace qreg {}  // namespace qreg
