"""The module says nothing on stderr that its caller did not cause: importing
it and drawing a picture where XDG_RUNTIME_DIR is unset (containers, cron, su)
prints nothing, as Qt would otherwise warn when its application starts."""

import os
import subprocess
import sys

from conftest import DATA

DRAW = f"""
import quorvane
quorvane.read({str(next((DATA / "metafile").rglob("*.emf")))!r})
"""


def test_import_and_drawing_say_nothing_without_a_runtime_folder():
    env = {k: v for k, v in os.environ.items() if k != "XDG_RUNTIME_DIR"}
    done = subprocess.run([sys.executable, "-c", DRAW], env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
