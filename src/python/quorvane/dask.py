"""``quorvane-cli batch`` and ``quorvane-cli fit`` on a Dask cluster.

Every task works a group of pictures with the batch's own per-picture code,
on the worker that runs it: the worker reads the pictures (and masks) and
writes the results itself, and only the result lines travel back, never
pictures. A fit's workers count their pictures and sum their counts among
themselves, and the client fits the one sum that comes back. The client and the workers must see the inputs under the same
paths (one machine, or a shared file system), as the batch's shards do.
"""

import json
import math
import numbers
import os

from . import Rule, _file_problem, _path, _quorvane, _radius, _rule_name

# Dask and pandas are the one part of the package that needs them, and a
# plain install of the module leaves them out (they pull in hundreds of
# packages): say which to install rather than Python's bare "No module
# named 'pandas'".
try:
    import distributed
    import pandas
except ImportError as missing:
    raise ImportError(
        f"quorvane.dask needs pandas and Dask's distributed ({missing}): on Debian, "
        "install python3-pandas python3-distributed (apt install python3-pandas "
        "python3-distributed)",
        name=missing.name,
    ) from missing

import numpy  # pandas' own dependency

__all__ = ["batch", "fit"]


def _options(command, inputs, params, out, truth, truth_skin, format):
    """The batch's options as the module takes them: (command, inputs, params,
    out, truth, truth_skin, format), names and paths as bytes, None for an
    option not given. They travel to every task as they are, and each worker
    works them out by the command line's own rules (no input is ever read as
    an option: a file named "-a.ppm" or "--out=X" is a file)."""
    if not isinstance(command, str):
        raise TypeError(f"command must be a str, not {type(command).__name__}")
    inputs = _inputs(inputs, "batch")
    if format is not None and not isinstance(format, str):
        raise TypeError(f"format must be a str, not {type(format).__name__}")
    given = [None if value is None else _path(value, name) for name, value in (
        ("params", params),
        ("out", out),
        ("truth", truth),
        ("truth_skin", truth_skin),
        ("format", format),
    )]
    return (_path(command, "command"), inputs, *given)


def _inputs(inputs, command):
    """The inputs as a non-empty list of paths as bytes: one path, or any
    iterable of them."""
    if isinstance(inputs, (str, bytes, os.PathLike)):
        inputs = [inputs]
    try:
        inputs = list(inputs)
    except TypeError:
        raise TypeError("inputs must be a path or a list of paths, not "
                        f"{type(inputs).__name__}") from None
    inputs = [_path(path, "inputs") for path in inputs]
    if not inputs:
        raise ValueError(f"{command} needs at least one input")
    return inputs


def _group(group):
    if group is None:
        return None
    if isinstance(group, bool) or not isinstance(group, numbers.Integral):
        raise TypeError(f"group must be a whole number, not {type(group).__name__}")
    if group < 1:
        raise ValueError(f"group is {group}: a task takes at least 1 picture")
    return int(group)


def _plan(options, params):
    # A preset that cannot be opened raises the OSError of its cause, as
    # quorvane.read does; every other refusal (a wrong command checked before
    # the preset is read, too) is a ValueError.
    try:
        return _quorvane.batch_plan(options)
    except ValueError as error:
        if params is None or not str(error).startswith("Cannot open file"):
            raise
        problem = _file_problem(_path(params, "params"), error)
        if problem is error:
            raise
        raise problem from None


def _task(options, group):
    return _quorvane.batch_task(options, group)


def batch(
    command,
    inputs,
    params=None,
    client=None,
    out=None,
    truth=None,
    truth_skin=None,
    format=None,
    group=None,
):
    """The batch of ``quorvane-cli batch COMMAND INPUT...`` on a Dask cluster,
    as a pandas DataFrame with one row per input in input order and the
    columns of the batch's JSON lines; the summary line's object is in
    ``.attrs["summary"]``. The rows are the command line's (the ``ms`` times
    aside).

    ``inputs``: a path, a folder or a list of them (``@list`` files too);
    ``params``, ``out``, ``truth``, ``truth_skin`` and ``format`` are the
    batch's ``--params``, ``--out``, ``--truth``, ``--truth-skin`` and
    ``--format``; every input is a file or folder, never an option, whatever
    its name. ``client``: a ``distributed.Client`` (``Client("tcp://host:8786")``
    for a cluster); without one a ``LocalCluster`` with a worker per core of
    this machine runs the batch and is closed afterwards. ``group``: the
    pictures per task, at least 1 (by default about four tasks per worker
    thread). A worker killed while it writes results leaves no temporary
    files: the task tried again, or the batch's end, removes them.

    A wrong type raises ``TypeError``; a preset file that cannot be read
    the ``OSError`` of its cause (``FileNotFoundError`` …); a wrong command or
    value (a ``group`` below 1, a NUL in a path), a preset that cannot be
    used and an output that would replace an input raise ``ValueError``
    before any work; a picture that fails has its message in its row's
    ``error``.

    Needs pandas and Dask's distributed (Debian's python3-pandas and
    python3-distributed), which ``import quorvane.dask`` asks for.
    """
    options = _options(command, inputs, params, out, truth, truth_skin, format)
    group = _group(group)
    name, run, planned = _plan(options, params)
    items = list(enumerate(planned))

    own = client is None
    cluster = None
    if own:
        cluster = distributed.LocalCluster(
            n_workers=os.cpu_count() or 1, threads_per_worker=1, processes=True
        )
        client = distributed.Client(cluster)
    try:
        threads = sum(client.nthreads().values()) or 1
        size = group or max(1, math.ceil(len(items) / (threads * 4)))
        groups = [items[i : i + size] for i in range(0, len(items), size)]
        futures = [client.submit(_task, options, g, pure=False) for g in groups]
        try:
            lines = [line for part in client.gather(futures) for line in part]
        except BaseException:
            # A task that failed for good (its workers killed while they wrote)
            # leaves temporary files beside its results: removed here, as a
            # task tried again removes its earlier try's. Tasks still to run
            # are not started.
            failed = [part for future, part in zip(futures, groups) if future.status == "error"]
            client.cancel(futures)
            for part in failed:
                _quorvane.batch_leftovers(options, part)
            raise
    finally:
        if own:
            client.close()
            cluster.close()

    summary = json.loads(_quorvane.batch_summary(name, run, len(planned), lines))
    rows = [json.loads(line) for line in lines]
    columns = sorted({key for row in rows for key in row})
    frame = pandas.DataFrame(rows, columns=columns)
    # Counts stay whole numbers where a failed picture's row has none.
    for column in columns:
        values = [row[column] for row in rows if column in row]
        if values and all(isinstance(v, int) and not isinstance(v, bool) for v in values):
            frame[column] = frame[column].astype("Int64")
    frame.attrs["summary"] = summary
    return frame


def _fit_counts(command, truth_skin, pairs):
    return _quorvane.fit_counts(command, truth_skin, pairs)


def _fit_search(model, truth_skin, pairs):
    return _quorvane.fit_search(model, truth_skin, pairs)


def _fit_sum(command, *shares):
    # Shares in input order, so the digests' parts stay in it.
    return (_quorvane.fit_sum(command, [counts for counts, _ in shares]),
            [digest for _, digests in shares for digest in digests])


def _fit_search_sum(*shares):
    return _quorvane.fit_search_sum(list(shares))


# The shares a summing task takes: a histogram's counts are megabytes, and
# summing them on the workers, a few at a time, sends the client one share
# rather than one per task, in a few rounds.
_SHARES_A_SUM = 4


def _summed(client, futures, function, *args):
    """The one future of the shares of ``futures`` summed on the workers by
    ``function(*args, *shares)``, neighbours with neighbours, so that the
    order of the shares holds; the summing futures are added to
    ``futures``, to cancel with them."""
    level = list(futures)
    while len(level) > 1:
        level = [client.submit(function, *args, *level[i : i + _SHARES_A_SUM], pure=False)
                 for i in range(0, len(level), _SHARES_A_SUM)]
        futures.extend(level)
    return level[0]


def _fit_check(command, values, truth_skin, pairs):
    return _quorvane.fit_check(command, values, truth_skin, pairs)


def _broadcast(client, values):
    """The future of ``values`` on every worker. A learned model rides in the
    values (megabytes at 64 levels): sent to each worker once, not with every
    task, and as an array of doubles, which travels as one block of bytes (a
    list travels number by number, seconds for a model)."""
    [sent] = client.scatter([numpy.array(values, dtype=numpy.float64)], broadcast=True)
    return sent


def _gather(client, futures, wanted=None):
    """``wanted`` (by default ``futures``) gathered; on a failure every
    future of ``futures`` is cancelled."""
    try:
        return client.gather(futures if wanted is None else wanted)
    except BaseException:
        client.cancel(futures)
        raise


def fit(
    rule,
    inputs,
    truth,
    out,
    objective="f1",
    space="rgb",
    levels=32,
    truth_skin=None,
    client=None,
    group=None,
):
    """``quorvane-cli fit RULE INPUT... --truth TRUTH --out OUT`` on a Dask
    cluster: the preset written to ``out`` (and a learned model beside it) is
    the command line's, byte for byte. Each worker counts its group of
    pictures against their masks; the workers sum the groups' counts, a few
    at a time, and send the client only their sum; the client searches as fit
    searches, has the workers run the fitted rule
    on their pictures to check it, and writes the preset. For ``"skin"`` a
    pass comes between: the client sends the model it fitted to the workers,
    each scores every candidate of the skin rule's search on its pictures,
    the per-candidate counts are summed as the counts are, and the client
    chooses from their sum as fit chooses.

    ``rule``: ``"hsv"``, ``"crcb"``, ``"histogram"`` or ``"skin"``.
    ``inputs``: a path, a folder or a list of them (``@list`` files too);
    ``truth``: the masks, found as ``batch --truth`` finds them;
    ``objective``, ``space``, ``levels`` and ``truth_skin`` are fit's
    ``--objective``, ``--space``, ``--levels`` and ``--truth-skin``
    (``"non-black"`` unless given). ``client`` and ``group`` are
    ``batch``'s. Returns what ``quorvane.fit`` returns (a dict of the
    fitted ``rule``, its ``bounds``, ``objective``, ``score``, the pooled
    counts and scores, ``pictures``).

    A wrong type raises ``TypeError``; an unknown rule, a rule with nothing
    to fit, a wrong value, inputs without pictures or an input that
    cannot be found raise ``ValueError`` before any work; a picture or mask
    that cannot be read (or a mask of another size), and an objective that
    cannot be met, raise ``ValueError`` naming it, and nothing is written.
    """
    name = _rule_name(rule)
    for value, what in ((objective, "objective"), (space, "space")):
        if not isinstance(value, str):
            raise TypeError(f"{what} must be a str, not {type(value).__name__}")
    levels = _radius(levels, "levels")
    if truth_skin is None:
        truth_skin = "non-black"
    if not isinstance(truth_skin, str):
        raise TypeError(f"truth_skin must be a str, not {type(truth_skin).__name__}")
    if truth_skin not in ("black", "non-black"):
        raise ValueError(f'truth_skin takes "black" or "non-black", not "{truth_skin}"')
    inputs = _inputs(inputs, "fit")
    truth = _path(truth, "truth")
    out = _path(out, "out")
    group = _group(group)
    pairs = _quorvane.fit_plan(name, inputs, truth, objective, space, levels)

    own = client is None
    cluster = None
    if own:
        cluster = distributed.LocalCluster(
            n_workers=os.cpu_count() or 1, threads_per_worker=1, processes=True
        )
        client = distributed.Client(cluster)
    try:
        threads = sum(client.nthreads().values()) or 1
        size = group or max(1, math.ceil(len(pairs) / (threads * 4)))
        groups = [pairs[i : i + size] for i in range(0, len(pairs), size)]
        futures = [client.submit(_fit_counts, name, truth_skin, g, pure=False) for g in groups]
        counts, digests = _gather(client, futures, _summed(client, futures, _fit_sum, name))
        search = _quorvane.FitSearch(name, objective, space, levels, [counts])
        if search.searches():
            # The skin rule's candidates depend on the model just fitted: each
            # worker scores every candidate on its pictures against it and
            # sends back per-candidate counts, summed on the workers as the
            # counts are, into the search's choice here.
            model = _broadcast(client, search.values())
            futures = [client.submit(_fit_search, model, truth_skin, g, pure=False)
                       for g in groups]
            search.search([_gather(client, futures, _summed(client, futures, _fit_search_sum))])
        values = search.values()
        sent = _broadcast(client, values)
        checks = _gather(client, [client.submit(_fit_check, name, sent, truth_skin, g, pure=False)
                                  for g in groups])
    finally:
        if own:
            client.close()
            cluster.close()

    tp, fp, fn, tn = (sum(column) for column in zip(*checks))
    search.write(out, tp, fp, fn, tn, digests)
    (objective, score, tp, fp, fn, tn, precision, recall, f1, pictures) = search.result()
    fitted = Rule._of_values(name, values)
    return {
        "rule": fitted, "bounds": fitted.bounds, "objective": objective, "score": score,
        "tp": tp, "fp": fp, "fn": fn, "tn": tn,
        "precision": precision, "recall": recall, "f1": f1, "pictures": pictures,
    }
