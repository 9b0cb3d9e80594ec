#!/usr/bin/env python3
"""Runs the README's runnable examples and compares what they print with
what the README shows, so the README cannot drift from the programs.

A fenced block is runnable when the line before it (blank lines aside) is
``<!-- runnable -->``. The blocks run in README order, in one temporary
folder that holds the project's ``tests/data`` (so later blocks see what
earlier ones wrote), with the built programs first on PATH and the module on
PYTHONPATH (both from the environment CTest gives the Python tests).

- A ``sh`` block whose lines start with ``$ `` is a session: each command
  (with its ``\\`` continuation lines) runs on its own and must print the lines
  that follow it, up to the next ``$ ``.
- Any other ``sh`` block runs as one bash script (``set -euo pipefail``), a
  ``python`` block as one script file.
- A ``text`` block right after a runnable block, preceded by
  ``<!-- output -->``, is what that block prints.

In expected output, a line that is only ``…`` stands for any number of
lines, and ``…`` inside a line for any text on it. Every example must exit
with 0.

Usage: run_examples.py README.md
"""

import os
import re
import subprocess
import sys
import tempfile

RUNNABLE = "<!-- runnable -->"
OUTPUT = "<!-- output -->"
ELLIPSIS = "…"
TIMEOUT = 60  # seconds per example; each takes well under one


def blocks(lines):
    """Yields (line number, marker, language, body lines) for each fenced
    block, the marker being the comment line before it, if any."""
    i = 0
    marker = None
    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        if stripped in (RUNNABLE, OUTPUT):
            marker = stripped
        elif stripped.startswith("```"):
            language = stripped[3:].strip()
            start = i
            body = []
            i += 1
            while i < len(lines) and lines[i].strip() != "```":
                body.append(lines[i])
                i += 1
            yield start + 1, marker, language, body
            marker = None
        elif stripped:
            marker = None
        i += 1


def examples(text):
    """The runnable examples: (line number, language, body, expected output
    or None)."""
    found = []
    for number, marker, language, body in blocks(text.splitlines()):
        if marker == OUTPUT:
            if not found or found[-1][3] is not None:
                raise SystemExit(f"README.md:{number}: an output block follows no runnable block")
            found[-1] = found[-1][:3] + (body,)
        elif marker == RUNNABLE:
            if language not in ("sh", "python"):
                raise SystemExit(f"README.md:{number}: a runnable block is sh or python, not {language!r}")
            found.append((number, language, body, None))
    return found


def pattern(expected):
    """A regular expression for the expected lines."""
    parts = []
    for line in expected:
        if line.strip() == ELLIPSIS:
            parts.append(r"(?:[^\n]*\n)*?")
        else:
            parts.append(".*".join(re.escape(piece) for piece in line.split(ELLIPSIS)) + r"\n")
    return re.compile("".join(parts))


def sessions(body):
    """A ``$`` session's commands, each with its expected lines."""
    commands = []
    for line in body:
        if line.startswith("$ "):
            commands.append([line[2:], []])
        elif commands and commands[-1][0].endswith("\\") and not commands[-1][1]:
            commands[-1][0] += "\n" + line
        elif commands:
            commands[-1][1].append(line)
        else:
            raise SystemExit(f"a session's line comes before its first command: {line!r}")
    return commands


def run(where, number, language, script, expected, environment):
    if language == "sh":
        command = ["bash", "-c", "set -euo pipefail\n" + script]
    else:
        # From a file: Dask's worker processes start from the script's file.
        path = os.path.join(where, f"readme_{number}.py")
        with open(path, "w", encoding="utf-8") as file:
            file.write(script)
        command = [sys.executable, path]
    done = subprocess.run(command, cwd=where, env=environment, capture_output=True, text=True,
                          timeout=TIMEOUT)
    printed = done.stdout
    failures = []
    if done.returncode != 0:
        failures.append(f"exit code {done.returncode}")
    if expected is not None and not pattern(expected).fullmatch(printed):
        failures.append("its output differs from the README's")
    if failures:
        print(f"README.md:{number}: the example fails: {', '.join(failures)}\n"
              f"--- example\n{script}\n--- README shows\n" + "\n".join(expected or []) +
              f"\n--- printed\n{printed}--- stderr\n{done.stderr}", file=sys.stderr)
        return False
    return True


def main():
    readme = os.path.abspath(sys.argv[1])
    source = os.path.dirname(readme)
    with open(readme, encoding="utf-8") as file:
        found = examples(file.read())
    if not found:
        raise SystemExit("README.md has no runnable example")

    environment = dict(os.environ)
    programs = [os.path.dirname(environment["QUORVANE_CLI"])]
    if environment.get("QUORVANE_WINDOW"):
        programs.append(os.path.dirname(environment["QUORVANE_WINDOW"]))
    environment["PATH"] = os.pathsep.join(programs + [environment.get("PATH", "")])
    environment.setdefault("QT_QPA_PLATFORM", "offscreen")

    passed = 0
    with tempfile.TemporaryDirectory(prefix="quorvane-readme-") as where:
        os.makedirs(os.path.join(where, "tests"))
        os.symlink(os.path.join(source, "tests", "data"), os.path.join(where, "tests", "data"))
        for number, language, body, expected in found:
            if language == "sh" and body and body[0].startswith("$ "):
                ok = all(
                    run(where, number, language, command, lines, environment)
                    for command, lines in sessions(body))
            else:
                ok = run(where, number, language, "\n".join(body) + "\n", expected, environment)
            passed += ok
    print(f"{passed} of {len(found)} README examples pass")
    return 0 if passed == len(found) else 1


if __name__ == "__main__":
    sys.exit(main())
