import numpy as np
import pytest

import quorvane
from conftest import PHOTOS, cli, random_image, write_ppm

SEARCHES = [
    dict(),
    dict(min=10, max=30),
    dict(min=5, max=5),
    dict(scale=0.5),
    dict(min=20, max=60, scale=0.25),
    dict(scale="auto"),
]


def options(search):
    words = []
    for key in ("min", "max", "scale"):
        if key in search:
            words += [f"--{key}", search[key]]
    return words


@pytest.mark.parametrize("search", SEARCHES, ids=lambda s: " ".join(map(str, options(s))) or "defaults")
def test_head_is_the_command_lines(tmp_path, search):
    # A picture too small for the outlines gives the command's (8, 8) answer.
    pictures = [quorvane.read(path) for path in PHOTOS] + [random_image(40, 30)]
    for i, image in enumerate(pictures):
        path = write_ppm(tmp_path / f"in{i}.ppm", image)
        expected = tuple(map(int, cli("head", path, *options(search)).split()))
        assert quorvane.head(image, **search) == expected


def test_a_threshold_turns_the_answer_down():
    image = quorvane.read(PHOTOS[0])
    found = quorvane.head(image)
    assert quorvane.head(image, minScore=found.score) == found
    assert quorvane.head(image, minScore=found.score + 1) is None


def test_other_scores_answer_or_say_none():
    image = quorvane.read(PHOTOS[1])
    found = quorvane.head(image, score="face", minScore=0)
    assert found is not None and 0 <= found.score <= 1000
    assert quorvane.head(image, score="face", minScore=1000) is None or found.score == 1000
    assert set(quorvane.head_scores()) >= {"edge", "face"}


def test_the_tracker_at_scale_1_follows_as_head_finds():
    tracker = quorvane.Tracker(min=16, max=25, scale=1)
    frames = [quorvane.read(path) for path in PHOTOS] * 2
    frames.append(np.roll(frames[0], 7, axis=1))
    for frame in frames:
        assert tracker(frame) == quorvane.head(frame)
    assert quorvane.Tracker()(frames[0]) == quorvane.head(frames[0], scale="auto")
