import json
import os
import shutil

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


def test_a_wrong_batch_is_refused_before_any_work(client, tmp_path, photos):
    folder, _ = photos
    with pytest.raises(ValueError, match="unknown command 'nope'"):
        quorvane.dask.batch("nope", folder, client=client)
    with pytest.raises(ValueError, match="Cannot open file"):
        quorvane.dask.batch("hsv", folder, client=client, params=tmp_path / "none.json")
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
