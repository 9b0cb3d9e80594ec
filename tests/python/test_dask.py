import json
import os
import shutil
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import quorvane
import quorvane.dask
from conftest import DATA, PHOTOS, cli, random_image, write_ppm


@pytest.fixture(scope="module")
def client():
    from distributed import Client, LocalCluster

    cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                           dashboard_address=None)
    with Client(cluster) as c:
        yield c
    cluster.close()


@pytest.fixture
def photos(tmp_path):
    """Two photos, two made pictures in a subfolder, a damaged file, and
    masks for all but one picture."""
    folder = tmp_path / "photos"
    (folder / "sub").mkdir(parents=True)
    for path in PHOTOS:
        shutil.copy(path, folder / path.name)
    write_ppm(folder / "sub" / "noise.ppm", random_image(50, 70, seed=1))
    write_ppm(folder / "sub" / "small.ppm", random_image(20, 30, seed=2))
    (folder / "broken.bmp").write_bytes(b"BM not a bitmap")
    masks = tmp_path / "masks"
    (masks / "sub").mkdir(parents=True)
    for path in sorted(folder.rglob("*.*"))[:-1]:
        if path.name == "broken.bmp":
            continue
        shape = quorvane.read(path).shape
        truth = np.zeros(shape, np.uint8)
        truth[: shape[0] // 2] = 255
        write_ppm(masks / path.relative_to(folder).with_suffix(".ppm"), truth)
    return folder, masks


def cli_rows(*words):
    lines = [json.loads(line) for line in cli("batch", *words, check=False).splitlines()]
    return lines[:-1], lines[-1]["summary"]


def without_times(row):
    return {key: value for key, value in row.items() if key != "ms" and value is not None
            and value is not pd.NA and value == value}


@pytest.mark.parametrize("command,truth", [("hsv", True), ("edge", False), ("head", False),
                                           ("info", False)])
def test_rows_are_the_command_lines(client, tmp_path, photos, command, truth):
    folder, masks = photos
    inputs = [folder] if command != "info" else sorted(folder.glob("*.bmp"))
    options = {"truth": masks} if truth else {}
    words = [f"--{key}={value}" for key, value in options.items()]
    expected, summary = cli_rows(command, *inputs, *words)
    frame = quorvane.dask.batch(command, inputs, client=client, group=1, **options)
    rows = [without_times({k: v for k, v in row.items()}) for row in frame.to_dict("records")]
    assert rows == [without_times(row) for row in expected]
    assert list(frame.columns) == sorted({key for row in expected for key in row})
    if "tp" in frame:
        assert str(frame["tp"].dtype) == "Int64"
    got = frame.attrs["summary"]
    assert {k: v for k, v in got.items() if k != "ms"} == \
        {k: v for k, v in summary.items() if k != "ms"}


def test_track_follows_a_folders_videos_as_the_command_line(client, tmp_path):
    folder = tmp_path / "videos"
    (folder / "sub").mkdir(parents=True)
    for name in ("a.mkv", "sub/b.mkv"):
        shutil.copy(DATA / "video" / "walking_head.mkv", folder / name)
    (folder / "notes.txt").write_text("not a video\n")
    expected, summary = cli_rows("track", folder)
    assert len(expected) == 2 and "error" not in expected[0]
    frame = quorvane.dask.batch("track", folder, client=client, group=1)
    rows = [without_times(row) for row in frame.to_dict("records")]
    assert rows == [without_times(row) for row in expected]
    got = frame.attrs["summary"]
    assert {k: v for k, v in got.items() if k != "ms"} == \
        {k: v for k, v in summary.items() if k != "ms"}


def test_the_summary_takes_the_run_size_as_a_count():
    from quorvane import _quorvane

    summary = json.loads(_quorvane.batch_summary("hsv", "run", 2**62, []))
    assert summary["inputs"] == 2**62 and summary["pictures"] == 0
    with pytest.raises(ValueError):
        _quorvane.batch_summary("hsv", "run", -1, [])


def test_workers_write_the_results_the_command_line_writes(client, tmp_path, photos):
    folder, _ = photos
    cli("batch", "crcb", "--out", tmp_path / "cli", folder, check=False)
    frame = quorvane.dask.batch("crcb", folder, client=client, out=tmp_path / "dask")
    written = sorted(p.relative_to(tmp_path / "cli") for p in (tmp_path / "cli").rglob("*.png"))
    assert written == sorted(p.relative_to(tmp_path / "dask")
                             for p in (tmp_path / "dask").rglob("*.png"))
    assert len(written) == frame["out"].notna().sum() == 4
    for name in written:
        assert np.array_equal(quorvane.read(tmp_path / "cli" / name),
                              quorvane.read(tmp_path / "dask" / name))
        assert (tmp_path / "cli" / name).read_bytes() == (tmp_path / "dask" / name).read_bytes()


@pytest.mark.parametrize("format", ["png", "jpg"])
def test_workers_that_have_drawn_write_the_command_lines_bytes(client, tmp_path, photos, format):
    # A drawing gives each worker Qt's GUI application, whose screen would
    # otherwise lend the files its resolution (PNG's pHYs, JPEG's density).
    client.run(quorvane.read, str(next((DATA / "metafile").rglob("*.emf"))))
    folder, _ = photos
    cli("batch", "crcb", "--format", format, "--out", tmp_path / "cli", folder, check=False)
    quorvane.dask.batch("crcb", folder, client=client, out=tmp_path / "dask", format=format)
    written = sorted(p.relative_to(tmp_path / "cli") for p in (tmp_path / "cli").rglob("*.*"))
    assert len(written) == 4
    for name in written:
        assert (tmp_path / "cli" / name).read_bytes() == (tmp_path / "dask" / name).read_bytes()


def test_a_wrong_batch_is_refused_before_any_work(client, tmp_path, photos):
    folder, _ = photos
    with pytest.raises(ValueError, match="unknown command 'nope'"):
        quorvane.dask.batch("nope", folder, client=client)
    with pytest.raises(FileNotFoundError, match="Cannot open file"):
        quorvane.dask.batch("hsv", folder, client=client, params=tmp_path / "none.json")
    with pytest.raises(ValueError, match="unknown command 'nope'"):
        quorvane.dask.batch("nope", folder, client=client, params=tmp_path / "none.json")
    with pytest.raises(ValueError, match="a result never replaces its source"):
        quorvane.dask.batch("hsv", folder / "sub", client=client, out=folder / "sub",
                            format="ppm")
    with pytest.raises(ValueError, match="at least one input"):
        quorvane.dask.batch("hsv", [], client=client)


def test_without_a_client_a_local_cluster_runs_the_batch(monkeypatch, photos):
    folder, _ = photos
    monkeypatch.setattr(os, "cpu_count", lambda: 2)
    frame = quorvane.dask.batch("bw", [folder / PHOTOS[0].name])
    assert frame["marked"].tolist() == [int(quorvane.mask("bw", quorvane.read(PHOTOS[0])).sum())]


@pytest.mark.parametrize("arguments,error,words", [
    ({"group": 0}, ValueError, "group is 0"),
    ({"group": -1}, ValueError, "group is -1"),
    ({"group": 1.5}, TypeError, "group"),
    ({"group": True}, TypeError, "group"),
    ({"inputs": 3}, TypeError, "inputs"),
    ({"inputs": [3]}, TypeError, "inputs"),
    ({"inputs": ["a.ppm\0.bmp"]}, ValueError, "NUL"),
    ({"out": 3}, TypeError, "out"),
    ({"out": "o\0ut"}, ValueError, "out holds a NUL"),
    ({"truth": b"t\0"}, ValueError, "truth holds a NUL"),
    ({"format": 3}, TypeError, "format"),
])
def test_arguments_are_checked_before_any_work(client, photos, arguments, error, words):
    folder, _ = photos
    arguments = {"inputs": folder, **arguments}
    with pytest.raises(error, match=words):
        quorvane.dask.batch("hsv", client=client, **arguments)


def test_inputs_are_never_read_as_options(client, tmp_path, monkeypatch):
    # Relative names that look like options, on the client and the workers alike.
    here = os.getcwd()
    monkeypatch.chdir(tmp_path)
    client.run(os.chdir, str(tmp_path))
    try:
        write_ppm(tmp_path / "-a.ppm", random_image(20, 30, seed=3))
        inputs = ["-a.ppm", "--out=elsewhere", "--help"]
        expected, _ = cli_rows("hsv", "--out", tmp_path / "cli", "--", *inputs)
        frame = quorvane.dask.batch("hsv", inputs, client=client, out=tmp_path / "dask")
    finally:
        client.run(os.chdir, here)
    rows = [without_times(row) for row in frame.to_dict("records")]
    assert [row["path"] for row in rows] == inputs
    assert "error" not in rows[0] and "error" in rows[1] and "error" in rows[2]
    assert rows[0].pop("out") == str(tmp_path / "dask" / "-a.png")
    assert expected[0].pop("out") == str(tmp_path / "cli" / "-a.png")
    assert rows == [without_times(row) for row in expected]
    assert not (tmp_path / "elsewhere").exists()
    assert [p.name for p in (tmp_path / "dask").iterdir()] == ["-a.png"]


def leftover_files(folder):
    return sorted(p.name for p in folder.iterdir() if p.name.startswith("."))


@pytest.mark.parametrize("retried", [True, False], ids=["retried", "failed"])
def test_a_killed_workers_temporary_files_are_removed(tmp_path, retried):
    """A worker killed while it writes leaves a result's hidden temporary
    file; the task tried again on a new worker, or the batch's end when it is
    not tried again, removes it. Hidden files that are no such leftover stay."""
    import dask
    from distributed import Client, LocalCluster, WorkerPlugin

    folder = tmp_path / "in"
    folder.mkdir()
    for name in ("a", "b"):
        write_ppm(folder / f"{name}.ppm", random_image(16, 16))
    out = tmp_path / "out"
    out.mkdir()
    # Not a result's temporary file: no hex, another file's name, not hidden.
    kept = [".a.ppm.notes.tmp", ".c.ppm.1f.tmp", "a.ppm.2e.tmp"]
    for name in kept:
        (out / name).write_text("kept")
    leftover = str(out / ".a.ppm.5eed.tmp")

    def die_writing(words, group):
        with open(leftover, "w") as file:
            file.write("half a picture")
        os._exit(1)

    def install():
        import quorvane.dask as module

        module._task = die_writing

    class DieWriting(WorkerPlugin):
        def setup(self, worker):
            install()

    with dask.config.set({"distributed.scheduler.allowed-failures": 1 if retried else 0}):
        cluster = LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        try:
            with Client(cluster) as client:
                if retried:
                    # This worker dies on its first task; the one started in
                    # its place works the batch.
                    client.run(install)
                    frame = quorvane.dask.batch("hsv", folder, client=client, out=out,
                                                format="ppm")
                    assert "error" not in frame
                    assert (out / "a.ppm").exists() and (out / "b.ppm").exists()
                else:
                    # Every worker dies: the batch fails.
                    client.register_worker_plugin(DieWriting())
                    with pytest.raises(Exception, match="KilledWorker|died|worker"):
                        quorvane.dask.batch("hsv", folder, client=client, out=out,
                                            format="ppm", group=2)
        finally:
            cluster.close()
    assert leftover_files(out) == sorted(n for n in kept if n.startswith("."))
    assert (out / "a.ppm.2e.tmp").exists()


def test_without_pandas_or_distributed_the_import_names_the_packages():
    for missing in ("pandas", "distributed"):
        done = subprocess.run(
            [sys.executable, "-c", f"import sys; sys.modules[{missing!r}] = None\n"
             "import quorvane\nimport quorvane.dask"], capture_output=True, text=True)
        assert done.returncode != 0
        assert "install python3-pandas python3-distributed" in done.stderr.splitlines()[-1]


@pytest.fixture
def fit_pairs(tmp_path):
    """Five small pictures in a folder and a subfolder, their masks drawn by an
    HSV box with some pixels flipped."""
    rule = quorvane.Rule("hsv", hue=(0.1, 1.2), saturation=(0.15, 0.6))
    pictures, masks = tmp_path / "pictures", tmp_path / "masks"
    for seed in range(5):
        name = f"sub/p{seed}.ppm" if seed >= 3 else f"p{seed}.ppm"
        image = random_image(30 + seed, 40, seed)
        truth = rule.mask(image)
        truth[seed::7, ::5] ^= True
        for folder, pixels in ((pictures, image),
                               (masks, np.repeat(truth[:, :, None] * np.uint8(255), 3, axis=2))):
            (folder / name).parent.mkdir(parents=True, exist_ok=True)
            write_ppm(folder / name, pixels)
    return pictures, masks


@pytest.mark.parametrize("rule,words", [
    ("hsv", []),
    ("crcb", ["--objective", "iou"]),
    ("histogram", ["--space", "ycrcb", "--levels", "40"]),
    ("histogram", ["--objective", "youden"]),
    ("skin", []),
    ("skin", ["--objective", "iou", "--space", "hsv", "--levels", "40"]),
])
def test_a_fit_on_workers_writes_the_command_lines_preset(client, tmp_path, fit_pairs, rule,
                                                          words):
    pictures, masks = fit_pairs
    (tmp_path / "cli").mkdir()
    (tmp_path / "dask").mkdir()
    cli("fit", rule, pictures, "--truth", masks, "--out", tmp_path / "cli" / "f.json", *words)
    options = dict(zip((w[2:] for w in words[::2]), words[1::2]))
    if "levels" in options:
        options["levels"] = int(options["levels"])
    # One picture a task: five shares of counts, summed on the workers.
    fitted = quorvane.dask.fit(rule, pictures, masks, tmp_path / "dask" / "f.json",
                               client=client, group=1, **options)
    made = sorted(path.name for path in (tmp_path / "cli").iterdir())
    assert made == sorted(path.name for path in (tmp_path / "dask").iterdir())
    assert made == (["f.json"] if rule in ("hsv", "crcb") else ["f.json", "f.qvhist"])
    for name in made:
        assert (tmp_path / "dask" / name).read_bytes() == (tmp_path / "cli" / name).read_bytes()
    preset = json.loads((tmp_path / "cli" / "f.json").read_text())
    assert fitted["pictures"] == 5 and fitted["score"] == preset["fit"]["score"]
    from_file = quorvane.Rule.from_preset(tmp_path / "cli" / "f.json", rule)
    image = random_image(30, 40, 0)
    assert np.array_equal(fitted["rule"].mask(image), from_file.mask(image))


@pytest.mark.parametrize("rule", ["histogram", "skin"])
def test_a_fit_of_many_tasks_sends_the_client_one_share_a_pass(client, tmp_path, fit_pairs,
                                                               monkeypatch, rule):
    # A histogram's share of counts is megabytes: the workers sum the tasks'
    # shares, and the client fits (and for skin, searches) one sum.
    from quorvane import _quorvane

    received = []

    class CountedSearch(_quorvane.FitSearch):
        def __init__(self, *arguments):
            received.append(len(arguments[-1]))
            super().__init__(*arguments)

        def search(self, shares):
            received.append(len(shares))
            super().search(shares)

    monkeypatch.setattr(_quorvane, "FitSearch", CountedSearch)
    pictures, masks = fit_pairs
    fitted = quorvane.dask.fit(rule, pictures, masks, tmp_path / "f.json", client=client,
                               group=1)
    assert fitted["pictures"] == 5
    assert received == ([1, 1] if rule == "skin" else [1])


@pytest.mark.parametrize("arguments,error,words", [
    ({"rule": "bw"}, ValueError, "nothing to fit"),
    ({"rule": 3}, TypeError, "rule must be a str"),
    ({"objective": "recall@fpr=2"}, ValueError, "objective"),
    ({"space": "lab"}, ValueError, "space"),
    ({"levels": 65}, ValueError, "levels takes 32 to 64"),
    ({"truth_skin": "white"}, ValueError, "truth_skin takes"),
    ({"out": 3}, TypeError, "out must be"),
    ({"inputs": []}, ValueError, "at least one input"),
    ({"group": 0}, ValueError, "group is 0"),
])
def test_a_wrong_fit_is_refused_naming_the_parameter(client, tmp_path, fit_pairs, arguments,
                                                     error, words):
    pictures, masks = fit_pairs
    given = {"rule": "hsv", "inputs": pictures, "truth": masks, "out": tmp_path / "f.json",
             **arguments}
    with pytest.raises(error, match=words):
        quorvane.dask.fit(client=client, **given)
    assert not (tmp_path / "f.json").exists()


def test_a_fit_whose_mask_fails_on_a_worker_names_it_and_writes_nothing(client, tmp_path,
                                                                       fit_pairs):
    pictures, masks = fit_pairs
    write_ppm(masks / "sub" / "p4.ppm", np.zeros((5, 5, 3), np.uint8))
    with pytest.raises(ValueError, match=r"p4\.ppm is 5x5, not the picture's 40x34"):
        quorvane.dask.fit("hsv", pictures, masks, tmp_path / "f.json", client=client, group=2)
    (masks / "p0.ppm").unlink()
    with pytest.raises(ValueError, match=r"p0\.ppm"):
        quorvane.dask.fit("histogram", pictures, masks, tmp_path / "f.json", client=client)
    assert not (tmp_path / "f.json").exists()
