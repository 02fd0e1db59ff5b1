"""The register in Python: construction, fields, the numpy views of its
memory (aliasing, lifetime, what happens when the qubit count changes)."""

import copy
import gc
import pickle

import numpy as np
import pytest

import qreg


def test_construction_and_fields():
    reg = qreg.QuantumRegister(5)
    assert (reg.qubits, reg.size, reg.row_qubits, len(reg)) == (5, 32, 3, 32)
    assert reg.amplitudes.tolist() == [1] + [0] * 31
    basis = qreg.QuantumRegister(5, 17)
    assert np.flatnonzero(basis.amplitudes).tolist() == [17]
    empty = qreg.QuantumRegister(0)
    assert (empty.qubits, empty.size, empty.amplitudes.tolist()) == (0, 1, [1])
    assert repr(reg) == "QuantumRegister(qubits=5, row_qubits=3)"
    reg.row_qubits = 1
    assert reg.grid.shape == (2, 16)
    reg.set_row_qubits(99)  # the C++ member clamps
    assert reg.row_qubits == 5


@pytest.mark.parametrize("values, qubits", [
    (np.arange(8, dtype=np.complex128) * (1 - 2j), 3),
    (np.arange(4, dtype=np.float64), 2),
    (np.arange(2, dtype=np.int32), 1),
    (np.array([0.5], dtype=np.complex64), 0),
    ([1, 2j, 3, 4], 2),
])
def test_from_numpy_copies_real_and_complex_arrays(values, qubits):
    reg = qreg.QuantumRegister.from_numpy(values)
    assert reg.qubits == qubits
    np.testing.assert_array_equal(reg.amplitudes, np.asarray(values, dtype=np.complex128))
    assert not np.shares_memory(reg.amplitudes, np.asarray(values))


def test_view_aliases_the_register():
    reg = qreg.QuantumRegister(3)
    psi = reg.amplitudes
    assert psi.dtype == np.complex128 and psi.flags.writeable and psi.flags.c_contiguous
    psi[:] = 0
    psi[4] = 1j           # a write through numpy ...
    reg.hadamard(2)       # ... is what the gate transforms
    s = 2 ** -0.5
    np.testing.assert_array_equal(psi, [s * 1j, 0, 0, 0, -s * 1j, 0, 0, 0])
    assert reg.amplitudes.__array_interface__["data"][0] == psi.__array_interface__["data"][0]
    grid = reg.grid
    assert grid.shape == (4, 2) and np.shares_memory(grid, psi)
    grid[3, 1] = 2.5      # index row * C + column = 7
    assert psi[7] == 2.5 and reg.norm() == pytest.approx(np.sqrt(1 + 6.25))
    assert np.asarray(reg).__array_interface__["data"][0] == psi.__array_interface__["data"][0]
    # Copies, not views:
    for copied in (reg.probabilities(), reg.get_amplitudes()):
        assert not np.shares_memory(copied, psi)
    np.testing.assert_array_equal(reg.probabilities(), psi.real ** 2 + psi.imag ** 2)


def test_view_outlives_the_register_name():
    reg = qreg.QuantumRegister(12)
    reg.hadamard(11)
    psi = reg.amplitudes
    grid = reg.grid
    expected = psi.copy()
    del reg
    gc.collect()
    # Memory freed and reused would show here: allocate a few registers.
    others = [qreg.QuantumRegister(12, 7) for _ in range(8)]
    np.testing.assert_array_equal(psi, expected)
    psi[0] = 3
    assert grid[0, 0] == 3
    assert len(others) == 8


def test_read_text_with_another_qubit_count_gives_a_new_array(tmp_path):
    small = qreg.QuantumRegister(2, 3)
    small.write_text(tmp_path / "small.txt")
    same = qreg.QuantumRegister(2)
    reg = qreg.QuantumRegister(4, 5)
    old = reg.amplitudes
    reg.read_text(tmp_path / "small.txt")
    # The old view keeps the old array and the state it held.
    assert old.shape == (16,) and np.flatnonzero(old).tolist() == [5]
    assert reg.qubits == 2 and reg.amplitudes.tolist() == [0, 0, 0, 1]
    old[5] = 0  # still writable, no longer the register's
    assert reg.amplitudes.tolist() == [0, 0, 0, 1]
    # With the same qubit count the data are read in place.
    view = same.amplitudes
    same.read_text(tmp_path / "small.txt")
    assert view.tolist() == [0, 0, 0, 1]


def test_failed_read_leaves_the_register_unchanged(tmp_path):
    (tmp_path / "short.txt").write_text("2 1\n1 0\n0 0\n")
    reg = qreg.QuantumRegister(2, 2)
    view = reg.amplitudes
    with pytest.raises(qreg.FileError):
        reg.read_text(tmp_path / "short.txt")
    assert view.tolist() == [0, 0, 1, 0] and reg.row_qubits == 1


def test_copies():
    reg = qreg.QuantumRegister(3, 6)
    reg.row_qubits = 0
    reg.amplitudes[1] = complex(-0.0, float("nan"))
    for duplicate in (reg.copy(), copy.copy(reg), copy.deepcopy(reg), pickle.loads(pickle.dumps(reg))):
        assert duplicate.amplitudes.tobytes() == reg.amplitudes.tobytes()
        assert duplicate.row_qubits == 0
        assert not np.shares_memory(duplicate.amplitudes, reg.amplitudes)
    target = qreg.QuantumRegister(3)
    view = target.amplitudes
    target.copy_from(reg)   # same size: in place
    assert view.tobytes() == reg.amplitudes.tobytes()
    bigger = qreg.QuantumRegister(5)
    old = bigger.amplitudes
    bigger.copy_from(reg)   # another size: a new array
    assert bigger.qubits == 3 and old.shape == (32,) and old[0] == 1
    bigger.copy_from(bigger)
    assert bigger.amplitudes.tobytes() == reg.amplitudes.tobytes()
