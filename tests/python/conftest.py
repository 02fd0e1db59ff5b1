"""Shared fixtures of the Python tests: every test runs in a fresh working
directory (the seed file lives there) with the process-wide state reset."""

import contextlib
import os
import threading

import pytest

import qreg


@pytest.fixture(autouse=True)
def fresh_state(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    qreg.reset_seeds()
    qreg.free_step_phases()
    settings = (qreg.picture.palette_size, qreg.picture.width_cm, qreg.picture.height_cm,
                qreg.picture.contrast_root)
    yield tmp_path
    (qreg.picture.palette_size, qreg.picture.width_cm, qreg.picture.height_cm,
     qreg.picture.contrast_root) = settings


def twin_program():
    """The C++ twin of the circuits (tests/python/twin_circuits.cpp)."""
    path = os.environ.get("QREG_PYTHON_TWIN")
    if not path:
        pytest.skip("QREG_PYTHON_TWIN is not set (run through ctest)")
    return path


def ensemble_program():
    """The program qreg-ensemble of the build."""
    path = os.environ.get("QREG_ENSEMBLE_TOOL")
    if not path:
        pytest.skip("QREG_ENSEMBLE_TOOL is not set (run through ctest)")
    return path


@contextlib.contextmanager
def counting_thread():
    """Another thread counts as fast as it can while the block runs; yields
    a function that returns the count so far. A call that holds the GIL lets
    the count move by a handful of steps at most."""
    counter = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counter[0] += 1

    thread = threading.Thread(target=count)
    thread.start()
    try:
        yield lambda: counter[0]
    finally:
        stop.set()
        thread.join()
