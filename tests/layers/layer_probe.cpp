// Compiled, never linked, by the layer-fence tests (tests/layers): with the
// include root of one layer it must compile as it stands, and fail once
// QREG_PROBE_INCLUDE names a header the layer may not see.
#include "qreg/core/complex.hpp"

#if defined(QREG_PROBE_INCLUDE)
#include QREG_PROBE_INCLUDE
#endif

int layerProbe() {
    return static_cast<int>(sizeof(qreg::Complex));
}
