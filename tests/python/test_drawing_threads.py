"""Drawing icons and metafiles needs Qt's GUI application, which is made on
the main thread only. Each case runs in a fresh interpreter: this one has its
application already."""

import subprocess
import sys
import textwrap

from conftest import DATA

DRAWN = [str(p) for p in sorted((DATA / "ico/valid").glob("*.ico"))[:3] +
         sorted((DATA / "metafile/emf/valid").glob("*.emf"))[:3] +
         sorted((DATA / "metafile/wmf/valid").glob("*.wmf"))[:3]]


def run(script):
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(script), *DRAWN],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout.split()


def test_after_an_import_on_the_main_thread_any_thread_draws_as_the_main_one():
    assert run("""
        import sys
        from concurrent.futures import ThreadPoolExecutor
        import numpy as np
        import quorvane
        paths = sys.argv[1:]
        with ThreadPoolExecutor(4) as pool:
            drawn = list(pool.map(quorvane.read, paths * 3))
        print(all(np.array_equal(d, quorvane.read(p)) for d, p in zip(drawn, paths * 3)))
    """) == ["True"]


def test_a_first_drawing_off_the_main_thread_is_refused_and_the_main_thread_still_draws():
    assert run("""
        import sys, threading
        said = []
        def first():
            import quorvane
            try:
                quorvane.read(sys.argv[1])
            except ValueError as error:
                said.append(str(error))
        thread = threading.Thread(target=first)
        thread.start()
        thread.join()
        print("made-on-the-main-thread" if "made on the main thread" in said[0] else said)
        import quorvane
        print(quorvane.read(sys.argv[1]).shape[2])
    """) == ["made-on-the-main-thread", "3"]
