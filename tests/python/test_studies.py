"""qreg-ensemble's studies from Python: the table against the program's own
file byte for byte, the input states against their rule, the realisations
recomputed from those inputs, the journal shared with the program, an
interrupted study resumed, the GIL, and the refusals."""

import inspect
import math
import os
import signal
import subprocess
import threading

import numpy as np
import pytest

import qreg
from conftest import counting_thread, ensemble_program

M = 2147483647

# (the program's arguments, the same study's keywords)
STUDIES = [
    (["imperfections", "--qubits", "3,5", "--detuning", "0,1e-3,0.3", "--coupling", "0,2e-2",
      "--width", "1,3", "--realisations", "4", "--seed", "7"],
     dict(study="imperfections", qubits=[3, 5], detuning=[0, 1e-3, 0.3], coupling=[0, 2e-2],
          width=[1, 3], realisations=4, seed=7)),
    (["imperfections", "--qubits", "6", "--detuning", "1e-2", "--input", "packet",
      "--realisations", "3", "--seed", "3,4"],
     dict(study="imperfections", qubits=6, detuning=1e-2, input="packet", realisations=3,
          seed=(3, 4))),
    (["noise", "--qubits", "4,7", "--noise", "0,0.01,1.5", "--input", "basis",
      "--realisations", "5"],
     dict(study="noise", qubits=(4, 7), noise=np.array([0, 0.01, 1.5]), input="basis",
          realisations=5)),
    (["noise", "--qubits", "5", "--noise", "0.2", "--realisations", "1", "--seed", "0"],
     dict(study="noise", qubits=5, noise=0.2, realisations=1, seed=0)),
    (["decoherence", "--qubits", "3,6", "--damping", "0,0.02", "--depolarizing", "0.01,0.1",
      "--input", "packet", "--realisations", "6", "--seed", "2,5"],
     dict(study="decoherence", qubits=[3, 6], damping=[0, 0.02], depolarizing=[0.01, 0.1],
          input="packet", realisations=6, seed=(2, 5))),
]


def run_program(args, out="tool.tsv"):
    subprocess.run([ensemble_program()] + args + ["--quiet", "--out", out], check=True)
    with open(out, "rb") as table:
        return table.read()


def journal_values(path):
    """{k: [values]} of a journal's realisation lines (after the 4 header lines)."""
    with open(path) as journal:
        lines = journal.read().splitlines()[4:]
    return {int(fields[0]): [float.fromhex(v) for v in fields[1:]]
            for fields in (line.split("\t") for line in lines)}


def study(keywords, **more):
    arguments = dict(keywords, **more)
    return qreg.ensemble_study(arguments.pop("study"), **arguments)


@pytest.mark.parametrize("args, keywords", STUDIES, ids=[" ".join(a[:1] + a[-2:]) for a, _ in STUDIES])
def test_the_table_is_the_programs_file_byte_for_byte(args, keywords):
    expected = run_program(args)
    table = study(keywords)
    assert table.to_tsv().encode() == expected
    # The rows are the file's numbers (each printed so that it reads back).
    header, *lines = expected.decode().splitlines()
    assert table.rows.dtype.names == tuple(header.split("\t"))
    assert len(table) == len(lines)
    for row, line in zip(table, lines):
        np.testing.assert_array_equal(np.array(row.tolist(), dtype=float),
                                      np.array(line.split("\t"), dtype=float))
    # Every realisation's values are the program's journal, bit for bit.
    journal = journal_values("tool.tsv.journal")
    assert table.values.shape == (len(journal), len(lines))
    assert all(table.values[k].tolist() == journal[k] for k in journal)
    assert table.resumed == 0
    assert table._repr_html_().count("<tr>") == len(lines) + 1   # a notebook shows the table
    with pytest.raises(ValueError):
        table.rows["fidelity"][0] = 0.5


def literal_random_state(n):
    amplitudes = []
    for _ in range(2**n):
        r1, r2 = qreg.random_step(), qreg.random_step()
        radius = math.sqrt(-2.0 * math.log((r1 + 1.0) / M))
        angle = 2 * math.pi * (r2 / M)
        amplitudes.append(complex(radius * math.cos(angle), radius * math.sin(angle)))
    reg = qreg.QuantumRegister.from_numpy(np.array(amplitudes))
    reg.normalize()
    return reg


def literal_random_packet(n):
    size = float(2**n)
    centre = size * (qreg.random_step() / M)
    momentum = 2 * math.pi * (qreg.random_step() / M)
    reg = qreg.QuantumRegister(n)
    reg.clear()
    reg.add_wave_packet(centre, momentum, size / (2.0 * (2 * math.pi)))
    reg.normalize()
    return reg


def literal_basis_state(n):
    return qreg.QuantumRegister(n, qreg.random_step() * 2**n // M)


@pytest.mark.parametrize("drawn, literal", [
    (qreg.random_state, literal_random_state),
    (qreg.random_packet, literal_random_packet),
    (qreg.random_basis_state, literal_basis_state),
])
def test_the_input_states_are_their_rule(drawn, literal):
    for n in (1, 4, 9):
        qreg.set_seeds(*qreg.study_input_seeds((0, 7), n))
        expected = literal(n).amplitudes.tobytes()
        after = qreg.seeds()
        qreg.reset_seeds()
        state = drawn(n, seed=qreg.study_input_seeds((0, 7), n))
        assert state.qubits == n and state.amplitudes.tobytes() == expected
        assert qreg.seeds() == after
    assert qreg.study_input_seeds((0, 7), 3) == qreg.realisation_seeds(
        qreg.realisation_seeds((0, 7), 3), 0)


def fidelity(a, b):
    return a.overlap_squared(b) / math.sqrt(a.overlap_squared(a) * b.overlap_squared(b))


def literal_realisation(study_name, base, k, inputs, qubits, points):
    """Realisation k as the rule reads, from the input functions."""
    own = qreg.realisation_seeds(base, k)
    values = []
    for n in qubits:
        start = inputs(n, seed=qreg.study_input_seeds(base, k))
        reference = start.copy()
        if study_name == "noise":
            reference.noisy_fourier(False, 0.0, seed=own)
        else:
            reference.fourier()
        for point in points:
            reg = start.copy()
            if study_name == "noise":
                reg.noisy_fourier(False, point, seed=own)
            else:
                reg.draw_imperfections(*point, seed=own)
                reg.fourier_with_imperfections()
            values.append(fidelity(reference, reg))
    return values


def test_the_programs_realisations_are_recomputed_from_the_input_functions():
    run_program(["imperfections", "--qubits", "4,6", "--detuning", "1e-3,0.2", "--coupling",
                 "0,0.05", "--width", "2", "--input", "packet", "--realisations", "3",
                 "--seed", "5,6"], "imperfect.tsv")
    run_program(["noise", "--qubits", "5", "--noise", "0,0.3", "--realisations", "3"],
                "noisy.tsv")
    imperfect = journal_values("imperfect.tsv.journal")
    noisy = journal_values("noisy.tsv.journal")
    points = [(d, c, 2) for d in (1e-3, 0.2) for c in (0, 0.05)]
    for k in range(3):
        assert literal_realisation("imperfections", (5, 6), k, qreg.random_packet, (4, 6),
                                   points) == imperfect[k]
        assert literal_realisation("noise", (0, 1), k, qreg.random_state, (5,),
                                   (0.0, 0.3)) == noisy[k]


NOISE = dict(study="noise", qubits=[4, 6], noise=[0.01, 0.02], seed=(2, 3))
NOISE_ARGS = ["noise", "--qubits", "4,6", "--noise", "0.01,0.02", "--seed", "2,3"]


def test_a_journal_is_shared_with_the_program(tmp_path):
    # The program's journal of 4 realisations extends to 6 from Python,
    # with the bytes of the program's uninterrupted run of 6.
    run_program(NOISE_ARGS + ["--realisations", "4"], "part.tsv")
    table = study(NOISE, realisations=6, journal=tmp_path / "part.tsv.journal")
    assert table.resumed == 4
    assert table.to_tsv().encode() == run_program(NOISE_ARGS + ["--realisations", "6"], "whole.tsv")
    # Another experiment's journal is refused, untouched.
    before = (tmp_path / "part.tsv.journal").read_bytes()
    with pytest.raises(qreg.JournalError, match="belongs to another experiment") as refused:
        study(NOISE, realisations=6, input="packet", journal=str(tmp_path / "part.tsv.journal"))
    assert refused.value.filename == str(tmp_path / "part.tsv.journal")
    assert (tmp_path / "part.tsv.journal").read_bytes() == before


def test_a_study_stopped_by_its_progress_callback_resumes(tmp_path):
    whole = study(NOISE, realisations=8).to_tsv()
    seen = []

    def stop_at_three(done, total, resumed, seconds):
        seen.append((done, total, resumed))
        if done == 3:
            raise RuntimeError("stopped")

    with pytest.raises(RuntimeError, match="stopped"):
        study(NOISE, realisations=8, journal="stopped.journal", progress=stop_at_three)
    assert seen == [(0, 8, 0), (1, 8, 0), (2, 8, 0), (3, 8, 0)]
    assert sorted(journal_values("stopped.journal")) == [0, 1, 2]
    seen.clear()
    again = study(NOISE, realisations=8, journal="stopped.journal",
                  progress=lambda *p: seen.append(p[:3]))
    assert again.resumed == 3 and again.to_tsv() == whole
    assert seen[0] == (3, 8, 3) and seen[-1] == (8, 8, 3)


def test_ctrl_c_ends_a_study_with_its_realisations_journaled():
    stop = threading.Event()

    def interrupt_when_journaled():
        while not stop.wait(0.001):
            if os.path.exists("long.journal") and len(journal_values("long.journal")) >= 2:
                os.kill(os.getpid(), signal.SIGINT)
                return

    sender = threading.Thread(target=interrupt_when_journaled)
    sender.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            qreg.ensemble_study("noise", qubits=12, noise=0.1, realisations=20000,
                                journal="long.journal")
    finally:
        stop.set()
        sender.join()
    done = len(journal_values("long.journal"))
    assert 2 <= done < 20000


def test_the_gil_is_released_and_the_seeds_kept():
    qreg.set_seeds(123, 456)
    with counting_thread() as count:
        before = count()
        qreg.ensemble_study("imperfections", qubits=12, detuning=1e-3, realisations=40)
        moved = count() - before
    assert moved > 1000, moved
    assert qreg.seeds() == (123, 456)


def test_every_parameter_of_every_study_is_a_keyword():
    keywords = inspect.signature(qreg.ensemble_study).parameters
    for name, parameters in qreg._qreg._studies().items():
        assert set(parameters) <= set(keywords), name


@pytest.mark.parametrize("keywords, message", [
    (dict(study="fourier", qubits=4, detuning=0.1),
     "'fourier' is not a study: imperfections, noise or decoherence"),
    (dict(study="decoherence", qubits=4, dephasing=[0.1, 1.5]), "dephasing 1.5 is outside 0 .. 1"),
    (dict(study="noise", qubits=4, noise=0.1, damping=0.1),
     "damping does not apply to the noise study"),
    (dict(study="noise", qubits=[4, 24], noise=0.1), "qubits 24 is outside 1 .. 23"),
    (dict(study="noise", qubits=[], noise=0.1), "qubits: the list is empty"),
    (dict(study="imperfections", qubits=4), "the imperfections study needs detuning"),
    (dict(study="imperfections", qubits=4, detuning=[1e-3, 1000.5]),
     "detuning 1000.5 is outside 0 .. 1000"),
    (dict(study="imperfections", qubits=4, detuning=0.1, coupling=-1e-3),
     "coupling -0.001 is outside 0 .. 1000"),
    (dict(study="imperfections", qubits=4, detuning=float("nan")), "detuning nan is outside 0 .. 1000"),
    (dict(study="imperfections", qubits=4, detuning=0.1, width=0), "width 0 is outside 1 .. 23"),
    (dict(study="imperfections", qubits=4, detuning=0.1, width=2.5), "width 2.5 is not an integer"),
    (dict(study="noise", qubits=4, noise=3), "noise 3 is outside 0 .. 2"),
    (dict(study="noise", qubits=4, noise=0.1, width=2), "width does not apply to the noise study"),
    (dict(study="imperfections", qubits=4, detuning=0.1, noise=0.1),
     "noise does not apply to the imperfections study"),
    (dict(study="noise", qubits=4, noise=0.1, realisations=0), "realisations 0 is outside 1 .. 1000000"),
    (dict(study="noise", qubits=4, noise=0.1, realisations=-5), "realisations -5 is outside 1 .. 1000000"),
    (dict(study="noise", qubits=list(range(1, 12)), noise=[0.1] * 10, realisations=1000000),
     "1000000 realisations of 110 grid points are more than the 100000000 values a run holds"),
    (dict(study="noise", qubits=4, noise=0.1, input="plane"), "input 'plane' is not basis, random or packet"),
    (dict(study="noise", qubits=4, noise=0.1, seed=2**32), "seed 4294967296 outside 0 .. 4294967295"),
    (dict(study="noise", qubits=4, noise=0.1, seed=(-1, 3)), "seed -1 outside 0 .. 4294967295"),
    (dict(study="noise", qubits=4, noise=0.1, journal=""), "journal: the file name is empty"),
])
def test_refused_arguments_name_the_value_and_run_nothing(keywords, message, tmp_path):
    qreg.set_seeds(5, 6)
    with pytest.raises(qreg.ArgumentError) as refused:
        study(keywords)
    assert str(refused.value) == "ensemble_study: " + message
    assert isinstance(refused.value, ValueError)
    assert qreg.seeds() == (5, 6)
    assert list(tmp_path.iterdir()) == []


def test_the_input_functions_refuse_what_no_register_holds():
    for call in (qreg.random_state, qreg.random_packet, qreg.random_basis_state):
        with pytest.raises(qreg.ArgumentError, match="n = 24 qubits is outside 0 .. 23"):
            call(24, seed=(1, 2))
        assert qreg.seeds() == (111111, 1111111)
    with pytest.raises(TypeError):
        qreg.ensemble_study("noise", qubits=4, noise=0.1, seed=(1, 2, 3))
