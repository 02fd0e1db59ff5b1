"""The phase-space map of a register as numpy arrays, for matplotlib and
notebooks: qreg.phase_space_map(reg)."""

import io as _io
import math as _math

import numpy as _np

from ._qreg import QuantumRegister


def phase_space_axes(reg):
    """The axes of the phase-space map of `reg` (after to_phase_space).

    Returns (positions, momenta): positions[r] is the site on which row r's
    window is centred, r * C + C / 2 with C = 2**(qubits - row_qubits) columns;
    momenta[j] = 2 pi j / C is the momentum of column j in radians per site (a
    packet exp(-i p x) lies in the column of p).
    """
    rows = 1 << reg.row_qubits
    columns = 1 << (reg.qubits - reg.row_qubits)
    positions = _np.arange(rows) * columns + columns // 2
    momenta = 2 * _math.pi * _np.arange(columns) / columns
    return positions.astype(_np.float64), momenta


class PhaseSpaceMap:
    """The phase-space map of a register: what to_phase_space makes of it,
    as the probabilities of its two-dimensional view.

    density: (rows, columns) float64 array, density[r, j] = re**2 + im**2 of
    the map's amplitude r * columns + j (the map is normalised: the entries
    sum to 1 up to rounding); the same bits as the C++ map's probabilities.
    positions: (rows,) the site on which row r's window is centred.
    momenta: (columns,) the momentum of column j, 2 pi j / columns, in
    radians per site.
    qubits, row_qubits: those of the register (rows = 2**row_qubits).

    plot(ax) draws it with matplotlib; in a notebook the map shows itself
    (_repr_png_).
    """

    def __init__(self, density, positions, momenta, qubits, row_qubits):
        self.density = density
        self.positions = positions
        self.momenta = momenta
        self.qubits = qubits
        self.row_qubits = row_qubits

    @property
    def shape(self):
        """(rows, columns) of the density."""
        return self.density.shape

    def peak(self):
        """(row, column) of the largest entry of the density (the first one
        in index order when several are equal)."""
        row, column = _np.unravel_index(_np.argmax(self.density), self.density.shape)
        return int(row), int(column)

    def window(self, rows, columns):
        """The part of the map in rows rows[0] .. rows[1] - 1 and columns
        columns[0] .. columns[1] - 1 (half-open, as Python slices; the
        density is a view, the axes are cut to match), as a PhaseSpaceMap."""
        r0, r1 = _window_range(rows, self.density.shape[0], "rows")
        c0, c1 = _window_range(columns, self.density.shape[1], "columns")
        part = PhaseSpaceMap(self.density[r0:r1, c0:c1], self.positions[r0:r1],
                             self.momenta[c0:c1], self.qubits, self.row_qubits)
        return part

    def plot(self, ax=None, colorbar=True, **imshow_options):
        """Draws the density on the matplotlib axes `ax` (a new figure's when
        None): momentum across, position up, row 0 at the bottom as in the
        PNG picture, each cell centred on its position and momentum, with a
        colour bar. Extra keywords go to imshow (cmap, norm, ...). Returns
        the axes."""
        if ax is None:
            import matplotlib.pyplot as plt

            _, ax = plt.subplots()
        image = ax.imshow(self.density, **self._imshow_options(imshow_options))
        ax.set_xlabel("momentum p (radians per site)")
        ax.set_ylabel("position x (site of the window centre)")
        ax.set_title("phase-space map, %d qubits (%d x %d)"
                     % (self.qubits, self.density.shape[0], self.density.shape[1]))
        if colorbar:
            ax.figure.colorbar(image, ax=ax, label="probability")
        return ax

    def _imshow_options(self, extra):
        columns = 1 << (self.qubits - self.row_qubits)
        extent = (_edges(self.momenta, 2 * _math.pi / columns)
                  + _edges(self.positions, float(columns)))
        options = dict(origin="lower", aspect="auto", interpolation="nearest", extent=extent)
        options.update(extra)
        return options

    def _repr_png_(self):
        """The plot as PNG bytes (IPython shows it); None without matplotlib."""
        try:
            from matplotlib.backends.backend_agg import FigureCanvasAgg
            from matplotlib.figure import Figure
        except ImportError:
            return None
        figure = Figure(figsize=(6, 4.5), dpi=100)
        FigureCanvasAgg(figure)
        self.plot(figure.add_subplot())
        figure.tight_layout()
        out = _io.BytesIO()
        figure.savefig(out, format="png")
        return out.getvalue()

    def __repr__(self):
        return "PhaseSpaceMap(qubits=%d, rows=%d, columns=%d)" % (
            self.qubits, self.density.shape[0], self.density.shape[1])


def _window_range(bounds, size, name):
    first, last = (int(b) for b in bounds)
    if not 0 <= first < last <= size:
        raise ValueError("window: %s %d:%d is not a nonempty range of 0 .. %d"
                         % (name, first, last, size))
    return first, last


def _edges(centres, step):
    """[low, high]: the outer edges of cells `step` wide centred on `centres`."""
    return [centres[0] - step / 2, centres[-1] + step / 2]


def phase_space_map(reg):
    """The phase-space map of `reg` as a PhaseSpaceMap; `reg` stays as it was
    (the map is made from a copy, with to_phase_space)."""
    copy = reg.copy()
    copy.to_phase_space()
    rows = 1 << copy.row_qubits
    density = copy.probabilities().reshape(rows, copy.size // rows)
    positions, momenta = phase_space_axes(copy)
    return PhaseSpaceMap(density, positions, momenta, copy.qubits, copy.row_qubits)


def _register_html(self):
    """One line for a notebook: qubits, amplitudes, row split, norm."""
    return ("<code>QuantumRegister</code>: %d qubits, %d amplitudes, row_qubits %d, norm %.6g"
            % (self.qubits, self.size, self.row_qubits, self.norm()))


QuantumRegister._repr_html_ = _register_html
