"""Shared helpers: the command line to compare with, the test data, and
pictures written as binary PPM files (which every command reads)."""

import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

CLI = os.environ.get("QUORVANE_CLI", "")
DATA = Path(os.environ.get("QUORVANE_TEST_DATA", Path(__file__).parents[1] / "data"))
EXAMPLES = Path(os.environ.get("QUORVANE_EXAMPLES", Path(__file__).parents[2] / "examples/python"))
PHOTOS = sorted((DATA / "photos").glob("*.bmp"))


def cli(*words, check=True):
    """Runs quorvane-cli; its stdout."""
    if not CLI:
        pytest.fail("QUORVANE_CLI names no quorvane-cli (run the tests through ctest)")
    done = subprocess.run([CLI, *map(str, words)], capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError(f"quorvane-cli {' '.join(map(str, words))}: {done.stderr}")
    return done.stdout


def write_ppm(path, image):
    height, width, _ = image.shape
    with open(path, "wb") as file:
        file.write(b"P6\n%d %d\n255\n" % (width, height))
        file.write(np.ascontiguousarray(image).tobytes())
    return path


def random_image(height=60, width=80, seed=7):
    return np.random.default_rng(seed).integers(0, 256, (height, width, 3), dtype=np.uint8)
