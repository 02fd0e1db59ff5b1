"""The process-wide state from Python: the random source and its seed file,
realisation seeding and the ensemble runner, picture settings, the
read-only tables, console output."""

import cmath
import math

import numpy as np
import pytest

import qreg


def test_random_source_and_seed_file(tmp_path):
    assert qreg.seeds() == (111111, 1111111)
    assert [qreg.random_step() for _ in range(3)] == [2107115279, 2102098502, 1313331072]
    qreg.set_seeds(5, 6)
    qreg.save_seeds("my.seed")
    assert (tmp_path / "my.seed").read_text() == "%12u %12u\n" % (5, 6)
    first = [qreg.uniform_noise(2.0) for _ in range(4)]
    assert qreg.load_seeds("my.seed") and qreg.seeds() == (5, 6)
    assert [qreg.uniform_noise(2.0) for _ in range(4)] == first
    assert not qreg.load_seeds("absent.seed") and qreg.seeds() == (111111, 1111111)
    qreg.set_seeds(2**32 - 1, 0)
    assert qreg.seeds() == (4294967295, 0)


@pytest.mark.parametrize("base, k, pair", [
    ((0, 0), 0, (2570937750, 1338112929)), ((0, 0), 1, (2261588055, 180828487)),
    ((0, 7), 1000, (3498539965, 1684673386)), ((111111, 1111111), 0, (554428217, 1257484558)),
])
def test_realisation_seeds(base, k, pair):
    assert qreg.realisation_seeds(base, k) == pair


def test_ensemble_runs_each_realisation_from_its_seeds(tmp_path):
    def task(k):
        reg = qreg.QuantumRegister(6)
        reg.hadamard(0)
        reg.noisy_fourier(False, 0.2)
        return [reg.overlap_squared(qreg.QuantumRegister(6)), float(k)]

    result = qreg.run_ensemble(task, 5, 2, base_seeds=(3, 4), journal=tmp_path / "j.txt",
                               experiment="test 1")
    assert result.realisations.shape == (5, 2) and result.resumed == 0
    for k in range(5):
        qreg.set_seeds(*qreg.realisation_seeds((3, 4), k))
        assert task(k) == result.realisations[k].tolist()
    assert result.mean[1] == 2.0
    seen = []
    again = qreg.run_ensemble(task, 7, 2, base_seeds=(3, 4), journal=str(tmp_path / "j.txt"),
                              experiment="test 1", progress=lambda *p: seen.append(p))
    assert again.resumed == 5 and again.realisations[:5].tobytes() == result.realisations.tobytes()
    assert seen[-1][:3] == (7, 7, 5)


def test_picture_settings_reach_the_writer():
    reg = qreg.QuantumRegister(4)
    reg.hadamard(1)
    reg.write_picture("default.fig")
    assert qreg.picture.palette_size == 21 and qreg.picture.contrast_root == 4
    qreg.picture.palette_size = 5
    qreg.picture.width_cm = 8.0
    assert "palette_size=5" in repr(qreg.picture)
    reg.write_picture("changed.fig")
    assert open("default.fig", "rb").read() != open("changed.fig", "rb").read()


def test_tables_are_read_only_views_of_the_model():
    assert qreg.detuning.shape == (qreg.max_model_qubits,)
    assert qreg.coupling.shape == (26, 26)
    for table in (qreg.detuning, qreg.coupling, qreg.coupling_cos, qreg.coupling_sin, qreg.phase_table):
        with pytest.raises(ValueError):
            table[0] = 1.0
    assert qreg.phase_table[0] == -1 and qreg.phase_table[24:].tolist() == [0] * 9
    assert qreg.phase_table[3] == pytest.approx(cmath.exp(1j * math.pi / 8), abs=1e-16)
    reg = qreg.QuantumRegister(5)
    reg.setup_imperfections(0.1, 0.05, 0)
    assert np.count_nonzero(qreg.detuning[:5]) == 5 and qreg.coupling[0, 0] == 0.1
    assert qreg.coupling[1, 0] != 0 and qreg.coupling[2, 0] == 0   # a chain: neighbours only
    assert qreg.coupling_cos[1, 0] == math.cos(qreg.coupling[1, 0])
    phases = reg.make_step_phases(2)
    assert phases.shape == (32,) and np.allclose(np.abs(phases), 1)
    assert qreg.is_lattice_neighbour(0, 1, 2) == 1 and qreg.is_lattice_neighbour(1, 2, 2) == 0


def test_console_output_keeps_its_place_among_python_prints(capfd):
    reg = qreg.QuantumRegister(1)
    print("before")
    reg.print("title")
    qreg.print_complex(complex(0.5, -2))
    print("after")
    out = capfd.readouterr().out
    assert out.index("before") < out.index("title") < out.index("0.500000000000000") < out.index("after")
    assert "  0.500000000000000 + i *       -2.000000000000000\n" in out


def test_sampling_a_bell_state():
    reg = qreg.QuantumRegister(2)
    reg.hadamard(0)
    reg.controlled_not(1, 0)
    outcomes = reg.sample_outcomes(1000)
    assert outcomes.dtype == np.int32 and outcomes.shape == (1000,)
    counts = qreg.count_outcomes(outcomes.tolist())
    assert set(counts) == {0, 3} and sum(counts.values()) == 1000
    assert 400 < counts[0] < 600
    assert reg.expectation_pauli("ZZ", [0, 1]) == pytest.approx(1.0)


def test_complex_sqrt():
    assert qreg.complex_sqrt(complex(-4.0, -0.0)) == complex(0, 2)
    assert qreg.complex_sqrt(complex(3, -4)) == complex(2, -1)
