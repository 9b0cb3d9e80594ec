import json

import numpy as np
import pytest

import quorvane
from conftest import PHOTOS, cli, random_image, write_ppm

# Bounds away from the defaults for every rule, as a preset file names them.
CUSTOM = {
    "hsv": {"hue": [6.0, 0.9], "saturation": [0.1, 0.8], "value": [0.2, 0.95]},
    "crcb": {"cr": [128, 180], "cb": [70, 130]},
    "bw": {"red": 97},
    "edge": {"threshold": 30},
}


@pytest.mark.parametrize("rule", ["hsv", "crcb", "bw", "edge"])
@pytest.mark.parametrize("custom", [False, True], ids=["defaults", "custom"])
def test_every_rule_gives_the_command_lines_picture(tmp_path, rule, custom):
    params = []
    bounds = CUSTOM[rule] if custom else None
    if custom:
        (tmp_path / "p.json").write_text(json.dumps({rule: bounds}))
        params = ["--params", tmp_path / "p.json"]
    # An odd number of pixels: the last pixels of a row of groups go one by one.
    pictures = [quorvane.read(path) for path in PHOTOS] + [random_image(61, 83)]
    for i, image in enumerate(pictures):
        source = write_ppm(tmp_path / f"in{i}.ppm", image)
        cli(rule, source, tmp_path / "out.bmp", *params)
        expected = quorvane.read(tmp_path / "out.bmp")
        assert np.array_equal(quorvane.run(rule, image, bounds), expected)
        # A prepared rule, a strided view and a Fortran-ordered copy give the same.
        prepared = quorvane.Rule(rule, **(bounds or {}))
        assert np.array_equal(prepared(image), expected)
        wide = np.zeros((image.shape[0], image.shape[1] * 2, 3), np.uint8)
        wide[:, ::2] = image
        assert np.array_equal(quorvane.run(rule, wide[:, ::2], bounds), expected)
        assert np.array_equal(quorvane.run(rule, np.asfortranarray(image), bounds), expected)


@pytest.mark.parametrize("rule", ["hsv", "crcb", "bw", "edge"])
def test_masks_and_scores_are_the_batchs(tmp_path, rule):
    image = quorvane.read(PHOTOS[0])
    write_ppm(tmp_path / "a.ppm", image)
    truth = np.zeros(image.shape, np.uint8)
    truth[60:180, 100:220] = 255
    (tmp_path / "masks").mkdir()
    write_ppm(tmp_path / "masks" / "a.ppm", truth)
    line = json.loads(cli("batch", rule, "--truth", tmp_path / "masks", tmp_path / "a.ppm",
                          check=False).splitlines()[0])
    predicted = quorvane.mask(rule, image)
    assert predicted.dtype == bool and predicted.shape == image.shape[:2]
    assert predicted.sum() == line["marked"]
    got = quorvane.scores(predicted, truth[:, :, 0] > 0)
    for key in ("tp", "fp", "fn", "tn"):
        assert got[key] == line[key]
    for key in ("precision", "recall", "f1", "iou"):
        assert got[key] == pytest.approx(line[key], abs=5e-4)  # the line keeps 3 digits


def test_scores_of_nothing_predicted_are_zero_where_undefined():
    empty = np.zeros((4, 5), bool)
    assert quorvane.scores(empty, empty) == {
        "tp": 0, "fp": 0, "fn": 0, "tn": 20, "precision": 0, "recall": 0, "f1": 0, "iou": 0}


def test_explain_names_the_deciding_bound():
    taken = quorvane.explain("hsv", (200, 120, 90))
    assert taken["accepted"] and taken["deciding"] is None
    assert set(taken["channels"]) == {"H", "S", "V"}
    assert quorvane.explain("bw", (10, 0, 0))["accepted"]
    assert quorvane.explain("bw", (10, 0, 0), {"red": 5})["deciding"] == "level"
    assert quorvane.explain("crcb", (0, 0, 255))["deciding"] is not None
    with pytest.raises(ValueError):
        quorvane.explain("edge", (1, 2, 3))


def test_rules_and_presets_come_from_the_tables(tmp_path):
    table = quorvane.rules()
    assert list(table) == ["hsv", "crcb", "bw", "edge", "histogram", "skin"]
    assert table["bw"]["bounds"] == {"red": 160}
    (tmp_path / "p.json").write_text(json.dumps({"hsv": CUSTOM["hsv"]}))
    preset = quorvane.load_preset(tmp_path / "p.json")
    image = random_image()
    assert np.array_equal(quorvane.run("hsv", image, preset["hsv"]),
                          quorvane.run("hsv", image, CUSTOM["hsv"]))
    assert quorvane.Rule("hsv", **CUSTOM["hsv"]).bounds == CUSTOM["hsv"]


def test_version_and_help_are_the_programs():
    assert cli("--version").split() == ["quorvane-cli", quorvane.__version__]
    for name in quorvane.__all__:
        assert getattr(quorvane, name).__doc__, name
