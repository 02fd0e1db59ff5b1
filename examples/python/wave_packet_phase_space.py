#!/usr/bin/env python3
"""A Gaussian wave packet's phase-space map, drawn with matplotlib.

    python3 wave_packet_phase_space.py [OUTPUT.png]

Prepares a packet on a 12-qubit register (4096 sites on a ring), replaces the
state's phase-space map (qreg.phase_space_map, which leaves the register as
it is) and draws it with the map's own plot (labelled axes, row 0 at the
bottom): rows are positions along the amplitude index (64 windows of 64
sites), columns momenta 2 pi j / 64. The packet sits at site 1400 with
momentum pi/2, so the map's peak lies in row 21 (window centred on site
21 * 64 + 32 = 1376) and column 64 * (pi/2) / (2 pi) = 16. The same packet as
examples/wave_packet_plot.cpp.
"""

import math
import sys

import qreg

QUBITS = 12
CENTER = 1400.0             # position on the ring of 4096 sites
MOMENTUM = math.pi / 2      # the packet's phase is exp(-i * momentum * x)
WIDTH = 256.0               # variance of the probability profile


def packet_map():
    """The packet's phase-space map (a qreg.PhaseSpaceMap: the density as a
    (rows, columns) array, the positions and momenta axes)."""
    reg = qreg.QuantumRegister(QUBITS)
    reg.clear()                              # a lone packet, not one added to basis state 0
    reg.add_wave_packet(CENTER, MOMENTUM, WIDTH)
    return qreg.phase_space_map(reg)         # reg itself stays as it is


def draw(path):
    """Draws the map to path (PNG); returns the pixel (x, y from the top) at
    which the peak cell's centre lies in the picture."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    phase_map = packet_map()
    rows, columns = phase_map.shape
    cell = 2 * math.pi / columns
    fig, (whole, zoom) = plt.subplots(1, 2, figsize=(10.0, 4.6), dpi=100, layout="constrained")
    for ax in (whole, zoom):
        phase_map.plot(ax, colorbar=False, cmap="viridis")
    whole.set_title("whole map: %d rows x %d columns" % (rows, columns))
    zoom.set_xlim(MOMENTUM - 8 * cell, MOMENTUM + 8 * cell)
    zoom.set_ylim(CENTER - 8 * columns, CENTER + 8 * columns)
    zoom.plot([MOMENTUM], [CENTER], "+", color="white", markersize=12)
    zoom.set_title("around x\u2080 = %g, p\u2080 = \u03c0/2 (+)" % CENTER)
    fig.colorbar(zoom.get_images()[0], ax=[whole, zoom], label="probability")
    fig.suptitle("Phase-space map of a Gaussian wave packet, %d qubits" % QUBITS)
    fig.savefig(path)
    r, j = phase_map.peak()
    x, y = zoom.transData.transform((phase_map.momenta[j], phase_map.positions[r]))
    height = fig.canvas.get_width_height()[1]
    plt.close(fig)
    return int(round(x)), int(round(height - y))


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "wave_packet_phase_space.png"
    phase_map = packet_map()
    r, j = phase_map.peak()
    draw(path)
    print("peak in row %d (window centre %g) and column %d (momentum %.6f); picture %s"
          % (r, phase_map.positions[r], j, phase_map.momenta[j], path))


if __name__ == "__main__":
    main()
