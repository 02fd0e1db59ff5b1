"""Long operations run without the GIL, and the process-wide state (the
random source) stays whole when several threads use it."""

import threading

import numpy as np
import pytest

import qreg
from conftest import counting_thread


def run_threads(*targets):
    threads = [threading.Thread(target=t) for t in targets]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=300)
    assert not any(t.is_alive() for t in threads)


def test_the_librarys_thread_count_changes_no_bit():
    def circuit():
        qreg.set_seeds(3, 4)
        reg = qreg.QuantumRegister(16, 9)
        reg.hadamard(15)
        reg.noisy_fourier(False, 0.1)
        reg.fourier(True)
        reg.to_phase_space()
        return reg.amplitudes.tobytes()

    default = qreg.thread_count()
    try:
        results = set()
        for count in (1, 2, 3):
            qreg.set_thread_count(count)
            assert qreg.thread_count() in (1, count)   # 1 without threads
            results.add(circuit())
        assert len(results) == 1
        for refused, reason in ((-1, "negative"), (100000, "above 1024")):
            before = qreg.thread_count()
            with pytest.raises(ValueError, match=reason):
                qreg.set_thread_count(refused)
            assert qreg.thread_count() == before
    finally:
        qreg.set_thread_count(0)
    assert qreg.thread_count() == default


def test_transforms_in_two_threads_give_the_serial_bits():
    def prepared(index):
        reg = qreg.QuantumRegister(20, index)
        reg.hadamard(3)
        return reg

    expected = []
    for index in (5, 77):
        reg = prepared(index)
        reg.fourier()
        reg.to_phase_space()
        expected.append(reg.amplitudes.tobytes())

    registers = [prepared(5), prepared(77)]

    def work(reg):
        return lambda: (reg.fourier(), reg.to_phase_space())

    run_threads(work(registers[0]), work(registers[1]))
    assert [r.amplitudes.tobytes() for r in registers] == expected


def test_another_thread_runs_while_a_transform_runs():
    reg = qreg.QuantumRegister(22)
    reg.hadamard(0)
    progress = []
    with counting_thread() as count:
        for _ in range(3):
            before = count()
            reg.fourier()        # about 0.1 s of C++ work
            progress.append(count() - before)
    # Holding the GIL, the transform would let the counter move by a handful
    # of steps at most; without it the counter runs all the time.
    assert max(progress) > 1000, progress


def test_random_source_draws_are_neither_lost_nor_repeated():
    draws = 20000
    qreg.set_seeds(4242, 777)
    serial = [qreg.random_step() for _ in range(2 * draws)]
    qreg.set_seeds(4242, 777)
    got = [[], []]

    def draw(out):
        return lambda: out.extend(qreg.random_step() for _ in range(draws))

    run_threads(draw(got[0]), draw(got[1]))
    assert sorted(got[0] + got[1]) == sorted(serial)
    assert qreg.random_step() == serial_next(4242, 777, 2 * draws)


def serial_next(first, second, skip):
    qreg.set_seeds(first, second)
    for _ in range(skip):
        qreg.random_step()
    return qreg.random_step()


def test_noisy_transforms_in_two_threads_draw_in_one_piece():
    start = qreg.QuantumRegister(16)
    start.hadamard(2)

    qreg.set_seeds(99, 100)
    serial = []
    for _ in range(2):
        reg = start.copy()
        reg.noisy_fourier(False, 0.05)
        serial.append(reg.amplitudes.tobytes())

    qreg.set_seeds(99, 100)
    registers = [start.copy() for _ in range(2)]
    run_threads(*[lambda r=r: r.noisy_fourier(False, 0.05) for r in registers])
    assert sorted(r.amplitudes.tobytes() for r in registers) == sorted(serial)
    assert np.isclose(registers[0].norm(), 1.0)


def test_ensemble_keeps_its_seeds_while_other_threads_draw():
    def task(k):
        reg = qreg.QuantumRegister(10)
        reg.noisy_fourier(False, 0.3)
        return [reg.overlap_squared(qreg.QuantumRegister(10)), qreg.uniform_noise(1.0)]

    serial = qreg.run_ensemble(task, 6, 2, base_seeds=(8, 9))
    results = []
    stop = threading.Event()

    def disturb():
        reg = qreg.QuantumRegister(10)
        while not stop.is_set():
            reg.noisy_hadamard(3, 0.2)
            qreg.set_seeds(1, 2)

    def ensemble():
        try:
            results.append(qreg.run_ensemble(task, 6, 2, base_seeds=(8, 9)))
        finally:
            stop.set()

    run_threads(disturb, ensemble)
    assert results[0].realisations.tobytes() == serial.realisations.tobytes()
