// The static imperfection model's process-wide tables and step-phase cache.
#pragma once

#include "qreg/core/quantum_register.hpp"

namespace qreg {}  // namespace qreg
