"""qreg.Circuit: recorded under the register's method names and run with the
bits of those methods called one by one, read from OpenQASM 2.0, run_qasm's
counts, and the GIL released while a circuit runs."""

import math
import re

import numpy as np
import pytest

import qreg
from conftest import counting_thread

FACTOR = complex(0.6, -1.3)
MATRIX = np.array([[0.3 - 1.1j, 0.7 + 0.2j], [-0.4 + 0.9j, 1.3 + 0.5j]])


def phases(n):
    return np.exp(1j * np.arange(2**n) * 0.37)


# Every recording method with arguments, as (name, args): each is called on
# the circuit and on the register under the same name. On 21 qubits (large
# enough to be split over threads) the qubits lie on both sides of the cuts
# of the blocked run (3 | 4, 8 | 9, 13 | 14) and at the top.
N = 21
CALLS = [
    ("hadamard", (20,)),
    ("controlled_rotation", (3, 14, True)),
    ("controlled_not", (0, 13)),
    ("phase_shift", (9, FACTOR)),
    ("controlled_phase_shift", (4, 20, FACTOR)),
    ("doubly_controlled_phase_shift", (1, 8, 14, FACTOR)),
    ("controlled_phase_circuit", (2, 13, 14, FACTOR)),
    ("z_rotation", (14, FACTOR)),
    ("xx_rotation", (3, 20, 0.6, 0.8)),
    ("multiply_phases", (phases(N),)),
    ("bit_reverse", ()),
    ("bit_reverse_range", (2, 11)),
    ("fourier", (True,)),
    ("fourier_range", (False, 5, N)),
    ("pauli_x", (13,)),
    ("pauli_y", (0,)),
    ("pauli_z", (14,)),
    ("s_gate", (8, True)),
    ("t_gate", (9, False)),
    ("rotate_x", (19, 0.7)),
    ("rotate_y", (4, -2.1)),
    ("rotate_z", (3, 5.9)),
    ("swap_qubits", (3, 14)),
    ("apply_matrix", (12, MATRIX)),
    ("apply_controlled_matrix", ([0, 20], 13, MATRIX)),
]


def start(n):
    rng = np.random.default_rng(n)
    reg = qreg.QuantumRegister(n)
    reg.amplitudes[:] = rng.uniform(-1, 1, 2**n) + 1j * rng.uniform(-1, 1, 2**n)
    return reg


@pytest.mark.parametrize("threads", [1, 3])
def test_run_gives_the_bits_of_the_methods_called_one_by_one(threads):
    n = N
    circuit = qreg.Circuit(n, 2)
    reference = start(n)
    qreg.set_thread_count(threads)
    try:
        qreg.set_seeds(31, 41)
        # Every call twice over, a measurement after each round: the second
        # round runs on the collapsed state.
        expected_bits = []
        for round in range(2):
            for name, args in CALLS:
                getattr(circuit, name)(*args)
                getattr(reference, name)(*args)
            circuit.measure_qubit(5 + round, round)
            expected_bits.append(reference.measure_qubit(5 + round))
        seeds_after = qreg.seeds()
        assert circuit.gate_count == 2 * (len(CALLS) + 1)
        qreg.set_seeds(31, 41)
        run = start(n)
        assert run.run(circuit) == expected_bits
        assert qreg.seeds() == seeds_after
        assert run.amplitudes.tobytes() == reference.amplitudes.tobytes()
    finally:
        qreg.set_thread_count(0)


def test_shape_keywords_and_refusals():
    circuit = qreg.Circuit(qubits=3, classical_bits=2)
    assert (circuit.qubits, circuit.classical_bits, circuit.gate_count) == (3, 2, 0)
    circuit.controlled_not(target=1, control=0)
    circuit.apply_matrix(q=2, matrix=MATRIX.reshape(4))
    assert repr(circuit) == "Circuit(qubits=3, classical_bits=2, gate_count=2)"
    # The C++ messages, which name the C++ member.
    refused = [
        (lambda: circuit.hadamard(3),
         "Circuit::hadamard: qubit q = 3 is not a qubit of this 3-qubit register (0 .. 2)"),
        (lambda: circuit.controlled_not(1, 1),
         "Circuit::controlledNot: qubits target and control are both 1; they must differ"),
        (lambda: circuit.apply_matrix(0, [1, 2, 3]),
         "apply_matrix: expected a 2x2 matrix (a (2, 2) array or 4 entries row by row)"),
        (lambda: circuit.multiply_phases(np.ones(7)),
         "multiply_phases: expected a 1-D array of 8 complex numbers, got 7"),
        (lambda: circuit.measure_qubit(0, 2),
         "Circuit::measureQubit: bit = 2 is not a classical bit of this circuit (0 .. 1)"),
        (lambda: qreg.Circuit(24),
         "Circuit::Circuit: qubits = 24 is not a qubit count of a register (0 .. 23)"),
        (lambda: qreg.QuantumRegister(4).run(circuit),
         "QuantumRegister::run: the circuit has 3 qubits, this register 4"),
    ]
    for call, message in refused:
        with pytest.raises(qreg.ArgumentError, match="^" + re.escape(message) + "$"):
            call()
    assert circuit.gate_count == 2


def test_append_and_append_if():
    body = qreg.Circuit(2, 1)
    body.pauli_x(1)
    circuit = qreg.Circuit(2, 1)
    circuit.pauli_x(0)
    circuit.measure_qubit(0, 0)            # reads 1
    circuit.append_if(first_bit=0, bit_count=1, value=1, body=body)
    circuit.append_if(0, 1, 0, body)       # not run
    circuit.append(body)
    reg = qreg.QuantumRegister(2)
    assert reg.run(circuit) == [1]
    assert np.flatnonzero(reg.amplitudes).tolist() == [1]   # qubit 1 flipped twice


GHZ = """OPENQASM 2.0;
include "qelib1.inc";
qreg q[3];
creg c[3];
h q[0];
cx q[0],q[1];
cx q[1],q[2];
measure q -> c;
"""


def test_from_qasm_gives_the_circuit_without_its_final_measurements():
    circuit = qreg.Circuit.from_qasm(GHZ)
    assert (circuit.qubits, circuit.classical_bits) == (3, 3)
    reg = qreg.QuantumRegister(3)
    assert reg.run(circuit) == [0, 0, 0]
    # h is U(pi/2, 0, pi) = -i H: the phase of the definition.
    expected = np.zeros(8, complex)
    expected[[0, 7]] = -1j / math.sqrt(2)
    np.testing.assert_allclose(reg.amplitudes, expected, atol=1e-15)
    with pytest.raises(qreg.FileError, match=r"^<string>:1:10: OPENQASM 3\.0 is not read here"):
        qreg.Circuit.from_qasm("OPENQASM 3.0;")


def test_run_qasm_counts_with_a_seed():
    counts = qreg.run_qasm(GHZ, shots=1000, seed=(5, 6))
    assert set(counts) == {"000", "111"} and sum(counts.values()) == 1000
    assert 400 < counts["000"] < 600
    assert qreg.run_qasm(GHZ, 1000, seed=(5, 6)) == counts
    # The highest bit of a creg first, the cregs in reverse declaration
    # order, as qreg-run --shots prints them.
    text = ('OPENQASM 2.0;\ninclude "qelib1.inc";\nqreg q[3];\ncreg a[2];\ncreg b[1];\n'
            "x q[0];\nx q[2];\nmeasure q[0] -> a[0];\nmeasure q[1] -> a[1];\n"
            "measure q[2] -> b[0];\n")
    assert qreg.run_qasm(text, shots=7) == {"1 01": 7}
    assert qreg.run_qasm(text, shots=0) == {}


def test_run_releases_the_gil():
    n = 21
    circuit = qreg.Circuit(n)
    for layer in range(4):
        for q in range(n):
            circuit.rotate_y(q, 0.1 * (layer + q))
    reg = qreg.QuantumRegister(n)
    with counting_thread() as count:
        before = count()
        reg.run(circuit)              # about 0.1 s of C++ work
        progress = count() - before
    # Holding the GIL, the run would let the counter move by a handful of
    # steps at most.
    assert progress > 1000, progress
