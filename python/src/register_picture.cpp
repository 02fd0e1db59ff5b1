// qreg.QuantumRegister, the members of qreg/picture: the phase-space map, the
// FIG and PNG pictures and the plot tables. The picture writers read the
// process-wide picture settings, so they take the process lock.
#include "python/src/register_binding.hpp"
#include "qreg/picture/png_picture.hpp"

namespace qreg::python {

using namespace pybind11::literals;

// Adds the picture members to the Python class. The lock named in each forwarder is the point to
// watch: the two picture writers take SharedLock because they read settings that belong to the
// whole process, while the phase-space map and the plot tables take OwnLock. Members that write a
// file go through forwardFile and have path as their first argument.
void bindRegisterPicture(RegisterClass& cls) {
    using QR = QuantumRegister;
    cls.def("to_phase_space", forward<OwnLock>(&QR::toPhaseSpace),
            "Replaces the state by its phase-space map (windowed Fourier transform, rows = "
            "positions, columns = frequencies), normalised.");
    // The default of 0 is itself below 1, so a call with only a path gets the derived cell size.
    cls.def("write_picture", forwardFile<SharedLock, int>(&QR::writePicture), "path"_a,
            "cell_size"_a = 0,
            "Writes the two-dimensional view as a FIG 3.2 picture (cell_size below 1: derived "
            "from the picture settings).");
    cls.def("write_png", forwardFile<SharedLock, int>(&QR::writePng), "path"_a,
            "width"_a = defaultPngWidth,
            "Writes the probabilities of the two-dimensional view as a PNG picture, the map at "
            "most width pixels wide inside a one-pixel black frame, in the colours of "
            "write_picture (needs a library built with libpng: png_pictures_built()).");
    // The tables are plain numbers and use no picture settings, hence OwnLock here.
    cls.def("write_phase_space_table", forwardFile<OwnLock>(&QR::writePhaseSpaceTable), "path"_a,
            "Writes the table 'x y probability' of the two-dimensional view.");
    cls.def("write_points_above", forwardFile<OwnLock, double>(&QR::writePointsAbove), "path"_a,
            "level"_a, "Writes the points whose probability lies above level.");
    cls.def("write_density_grid", forwardFile<OwnLock>(&QR::writeDensityGrid), "path"_a,
            "Writes the probabilities as a density grid, a blank line before each row.");
}

}  // namespace qreg::python
