"""Quorvane's skin rules, scores, head search and picture readers for NumPy.

Images are H x W x 3 ``uint8`` RGB arrays (C-contiguous; any other layout is
copied once); results come back as arrays of the same shape. Every function
gives what ``quorvane-cli`` gives for the same picture, pixel for pixel and
number for number. Work releases the GIL. Wrong types raise ``TypeError``;
wrong shapes, empty arrays, values out of range and the program's own
failures (a damaged or missing file, a picture over the size cap) raise
``ValueError`` with the program's message.

``bounds`` are a dict with a preset's keys for the rule, such as
``{"hue": (6.0, 0.9), "saturation": (0.2, 0.7)}``; a key left out keeps its
default (see ``rules()``).
"""

import functools
import json
import numbers as _numbers
import os
from collections import namedtuple

from . import _quorvane

__version__ = _quorvane.__version__

__all__ = [
    "Head",
    "Rule",
    "Tracker",
    "explain",
    "head",
    "head_scores",
    "load_preset",
    "mask",
    "read",
    "rules",
    "run",
    "scores",
]

Head = namedtuple("Head", ["x", "y", "radius", "score"])
Head.__doc__ = """A head found: centre (x, y) in the edge map's coordinates of the
picture (the ring drawn into the picture lies 3 pixels down and right of it),
the radius (horizontal semi-axis) in picture pixels, and the score per mille."""


def _path(path, what="path"):
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"{what} must be a str, bytes or os.PathLike, not {type(path).__name__}")
    encoded = os.fsencode(path)
    # The system reads a name only up to a NUL: "a.bmp\0.ppm" would open a.bmp.
    if b"\0" in encoded:
        raise ValueError(f"{what} holds a NUL byte, which no file name can: {path!r}")
    return encoded


def _number(value, what):
    if isinstance(value, bool) or not isinstance(value, _numbers.Real):
        raise TypeError(f"{what} must be a number, not {type(value).__name__}")
    return float(value)


def _bounds_json(rule, bounds):
    """The preset text that gives ``rule`` these bounds (empty: the defaults)."""
    if bounds is None:
        return ""
    if not isinstance(bounds, dict):
        raise TypeError(f"bounds must be a dict, not {type(bounds).__name__}")
    section = {}
    for key, value in bounds.items():
        if not isinstance(key, str):
            raise TypeError(f"a key of bounds must be a str, not {type(key).__name__}")
        if isinstance(value, (tuple, list)):
            section[key] = [_number(v, f"bounds[{key!r}]") for v in value]
        else:
            section[key] = _number(value, f"bounds[{key!r}]")
    return json.dumps({_rule_name(rule): section})


def _rule_name(rule):
    if not isinstance(rule, str):
        raise TypeError(f"rule must be a str, not {type(rule).__name__}")
    return rule


def rules():
    """The rules, in the command line's order: a dict of each rule's name
    (``"hsv"``, ``"crcb"``, ``"bw"``, ``"edge"``) to its one line of help and
    its default bounds under their preset keys::

        {"hsv": {"help": "...", "bounds": {"hue": [0.0, 1.388], ...}}, ...}
    """
    defaults = json.loads(_quorvane.default_preset())
    return {
        name: {"help": help_line, "bounds": defaults.get(name, {})}
        for name, help_line in _quorvane.rule_table()
    }


def head_scores():
    """The head scores (``"edge"``, the detection command's, first): a dict of
    each name to what it measures and its numbers with their defaults."""
    return {
        name: {"meaning": meaning, "numbers": numbers}
        for name, meaning, numbers in _quorvane.head_scores()
    }


class Rule:
    """A rule with its bounds worked out once, to run on many images.

    ``Rule("hsv", hue=(6.0, 0.9))`` takes the bounds as keyword arguments
    (a preset's keys); ``rule(image)`` is ``run``, ``rule.mask(image)`` is
    ``mask``. A Rule may be called from many threads at once.
    """

    def __init__(self, rule, **bounds):
        self._prepared = _quorvane.Prepared(_rule_name(rule), _bounds_json(rule, bounds))
        self.name = rule

    def __call__(self, image):
        """The rule's result on ``image``: an H x W x 3 uint8 array."""
        return self._prepared.run(image)

    def mask(self, image):
        """What the rule takes as skin (or as black, for bw and edge): H x W bool."""
        return self._prepared.mask(image)

    @property
    def bounds(self):
        """The rule's bounds under their preset keys, as a preset file holds them."""
        return json.loads(self._prepared.bounds_json())[self.name]

    def __repr__(self):
        return f"Rule({self.name!r}, **{self.bounds!r})"


@functools.lru_cache(maxsize=64)
def _prepared(rule, bounds_json):
    # A prepared rule never changes and may run on many threads at once, so
    # calls with the same rule and bounds share one: its numbers are worked
    # out once, not on every call.
    return _quorvane.Prepared(rule, bounds_json)


# The rules with their default bounds by name, the commonest call's: found
# without forming the bounds' text. Only names the table knows get in.
_with_defaults = {}


def _prepared_for(rule, bounds):
    if bounds is None and type(rule) is str:
        prepared = _with_defaults.get(rule)
        if prepared is None:
            prepared = _with_defaults[rule] = _prepared(rule, "")
        return prepared
    return _prepared(_rule_name(rule), _bounds_json(rule, bounds))


def run(rule, image, bounds=None):
    """The picture ``quorvane-cli RULE IN OUT`` writes for ``image``: an
    H x W x 3 uint8 array. ``bounds``: the rule's bounds by preset key."""
    return _prepared_for(rule, bounds).run(image)


def mask(rule, image, bounds=None):
    """An H x W bool array: True where the rule takes the pixel (a skin rule
    keeps it; bw and edge paint it black), as batches score it."""
    return _prepared_for(rule, bounds).mask(image)


def explain(rule, rgb, bounds=None):
    """Why the rule takes or refuses one colour ``rgb = (r, g, b)``: a dict
    with ``accepted``, ``channels`` (the values the rule compares, such as
    H, S, V) and ``deciding`` (the bound that refused it, None when taken).
    The edge map looks beyond one pixel and has no per-colour answer."""
    if not isinstance(rgb, (tuple, list)) or len(rgb) != 3:
        raise TypeError("rgb must be a tuple (r, g, b)")
    channel = []
    for value in rgb:
        if isinstance(value, bool) or not isinstance(value, _numbers.Integral):
            raise TypeError(f"rgb must hold whole numbers, not {type(value).__name__}")
        if not 0 <= value <= 255:
            raise ValueError(f"rgb holds {value}, outside 0 to 255")
        channel.append(int(value))
    accepted, channels, deciding = _quorvane.explain(
        _rule_name(rule), *channel, _bounds_json(rule, bounds)
    )
    return {"accepted": accepted, "channels": dict(channels), "deciding": deciding or None}


def scores(predicted_mask, truth_mask):
    """A predicted mask scored against the truth, both H x W bool arrays:
    a dict with the counts tp, fp, fn, tn and precision, recall, f1, iou
    (0 where a denominator is 0), as batches score pictures."""
    return _quorvane.scores(predicted_mask, truth_mask)


def _scale(scale):
    if isinstance(scale, str):
        return scale
    return "1" if scale == 1 else str(_number(scale, "scale"))


def _radius(value, what):
    if isinstance(value, bool) or not isinstance(value, _numbers.Integral):
        raise TypeError(f"{what} must be a whole number, not {type(value).__name__}")
    if not -(2**31) <= value < 2**31:
        raise ValueError(f"{what} = {value} is out of range")
    return int(value)


def _numbers_of(score, numbers):
    if not isinstance(score, str):
        raise TypeError(f"score must be a str, not {type(score).__name__}")
    return {key: _number(value, key) for key, value in numbers.items()}


def head(image, min=16, max=25, scale=1, score="edge", top=None, **numbers):
    """The head ``quorvane-cli head`` finds: a ``Head(x, y, radius, score)``,
    or None when the best placement scores below the score's ``minScore``.

    ``min`` and ``max``: the radii searched; ``scale``: 1, 0.5, 0.25 or
    ``"auto"`` (a reduced copy is searched, the answer is the picture's);
    ``score``: a head score (see ``head_scores()``), its numbers by key,
    such as ``minScore=400``. ``top=K`` (1 to 100): the K best heads that do
    not overlap, as ``head --top K`` prints them, as a list of Heads (empty
    when none reaches the threshold)."""
    given = _numbers_of(score, numbers)
    heads = _quorvane.head(
        image, _radius(min, "min"), _radius(max, "max"), _scale(scale), score, given,
        None if top is None else _radius(top, "top"), ""
    )
    if top is not None:
        return [Head(*found) for found in heads]
    return Head(*heads[0]) if heads else None


class Tracker:
    """The head followed frame after frame, as ``quorvane-cli track`` follows
    it through a video: ``tracker(frame)`` gives the ``Head`` shown for each
    frame (None when none reaches the score's threshold), the same as
    track's line for that frame. Each frame is searched near the last head
    and in full every 15 frames (and whenever the window finds none); the
    first frame's answer is ``head(frame, ...)``'s. The arguments are
    ``head``'s."""

    def __init__(self, min=16, max=25, scale=1, score="edge", **numbers):
        given = _numbers_of(score, numbers)
        self._tracker = _quorvane.Tracker(
            _radius(min, "min"), _radius(max, "max"), _scale(scale), score, given, ""
        )

    def __call__(self, frame):
        """The head in this frame."""
        found = self._tracker.find(frame)
        return None if found is None else Head(*found)


def read(path, fit=None):
    """Any picture the program reads, as an H x W x 3 uint8 RGB array: a
    bitmap, PNG, JPEG or PPM file as the commands read it; an icon or a
    metafile drawn as ``quorvane-cli render`` draws it, over the window's
    background. ``fit=(w, h)`` draws a bitmap, icon or metafile shrunk
    (never enlarged) to fit w x h.

    Drawing needs Qt's GUI application, which belongs to the main thread:
    importing quorvane on the main thread makes one (offscreen, no display
    needed) unless the process has a Qt application already, and then any
    thread draws, several at once. A process that makes its own Qt GUI
    application makes it before importing quorvane. A drawing read on
    another thread before any application was made raises ValueError."""
    if fit is not None:
        if not isinstance(fit, (tuple, list)) or len(fit) != 2:
            raise TypeError("fit must be a pair (width, height)")
        fit = tuple(_radius(side, "fit") for side in fit)
        if fit[0] < 1 or fit[1] < 1:
            raise ValueError("fit needs a width and a height of at least 1")
    return _quorvane.read(_path(path), fit)


def load_preset(path):
    """A preset file of the lab, as a dict: each rule's bounds under its name
    (ready to pass as ``bounds``) and the head section (radius, scale, score)."""
    return json.loads(_quorvane.load_preset(_path(path)))
