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
    return [name, member](Register& self, Register& other) {
        return onTwoRegisters(self, other, [&](QR& a, QR& b) {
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
    cls.def("inverse_participation", forward<OwnLock>(&QR::inverseParticipation),
            "1 / (sum of the squared probabilities).");
    cls.def("mean_position", forward<OwnLock>(&QR::meanPosition),
            "Mean of the index weighted by the probabilities.");
    cls.def("position_spread", forward<OwnLock>(&QR::positionSpread),
            "Spread of the index around the mean position, on the ring of size sites.");
    cls.def("count_above", forward<OwnLock, double>(&QR::countAbove), "level"_a,
            "Number of amplitudes whose probability lies above level.");
    cls.def("add_wave_packet", forward<OwnLock, double, double, double>(&QR::addWavePacket),
            "center"_a, "momentum"_a, "width"_a,
            "Adds a Gaussian wave packet on the ring of size sites (not normalised together with "
            "what was there).");
}

}  // namespace qreg::python
