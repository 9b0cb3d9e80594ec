import json
import subprocess
import sys

import numpy as np

import quorvane
from conftest import EXAMPLES, PHOTOS, write_ppm


def run(example, *words):
    done = subprocess.run([sys.executable, EXAMPLES / example, *map(str, words)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


def masks_for(tmp_path):
    masks = tmp_path / "masks"
    masks.mkdir()
    for path in PHOTOS:
        truth = quorvane.mask("hsv", quorvane.read(path)).astype(np.uint8)[:, :, None] * 255
        write_ppm(masks / (path.stem + ".ppm"), np.repeat(truth, 3, axis=2))
    return masks


def test_scoring_a_folder_finds_the_rule_its_own_truth(tmp_path):
    lines = run("score_rule.py", PHOTOS[0].parent, masks_for(tmp_path), "hsv")
    assert len(lines) == len(PHOTOS) + 1
    assert lines[-1] == "all: f1 1.000 iou 1.000"


def test_the_grid_search_prints_a_preset_that_scores_what_it_says(tmp_path):
    mask = masks_for(tmp_path) / (PHOTOS[0].stem + ".ppm")
    best, preset = run("grid_search.py", PHOTOS[0], mask)
    (tmp_path / "best.json").write_text(preset)
    bounds = quorvane.load_preset(tmp_path / "best.json")["hsv"]
    f1 = quorvane.scores(quorvane.mask("hsv", quorvane.read(PHOTOS[0]), bounds),
                         quorvane.read(mask).any(axis=2))["f1"]
    assert best == f"best f1 {f1:.3f}"
    assert json.loads(preset)["hsv"]["hue"] == quorvane.rules()["hsv"]["bounds"]["hue"]


def test_following_a_head_gives_a_line_per_frame():
    lines = run("follow_head.py", *PHOTOS, PHOTOS[0])
    assert lines[0] == "frame,x,y,radius,score"
    rows = [line.split(",") for line in lines[1:]]
    assert len(rows) == len(PHOTOS) + 1
    # The first frame is searched in full, as a picture is; the others near
    # the last head, as the tracker follows them.
    tracker = quorvane.Tracker(scale="auto")
    for row, path in zip(rows, [*PHOTOS, PHOTOS[0]]):
        assert tuple(map(int, row[1:])) == tracker(quorvane.read(path))
    assert tuple(map(int, rows[0][1:])) == quorvane.head(quorvane.read(PHOTOS[0]), scale="auto")
