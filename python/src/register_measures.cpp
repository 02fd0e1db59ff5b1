// qreg.QuantumRegister, the members of qreg/measures: the comparisons of two
// registers, the observables of one, and Gaussian wave packets.
#include "python/src/register_binding.hpp"

namespace qreg::python {

namespace {

using namespace pybind11::literals;
using QR = QuantumRegister;

/// The method (self, other) of a comparison of two registers, under both
/// registers' locks. The C++ member returns a fixed value for registers of
/// different sizes; the method refuses them.
auto pairMeasure(const char* name, double (QR::*member)(const QR&) const) {
    // Both captures are by value because the lambda outlives this call. name is a bare pointer, so
    // callers must pass text that lives as long as the class, as the string literals below do.
    return [name, member](Register& self, Register& other) {
        return onTwoRegisters(self, other, [&](QR& a, QR& b) {
            // The check runs inside the locked call, so neither qubit count can change between it
            // and the comparison.
            detail::requireSameQubitCount(name, a.qubits, b.qubits);
            return (a.*member)(b);
        });
    };
}

}  // namespace

void bindRegisterMeasures(RegisterClass& cls) {
    cls.def("max_deviation", pairMeasure("max_deviation", &QR::maxDeviation), "other"_a,
            "Largest |amp[i] - other[i]|.");
    cls.def("distance", pairMeasure("distance", &QR::distance), "other"_a,
            "Euclidean distance of the two states.");
    cls.def("overlap_squared", pairMeasure("overlap_squared", &QR::overlapSquared), "other"_a,
            "|<other|this>|**2.");
    // A basis state gives 1. Eight equal probabilities of 1/8 sum to 8 / 64 when squared, which
    // gives 8.
    cls.def("inverse_participation", forward<OwnLock>(&QR::inverseParticipation),
            "1 / (sum of the squared probabilities).");
    cls.def("mean_position", forward<OwnLock>(&QR::meanPosition),
            "sum of i * p_i over the indices i, p_i = |amp[i]|**2, not divided by the norm: "
            "the mean position in sites (index units) of a normalised state.");
    // On a ring of 8 sites with mean 1, index 7 lies at offset -2 and not 6, so it adds 4 * p_7.
    cls.def("position_spread", forward<OwnLock>(&QR::positionSpread),
            "The variance of the position, in sites squared (not its square root): sum of "
            "d_i**2 * p_i, d_i the offset of index i from mean_position() taken the short way "
            "round the ring of size sites, p_i = |amp[i]|**2, not divided by the norm. The "
            "standard deviation in sites is its square root.");
    cls.def("count_above", forward<OwnLock, double>(&QR::countAbove), "level"_a,
            "Number of amplitudes whose probability lies above level.");
    // Squaring the profile gives exp(-d**2 / (2 width)) / sqrt(2 pi width), which is why width is
    // a variance. With width 4 the standard deviation is 2 sites and the peak probability of the
    // packet alone about 0.2.
    cls.def("add_wave_packet", forward<OwnLock, double, double, double>(&QR::addWavePacket),
            "center"_a, "momentum"_a, "width"_a,
            "Adds (2 pi width)**(-1/4) * exp(-d**2 / (4 width)) * exp(-i momentum x) to each "
            "amplitude x, d the offset of x from center on the ring of size sites. center in "
            "sites; momentum in radians per site; width the variance of the probability profile "
            "|amp|**2 in sites squared (its standard deviation is sqrt(width) sites). The packet "
            "alone has norm 1 for 1 << width << size**2; it is added to what was there, not "
            "normalised together with it.");
}

}  // namespace qreg::python
