import json

import numpy as np
import pytest

import quorvane
from conftest import DATA, PHOTOS, cli, random_image, walking_head_frames, write_ppm

# Searches as the command line words them; every key that is no option of
# head is a number of the score (--number KEY=VALUE).
SEARCHES = [
    dict(),
    dict(min=10, max=30),
    dict(min=5, max=5),
    dict(scale=0.5),
    dict(min=20, max=60, scale=0.25),
    dict(scale="auto"),
    dict(score="face"),
    dict(score="face", scale="auto", faceWeight=0.5),
    dict(minScore=1000),  # none
    dict(score="face", minScore=1000),  # none
    dict(top=3),
    dict(score="face", top=4, min=12, max=30),
    dict(top=2, minScore=1000),  # none
]
OPTIONS = ("min", "max", "scale", "score", "top")


def words(search):
    line = []
    for key, value in search.items():
        line += [f"--{key}", value] if key in OPTIONS else ["--number", f"{key}={value}"]
    return line


def printed(output, top):
    """What head printed, as quorvane.head answers it."""
    lines = output.splitlines()
    heads = [] if lines == ["none"] else [quorvane.Head(*map(int, line.split())) for line in lines]
    return heads if top else (heads[0] if heads else None)


@pytest.mark.parametrize("search", SEARCHES, ids=lambda s: " ".join(map(str, words(s))) or "defaults")
def test_head_is_the_command_lines(tmp_path, search):
    # A picture too small for the outlines gives the command's (8, 8) answer.
    pictures = [quorvane.read(path) for path in PHOTOS] + [random_image(40, 30)]
    for i, image in enumerate(pictures):
        path = write_ppm(tmp_path / f"in{i}.ppm", image)
        expected = printed(cli("head", path, *words(search)), "top" in search)
        assert quorvane.head(image, **search) == expected


def test_a_threshold_turns_the_answer_down():
    image = quorvane.read(PHOTOS[0])
    found = quorvane.head(image)
    assert quorvane.head(image, minScore=found.score) == found
    assert quorvane.head(image, minScore=found.score + 1) is None
    assert quorvane.head(image, top=1, minScore=found.score + 1) == []


def test_refusals_are_the_command_lines():
    image = quorvane.read(PHOTOS[0])
    for wrong, message in [(dict(top=0), "top is 0: it needs a whole number from 1 to 100"),
                           (dict(top=101), "top is 101: it needs a whole number from 1 to 100"),
                           (dict(score="nose"), "nose"),
                           (dict(score="face", noSuchNumber=1), "noSuchNumber")]:
        with pytest.raises(ValueError, match=message):
            quorvane.head(image, **wrong)
    with pytest.raises(ValueError, match="noSuchNumber"):
        quorvane.Tracker(noSuchNumber=1)


FOLLOWINGS = [dict(), dict(score="face"), dict(score="face", minScore=700), dict(minScore=1000)]


@pytest.mark.parametrize("choice", FOLLOWINGS, ids=lambda c: " ".join(map(str, words(c))) or "edge")
def test_the_tracker_follows_as_track_does(choice):
    video = DATA / "video" / "walking_head.mkv"
    rows = [json.loads(line) for line in cli("track", video, *words(choice)).splitlines()[:-1]]
    tracker = quorvane.Tracker(**choice)
    frames = walking_head_frames()
    assert len(rows) == len(frames)
    for row, frame in zip(rows, frames):
        expected = None if row.get("found") is False else quorvane.Head(
            row["x"], row["y"], row["radius"], row["score"])
        assert tracker(frame) == expected, row
    # The first frame is searched in full, as a picture is.
    assert quorvane.Tracker(**choice)(frames[0]) == quorvane.head(frames[0], **choice)
