"""The phase-space map as numpy arrays and pictures (qreg.phase_space_map),
and what a notebook shows of a register and of a map. The map's bits
against C++ are in test_bitwise.py."""

import io
import math

import numpy as np
import pytest

import qreg


def packet(qubits=10, center=300.0, momentum=1.2, width=40.0):
    reg = qreg.QuantumRegister(qubits)
    reg.clear()
    reg.add_wave_packet(center, momentum, width)
    return reg


@pytest.mark.parametrize("qubits, row_qubits", [(10, 5), (8, 3), (6, 6), (6, 0), (1, 1)])
def test_map_is_the_normalised_phase_space_of_a_copy(qubits, row_qubits):
    reg = packet(qubits, center=0.3 * 2**qubits, width=2.0**qubits / 40)
    reg.row_qubits = row_qubits
    view = reg.amplitudes
    before = view.tobytes()
    phase_map = qreg.phase_space_map(reg)
    assert reg.amplitudes.tobytes() == before and view.tobytes() == before
    assert reg.row_qubits == row_qubits
    rows, columns = 1 << row_qubits, 1 << (qubits - row_qubits)
    assert phase_map.shape == (rows, columns) and phase_map.density.dtype == np.float64
    assert (phase_map.qubits, phase_map.row_qubits) == (qubits, row_qubits)
    # Row r's window is centred on site r * C + C // 2; column j is
    # momentum 2 pi j / C.
    assert phase_map.positions.tolist() == [r * columns + columns // 2 for r in range(rows)]
    assert phase_map.momenta.tolist() == [2 * math.pi * j / columns for j in range(columns)]
    assert phase_map.density.sum() == pytest.approx(1.0, abs=1e-12)
    mapped = reg.copy()
    mapped.to_phase_space()
    assert phase_map.density.tobytes() == mapped.probabilities().tobytes()


def test_peak_where_the_packet_is_before_and_after_a_momentum_kick():
    # 14 qubits, 128 x 128: the packet at site 5000 with momentum 2 pi * 40 / 128.
    reg = packet(14, center=5000.0, momentum=2 * math.pi * 40 / 128, width=400.0)
    phase_map = qreg.phase_space_map(reg)
    row, column = phase_map.peak()
    assert abs(phase_map.positions[row] - 5000.0) <= 64 and column == 40
    # exp(-i q x) moves the momentum by q: 24 columns on.
    x = np.arange(reg.size)
    reg.multiply_phases(np.exp(-1j * (2 * math.pi * 24 / 128) * x))
    assert qreg.phase_space_map(reg).peak() == (row, 64)


def test_window_cuts_density_and_axes_alike():
    phase_map = qreg.phase_space_map(packet())
    part = phase_map.window((3, 7), (10, 20))
    assert part.shape == (4, 10)
    assert np.shares_memory(part.density, phase_map.density)
    assert part.density.tolist() == phase_map.density[3:7, 10:20].tolist()
    assert part.positions.tolist() == phase_map.positions[3:7].tolist()
    assert part.momenta.tolist() == phase_map.momenta[10:20].tolist()
    for rows, columns in [((5, 5), (0, 1)), ((0, 33), (0, 1)), ((-1, 2), (0, 1)), ((0, 1), (4, 2))]:
        with pytest.raises(ValueError, match="window: (rows|columns)"):
            phase_map.window(rows, columns)


def test_plot_has_row_zero_at_the_bottom_labelled_axes_and_a_colour_bar():
    pytest.importorskip("matplotlib")
    from matplotlib.figure import Figure

    phase_map = qreg.phase_space_map(packet())
    figure = Figure()
    ax = phase_map.plot(figure.add_subplot())
    image = ax.get_images()[0]
    assert image.origin == "lower"
    assert np.array_equal(image.get_array(), phase_map.density)
    columns = phase_map.shape[1]
    cell = 2 * math.pi / columns
    assert image.get_extent() == pytest.approx([-cell / 2, 2 * math.pi - cell / 2, 0, 1024])
    assert "momentum" in ax.get_xlabel() and "position" in ax.get_ylabel()
    colour_bars = [other for other in figure.axes if other is not ax]
    assert len(colour_bars) == 1 and colour_bars[0].get_ylabel() == "probability"
    # Without axes it makes a figure of its own; keywords go to imshow.
    ax = phase_map.plot(colorbar=False, cmap="gray")
    assert ax.get_images()[0].get_cmap().name == "gray" and len(ax.figure.axes) == 1


def test_notebook_display():
    pytest.importorskip("matplotlib")
    from PIL import Image

    phase_map = qreg.phase_space_map(packet())
    png = phase_map._repr_png_()
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    assert Image.open(io.BytesIO(png)).size == (600, 450)
    assert repr(phase_map) == "PhaseSpaceMap(qubits=10, rows=32, columns=32)"
    reg = qreg.QuantumRegister(3)
    assert reg._repr_html_() == \
        "<code>QuantumRegister</code>: 3 qubits, 8 amplitudes, row_qubits 2, norm 1"
