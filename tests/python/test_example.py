"""examples/python/wave_packet_phase_space.py runs headless, writes its PNG,
and the map's peak lies where the packet's position and momentum put it."""

import importlib.util
import math
import os
import subprocess
import sys

import numpy as np
import pytest

EXAMPLE = os.path.join(os.environ.get("QREG_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")),
                       "examples", "python", "wave_packet_phase_space.py")


@pytest.fixture(scope="module")
def example():
    pytest.importorskip("matplotlib")
    found = importlib.util.spec_from_file_location("wave_packet_phase_space", EXAMPLE)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def test_peak_at_the_packets_position_and_momentum(example):
    phase_map = example.packet_map()
    density, positions, momenta = phase_map.density, phase_map.positions, phase_map.momenta
    rows, columns = density.shape
    assert (rows, columns) == (64, 64)
    r, j = np.unravel_index(np.argmax(density), density.shape)
    assert (r, j) == (21, 16)
    # The row whose window holds the packet's centre, the column of its momentum.
    assert abs(positions[r] - example.CENTER) <= columns / 2
    assert momenta[j] == pytest.approx(example.MOMENTUM, abs=1e-15)
    assert density.sum() == pytest.approx(1.0, abs=1e-12)


def test_script_writes_the_png_headless(example, tmp_path):
    env = dict(os.environ, MPLBACKEND="Agg")
    env.pop("DISPLAY", None)
    out = tmp_path / "map.png"
    run = subprocess.run([sys.executable, EXAMPLE, str(out)], cwd=tmp_path, env=env,
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    assert "peak in row 21 (window centre 1376) and column 16" in run.stdout
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"

    from PIL import Image
    import matplotlib

    x, y = example.draw(str(tmp_path / "again.png"))
    image = Image.open(tmp_path / "again.png").convert("RGB")
    assert image.size[0] == 1000 and 400 < image.size[1] < 500
    # The peak cell is drawn in the colour map's top colour.
    top = np.array(matplotlib.colormaps["viridis"](1.0)[:3]) * 255
    assert np.abs(np.array(image.getpixel((x, y))) - top).max() <= 2
    assert math.isfinite(x) and 0 < x < image.size[0] and 0 < y < image.size[1]
