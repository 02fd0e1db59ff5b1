"""The same circuits through C++ (twin_circuits.cpp) and through Python give
the same bytes: amplitudes, measures and files."""

import struct
import subprocess

import numpy as np
import pytest

import qreg
from conftest import twin_program

FACTOR_A = complex(0.6, 0.8)
FACTOR_B = complex(-0.28, 0.96)


def gates():
    reg = qreg.QuantumRegister(7, 5)
    for q in range(7):
        reg.hadamard(q)
    reg.controlled_rotation(1, 4, False)
    reg.controlled_rotation(0, 6, True)
    reg.controlled_not(2, 5)
    reg.phase_shift(3, FACTOR_A)
    reg.controlled_phase_shift(1, 1, FACTOR_B)
    reg.controlled_phase_shift(0, 5, FACTOR_A)
    reg.doubly_controlled_phase_shift(0, 2, 4, FACTOR_B)
    reg.controlled_phase_circuit(1, 3, 5, FACTOR_A)
    reg.controlled_phase_circuit(2, 2, 6, FACTOR_B)
    reg.z_rotation(6, FACTOR_B)
    reg.xx_rotation(0, 3, 0.6, 0.8)
    i = np.arange(reg.size)
    reg.multiply_phases((i % 7) / 8.0 + 1j * ((i % 5) / 16.0 - 0.125))
    reg.hadamard(6)
    return reg


def transforms():
    reg = qreg.QuantumRegister(9)
    reg.clear()
    reg.add_wave_packet(100.0, 0.7, 30.0)
    reg.fourier(False)
    reg.fourier_range(True, 2, 7)
    reg.bit_reverse_range(1, 8)
    reg.transpose_grid()
    reg.row_qubits = 4
    reg.fourier_low_qubits()
    reg.fourier_rows()
    reg.to_phase_space_grid()
    reg.bit_reverse()
    reg.fourier(inverse=True)
    reg.normalize()
    return reg


def noise(seed_keyword=False):
    """With seed_keyword the first draw takes seed= instead of set_seeds."""
    if not seed_keyword:
        qreg.set_seeds(12345, 67890)
    reg = qreg.QuantumRegister(8, 3)
    reg.noisy_hadamard(0, 0.05, **({"seed": (12345, 67890)} if seed_keyword else {}))
    for q in range(1, 8):
        reg.noisy_hadamard(q, 0.05)
    reg.noisy_controlled_rotation(0, 5, False, 0.1)
    reg.noisy_controlled_not(7, 2, 0.1)
    reg.noisy_phase_shift(4, FACTOR_A, 0.1)
    reg.noisy_controlled_phase_shift(1, 6, FACTOR_B, 0.1)
    reg.noisy_controlled_phase_circuit(0, 3, 6, FACTOR_A, 0.1)
    reg.noisy_fourier(False, 0.05)
    reg.noisy_fourier(True, 0.02)
    return reg


def channels():
    qreg.set_seeds(2468, 1357)
    reg = qreg.QuantumRegister(7, 11)
    for q in range(7):
        reg.hadamard(q)
    cnot = np.zeros((4, 4))
    cnot[0, 0] = cnot[1, 3] = cnot[2, 2] = cnot[3, 1] = 1
    swap = np.zeros((4, 4))
    swap[0, 0] = swap[1, 2] = swap[2, 1] = swap[3, 3] = 1
    pair = [np.sqrt(0.7) * cnot, np.sqrt(0.3) * swap]
    for round in range(2):
        reg.apply_depolarizing(0, 0.6)
        reg.apply_dephasing(3, 0.5)
        reg.apply_amplitude_damping(6, 0.4)
        reg.apply_generalized_amplitude_damping(2, 0.3, 0.2)
        reg.apply_kraus(5, qreg.amplitude_damping_operators(0.35))
        reg.apply_kraus(1, 4, pair)
        reg.rotate_y(round, 0.7)
    return reg


def imperfections():
    reg = qreg.QuantumRegister(8)
    for q in range(8):
        reg.hadamard(q)
    reg.setup_imperfections(0.01, 0.02, 3)
    reg.fourier_with_imperfections(False)
    reg.controlled_phase_circuit_with_imperfections(0, 2, 4, FACTOR_A)
    reg.evolve(2.5, 3)
    reg.apply_detuning(0.5)
    reg.apply_couplings()
    reg.imperfection_step()
    reg.apply_step_phases(3)
    reg.apply_one_step_phases()
    reg.fourier_with_batched_phases(True)
    qreg.set_seeds(*qreg.realisation_seeds((0, 7), 3))
    reg.draw_imperfections(0.03, 0.01, 0)
    reg.fourier_with_imperfections(True)
    reg.multiply_phases(reg.make_step_phases(5))
    return reg


def general(values):
    reg = qreg.QuantumRegister(6, 9)
    for q in range(6):
        reg.hadamard(q)
    reg.pauli_x(0)
    reg.pauli_y(1)
    reg.pauli_z(2)
    reg.s_gate(3)
    reg.s_gate(4, inverse=True)
    reg.t_gate(5)
    reg.t_gate(0, True)
    reg.rotate_x(1, 0.3)
    reg.rotate_y(2, -1.1)
    reg.rotate_z(3, 2.5)
    reg.swap_qubits(0, 5)
    reg.apply_matrix(2, [[0.6, 0.8j], [0.8j, 0.6]])
    reg.apply_controlled_matrix([0, 4], 1, [FACTOR_A, 0, 0, FACTOR_B])
    values += [reg.probability_of_one(3), reg.expectation_z(4),
               reg.expectation_pauli("XYZ", [0, 2, 5]), reg.expectation_pauli("", [])]
    values += [float(outcome) for outcome in reg.sample_outcomes(50, seed=(2024, 7))]
    values += [float(reg.measure_qubit(2)), float(reg.measure_all())]
    return reg


def packet():
    reg = qreg.QuantumRegister(10)
    reg.clear()
    reg.add_wave_packet(300.0, 1.2, 40.0)
    return reg


@pytest.fixture(scope="module")
def cpp_results(tmp_path_factory):
    out = tmp_path_factory.mktemp("cpp")
    subprocess.run([twin_program(), str(out)], cwd=out, check=True, capture_output=True)
    return out


def test_circuits_match_cpp_bit_for_bit(cpp_results, tmp_path, capfd):
    # In the C++ program's order: the random source runs through the same
    # draws.
    results = {name: circuit().amplitudes.tobytes()
               for name, circuit in [("gates", gates), ("transforms", transforms),
                                     ("noise", noise), ("imperfections", imperfections),
                                     ("channels", channels)]}
    readout = []
    results["general"] = general(readout).amplitudes.tobytes()
    for name, data in results.items():
        assert data == (cpp_results / f"{name}.raw").read_bytes(), name
        assert len(data) > 0
    assert struct.pack("<%dd" % len(readout), *readout) == (cpp_results / "general.bin").read_bytes()

    reg = packet()
    reg.to_phase_space()
    assert reg.amplitudes.tobytes() == (cpp_results / "phase_space.raw").read_bytes()
    reg.write_picture(tmp_path / "picture.fig")
    reg.write_phase_space_table(str(tmp_path / "table.dat"))
    reg.write_points_above(tmp_path / "points.dat", 1.5)
    reg.write_density_grid(tmp_path / "grid.dat")
    reg.write_text(tmp_path / "map.txt")
    names = ["picture.fig", "table.dat", "points.dat", "grid.dat", "map.txt"]
    if qreg.png_pictures_built():
        reg.write_png(tmp_path / "picture.png", 200)
        names.append("picture.png")
    for name in names:
        assert (tmp_path / name).read_bytes() == (cpp_results / name).read_bytes(), name

    before = packet()
    phase_map = qreg.phase_space_map(before)
    assert before.amplitudes.tobytes() == packet().amplitudes.tobytes()
    assert phase_map.density.shape == (1 << before.row_qubits, 1 << (10 - before.row_qubits))
    assert phase_map.density.tobytes() == (cpp_results / "phase_space_density.bin").read_bytes()

    a = packet()
    b = packet()
    b.hadamard(2)
    b.noisy_fourier(False, 0.0)
    root = qreg.complex_sqrt(complex(-4.0, -0.0))
    other = qreg.complex_sqrt(complex(0.3, -1.7))
    values = [a.norm(), a.max_deviation(b), a.distance(b), a.overlap_squared(b),
              a.inverse_participation(), a.mean_position(), a.position_spread(),
              float(a.count_above(1.5)), root.real, root.imag, other.real, other.imag]
    assert struct.pack("<12d", *values) == (cpp_results / "measures.bin").read_bytes()
    assert root == complex(0.0, 2.0)


def test_seed_keyword_draws_what_set_seeds_draws(cpp_results):
    qreg.set_seeds(1, 2)  # replaced by the keyword's pair
    assert noise(seed_keyword=True).amplitudes.tobytes() == \
        (cpp_results / "noise.raw").read_bytes()


def test_from_numpy_and_raw_files_keep_every_bit(tmp_path):
    # Signed zeros, subnormals, infinities and a NaN payload go through
    # from_numpy, the view, write_raw and read_raw unchanged.
    bits = np.array([0x0000000000000000, 0x8000000000000000, 0x0000000000000001,
                     0x7FF0000000000000, 0xFFF0000000000000, 0x7FF8000000000123,
                     0x3FF0000000000000, 0xC00921FB54442D18], dtype=np.uint64)
    state = bits.view(np.complex128)
    reg = qreg.QuantumRegister.from_numpy(state)
    assert reg.qubits == 2
    assert reg.amplitudes.tobytes() == state.tobytes()
    reg.write_raw(tmp_path / "bits.raw")
    assert (tmp_path / "bits.raw").read_bytes() == state.tobytes()
    # read_raw repairs the byte order of a state whose norm is not a number:
    # read back one without the NaN.
    bits[5] = 0x000FFFFFFFFFFFFF
    reg.amplitudes[:] = state
    reg.write_raw(tmp_path / "bits.raw")
    again = qreg.QuantumRegister(2)
    again.set_amplitudes(np.ones(4))
    again.read_raw(tmp_path / "bits.raw")
    assert again.amplitudes.tobytes() == state.tobytes()
