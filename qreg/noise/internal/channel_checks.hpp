// The refusals of the channels' arguments, one text per rule, for every
// caller that takes a channel: the register's members (channels.cpp), the
// Circuit records of them and the noise model's channels (qreg/circuit/). Each
// check throws ArgumentError (qreg/core/error.hpp) whose what() is
// "<call>: <what>", as the checks of qreg/core/internal/argument_checks.hpp
// do, and does nothing else.
#pragma once

#include <vector>

#include "qreg/noise/channels.hpp"

namespace qreg::detail {

/// Unless 0 <= value <= 1: "<call>: <name> = <value> is outside 0 .. 1" (a
/// NaN is refused as well), the value in the shortest form that reads back.
void requireProbability(const char* call, const char* name, double value);

/// A Kraus set: "<call>: operators: the list is empty"; "<call>:
/// operators[i] entry (r, c) is not a finite number"; "<call>: operators:
/// sum K^dagger K differs from the identity by <d> at entry (r, c), more than
/// 1e-10" (the largest deviation, the first entry where it occurs).
void requireKrausSet(const char* call, const std::vector<KrausOperator>& operators);
void requireKrausSet(const char* call, const std::vector<TwoQubitKrausOperator>& operators);

}  // namespace qreg::detail
