"""qreg: state-vector simulation of quantum registers of up to 23 qubits.

The C++ library with Python names and numpy views of the state::

    import numpy as np
    import qreg

    reg = qreg.QuantumRegister(10)      # basis state 0 of 10 qubits
    reg.hadamard(3)
    reg.fourier()                       # forward transform, gate by gate
    psi = reg.amplitudes                # complex128 view, no copy
    print(reg.norm(), np.abs(psi).max())

Qubit k is bit k of the amplitude index, bit 0 the least significant. The
results are the same bits as those of the C++ library. See docs/python.md for
the mapping of names, the view semantics and the error mapping.
"""

from collections import namedtuple as _namedtuple

from . import _errors
from ._errors import *  # noqa: F401,F403  (the exception classes)
from ._qreg import (  # noqa: F401
    QuantumRegister, Circuit, Channel, NoiseModel, run_qasm, PictureSettings, picture,
    max_qubits, max_model_qubits, max_step_count, max_perturbation_attempts, seed_file,
    default_png_width, max_png_side, png_pictures_built, set_thread_count, thread_count,
    seeds, set_seeds, reset_seeds, save_seeds, load_seeds, saved_seeds, ask_seeds,
    random_step, uniform_noise, uniform_unit_variance, averaged_noise, random_phase,
    realisation_seeds, study_input_seeds, random_state, random_packet, random_basis_state,
    detuning, coupling, coupling_cos, coupling_sin, phase_table, free_step_phases,
    is_lattice_neighbour, kraus_tolerance, depolarizing_operators, dephasing_operators,
    amplitude_damping_operators, generalized_amplitude_damping_operators,
    complex_sqrt, qubits_for_raw_file, file_size, print_complex, read_complex, count_outcomes,
)
from . import _qreg
from ._phase_space import PhaseSpaceMap, phase_space_axes, phase_space_map
from ._studies import StudyTable, ensemble_study

__version__ = "0.1.0"

QuantumRegister.__module__ = "qreg"
Circuit.__module__ = "qreg"
Channel.__module__ = "qreg"
NoiseModel.__module__ = "qreg"
PictureSettings.__module__ = "qreg"

EnsembleResult = _namedtuple("EnsembleResult", "realisations mean standard_error resumed")
EnsembleResult.__doc__ = """The result of run_ensemble.

realisations: (N, observables) float64 array, row k the values of realisation k;
mean, standard_error: per observable (summed in ascending k); resumed: the
number of realisations read back from the journal."""


def run_ensemble(task, realisations, observables, base_seeds=(0, 0), journal=None,
                 experiment="", progress=None):
    """Runs task(k) for k = 0 .. realisations - 1 in this process.

    Before each call the process-wide seeds are set to
    realisation_seeds(base_seeds, k); task returns `observables` floats. With a
    journal path, finished realisations are appended to the journal and a later
    run with the same experiment line, seeds and observable count computes only
    the missing ones. progress(done, total, resumed, seconds) is called after the
    journal is read and after every realisation. The random source is held for
    the whole run: other threads' qreg calls that use process-wide state wait.
    """
    values, mean, error, resumed = _qreg._run_ensemble(
        task, realisations, observables, tuple(base_seeds),
        "" if journal is None else str(journal), experiment, progress)
    return EnsembleResult(values, mean, error, resumed)


__all__ = [
    "QuantumRegister", "Circuit", "Channel", "NoiseModel", "run_qasm", "PictureSettings", "picture",
    "EnsembleResult", "run_ensemble",
    "ensemble_study", "StudyTable", "phase_space_axes", "phase_space_map", "PhaseSpaceMap",
    "max_qubits", "max_model_qubits", "max_step_count", "max_perturbation_attempts", "seed_file",
    "default_png_width", "max_png_side", "png_pictures_built", "set_thread_count", "thread_count",
    "seeds", "set_seeds", "reset_seeds", "save_seeds", "load_seeds", "saved_seeds", "ask_seeds",
    "random_step", "uniform_noise", "uniform_unit_variance", "averaged_noise", "random_phase",
    "realisation_seeds", "study_input_seeds", "random_state", "random_packet", "random_basis_state",
    "detuning", "coupling", "coupling_cos", "coupling_sin", "phase_table", "free_step_phases",
    "is_lattice_neighbour", "kraus_tolerance", "depolarizing_operators", "dephasing_operators",
    "amplitude_damping_operators", "generalized_amplitude_damping_operators",
    "complex_sqrt", "qubits_for_raw_file", "file_size", "print_complex", "read_complex",
    "count_outcomes",
] + _errors.__all__
