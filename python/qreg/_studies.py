"""The fidelity studies of qreg-ensemble from Python: qreg.ensemble_study,
and the table it returns."""

import html as _html
import operator as _operator
import os as _os

import numpy as _np

from . import _qreg
from ._errors import ArgumentError


class StudyTable:
    """The table of a study: the rows qreg-ensemble writes, as numpy.

    rows: a read-only structured numpy array, one entry per grid point in the
        table's order, whose fields are the table's columns: qubits, the
        study's parameters (detuning, coupling, width; noise; or damping,
        dephasing, depolarizing),
        realisations, fidelity (the mean over the realisations) and stderr
        (its standard error, nan for one realisation); qubits, width and
        realisations are int64, the others float64.
    values: a read-only (realisations, len(rows)) float64 array, values[k, j]
        the fidelity of row j in realisation k.
    resumed: the number of realisations read back from the journal.
    study: "imperfections", "noise" or "decoherence".

    table["fidelity"] is a column, table[0] the first row, len(table) the
    number of rows, and iterating goes over the rows; to_tsv() is the table
    as qreg-ensemble writes it, byte for byte. pandas.DataFrame(table.rows)
    makes a data frame of it.
    """

    def __init__(self, study, rows, values, resumed, tsv):
        self.study = study
        self.rows = rows
        self.values = values
        self.resumed = resumed
        self._tsv = tsv

    def to_tsv(self):
        """The table as qreg-ensemble writes it (one header line, then one
        tab-separated line per row, each number in the shortest form that
        reads back exactly)."""
        return self._tsv

    def __len__(self):
        return len(self.rows)

    def __getitem__(self, key):
        return self.rows[key]

    def __iter__(self):
        return iter(self.rows)

    def __repr__(self):
        return "StudyTable(%r, %d rows, %d realisations, %d resumed)" % (
            self.study, len(self.rows), self.values.shape[0], self.resumed)

    def _repr_html_(self):
        lines = self._tsv.splitlines()
        head = "".join("<th>%s</th>" % _html.escape(name) for name in lines[0].split("\t"))
        body = "".join("<tr>%s</tr>" % "".join("<td>%s</td>" % _html.escape(cell)
                                               for cell in line.split("\t"))
                       for line in lines[1:])
        return "<table><thead><tr>%s</tr></thead><tbody>%s</tbody></table>" % (head, body)


def _listed(value, convert):
    """A scalar or a sequence as a list of converted values."""
    if _np.ndim(value) == 0:
        return [convert(value)]
    return [convert(item) for item in value]


def _seed_pair(seed):
    """seed S is the pair (0, S), as qreg-ensemble's --seed S; a pair stays."""
    if _np.ndim(seed) == 0:
        return (0, _operator.index(seed))
    if len(seed) != 2:
        raise TypeError("ensemble_study: seed is S or a pair (S1, S2), not %r" % (seed,))
    return (_operator.index(seed[0]), _operator.index(seed[1]))


def ensemble_study(study, *, qubits, detuning=None, coupling=None, width=None, noise=None,
                   damping=None, dephasing=None, depolarizing=None, input="random",
                   realisations=100, seed=1, journal=None, progress=None):
    """Runs one of qreg-ensemble's studies in this process and returns its
    table (a StudyTable), the same numbers as the program's for the same
    arguments: table.to_tsv() is the file `qreg-ensemble STUDY ... --out FILE`
    writes, byte for byte.

    study: "imperfections" (fourier_with_imperfections after
        draw_imperfections(D, C, width) against fourier), "noise"
        (noisy_fourier(False, w) against noisy_fourier(False, 0)) or
        "decoherence" (the gates of fourier with apply_amplitude_damping,
        apply_dephasing and apply_depolarizing after each gate on its qubits,
        one trajectory per realisation, against fourier).
    qubits: the qubit counts, 1 .. 23 (an int or a sequence).
    detuning, coupling, width: the imperfections study's lists (a number or
        a sequence): detuning strengths D, 0 .. 1000 (needed); coupling
        strengths C, 0 .. 1000 (default 0); lattice widths, 1 .. 23 (default
        1, a chain).
    noise: the noise study's noise strengths w, 0 .. 2 (needed).
    damping, dephasing, depolarizing: the decoherence study's probabilities
        gamma, p and p of its three channels, 0 .. 1 (each default 0).
    input: the input state, "basis", "random" (default) or "packet"; see
        random_basis_state, random_state and random_packet.
    realisations: 1 .. 1000000 (default 100), at most 100000000 values in all
        (realisations times grid points).
    seed: the base pair of the realisations' seeds: S for (0, S), as --seed S,
        or a pair (S1, S2) (default 1).
    journal: a path: every finished realisation is appended to it at once,
        and a later call (or a qreg-ensemble run) with the same study, lists,
        input and seed computes only the missing ones. A journal of another
        experiment is refused with JournalError. None: no journal.
    progress: progress(done, total, resumed, seconds) after the journal is
        read and after every realisation, or None.

    The grid is every qubit count times every combination of the lists, in
    that order (the last list fastest). The run holds the process's random
    source (other threads' drawing calls wait) and releases the GIL; Ctrl-C
    ends it after the realisation that runs (KeyboardInterrupt), with every
    finished realisation journaled. The process's seeds are as before the
    call afterwards. A refused argument (a value outside its bounds, a
    parameter of the other study, a missing one) raises ArgumentError (a
    ValueError) naming it, before anything runs.
    """
    given = {"detuning": detuning, "coupling": coupling, "width": width, "noise": noise,
             "damping": damping, "dephasing": dephasing, "depolarizing": depolarizing}
    parameters = {name: _listed(value, float) for name, value in given.items()
                  if value is not None}
    if journal is not None and _os.fspath(journal) == "":
        raise ArgumentError("ensemble_study: journal: the file name is empty")
    result = _qreg._ensemble_study(
        study, _listed(qubits, _operator.index), parameters, input,
        _operator.index(realisations), _seed_pair(seed),
        "" if journal is None else _os.fspath(journal), progress)
    dtype = [(name, _np.int64 if integer else _np.float64) for name, integer in result["columns"]]
    rows = _np.array(result["rows"], dtype=dtype)
    rows.setflags(write=False)
    values = result["values"]
    values.setflags(write=False)
    return StudyTable(result["study"], rows, values, result["resumed"], result["tsv"])
