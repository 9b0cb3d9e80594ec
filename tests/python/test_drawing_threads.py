"""Drawing icons and metafiles needs Qt's GUI application, which is made on
the main thread only, at the first drawing there, never at import. Each case
runs in a fresh interpreter: this one has its application already."""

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


def test_after_a_drawing_on_the_main_thread_any_thread_draws_as_the_main_one():
    assert run("""
        import sys
        from concurrent.futures import ThreadPoolExecutor
        import numpy as np
        import quorvane
        paths = sys.argv[1:]
        first = quorvane.read(paths[0])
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


def test_the_application_is_made_by_the_first_drawing_not_by_the_import():
    # Qt's platform plugin is loaded when its GUI application is made.
    assert run("""
        import sys
        def platform():
            with open("/proc/self/maps") as maps:
                return "made" if "libqoffscreen" in maps.read() else "none"
        import quorvane
        import numpy as np
        quorvane.run("hsv", np.zeros((4, 4, 3), np.uint8))
        quorvane.head(np.zeros((40, 40, 3), np.uint8))
        print(platform())
        quorvane.read(sys.argv[1])
        print(platform())
    """) == ["none", "made"]
