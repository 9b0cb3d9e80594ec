"""quorvane.fit and quorvane.curve give what quorvane-cli fit and curve give
for the same pictures and masks; the learned rules run from the fit and from
the command line's preset alike."""

import json

import numpy as np
import pytest

import quorvane
from conftest import cli, random_image, write_ppm


@pytest.fixture
def pairs(tmp_path):
    """Three small pictures, their masks drawn by an HSV box (so a box can
    reproduce them) with some pixels flipped, as arrays and as files."""
    rule = quorvane.Rule("hsv", hue=(0.1, 1.2), saturation=(0.15, 0.6))
    images, masks, image_paths = [], [], []
    for seed in range(3):
        image = random_image(30, 40, seed)
        truth = rule.mask(image)
        truth[seed::7, ::5] ^= True
        images.append(image)
        masks.append(truth)
        write_ppm(tmp_path / f"p{seed}.ppm", image)
        (tmp_path / "masks").mkdir(exist_ok=True)
        write_ppm(tmp_path / "masks" / f"p{seed}.ppm",
                  np.repeat(truth[:, :, None] * np.uint8(255), 3, axis=2))
        image_paths.append(tmp_path / f"p{seed}.ppm")
    return images, masks, image_paths, tmp_path


@pytest.mark.parametrize("rule,objective", [("hsv", "f1"), ("crcb", "iou"),
                                            ("histogram", "f1"), ("skin", "youden")])
def test_fit_equals_the_command_line(pairs, rule, objective):
    images, masks, paths, folder = pairs
    out = folder / f"{rule}.json"
    cli("fit", rule, *paths, "--truth", folder / "masks", "--objective", objective, "--out", out)
    preset = json.loads(out.read_text())
    fitted = quorvane.fit(rule, images, masks, objective=objective)
    assert fitted["score"] == pytest.approx(preset["fit"]["score"], abs=1e-12)
    assert fitted["pictures"] == 3 and fitted["objective"] == preset["fit"]["objective"]
    for key, value in fitted["bounds"].items():
        assert value == pytest.approx(preset[rule][key], abs=1e-12), key
    # The fitted rule runs as the command line's preset does, model and all.
    from_file = quorvane.Rule.from_preset(out, rule)
    for image in images:
        assert np.array_equal(fitted["rule"].mask(image), from_file.mask(image))
        assert np.array_equal(fitted["rule"](image), from_file(image))
    # Paths give what arrays give.
    by_path = quorvane.fit(rule, paths, sorted((folder / "masks").iterdir()),
                           objective=objective)
    assert by_path["score"] == fitted["score"] and by_path["bounds"] == fitted["bounds"]


@pytest.mark.parametrize("rule", ["hsv", "histogram"])
def test_curve_equals_the_command_line(pairs, rule):
    images, masks, paths, folder = pairs
    words = []
    given = rule
    if rule == "histogram":
        cli("fit", rule, *paths, "--truth", folder / "masks", "--out", folder / "h.json")
        words = ["--params", folder / "h.json"]
        given = quorvane.Rule.from_preset(folder / "h.json", rule)
    cli("curve", rule, *paths, "--truth", folder / "masks", "--points", 7,
        "--out", folder / "curve", *words)
    lines = [json.loads(line) for line in (folder / "curve/curve.jsonl").read_text().splitlines()]
    points = [line for line in lines if "summary" not in line]
    frame = quorvane.curve(given, images, masks, points=7)
    assert list(frame.columns) == ["threshold", "tp", "fp", "fn", "tn", "tpr", "fpr",
                                   "precision", "recall", "f1"]
    assert len(frame) == len(points) == 7
    for row, point in zip(frame.to_dict("records"), points):
        for column in frame.columns:
            assert row[column] == pytest.approx(point[column], abs=1e-12), column


def test_bad_fits_are_refused_naming_what_is_wrong(pairs, tmp_path):
    images, masks, paths, _ = pairs
    with pytest.raises(ValueError, match=r"masks\[1\] is 40x30, not the picture's 40x20"):
        quorvane.fit("hsv", [images[0], images[1][:20]], masks[:2])
    wrong = write_ppm(tmp_path / "wrong.ppm", np.zeros((5, 5, 3), np.uint8))
    with pytest.raises(ValueError, match=r"The mask \S*wrong\.ppm is 5x5, not the picture's"):
        quorvane.fit("hsv", [paths[0]], [wrong])
    with pytest.raises(ValueError, match="images is empty"):
        quorvane.fit("hsv", [], [])
    with pytest.raises(ValueError, match="sharpness"):
        quorvane.fit("hsv", images, masks, objective="sharpness")
    with pytest.raises(ValueError, match="NUL"):
        quorvane.fit("hsv", ["a\0.ppm"], masks[:1])
    with pytest.raises(ValueError, match="bw has nothing to fit"):
        quorvane.fit("bw", images, masks)
    with pytest.raises(ValueError, match="skin"):
        quorvane.fit("hsv", images, [np.zeros_like(m) for m in masks])
    with pytest.raises(ValueError, match="needs a learned model"):
        quorvane.curve("histogram", images, masks)
    with pytest.raises(ValueError, match="skin has no sensitivity to sweep"):
        quorvane.curve(quorvane.fit("skin", images, masks)["rule"], images, masks)
