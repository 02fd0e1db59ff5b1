// Umbrella header: everything a simulation program needs.
#pragma once

#include "qreg/core/complex.hpp"
#include "qreg/core/fatal.hpp"
#include "qreg/core/phase_table.hpp"
#include "qreg/core/quantum_register.hpp"
