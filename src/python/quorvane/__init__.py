"""Quorvane's skin rules, scores, head search and picture readers for NumPy.

Images are H x W x 3 ``uint8`` RGB arrays (C-contiguous; any other layout is
copied once); results come back as arrays of the same shape. Every function
gives what ``quorvane-cli`` gives for the same picture, pixel for pixel and
number for number. Work releases the GIL. Wrong types raise ``TypeError``;
wrong shapes, empty arrays, values out of range and the program's own
failures (a damaged picture, a picture over the size cap) raise
``ValueError`` with the program's message; a file that cannot be read raises
the ``OSError`` of its cause (``FileNotFoundError``, ``IsADirectoryError``,
``PermissionError``) with the program's message.

``bounds`` are a dict with a preset's keys for the rule, such as
``{"hue": (6.0, 0.9), "saturation": (0.2, 0.7)}``; a key left out keeps its
default (see ``rules()``).
"""

import errno
import functools
import json
import numbers as _numbers
import os
import re
import stat
import warnings
from collections import namedtuple

from . import _quorvane

__version__ = _quorvane.__version__

__all__ = [
    "Head",
    "Rule",
    "Tracker",
    "curve",
    "explain",
    "fit",
    "head",
    "head_scores",
    "heads",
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
    (``"hsv"``, ``"crcb"``, ``"bw"``, ``"edge"``, ``"histogram"``, ``"skin"``)
    to its one line of help and its default bounds under their preset keys
    (``quorvane-cli help RULE`` gives each key's range)::

        {"hsv": {"help": "...", "bounds": {"hue": [0.0, 1.388], ...}}, ...}
    """
    defaults = json.loads(_quorvane.default_preset())
    return {
        name: {"help": help_line, "bounds": defaults.get(name, {})}
        for name, help_line in _quorvane.rule_table()
    }


def head_scores():
    """The head scores (``"edge"``, the detection command's, first): a dict of
    each name to what it measures and its numbers with their defaults, under
    the names ``head`` takes them by (``min_score``)."""
    return {
        name: {
            "meaning": meaning,
            "numbers": {_python_name(key): value for key, value in numbers.items()},
        }
        for name, meaning, numbers in _quorvane.head_scores()
    }


class Rule:
    """A rule with its bounds worked out once, to run on many images.

    ``Rule("hsv", hue=(6.0, 0.9))`` takes the bounds as keyword arguments
    (a preset's keys); ``rule(image)`` is ``run``, ``rule.mask(image)`` is
    ``mask``. A Rule may be called from many threads at once.

    A learned ``histogram`` or ``skin`` rule comes from ``fit`` or
    ``Rule.from_preset``: its ``bounds`` name its model file and colour
    space, which ``Rule(name, **bounds)`` does not load.
    """

    def __init__(self, rule, **bounds):
        self._prepared = _quorvane.Prepared(_rule_name(rule), _bounds_json(rule, bounds))
        self.name = rule

    @classmethod
    def from_preset(cls, path, rule):
        """The rule as the preset file at ``path`` gives it, with the learned
        model its section names (a ``.qvhist`` file beside the preset, as
        ``quorvane-cli fit histogram`` and ``fit skin`` write it)::

            skin = quorvane.Rule.from_preset("fit.json", "skin")
            mask = skin.mask(image)

        A missing preset raises ``FileNotFoundError``; a damaged model, or
        one of another colour space than the preset's ``space``, raises
        ``ValueError`` naming the file."""
        encoded = _path(path)
        made = cls.__new__(cls)
        made._prepared = _reading(
            encoded, _quorvane.Prepared.from_preset_file, _rule_name(rule), encoded
        )
        made.name = rule
        return made

    @classmethod
    def _of_values(cls, rule, values):
        made = cls.__new__(cls)
        made._prepared = _quorvane.Prepared.from_values(rule, values)
        made.name = rule
        return made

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
    ``edge`` and ``skin`` look beyond one pixel and have no per-colour
    answer: they raise ``ValueError``. ``histogram`` is explained without a
    learned model (the default HSV box at the colour's cell): ``bounds``
    take numbers only, not a preset's model file."""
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


def _python_name(key):
    """A score number's key as Python spells it: minScore is min_score."""
    return re.sub(r"(?<=[a-z0-9])([A-Z])", r"_\1", key).lower()


@functools.lru_cache(maxsize=None)
def _score_keys():
    """Each score's numbers: its name to {Python name: the table's key}."""
    return {
        name: {_python_name(key): key for key in numbers}
        for name, _, numbers in _quorvane.head_scores()
    }


# The names of head's parameters before they followed Python's spelling.
_OLD_RADII = {"min": "min_radius", "max": "max_radius"}
_DEFAULT_RADII = {"min_radius": 16, "max_radius": 25}


def _deprecated(old, new, stacklevel):
    warnings.warn(
        f"{', '.join(old)} {'is' if len(old) == 1 else 'are'} now {', '.join(new)}: "
        "the old names still work for now and will be removed",
        DeprecationWarning,
        stacklevel=stacklevel + 1,
    )


class _Search:
    """A head search's arguments as the module takes them: the radii (old
    names min and max mapped to min_radius and max_radius), the score and
    its numbers by their table keys (Python's snake_case names, or the
    table's camelCase keys with a warning)."""

    def __init__(self, min_radius, max_radius, scale, score, numbers, stacklevel):
        if not isinstance(score, str):
            raise TypeError(f"score must be a str, not {type(score).__name__}")
        radii = {"min_radius": min_radius, "max_radius": max_radius}
        old, new = [], []
        for old_name, name in _OLD_RADII.items():
            if old_name in numbers:
                value = numbers.pop(old_name)
                if radii[name] != _DEFAULT_RADII[name] and radii[name] != value:
                    raise TypeError(f"got both {old_name} and {name}: give {name} only")
                radii[name] = value
                old.append(old_name)
                new.append(name)
        keys = _score_keys().get(score, {})
        table_keys = {key: name for name, key in keys.items() if name != key}
        self.given = {}
        for key, value in numbers.items():
            if not isinstance(key, str):
                raise TypeError(f"a number's key must be a str, not {type(key).__name__}")
            if key in table_keys:
                old.append(key)
                new.append(table_keys[key])
            # A key that is no number of the score goes on as written, to be
            # refused with the score's message.
            self.given[keys.get(key, key)] = _number(value, key)
        # Messages name the numbers as the caller wrote them: Python's names,
        # or the table's keys for a caller that still writes those.
        self._names = {} if any(key in table_keys for key in numbers) else table_keys
        if old:
            _deprecated(old, new, stacklevel + 1)
        self.min_radius = _radius(radii["min_radius"], "min_radius")
        self.max_radius = _radius(radii["max_radius"], "max_radius")
        self.scale = scale
        self.score = score

    def args(self):
        return self.min_radius, self.max_radius, _scale(self.scale), self.score, self.given

    def call(self, work, *args):
        """work(*args) with the score's messages in the caller's names."""
        try:
            return work(*args)
        except ValueError as error:
            named = self._named(str(error))
            if named == str(error):
                raise
            raise ValueError(named) from None

    def _named(self, message):
        # Quoted words are what the caller wrote and stay as written.
        parts = message.split("'")
        for i in range(0, len(parts), 2):
            for key, name in self._names.items():
                parts[i] = re.sub(rf"\b{re.escape(key)}\b", name, parts[i])
        return "'".join(parts)


def _top(top):
    return _radius(top, "top")


def head(image, min_radius=16, max_radius=25, scale=1, score="edge", **numbers):
    """The head ``quorvane-cli head`` finds: a ``Head(x, y, radius, score)``,
    or None when the best placement scores below the score's ``min_score``.

    ``min_radius`` and ``max_radius``: the radii searched; ``scale``: 1, 0.5,
    0.25 or ``"auto"`` (a reduced copy is searched, the answer is the
    picture's); ``score``: a head score (see ``head_scores()``), its numbers
    by their names, such as ``min_score=400``. ``heads`` gives the K best.

    The names of earlier versions (``min``, ``max``, camelCase numbers such
    as ``minScore``, and ``top=K``, which made this return a list as
    ``heads`` does) still work, with a ``DeprecationWarning``."""
    top = numbers.pop("top", None)
    search = _Search(min_radius, max_radius, scale, score, numbers, 2)
    if top is not None:
        _deprecated(["head(..., top=K)"], ["heads(..., top=K)"], 2)
        return [Head(*found) for found in search.call(_quorvane.head, image, *search.args(),
                                                      _top(top), "")]
    found = search.call(_quorvane.head, image, *search.args(), None, "")
    return Head(*found[0]) if found else None


def heads(image, min_radius=16, max_radius=25, scale=1, score="edge", top=1, **numbers):
    """The ``top`` best heads (1 to 100) that do not overlap, best first, as
    ``quorvane-cli head --top K`` prints them: a list of ``Head``, empty when
    none reaches the score's threshold. The other arguments are ``head``'s."""
    search = _Search(min_radius, max_radius, scale, score, numbers, 2)
    found = search.call(_quorvane.head, image, *search.args(), _top(top), "")
    return [Head(*each) for each in found]


class Tracker:
    """The head followed frame after frame, as ``quorvane-cli track`` follows
    it through a video: ``tracker(frame)`` gives the ``Head`` shown for each
    frame (None when none reaches the score's threshold), the same as
    track's line for that frame. Each frame is searched near the last head
    and in full every 15 frames (and whenever the window finds none); the
    first frame's answer is ``head(frame, ...)``'s. The arguments are
    ``head``'s."""

    def __init__(self, min_radius=16, max_radius=25, scale=1, score="edge", **numbers):
        search = _Search(min_radius, max_radius, scale, score, numbers, 2)
        self._tracker = search.call(_quorvane.Tracker, *search.args(), "")
        self._search = search

    def __call__(self, frame):
        """The head in this frame."""
        found = self._tracker.find(frame)
        return None if found is None else Head(*found)

    def __repr__(self):
        s = self._search
        numbers = "".join(
            f", {_python_name(key)}={value!r}" for key, value in s.given.items()
        )
        return (f"Tracker(min_radius={s.min_radius}, max_radius={s.max_radius}, "
                f"scale={s.scale!r}, score={s.score!r}{numbers})")


# A file that cannot be read raises the OSError of its cause with the
# program's message; what the file holds (a damaged picture, a wrong
# extension) stays a ValueError.
def _file_problem(path, error):
    def made(kind, number):
        problem = kind(str(error))
        problem.errno = number
        return problem

    try:
        info = os.stat(path)
    except (FileNotFoundError, NotADirectoryError):
        return made(FileNotFoundError, errno.ENOENT)
    except PermissionError:
        return made(PermissionError, errno.EACCES)
    except OSError:
        return error
    if stat.S_ISDIR(info.st_mode):
        return made(IsADirectoryError, errno.EISDIR)
    if not os.access(path, os.R_OK):
        return made(PermissionError, errno.EACCES)
    return error


def _reading(path, work, *args):
    """work(*args), which reads the file at ``path``: a failure there for
    want of the file raises the OSError of its cause."""
    try:
        return work(*args)
    except ValueError as error:
        problem = _file_problem(path, error)
        if problem is error:
            raise
        raise problem from None


def read(path, fit=None):
    """Any picture the program reads, as an H x W x 3 uint8 RGB array: a
    bitmap, PNG, JPEG or PPM file as the commands read it; an icon or a
    metafile drawn as ``quorvane-cli render`` draws it, over the window's
    background. ``fit=(w, h)`` draws a bitmap, icon or metafile shrunk
    (never enlarged) to fit w x h. A missing file raises
    ``FileNotFoundError``, a folder ``IsADirectoryError``, a file this
    process may not read ``PermissionError``, a damaged picture ``ValueError``.

    Drawing needs Qt's GUI application: the first drawing on the main thread
    makes one (offscreen, no display needed) unless the process has a Qt
    application already, and from then on any thread draws, several at once.
    A first drawing on another thread, before the main thread has drawn,
    raises ValueError (Qt's application belongs to the main thread). A
    process that makes its own Qt GUI application makes it before its first
    drawing."""
    if fit is not None:
        if not isinstance(fit, (tuple, list)) or len(fit) != 2:
            raise TypeError("fit must be a pair (width, height)")
        fit = tuple(_radius(side, "fit") for side in fit)
        if fit[0] < 1 or fit[1] < 1:
            raise ValueError("fit needs a width and a height of at least 1")
    encoded = _path(path)
    return _reading(encoded, _quorvane.read, encoded, fit)


def load_preset(path):
    """A preset file of the lab, as a dict: each rule's bounds under its name
    (ready to pass as ``bounds``) and the head section (radius, scale, score).
    File problems raise the OSError of their cause, as ``read`` does."""
    encoded = _path(path)
    return json.loads(_reading(encoded, _quorvane.load_preset, encoded))


def _pairs(images, masks):
    """The pictures and masks of a fit or a curve as the module hands them
    on: paths as bytes, pictures as arrays, masks (H x W bool or uint8,
    nonzero for skin) as white-on-black H x W x 3 pictures."""
    def listed(value, what):
        if isinstance(value, (str, bytes, os.PathLike)):
            return [value]
        try:
            return list(value)
        except TypeError:
            raise TypeError(f"{what} must be a list of arrays or paths, "
                            f"not {type(value).__name__}") from None

    import numpy

    images, masks = listed(images, "images"), listed(masks, "masks")
    if not images:
        raise ValueError("images is empty: a fit or a curve needs at least one picture")
    pictures = [_path(p, f"images[{i}]") if isinstance(p, (str, bytes, os.PathLike)) else p
                for i, p in enumerate(images)]
    truths = []
    for i, m in enumerate(masks):
        if isinstance(m, (str, bytes, os.PathLike)):
            truths.append(_path(m, f"masks[{i}]"))
            continue
        if not isinstance(m, numpy.ndarray):
            raise TypeError(f"masks[{i}] must be an array or a path, not {type(m).__name__}")
        if m.ndim != 2 or m.size == 0:
            raise ValueError(f"masks[{i}] is {m.shape}: a mask is a non-empty H x W array")
        truths.append(numpy.repeat(((m != 0) * numpy.uint8(255))[:, :, None], 3, axis=2))
    return pictures, truths


def _rule_and_values(rule):
    if isinstance(rule, Rule):
        return rule.name, rule._prepared.values()
    name = _rule_name(rule)
    return name, _prepared_for(name, None).values()


def fit(rule, images, masks, objective="f1", space="rgb", levels=32):
    """The values of ``rule`` that maximise ``objective`` over the pictures
    pooled, as ``quorvane-cli fit RULE ... --truth MASKS`` finds them:
    ``hsv`` and ``crcb`` fit their box, ``histogram`` and ``skin`` learn
    their model (in ``space``: ``"rgb"``, ``"ycrcb"`` or ``"hsv"``, at
    ``levels`` 32 to 64 a channel). ``objective``: ``"f1"``, ``"iou"``,
    ``"youden"``, ``"recall@fpr=X"`` or ``"precision@recall=X"``.

    ``images``: H x W x 3 uint8 RGB arrays or picture paths; ``masks``: one
    for each, an H x W bool or uint8 array (nonzero for skin) or a mask
    file (non-black for skin). Returns a dict: ``rule`` (a ``Rule`` with
    the fitted values and model, ready for ``run``, ``mask`` and calls),
    ``bounds`` (its bounds by preset key), ``objective``, ``score`` (the
    objective reached), the pooled ``tp``, ``fp``, ``fn``, ``tn``,
    ``precision``, ``recall``, ``f1``, and ``pictures``. A mask of another
    size than its picture, no pictures, an unknown objective or one that
    cannot be met raise ``ValueError`` naming the mask or the value; a rule
    with nothing to fit (``bw``, ``edge``) raises ``ValueError`` too. (The
    ``face`` score's stage is fitted by ``quorvane-cli fit face``.)::

        fitted = quorvane.fit("hsv", ["a.png", "b.png"], ["a_mask.png", "b_mask.png"])
        print(fitted["score"], fitted["bounds"])   # f1 and the box
        skin = fitted["rule"].mask(image)"""
    name = _rule_name(rule)
    for value, what in ((objective, "objective"), (space, "space")):
        if not isinstance(value, str):
            raise TypeError(f"{what} must be a str, not {type(value).__name__}")
    levels = _radius(levels, "levels")
    pictures, truths = _pairs(images, masks)
    (values, objective, score, tp, fp, fn, tn, precision, recall, f1,
     pictures) = _quorvane.fit(name, pictures, truths, objective, space, levels)
    fitted = Rule._of_values(name, values)
    return {
        "rule": fitted, "bounds": fitted.bounds, "objective": objective, "score": score,
        "tp": tp, "fp": fp, "fn": fn, "tn": tn,
        "precision": precision, "recall": recall, "f1": f1, "pictures": pictures,
    }


_CURVE_COLUMNS = ["threshold", "tp", "fp", "fn", "tn", "tpr", "fpr", "precision", "recall", "f1"]


def curve(rule, images, masks, points=100):
    """The ROC and precision-recall points of ``quorvane-cli curve RULE ...``
    as a pandas DataFrame with the columns threshold, tp, fp, fn, tn, tpr,
    fpr, precision, recall and f1, one row a point. ``rule``: a name (a box
    widened around its default bounds) or a ``Rule`` (a box widened around
    its bounds; a fitted ``histogram``, its threshold moved over its model).
    ``images`` and ``masks`` are ``fit``'s; ``points``: 2 to 100000 (100
    unless given). ``skin`` has no curve (its verdict on a pixel depends on
    its neighbours) and a ``histogram`` without a learned model no threshold
    to move: both raise ``ValueError``. Needs pandas (Debian's
    python3-pandas)::

        fitted = quorvane.fit("histogram", images, masks)
        points = quorvane.curve(fitted["rule"], images, masks, points=20)
        print(points.loc[points.f1.idxmax()])      # the best point"""
    try:
        import pandas
    except ImportError as missing:
        raise ImportError(
            f"quorvane.curve needs pandas ({missing}): on Debian, install python3-pandas "
            "(apt install python3-pandas)",
            name=missing.name,
        ) from missing
    name, around = _rule_and_values(rule)
    points = _radius(points, "points")
    pictures, truths = _pairs(images, masks)
    rows = []
    for threshold, tp, fp, fn, tn, precision, recall, f1 in _quorvane.curve(
            name, around, pictures, truths, points):
        negatives = fp + tn
        rows.append((threshold, tp, fp, fn, tn, recall, fp / negatives if negatives else 0.0,
                     precision, recall, f1))
    return pandas.DataFrame(rows, columns=_CURVE_COLUMNS)
