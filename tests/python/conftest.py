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


def walking_head_frames(count=12, width=160, height=120):
    """The frames of video/walking_head.mkv (written losslessly from these):
    a skin-coloured head in a dark ring on a wall, walking right 4 pixels a
    frame, then jumping back and walking left, above a green floor."""
    ys, xs = np.mgrid[0:height, 0:width]
    frames = []
    for n in range(count):
        frame = np.full((height, width, 3), 205, np.uint8)
        frame[:, :, 2] = 190
        cx = 50 + 4 * n if n < 8 else 130 - 3 * n
        inside = ((xs - cx) / 20.0) ** 2 + ((ys - 55) / 24.0) ** 2 <= 1
        frame[inside] = (224, 168, 140)
        ring = (((xs - cx) / 22.0) ** 2 + ((ys - 55) / 26.0) ** 2 <= 1) & ~inside
        frame[ring] = (60, 40, 30)
        frame[100:] = (90, 110, 70)
        frames.append(frame)
    return frames
