import numpy as np
import pytest

import quorvane
from conftest import DATA, PHOTOS, cli, random_image, write_ppm

DRAWN = sorted((DATA / "ico/valid").glob("*.ico"))[:4] + \
    sorted((DATA / "metafile/emf/valid").glob("*.emf"))[:3] + \
    sorted((DATA / "metafile/wmf/valid").glob("*.wmf"))[:3]


def test_bitmaps_and_ppm_read_as_the_commands_read_them(tmp_path):
    image = random_image(13, 17)
    assert np.array_equal(quorvane.read(write_ppm(tmp_path / "a.ppm", image)), image)
    for path in PHOTOS:
        cli("render", path, tmp_path / "copy.ppm")
        read = quorvane.read(path)
        assert read.shape == (240, 320, 3) and read.dtype == np.uint8
        assert np.array_equal(read, quorvane.read(tmp_path / "copy.ppm"))


@pytest.mark.parametrize("path", DRAWN, ids=lambda p: p.name)
@pytest.mark.parametrize("fit", [None, (20, 12)])
def test_icons_and_metafiles_are_drawn_as_render_draws_them(tmp_path, path, fit):
    words = [] if fit is None else ["--fit", f"{fit[0]}x{fit[1]}"]
    cli("render", path, tmp_path / "out.png", *words)
    assert np.array_equal(quorvane.read(path, fit=fit), quorvane.read(tmp_path / "out.png"))


def test_jpeg_and_png_decode_as_the_commands_decode_them(tmp_path):
    cli("hsv", PHOTOS[0], tmp_path / "made.jpg")
    for path in [tmp_path / "made.jpg", DATA / "bmp/ref/pal8w125.png"]:
        cli("crcb", path, tmp_path / "out.ppm")
        assert np.array_equal(quorvane.run("crcb", quorvane.read(path)),
                              quorvane.read(tmp_path / "out.ppm"))
