#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The desktop program's start without a display, and its --help and --version.

Without a display the program must say so in one line and exit 1 (Qt alone would abort), and
--help, -h and --version must answer without one; a help that cannot be written exits 1.
"""
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402


def run(program, args, env, stdout=subprocess.PIPE):
    result = subprocess.run([program] + args, env=env, stdout=stdout, stderr=subprocess.PIPE, timeout=30)
    out = result.stdout.decode(errors="replace") if result.stdout is not None else ""
    return result.returncode, out, result.stderr.decode(errors="replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args = parser.parse_args()

    base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    # A display number with no server behind it.
    free = next(n for n in range(4711, 4800) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
    checks = Checks()
    check = checks.check

    no_window = [
        ("no display at all", [], {}),
        ("a display that cannot be reached", [], {"DISPLAY": f":{free}"}),
        ("X asked for without DISPLAY", [], {"QT_QPA_PLATFORM": "xcb", "WAYLAND_DISPLAY": "wayland-0"}),
        ("-platform xcb without DISPLAY", ["-platform", "xcb"], {"WAYLAND_DISPLAY": "wayland-0"}),
    ]
    for name, extra, env in no_window:
        status, out, err = run(args.program, extra, {**base, **env})
        check(name, status == 1, f"status {status}, stderr {err!r}")
        check(name, out == "", f"stdout {out!r}")
        check(name, err.count("\n") == 1 and err.startswith("parquetta: cannot open a window: "),
              f"stderr is not one line: {err!r}")

    for option in ("--help", "-h"):
        status, out, err = run(args.program, [option], base)
        check(option, status == 0, f"status {status}, stderr {err!r}")
        check(option, out.startswith("Usage: parquetta") and "--version" in out and "Exit status:" in out
              and out.endswith("Parquetta home page: <https://parquetta.github.io/>\n"), f"stdout {out[:200]!r}")
        wide = [line for line in out.splitlines() if len(line) > 80]
        check(f"{option} within 80 columns", wide == [], wide)
        check(option, err == "", f"stderr {err!r}")
    status, out, err = run(args.program, ["--version"], base)
    # GNU's shape: the name and version, the copyright, the licence (the version is checked against
    # the build's in version_test.py).
    lines = out.splitlines()
    check("--version", status == 0 and err == "" and len(lines) == 5 and re.fullmatch(r"parquetta \d+(\.\d+)+", lines[0])
          and lines[1].startswith("Copyright (C) ") and lines[2].startswith("License MIT: "), f"{(status, out, err)!r}")

    # Options that are neither the program's nor Qt's: exit 2 with one line, before any display.
    for extra, says in ((["--bogus"], "parquetta: unknown option '--bogus' (see --help)\n"),
                        (["-o", "x.bmp"], "parquetta: option --output is for parquetta-render only (see --help)\n"),
                        (["-platform", "offscreen", "--width", "x"],
                         "parquetta: option --width: 'x' is not a whole number from 1 to 2147483647\n")):
        status, out, err = run(args.program, extra, base)
        check(" ".join(extra), (status, out, err) == (2, "", says), f"{(status, out, err)!r}")
    status, out, err = run(args.program, ["--width", "5", "--height", "5"], base)
    check("--width 5 --height 5", status == 1 and err.count("\n") == 1 and "too small for 8 x 8 cells" in err,
          f"{(status, out, err)!r}")

    if os.access("/dev/full", os.W_OK):
        for option in ("--help", "--version"):
            with open("/dev/full", "wb") as full:
                status, _, err = run(args.program, [option], base, stdout=full)
            check(f"{option} to /dev/full", status == 1 and err.count("\n") == 1, f"status {status}, stderr {err!r}")

    return checks.report("program start")


if __name__ == "__main__":
    sys.exit(main())
