# SPDX-License-Identifier: MIT
"""The renderer's progress line, under a pseudo-terminal made by script(1): shown on a terminal
for a long run and cleared at the end, never for a short one, never on a pipe unless --progress
asks, and silenced by -q with the notes.

    progress_test.py --renderer PATH
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402

LINE = re.compile(rb"\rparquetta-render: (\d+)% of rows, (\d+:\d\d) elapsed(?:, (\d+:\d\d) left)?\x1b\[K")
# One thread and a large image: a run of well over a second on any machine.
LONG = ["--width", "20000", "--height", "20000", "--cells", "64", "--labels", "coordinates", "--format", "png",
        "-o", "/dev/null"]
SHORT = ["--format", "png", "-o", "/dev/null"]
ENVIRONMENT = dict(os.environ, PARQUETTA_THREADS="1")


def on_terminal(work, renderer, args):
    """What the renderer wrote to the terminal it ran on, and its exit status."""
    typescript = os.path.join(work, "typescript")
    command = " ".join(f"'{a}'" for a in [renderer, *args])
    # -q: no script's own lines on the terminal; -e: the command's status; -c: the command.
    done = subprocess.run(["script", "-q", "-e", "-c", command, typescript], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, env=ENVIRONMENT, cwd=work, timeout=600)
    text = open(typescript, "rb").read()
    # script's own first and last lines name the command; what the run wrote lies between.
    body = text.split(b"\n", 1)[1].rsplit(b"\nScript done", 1)[0]
    return done.returncode, body


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--renderer", required=True)
    renderer = os.path.abspath(parser.parse_args().renderer)
    if shutil.which("script") is None:
        print("script(1) is not installed; skipped")
        return 77
    work = tempfile.mkdtemp(prefix="progress-test-")
    checks = Checks()

    def check(what, ok, shown):
        checks.check(what, ok, repr(shown))

    try:
        status, body = on_terminal(work, renderer, LONG)
        lines = LINE.findall(body)
        percents = [int(p) for p, _, _ in lines]
        check("a long run exits 0", status == 0, body[-200:])
        check("a long run shows the line on a terminal, rewritten in place", len(lines) >= 3, body[:300])
        check("the percent of rows only grows", percents == sorted(percents), percents)
        check("it says what is left until the end", all(left for p, _, left in lines if int(p) < 100), lines[:3])
        check("the line is cleared at the end", body.endswith(b"\r\x1b[K"), body[-80:])
        check("nothing else is written", LINE.sub(b"", body) == b"\r\x1b[K", LINE.sub(b"", body)[:200])

        status, body = on_terminal(work, renderer, SHORT)
        check("a short run writes nothing on a terminal", status == 0 and body == b"", body[:200])

        status, body = on_terminal(work, renderer, ["-q", *LONG])
        check("-q silences the line", status == 0 and body == b"", body[:200])
        status, body = on_terminal(work, renderer, ["--quiet", "--font", "No Such Face Anywhere", *SHORT])
        check("-q silences the notes", status == 0 and body == b"", body[:200])
        status, body = on_terminal(work, renderer, ["--font", "No Such Face Anywhere", *SHORT])
        check("without -q the note is there", b"is not installed" in body, body[:200])
        status, body = on_terminal(work, renderer, ["-q", "-o", "/nonexistent/x.png"])
        check("-q keeps the failures", status == 1 and b"cannot write" in body, body[:200])

        # stderr a pipe: nothing, unless --progress asks; then whole lines, the last at 100%.
        piped = subprocess.run([renderer, *LONG], capture_output=True, env=ENVIRONMENT, timeout=600)
        check("nothing on a pipe", piped.returncode == 0 and piped.stderr == b"", piped.stderr[:200])
        asked = subprocess.run([renderer, "--progress", *SHORT], capture_output=True, env=ENVIRONMENT, timeout=600)
        asked_lines = asked.stderr.decode().splitlines()
        check("--progress writes lines on a pipe, the last at 100%",
              asked.returncode == 0 and asked_lines and asked_lines[-1].startswith("parquetta-render: 100% of rows, ")
              and "\r" not in asked.stderr.decode() and "\x1b" not in asked.stderr.decode(), asked.stderr[:300])
        status, body = on_terminal(work, renderer, ["--progress", *SHORT])
        check("--progress shows the line for a short run too", LINE.search(body) is not None, body[:200])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return checks.report("progress line")


if __name__ == "__main__":
    sys.exit(main())
