"""Channels and noise models on circuits from Python: channel records run
with the bits of the register's own channel methods, a noise model's channels
land where its rules say (bit for bit against the calls written out), and
the refusals of the Python-side names. The noise-model expansion itself is
tested in C++ (tests/circuit/noise_model_test.cpp)."""

import re

import numpy as np
import pytest

import qreg

SEED = (2024, 77)
CORRELATED_DEPHASING = [np.sqrt(0.7) * np.eye(4), np.sqrt(0.3) * np.diag([1, -1, -1, 1])]


def spread_state(n):
    reg = qreg.QuantumRegister(n)
    for q in range(n):
        reg.rotate_y(q, 0.3 + 0.2 * q)
    reg.controlled_not(1, 0)
    return reg


# (name, args) of every channel, recorded on a circuit and called on a register.
CHANNEL_CALLS = [
    ("apply_depolarizing", (0, 0.4)),
    ("apply_dephasing", (2, 0.3)),
    ("apply_amplitude_damping", (1, 0.6)),
    ("apply_generalized_amplitude_damping", (3, 0.5, 0.2)),
    ("apply_kraus", (4, qreg.amplitude_damping_operators(0.35))),
    ("apply_kraus", (0, 3, CORRELATED_DEPHASING)),
]


def test_recorded_channels_run_with_the_bits_of_the_register_methods():
    circuit = qreg.Circuit(5)
    expected = spread_state(5)
    qreg.set_seeds(*SEED)
    for name, args in CHANNEL_CALLS * 3:
        getattr(circuit, name)(*args)
        getattr(expected, name)(*args)
    expected_seeds = qreg.seeds()
    reg = spread_state(5)
    reg.run(circuit, seed=SEED)
    assert reg.amplitudes.tobytes() == expected.amplitudes.tobytes()
    assert qreg.seeds() == expected_seeds


def test_a_noise_model_puts_its_channels_after_the_gates_as_written_out():
    circuit = qreg.Circuit(3)
    circuit.hadamard(0)
    circuit.controlled_not(2, 0)
    noise = (qreg.NoiseModel()
             .after_every_gate(qreg.Channel.amplitude_damping(0.2))
             .after_gate("controlled_not", qreg.Channel.depolarizing(0.3))
             .on_qubit(1, qreg.Channel.dephasing(0.4), targets="all_qubits"))
    assert noise.rule_count == 3
    # hadamard(0): damping on 0, dephasing on 1; controlled_not(2, 0):
    # damping on 0 and 2, depolarizing on 0 and 2, dephasing on 1.
    assert noise.apply_to(circuit).gate_count == 2 + 2 + 5

    written_out = qreg.QuantumRegister(3)
    qreg.set_seeds(*SEED)
    written_out.hadamard(0)
    written_out.apply_amplitude_damping(0, 0.2)
    written_out.apply_dephasing(1, 0.4)
    written_out.controlled_not(2, 0)
    for q in (0, 2):
        written_out.apply_amplitude_damping(q, 0.2)
    for q in (0, 2):
        written_out.apply_depolarizing(q, 0.3)
    written_out.apply_dephasing(1, 0.4)

    for run in (lambda r: r.run(circuit, noise, seed=SEED),
                lambda r: r.run(noise.apply_to(circuit), seed=SEED)):
        reg = qreg.QuantumRegister(3)
        run(reg)
        assert reg.amplitudes.tobytes() == written_out.amplitudes.tobytes()


def test_fourier_with_decoherence_is_a_function_of_the_seeds():
    noise = qreg.NoiseModel().after_every_gate(qreg.Channel.amplitude_damping(0.05))
    states = []
    for _ in range(2):
        reg = spread_state(6)
        reg.fourier_with_decoherence(False, noise, seed=SEED)
        states.append(reg.amplitudes.tobytes())
    assert states[0] == states[1]
    clean = spread_state(6)
    clean.fourier(False)
    assert states[0] != clean.amplitudes.tobytes()
    assert reg.norm() == pytest.approx(1.0, abs=1e-12)


def test_kraus_channels_take_their_qubit_count_from_the_shape():
    assert qreg.Channel.kraus(qreg.dephasing_operators(0.1)).qubits == 1
    two = qreg.Channel.kraus(CORRELATED_DEPHASING)
    assert (two.kind, two.qubits) == ("two_qubit_kraus", 2)
    damping = qreg.Channel.generalized_amplitude_damping(0.25, 0.5)
    assert (damping.kind, damping.strength, damping.excited_population) == (
        "generalized_amplitude_damping", 0.25, 0.5)


REFUSED = [
    (lambda: qreg.Channel.depolarizing(1.5), "p = 1.5 is outside 0 .. 1"),
    (lambda: qreg.Channel.kraus(np.eye(2)), "Channel.kraus: operators: expected 2x2 Kraus operators"),
    (lambda: qreg.NoiseModel().after_gate("toffoli", qreg.Channel.dephasing(0.1)),
     "after_gate: kind = 'toffoli' is not the name of a gate method of Circuit"),
    (lambda: qreg.NoiseModel().after_gate("measure_qubit", qreg.Channel.dephasing(0.1)),
     "after_gate: kind = 'measure_qubit' is not the name of a gate method of Circuit"),
    (lambda: qreg.NoiseModel().after_every_gate(qreg.Channel.dephasing(0.1), targets="idle"),
     "after_every_gate: targets = 'idle': expected 'gate_qubits' or 'all_qubits'"),
    (lambda: qreg.NoiseModel().on_qubit(0, qreg.Channel.kraus(CORRELATED_DEPHASING)),
     "NoiseModel::onQubit: a two-qubit channel goes after two-qubit gates, not on one qubit"),
    (lambda: qreg.Circuit(2).apply_dephasing(2, 0.1), "Circuit::applyDephasing: qubit q = 2"),
]


@pytest.mark.parametrize("call, message", REFUSED)
def test_refusals_name_the_call_and_the_value(call, message):
    with pytest.raises(qreg.ArgumentError, match=re.escape(message)):
        call()


def test_a_circuit_of_another_size_is_refused_before_the_seeds_change():
    qreg.set_seeds(11, 12)
    noise = qreg.NoiseModel().after_every_gate(qreg.Channel.dephasing(0.1))
    with pytest.raises(qreg.ArgumentError, match="the circuit has 2 qubits, this register 3"):
        qreg.QuantumRegister(3).run(qreg.Circuit(2), noise, seed=(5, 6))
    assert qreg.seeds() == (11, 12)
