// Prepares a Gaussian wave packet on a 12-qubit register, replaces it by its
// phase-space map and writes the map as plot tables:
//
//   wave_packet_plot [TABLE [GRID]]
//
// TABLE (default wave_packet_table.dat) gets the three-column table
// "x y probability", GRID (default wave_packet_grid.dat) the density grid,
// one probability per line with a blank line before each row. Both are drawn
// by wave_packet_plot.gp beside this file:
//
//   gnuplot -e "table='TABLE'; grid='GRID'; output='wave_packet.png'" wave_packet_plot.gp
//
// In the map, rows are positions along the amplitude index (64 windows of 64
// sites each) and columns are frequencies. The packet sits at position 1400,
// in row 21 (whose window is centred on site 21 * 64 + 32 = 1376), and its
// momentum pi/2 puts it into column 64 * (pi/2) / (2 pi) = 16. Its width
// makes it about as wide as one cell of the map in both directions.
#include <cstdio>
#include <string>

#include "qreg/qreg.hpp"

namespace {

constexpr int qubits = 12;
constexpr double center = 1400.0;                // position on the ring of 4096 sites
constexpr double momentum = 1.5707963267948966;  // pi/2: phase -momentum * i
constexpr double width = 256.0;                  // variance of the probability profile

}  // namespace

int main(int argc, char** argv) {
    const std::string tablePath = argc > 1 ? argv[1] : "wave_packet_table.dat";
    const std::string gridPath = argc > 2 ? argv[2] : "wave_packet_grid.dat";

    qreg::QuantumRegister reg(qubits);
    reg.clear();  // a lone packet, not one added to basis state 0
    reg.addWavePacket(center, momentum, width);
    std::printf("packet: norm %.15f, mean position %.6f, spread %.6f\n", reg.norm(),
                reg.meanPosition(), reg.positionSpread());

    reg.toPhaseSpace();
    try {
        reg.writePhaseSpaceTable(tablePath);
        reg.writeDensityGrid(gridPath);
    } catch (const qreg::FileError& error) {
        std::fprintf(stderr, "wave_packet_plot: %s\n", error.what());
        return 1;
    }
    std::printf("phase-space map (%d rows x %d columns) written to %s and %s\n", 1 << reg.rowQubits,
                1 << (reg.qubits - reg.rowQubits), tablePath.c_str(), gridPath.c_str());
    return 0;
}
