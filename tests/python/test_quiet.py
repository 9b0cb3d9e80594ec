"""The module says nothing on stderr that its caller did not cause: importing
it and drawing a picture where XDG_RUNTIME_DIR is unset (containers, cron, su)
prints nothing, as Qt would otherwise warn when its application starts."""

import os
import subprocess
import sys

from conftest import DATA, PHOTOS, cli

DRAW = f"""
import quorvane
quorvane.read({str(next((DATA / "metafile").rglob("*.emf")))!r})
"""


def test_import_and_drawing_say_nothing_without_a_runtime_folder():
    env = {k: v for k, v in os.environ.items() if k != "XDG_RUNTIME_DIR"}
    done = subprocess.run([sys.executable, "-c", DRAW], env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""


TASK_BESIDE_A_WRITER = """
import os, sys, threading
from quorvane import _quorvane
options = (b"hsv", [os.fsencode(sys.argv[1])], None, None, None, None, None)
name, run, planned = _quorvane.batch_plan(options)
done = threading.Event()
def task():
    _quorvane.batch_task(options, list(enumerate(planned)))
    done.set()
worker = threading.Thread(target=task)
worker.start()
written = 0
while not done.is_set() or written == 0:
    os.write(2, b"mark\\n")
    written += 1
worker.join()
print(written)
"""


def test_a_batch_task_leaves_the_process_stderr_to_its_other_threads(tmp_path):
    # A Dask worker's task reads its pictures (PNG, through libpng) while the
    # worker's other threads log: every line they write arrives.
    folder = tmp_path / "pictures"
    folder.mkdir()
    for i in range(40):
        cli("render", PHOTOS[i % len(PHOTOS)], folder / f"{i}.png")
    done = subprocess.run([sys.executable, "-c", TASK_BESIDE_A_WRITER, folder],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stderr.count("mark\n") == int(done.stdout) > 0
