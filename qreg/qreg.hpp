// Umbrella header: everything a simulation program needs.
#pragma once

#include "qreg/core/complex.hpp"
#include "qreg/core/error.hpp"
#include "qreg/core/fatal.hpp"
#include "qreg/core/output_file.hpp"
#include "qreg/core/phase_table.hpp"
#include "qreg/core/quantum_register.hpp"
#include "qreg/core/qubit_guards.hpp"
#include "qreg/io/state_files.hpp"
#include "qreg/measurement/outcome_counts.hpp"
#include "qreg/measures/complex_sqrt.hpp"
#include "qreg/noise/imperfections.hpp"
#include "qreg/noise/noisy_gates.hpp"
#include "qreg/noise/random_source.hpp"
#include "qreg/picture/console.hpp"
#include "qreg/picture/picture_settings.hpp"
