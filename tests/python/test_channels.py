"""The decoherence channels from Python: the refusals (the library's messages
under the C++ member's name, a Kraus set of the wrong shape under the
method's), a refused call that leaves the register and the seeds as they
were even with seed=, the Kraus sets of the named channels, and a branch
that no draw can change. Their bits against C++ are test_bitwise.py's, their
seed keyword test_api.py's."""

import numpy as np
import pytest

import qreg

OUTSIDE = "is not a qubit of this 4-qubit register (0 .. 3)"
SHAPE2 = ("apply_kraus: operators: expected 2x2 Kraus operators (an array of shape (k, 2, 2) "
          "or a list of (2, 2) arrays)")
SHAPE4 = ("apply_kraus: operators: expected 4x4 Kraus operators (an array of shape (k, 4, 4) "
          "or a list of (4, 4) arrays)")

REFUSED = [
    ("apply_depolarizing", (0, 1.5), "QuantumRegister::applyDepolarizing: p = 1.5 is outside 0 .. 1"),
    ("apply_dephasing", (1, float("nan")), "QuantumRegister::applyDephasing: p = nan is outside 0 .. 1"),
    ("apply_amplitude_damping", (4, 0.1), f"QuantumRegister::applyAmplitudeDamping: qubit q = 4 {OUTSIDE}"),
    ("apply_generalized_amplitude_damping", (0, 0.1, -0.5),
     "QuantumRegister::applyGeneralizedAmplitudeDamping: excitedPopulation = -0.5 is outside 0 .. 1"),
    ("apply_kraus", (0, 0.5 * np.eye(2)[None]),
     "QuantumRegister::applyKraus: operators: sum K^dagger K differs from the identity by 0.75 at "
     "entry (0, 0), more than 1e-10"),
    ("apply_kraus", (0, np.zeros((0, 2, 2))), "QuantumRegister::applyKraus: operators: the list is empty"),
    ("apply_kraus", (0, np.eye(2)), SHAPE2),
    ("apply_kraus", (0, [np.eye(4)]), SHAPE2),
    ("apply_kraus", (0, 1, [np.eye(2)]), SHAPE4),
    ("apply_kraus", (0, 1, np.eye(4)), SHAPE4),
    ("apply_kraus", (1, 1, [np.eye(4)]), "QuantumRegister::applyKraus: qubits a and b are both 1; they must differ"),
    ("apply_kraus", (0, 5, [np.eye(4)]), f"QuantumRegister::applyKraus: qubit b = 5 {OUTSIDE}"),
]


@pytest.mark.parametrize("method, args, message", REFUSED)
@pytest.mark.parametrize("seed", [None, (5, 6)])
def test_refused_arguments_change_nothing(method, args, message, seed):
    reg = qreg.QuantumRegister.from_numpy(np.arange(16) * (0.25 + 0.5j) / 30)
    before = reg.amplitudes.tobytes()
    qreg.set_seeds(11, 12)
    with pytest.raises(qreg.ArgumentError) as caught:
        getattr(reg, method)(*args, seed=seed)
    assert isinstance(caught.value, ValueError)
    assert str(caught.value) == message
    assert reg.amplitudes.tobytes() == before
    assert qreg.seeds() == (11, 12)


def test_named_kraus_sets_are_trace_preserving_and_the_channels_formulas():
    p, gamma, n = 0.3, 0.4, 0.25
    s = np.sqrt
    x = np.array([[0, 1], [1, 0]])
    y = np.array([[0, -1j], [1j, 0]])
    z = np.diag([1, -1])
    expected = {
        "depolarizing_operators": (qreg.depolarizing_operators(p),
                                   [s(1 - 3 * p / 4) * np.eye(2), s(p / 4) * x, s(p / 4) * y, s(p / 4) * z]),
        "dephasing_operators": (qreg.dephasing_operators(p), [s(1 - p) * np.eye(2), s(p) * z]),
        "amplitude_damping_operators": (qreg.amplitude_damping_operators(gamma),
                                        [np.diag([1, s(1 - gamma)]), [[0, s(gamma)], [0, 0]]]),
        "generalized_amplitude_damping_operators": (
            qreg.generalized_amplitude_damping_operators(gamma, n),
            [s(1 - n) * np.diag([1, s(1 - gamma)]), s(1 - n) * np.array([[0, s(gamma)], [0, 0]]),
             s(n) * np.diag([s(1 - gamma), 1]), s(n) * np.array([[0, 0], [s(gamma), 0]])]),
    }
    for name, (operators, formula) in expected.items():
        assert operators.dtype == np.complex128 and operators.shape[1:] == (2, 2), name
        np.testing.assert_allclose(operators, np.array(formula, dtype=complex), atol=1e-16, err_msg=name)
        gram = sum(k.conj().T @ k for k in operators)
        assert np.abs(gram - np.eye(2)).max() <= qreg.kraus_tolerance, name
    with pytest.raises(qreg.ArgumentError, match="depolarizingOperators: p = 2 is outside 0 .. 1"):
        qreg.depolarizing_operators(2)


def test_full_damping_empties_the_excited_state():
    reg = qreg.QuantumRegister(3, 0b110)
    reg.apply_kraus(1, qreg.amplitude_damping_operators(1.0), seed=(1, 2))
    reg.apply_amplitude_damping(2, 1.0)
    assert reg.amplitudes.tolist() == [1, 0, 0, 0, 0, 0, 0, 0]
