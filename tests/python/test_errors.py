import errno
import os
import subprocess

import numpy as np
import pytest

import quorvane
from conftest import CLI, DATA, random_image, write_ppm

IMAGE = random_image(8, 8)
# Twice the picture cap in a view of one pixel: refused before any copy.
HUGE = np.broadcast_to(np.zeros((1, 1, 3), np.uint8), (8193, 8193, 3))

BAD_IMAGES = [
    (IMAGE.astype(np.float32), TypeError, "uint8"),
    (IMAGE.astype(np.int16), TypeError, "uint8"),
    ([[[0, 0, 0]]], TypeError, "NumPy array"),
    (None, TypeError, "NumPy array"),
    (IMAGE[:, :, 0], ValueError, "H x W x 3"),
    (np.zeros((8, 8, 4), np.uint8), ValueError, "H x W x 3"),
    (np.zeros((1, 8, 8, 3), np.uint8), ValueError, "H x W x 3"),
    (np.zeros((0, 8, 3), np.uint8), ValueError, "empty"),
    (np.zeros((8, 0, 3), np.uint8), ValueError, "empty"),
    (HUGE, ValueError, "Picture too large"),
]


@pytest.mark.parametrize("image,error,words", BAD_IMAGES)
def test_bad_images_raise_for_every_entry(image, error, words):
    calls = [
        lambda: quorvane.run("hsv", image),
        lambda: quorvane.mask("edge", image),
        lambda: quorvane.Rule("crcb")(image),
        lambda: quorvane.head(image),
        lambda: quorvane.Tracker()(image),
    ]
    for call in calls:
        with pytest.raises(error, match=words):
            call()


@pytest.mark.parametrize("call,error,words", [
    (lambda: quorvane.run("nope", IMAGE), ValueError, "no rule 'nope'"),
    (lambda: quorvane.run(3, IMAGE), TypeError, "rule"),
    (lambda: quorvane.run("hsv", IMAGE, [1, 2]), TypeError, "dict"),
    (lambda: quorvane.run("hsv", IMAGE, {"hue": "x"}), TypeError, "number"),
    (lambda: quorvane.run("hsv", IMAGE, {"hue": (1, 2, 3)}), ValueError, "hsv.hue"),
    (lambda: quorvane.run("hsv", IMAGE, {"hue": (9, 1)}), ValueError, "outside its range"),
    (lambda: quorvane.run("bw", IMAGE, {"green": 1}), ValueError, "Unknown preset key"),
    (lambda: quorvane.Rule("bw", red=True), TypeError, "number"),
    (lambda: quorvane.explain("hsv", (1, 2)), TypeError, "rgb"),
    (lambda: quorvane.explain("hsv", (1, 2, 256)), ValueError, "255"),
    (lambda: quorvane.scores(np.zeros((2, 2)), np.zeros((2, 2), bool)), TypeError, "bool"),
    (lambda: quorvane.scores(np.zeros((2, 2), bool), np.zeros((2, 3), bool)), ValueError,
     "same size"),
    (lambda: quorvane.scores(np.zeros((0, 2), bool), np.zeros((0, 2), bool)), ValueError,
     "empty"),
    (lambda: quorvane.head(IMAGE, min_radius=30, max_radius=20), ValueError, "smallest radius comes first"),
    (lambda: quorvane.head(IMAGE, min_radius=1, max_radius=40), ValueError, "25 radii"),
    (lambda: quorvane.head(IMAGE, scale=0.3), ValueError, "scale"),
    (lambda: quorvane.head(IMAGE, min_radius=2.5), TypeError, "whole number"),
    (lambda: quorvane.head(IMAGE, score="nose"), ValueError, "no head score 'nose'"),
    (lambda: quorvane.head(IMAGE, min_score=2000), ValueError, "out of range"),
    (lambda: quorvane.head(IMAGE, nose=1), ValueError, "no number 'nose'"),
    (lambda: quorvane.read(DATA / "nothing-here.bmp"), FileNotFoundError, "Cannot open file"),
    (lambda: quorvane.read(DATA / "nothing-here" / "a.bmp"), FileNotFoundError, "Cannot open"),
    (lambda: quorvane.read(DATA), IsADirectoryError, "extension"),
    (lambda: quorvane.read(DATA / "photos/README.md"), ValueError, "extension"),
    (lambda: quorvane.read(3), TypeError, "path"),
    (lambda: quorvane.read(DATA / "png/grey1_8192x8193_over_the_cap.png"), ValueError, ""),
    (lambda: quorvane.read(DATA / "png/tiny_file_claiming_100000x100000.png"), ValueError, ""),
    (lambda: quorvane.read(DATA / "png/rgb_64x64_truncated_in_idat.png"), ValueError, ""),
    (lambda: quorvane.read(DATA / "photos/README.md", fit=(0, 4)), ValueError, "at least 1"),
    (lambda: quorvane.load_preset(DATA / "nothing.json"), FileNotFoundError, "Cannot open file"),
    (lambda: quorvane.load_preset(DATA), IsADirectoryError, ""),
])
def test_bad_arguments_raise_our_messages(call, error, words):
    with pytest.raises(error, match=words):
        call()


def test_a_file_that_cannot_be_read_raises_the_oserror_of_its_cause(tmp_path):
    (tmp_path / "folder.bmp").mkdir()
    cases = [(tmp_path / "missing.bmp", FileNotFoundError, errno.ENOENT),
             (tmp_path / "folder.bmp", IsADirectoryError, errno.EISDIR)]
    if os.geteuid() != 0:  # root reads any file
        locked = write_ppm(tmp_path / "locked.ppm", IMAGE)
        locked.chmod(0)
        cases.append((locked, PermissionError, errno.EACCES))
    for path, kind, number in cases:
        with pytest.raises(kind) as raised:
            quorvane.read(path)
        # The program's own message, as the command line prints it.
        said = subprocess.run([CLI, "render", path, tmp_path / "out.ppm"], capture_output=True,
                              text=True).stderr
        assert raised.value.errno == number
        assert str(raised.value) == said.strip() and str(raised.value).startswith("Cannot open")
    # What a file holds is no file problem.
    damaged = tmp_path / "damaged.png"
    damaged.write_bytes((DATA / "png/rgb_64x64_truncated_in_idat.png").read_bytes())
    with pytest.raises(ValueError) as raised:
        quorvane.read(damaged)
    assert not isinstance(raised.value, OSError)
