/*
 * Holds the picture settings as mutable globals with starting values.
 */
#include "qreg/picture/picture_settings.hpp"

namespace qreg {

int paletteSize = 21;
double pictureWidthCm = 16.0;
double pictureHeightCm = 16.0;
// Exponent 1/4: pmax/16 lands on step 10 of 0..20.
int contrastRoot = 4;

}  // namespace qreg
