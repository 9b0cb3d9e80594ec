import json
import re
import warnings

import numpy as np
import pytest

import quorvane
from conftest import DATA, PHOTOS, cli, random_image, walking_head_frames, write_ppm

# Searches as the command line words them; every key that is no option of
# head is a number of the score (--number KEY=VALUE, the key in camelCase).
SEARCHES = [
    dict(),
    dict(min_radius=10, max_radius=30),
    dict(min_radius=5, max_radius=5),
    dict(scale=0.5),
    dict(min_radius=20, max_radius=60, scale=0.25),
    dict(scale="auto"),
    dict(score="face"),
    dict(score="face", scale="auto", face_weight=0.5),
    dict(min_score=1000),  # none
    dict(score="face", min_score=1000),  # none
    dict(top=3),
    dict(score="face", top=4, min_radius=12, max_radius=30),
    dict(top=2, min_score=1000),  # none
    dict(score="network"),
    dict(score="network", top=3),
    dict(score="network", min_score=1000),  # none
]
OPTIONS = {"min_radius": "min", "max_radius": "max", "scale": "scale", "score": "score",
           "top": "top"}


def table_key(name):
    return re.sub(r"_([a-z])", lambda m: m.group(1).upper(), name)


def words(search):
    line = []
    for key, value in search.items():
        line += [f"--{OPTIONS[key]}", value] if key in OPTIONS else \
            ["--number", f"{table_key(key)}={value}"]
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
        found = quorvane.heads if "top" in search else quorvane.head
        assert found(image, **search) == expected


# The names before snake_case, each beside its new spelling.
OLD_NAMES = [
    (dict(min=10, max=30), dict(min_radius=10, max_radius=30), "min, max are now min_radius"),
    (dict(score="face", minScore=300, faceWeight=1), dict(score="face", min_score=300,
     face_weight=1), "minScore, faceWeight are now min_score, face_weight"),
    (dict(top=3), dict(top=3), r"head\(..., top=K\) is now heads"),
]


@pytest.mark.parametrize("old,new,said", OLD_NAMES, ids=lambda c: str(c))
def test_the_old_names_still_search_the_same_with_a_warning(old, new, said):
    image = quorvane.read(PHOTOS[0])
    expected = (quorvane.heads if "top" in new else quorvane.head)(image, **new)
    with pytest.warns(DeprecationWarning, match=said) as warned:
        assert quorvane.head(image, **old) == expected
    # The warning names the caller's line, not the module's.
    assert all(w.filename == __file__ for w in warned)
    if "top" not in old:
        with pytest.warns(DeprecationWarning, match=said):
            tracker = quorvane.Tracker(**old)
        assert tracker(image) == quorvane.Tracker(**new)(image)
    # A caller that writes the old keys reads them in the messages too.
    with pytest.warns(DeprecationWarning), pytest.raises(ValueError, match="minScore = 2000"):
        quorvane.head(image, minScore=2000)


def test_the_new_names_warn_of_nothing():
    image = quorvane.read(PHOTOS[0])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        quorvane.head(image, min_radius=10, max_radius=30, score="face", min_score=0)
        quorvane.heads(image, top=2, score="face", face_weight=1)
        quorvane.Tracker(min_radius=10, score="face", skin_weight=1)(image)


def test_a_radius_given_under_both_names_is_refused():
    with pytest.raises(TypeError, match="both min and min_radius"):
        quorvane.head(quorvane.read(PHOTOS[0]), min=10, min_radius=12)


def test_a_threshold_turns_the_answer_down():
    image = quorvane.read(PHOTOS[0])
    found = quorvane.head(image)
    assert quorvane.head(image, min_score=found.score) == found
    assert quorvane.head(image, min_score=found.score + 1) is None
    assert quorvane.heads(image, top=1, min_score=found.score + 1) == []


def test_refusals_are_the_command_lines():
    image = quorvane.read(PHOTOS[0])
    for wrong, message in [(dict(top=0), "top is 0: it needs a whole number from 1 to 100"),
                           (dict(top=101), "top is 101: it needs a whole number from 1 to 100"),
                           (dict(score="nose"), "nose"),
                           (dict(score="face", noSuchNumber=1), "noSuchNumber")]:
        with pytest.raises(ValueError, match=message):
            quorvane.heads(image, **wrong)
    with pytest.raises(ValueError, match="noSuchNumber"):
        quorvane.Tracker(noSuchNumber=1)


FOLLOWINGS = [dict(), dict(score="face"), dict(score="face", min_score=700),
              dict(min_score=1000)]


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


def test_results_and_searches_show_what_they_hold():
    image = quorvane.read(PHOTOS[0])
    found = quorvane.head(image)
    assert repr(found) == f"Head(x={found.x}, y={found.y}, radius={found.radius}, " \
        f"score={found.score})"
    assert eval(repr(found), {"Head": quorvane.Head}) == found
    tracker = quorvane.Tracker(min_radius=10, score="face", min_score=300)
    assert repr(tracker) == \
        "Tracker(min_radius=10, max_radius=25, scale=1, score='face', min_score=300.0)"
    # Shown as it would be written: the same search again.
    again = eval(repr(tracker), {"Tracker": quorvane.Tracker})
    assert again(image) == quorvane.Tracker(min_radius=10, score="face", min_score=300)(image)
    assert repr(quorvane.Rule("bw", red=100)).startswith("Rule('bw', **{")
