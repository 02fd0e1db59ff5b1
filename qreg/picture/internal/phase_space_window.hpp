// The Gaussian window of the phase-space map, apart from the map so that its
// values can be checked on their own.
#pragma once

#include <vector>

namespace qreg::detail {

/// The window of L = 8 * columns samples, w[k] = exp(-(k - L/2)^2 / (4c)) with
/// c = columns^2 / 12, scaled so that its squares sum to L. Its square is a
/// Gaussian centred on k = 4 * columns with the variance of a flat block of
/// `columns` indices.
std::vector<double> phaseSpaceWindow(int columns);

}  // namespace qreg::detail
