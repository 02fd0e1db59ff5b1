"""Every error reaches Python as an exception: the fatal texts unchanged,
file errors as OSError with the path, refused arguments as ValueError (the
C++ gates ignore them), and the interpreter lives on."""

import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import qreg

F = complex(0.6, 0.8)


@pytest.mark.parametrize("make, text", [
    (lambda: qreg.QuantumRegister(24), "nbq  =  24   is a wrong qubit-number !!\n"),
    (lambda: qreg.QuantumRegister(-1, 0), "nbq  =  -1   is a wrong qubit-number !!\n"),
    (lambda: qreg.QuantumRegister.from_numpy(np.ones(2)).read_text("header.txt"),
     "nbq  =  30   is a wrong qubit-number !!\n"),
])
def test_wrong_qubit_count_is_a_value_error_with_the_fatal_text(make, text):
    with open("header.txt", "w") as f:
        f.write("30 0\n")
    with pytest.raises(qreg.QubitCountError) as caught:
        make()
    assert str(caught.value) == text and caught.value.text == text
    assert isinstance(caught.value, (qreg.FatalError, ValueError))


def test_phase_space_split_beyond_the_largest_register():
    reg = qreg.QuantumRegister(21)
    reg.row_qubits = 0      # 21 column qubits + 3 > 23
    with pytest.raises(qreg.QubitCountError, match="nbq  =  24 "):
        reg.to_phase_space()
    assert reg.amplitudes[0] == 1


@pytest.mark.parametrize("call, text", [
    (lambda r, p: r.read_text(p), "Inputfile not found !!\n"),
    (lambda r, p: r.read_text_integer_header(p), "Inputfile not found !!\n"),
    (lambda r, p: r.read_raw(p), "Inputfile for raw-loading not found !!\n"),
    (lambda r, p: qreg.qubits_for_raw_file(p), "Input file: <missing.raw> not found!\n"),
    (lambda r, p: qreg.file_size(p), "Input file: <missing.raw> not found!\n"),
])
def test_missing_input_is_file_not_found_with_the_fatal_text(call, text):
    reg = qreg.QuantumRegister(2)
    with pytest.raises(FileNotFoundError) as caught:
        call(reg, "missing.raw")
    assert isinstance(caught.value, qreg.InputNotFoundError)
    assert str(caught.value) == text and caught.value.filename == "missing.raw"
    assert reg.amplitudes.tolist() == [1, 0, 0, 0]


def test_other_fatal_texts():
    with pytest.raises(qreg.FatalError) as caught:
        qreg._qreg._fatal("Missing filename!\n")
    assert str(caught.value) == "Missing filename!\n"
    assert not isinstance(caught.value, (ValueError, OSError))


@pytest.mark.parametrize("call, path, message", [
    (lambda r, p: r.write_text(p), "no/such/dir/psi.txt",
     "cannot write <no/such/dir/psi.txt>: No such file or directory"),
    (lambda r, p: r.write_raw(p), ".", "cannot write <.>: Is a directory"),
    (lambda r, p: r.write_picture(p), "no/psi.fig", "cannot write <no/psi.fig>: No such file or directory"),
    (lambda r, p: r.write_density_grid(p), "no/grid.dat",
     "cannot write <no/grid.dat>: No such file or directory"),
    (lambda r, p: r.read_raw(p), ".", "cannot read <.>: Is a directory"),
    (lambda r, p: qreg.qubits_for_raw_file(p), ".", "cannot read <.>: Is a directory"),
    (lambda r, p: r.read_text(p), "bad.txt",
     "cannot read <bad.txt>: expected the real part of amplitude 1, found"),
])
def test_file_errors_are_os_errors_with_the_path(call, path, message):
    with open("bad.txt", "w") as f:
        f.write("2 1\n1 0\nx 0\n")
    reg = qreg.QuantumRegister(2)
    with pytest.raises(OSError) as caught:
        call(reg, path)
    assert isinstance(caught.value, qreg.FileError)
    assert str(caught.value).startswith(message)
    assert caught.value.filename == path
    assert reg.amplitudes.tolist() == [1, 0, 0, 0]


def test_arguments_the_library_refuses():
    with pytest.raises(qreg.ArgumentError, match="basis index 8 outside 0 .. 7 for 3 qubits"):
        qreg.QuantumRegister(3, 8)
    with pytest.raises(ValueError, match="fixed point"):
        qreg.set_seeds(0, 0)
    with pytest.raises(ValueError, match="outside 0 .. 4294967295"):
        qreg.set_seeds(-1, 5)
    with pytest.raises(qreg.ArgumentError):
        qreg.QuantumRegister(4).write_png("p.png", 0)
    qreg.picture.palette_size = 0
    with pytest.raises(qreg.ArgumentError):
        qreg.QuantumRegister(4).write_picture("p.fig")
    assert not os.path.exists("p.fig") and not os.path.exists("p.png")


# The tail of the one message of a qubit outside the 4-qubit register.
OUTSIDE = "is not a qubit of this 4-qubit register (0 .. 3)"
RANGE = "is not a nonempty range of qubits of this 4-qubit register (0 <= first < last <= 4)"
ORDER = "are out of order; low must be below high"
DIFFER = "; they must differ"

# (method, arguments, message): each refused on 4 qubits, the exact gates'
# arguments by the guard the C++ gate would apply silently, in the library's
# one message per rule under the Python method's name.
REFUSED = [
    ("hadamard", (4,), f"hadamard: qubit q = 4 {OUTSIDE}"),
    ("hadamard", (-1,), f"hadamard: qubit q = -1 {OUTSIDE}"),
    ("controlled_rotation", (2, 2), f"controlled_rotation: qubits low = 2 and high = 2 {ORDER}"),
    ("controlled_rotation", (3, 1), f"controlled_rotation: qubits low = 3 and high = 1 {ORDER}"),
    ("controlled_rotation", (0, 4), f"controlled_rotation: qubit high = 4 {OUTSIDE}"),
    ("controlled_not", (1, 1), f"controlled_not: qubits target and control are both 1{DIFFER}"),
    ("controlled_not", (0, 4), f"controlled_not: qubit control = 4 {OUTSIDE}"),
    ("phase_shift", (4, F), f"phase_shift: qubit q = 4 {OUTSIDE}"),
    ("controlled_phase_shift", (0, 4, F), f"controlled_phase_shift: qubit b = 4 {OUTSIDE}"),
    ("doubly_controlled_phase_shift", (0, 1, 4, F),
     f"doubly_controlled_phase_shift: qubit c = 4 {OUTSIDE}"),
    ("controlled_phase_circuit", (0, 1, 1, F),
     f"controlled_phase_circuit: qubits b and c are both 1{DIFFER}"),
    ("controlled_phase_circuit", (4, 0, 1, F), f"controlled_phase_circuit: qubit a = 4 {OUTSIDE}"),
    ("z_rotation", (-1, F), f"z_rotation: qubit q = -1 {OUTSIDE}"),
    ("xx_rotation", (2, 2, 0.6, 0.8), f"xx_rotation: qubits a and b are both 2{DIFFER}"),
    ("bit_reverse_range", (2, 2), f"bit_reverse_range: range first = 2 .. last = 2 {RANGE}"),
    ("bit_reverse_range", (0, 5), f"bit_reverse_range: range first = 0 .. last = 5 {RANGE}"),
    ("fourier_range", (False, 3, 1), f"fourier_range: range first = 3 .. last = 1 {RANGE}"),
    ("noisy_hadamard", (4, 0.1), f"noisy_hadamard: qubit q = 4 {OUTSIDE}"),
    ("noisy_controlled_rotation", (1, 0, False, 0.1),
     f"noisy_controlled_rotation: qubits low = 1 and high = 0 {ORDER}"),
    ("noisy_controlled_not", (3, 3, 0.1),
     f"noisy_controlled_not: qubits target and control are both 3{DIFFER}"),
    ("noisy_phase_shift", (9, F, 0.1), f"noisy_phase_shift: qubit q = 9 {OUTSIDE}"),
    ("noisy_controlled_phase_shift", (0, -2, F, 0.1),
     f"noisy_controlled_phase_shift: qubit b = -2 {OUTSIDE}"),
    ("noisy_controlled_phase_circuit", (0, 2, 2, F, 0.1),
     f"noisy_controlled_phase_circuit: qubits b and c are both 2{DIFFER}"),
    ("controlled_phase_circuit_with_imperfections", (0, 1, 1, F),
     f"controlled_phase_circuit_with_imperfections: qubits b and c are both 1{DIFFER}"),
    # A general gate refuses with the same message, under the C++ member's name.
    ("pauli_x", (4,), f"QuantumRegister::pauliX: qubit q = 4 {OUTSIDE}"),
    ("evolve", (1.0, 0), "evolve: step count 0 must be at least 1"),
    ("apply_step_phases", (1001,), "apply_step_phases: count 1001 outside 0 .. 1000"),
    ("apply_step_phases", (-1,), "apply_step_phases: count -1 outside 0 .. 1000"),
    ("multiply_phases", (np.ones(8),),
     "multiply_phases: expected a 1-D array of 16 complex numbers, got 8"),
    ("set_amplitudes", (np.ones(3),),
     "set_amplitudes: expected a 1-D array of 16 complex numbers, got 3"),
    ("set_amplitudes", (np.ones((4, 4)),),
     "set_amplitudes: expected a 1-D array of 16 complex numbers, got an array of shape (4, 4)"),
    ("set_amplitudes", (np.array(["a"] * 16),),
     "set_amplitudes: expected a 1-D array of 16 complex numbers (complex or real dtype), "
     "got dtype <U1"),
]


@pytest.mark.parametrize("method, args, message", REFUSED)
def test_refused_arguments_raise_value_error_and_change_nothing(method, args, message, capfd):
    reg = qreg.QuantumRegister.from_numpy(np.arange(16) * (0.25 + 0.5j))
    before = reg.amplitudes.tobytes()
    seeds = qreg.seeds()
    with pytest.raises(qreg.ArgumentError) as caught:
        getattr(reg, method)(*args)
    assert isinstance(caught.value, ValueError)
    assert str(caught.value) == message
    assert reg.amplitudes.tobytes() == before
    assert qreg.seeds() == seeds
    assert capfd.readouterr().out == ""


def test_a_register_without_qubits_refuses_every_qubit():
    reg = qreg.QuantumRegister(0)
    with pytest.raises(qreg.ArgumentError) as caught:
        reg.hadamard(0)
    assert str(caught.value) == (
        "hadamard: qubit q = 0 is not a qubit of this 0-qubit register (it has none)")
    with pytest.raises(qreg.ArgumentError) as caught:
        reg.bit_reverse_range(0, 1)
    assert str(caught.value).endswith("of this 0-qubit register (it has none)")


def test_measuring_a_state_without_probability_is_refused():
    reg = qreg.QuantumRegister(2)
    reg.clear()
    seeds = qreg.seeds()
    for measure in (reg.measure_all, lambda: reg.measure_qubit(0), lambda: reg.sample_outcomes(3)):
        with pytest.raises(qreg.ArgumentError):
            measure()
    assert qreg.seeds() == seeds


def test_accepted_repeated_qubits_still_act():
    reg = qreg.QuantumRegister.from_numpy(np.ones(16))
    reg.controlled_phase_shift(1, 1, -1)          # bit 1 set: sign flipped
    reg.controlled_phase_circuit(2, 2, 3, 1j)     # a == b is accepted
    assert reg.amplitudes[2] == -1 and reg.amplitudes[0] == 1


def test_refused_register_pairs_and_row_split():
    reg = qreg.QuantumRegister(4)
    for name in ("max_deviation", "distance", "overlap_squared"):
        with pytest.raises(ValueError) as caught:
            getattr(reg, name)(qreg.QuantumRegister(3))
        assert str(caught.value) == (
            f"{name}: the registers hold 4 and 3 qubits; they must hold as many")
    with pytest.raises(ValueError, match="row_qubits: 5 outside 0 .. 4"):
        reg.row_qubits = 5
    assert reg.row_qubits == 2


def test_a_seed_file_holding_the_fixed_point_is_refused():
    with open("zero.seed", "w") as f:
        f.write("0 0\n")
    qreg.set_seeds(5, 6)
    with pytest.raises(qreg.ArgumentError) as caught:
        qreg.load_seeds("zero.seed")
    assert isinstance(caught.value, ValueError)
    assert str(caught.value) == (
        "load_seeds: <zero.seed> holds the pair 0, 0, a fixed point of the random source")
    assert qreg.seeds() == (5, 6)


STUCK = """
import qreg
qreg.ask_seeds()
reg = qreg.QuantumRegister(3)
reg.hadamard(0)
before = reg.amplitudes.tobytes()
try:
    reg.noisy_hadamard(1, 0.1)
except qreg.StuckRandomSource as error:
    print("stuck:", error, reg.amplitudes.tobytes() == before)
"""


def test_stuck_random_source():
    # The seeds typed at the prompt are the one way to the fixed point left.
    run = subprocess.run([sys.executable, "-c", STUCK], input="0 0\n", capture_output=True,
                         text=True, timeout=60, check=True)
    assert "seed_1 =            0 ,  seed_2 =            0" in run.stdout
    assert "stuck: " in run.stdout and "noisyHadamard" in run.stdout
    assert run.stdout.rstrip().endswith("True")


def test_ensemble_errors_and_task_exceptions():
    def task(k):
        return [float(k)]

    qreg.run_ensemble(task, 3, 1, journal="run.journal", experiment="first")
    with pytest.raises(qreg.JournalError) as caught:
        qreg.run_ensemble(task, 3, 1, journal="run.journal", experiment="second")
    assert caught.value.filename == "run.journal"
    with pytest.raises(ValueError, match="realisation count must be at least 1"):
        qreg.run_ensemble(task, 0, 1)
    with pytest.raises(ValueError, match="returned 2"):
        qreg.run_ensemble(lambda k: [1.0, 2.0], 2, 1)

    def failing(k):
        raise KeyError(k)

    with pytest.raises(KeyError):
        qreg.run_ensemble(failing, 2, 1)


@pytest.mark.parametrize("returned, name", [
    (None, "NoneType"), (["a", "b"], "list"), ("ab", "str"), (3.0, "float"), ({1: 2.0}, "dict"),
])
def test_a_task_returning_no_floats_is_a_type_error_naming_the_realisation(returned, name):
    def task(k):
        return [1.0, 2.0] if k < 2 else returned

    with pytest.raises(TypeError) as caught:
        qreg.run_ensemble(task, 4, 2, journal="run.journal")
    assert str(caught.value) == (
        f"task returned {name} for realisation 2; expected a sequence of floats")
    # What finished before it is journaled: a rerun with a good task resumes.
    assert qreg.run_ensemble(lambda k: [1.0, 2.0], 4, 2, journal="run.journal").resumed == 2


@pytest.mark.parametrize("state, message", [
    ((99, bytes(64)), "a pickled state's row_qubits 99 outside 0 .. 2 of a 2-qubit register"),
    ((-1, bytes(64)), "a pickled state's row_qubits -1 outside 0 .. 2 of a 2-qubit register"),
    ((10**30, bytes(16)),
     "a pickled state's row_qubits 1000000000000000000000000000000 outside 0 .. 0 of a 0-qubit "
     "register"),
    ("abc", "a pickled state is a tuple (row_qubits: int, amplitudes: bytes)"),
    ((1, "x" * 64), "a pickled state is a tuple (row_qubits: int, amplitudes: bytes)"),
    ((True, bytes(64)), "a pickled state is a tuple (row_qubits: int, amplitudes: bytes)"),
    ((1.0, bytes(64)), "a pickled state is a tuple (row_qubits: int, amplitudes: bytes)"),
    ((1,), "a pickled state holds two items"),
    ((1, bytes(48)), "a pickled state of 48 bytes is not 2**n amplitudes"),
])
def test_a_pickled_state_that_no_register_gives_is_refused(state, message):
    reg = qreg.QuantumRegister.__new__(qreg.QuantumRegister)
    with pytest.raises(qreg.ArgumentError) as caught:
        reg.__setstate__(state)
    assert isinstance(caught.value, ValueError)
    assert str(caught.value) == "QuantumRegister: " + message


@pytest.mark.parametrize("writer", ["none", "stalls halfway"])
def test_a_read_waiting_for_a_fifo_ends_at_ctrl_c(writer):
    # SIGINT delivered to another thread of the process, as the kernel may
    # deliver Ctrl-C: the reading thread still raises KeyboardInterrupt.
    os.mkfifo("state.txt")
    done = threading.Event()

    def stall():
        fd = os.open("state.txt", os.O_WRONLY)
        os.write(fd, b"2 1\n1 0\n")
        done.wait(30)
        os.close(fd)

    def interrupt():
        time.sleep(0.3)
        signal.pthread_kill(threading.get_ident(), signal.SIGINT)

    threads = [threading.Thread(target=interrupt, daemon=True)]
    if writer != "none":
        threads.append(threading.Thread(target=stall, daemon=True))
    for thread in threads:
        thread.start()
    reg = qreg.QuantumRegister(1)
    try:
        with pytest.raises(KeyboardInterrupt):
            reg.read_text("state.txt")
    finally:
        done.set()
        for thread in threads:
            thread.join(30)
    assert reg.amplitudes.tolist() == [1, 0]
