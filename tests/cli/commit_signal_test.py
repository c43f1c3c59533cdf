# SPDX-License-Identifier: MIT
"""A signal at any system call of the renderer's commit leaves the files all old or all new, each
whole, and no hidden name beside them.

The commit's system calls are found by tracing a run with strace: every call of the main thread
after its last write. Then, for each of them in turn, a run is held at that call by strace's
delay injection, sent a signal while it waits there, and the folder is checked once it has ended.

    commit_signal_test.py --renderer PATH
Exit status 77 (skipped) where strace cannot trace here.
"""
import argparse
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

DELAY_US = 300000
SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
# The image and the thumbnail replace files; the cell map is a new name.
FILES = ("x.png", "t.bmp", "m.json")
OLD_ARGS = ["--text", "AB", "--thumbnail", "t.bmp", "-o", "x.png"]
NEW_ARGS = ["--width", "300", "--height", "200", "--thumbnail", "t.bmp", "--cell-map", "m.json", "-o", "x.png"]
TRACED = "%file,%desc,fsync,fdatasync,sync_file_range"


def contents(folder):
    return {name: (folder / name).read_bytes() if (folder / name).exists() else None for name in FILES}


def renderer_under(tracer, renderer):
    """The renderer's process id under strace (which starts a short-lived child of its own first)."""
    for _ in range(5000):
        try:
            children = pathlib.Path(f"/proc/{tracer}/task/{tracer}/children").read_text().split()
        except OSError:
            children = []
        for child in children:
            try:
                if pathlib.Path(f"/proc/{child}/cmdline").read_bytes().split(b"\0")[0] == os.fsencode(renderer):
                    return int(child)
            except OSError:
                pass
        time.sleep(0.001)
    raise AssertionError("strace started no renderer")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--renderer", required=True)
    renderer = os.path.abspath(parser.parse_args().renderer)
    strace = shutil.which("strace")
    if strace is None or subprocess.run([strace, "-o", "/dev/null", "true"]).returncode != 0:
        print("strace cannot trace here; skipped")
        return 77

    # LeakSanitizer cannot work under ptrace: a sanitizer build's runs under strace skip it.
    traced = dict(os.environ)
    if "ASAN_OPTIONS" in traced:
        traced["ASAN_OPTIONS"] += ":detect_leaks=0"
    work = pathlib.Path(tempfile.mkdtemp(prefix="commit-signal-"))
    try:
        old = work / "old"
        new = work / "new"
        for folder, args in ((old, OLD_ARGS), (new, NEW_ARGS)):
            folder.mkdir()
            subprocess.run([renderer, *args], cwd=folder, check=True)
        before, after = contents(old), contents(new)
        assert before["m.json"] is None and before != after

        def fresh():
            run = work / "run"
            shutil.rmtree(run, ignore_errors=True)
            shutil.copytree(old, run)
            return run

        # The main thread's calls from the one after its last write to the end.
        log = work / "trace.txt"
        subprocess.run([strace, "-o", str(log), "-e", f"trace={TRACED}", "--", renderer, *NEW_ARGS],
                       cwd=fresh(), env=traced, check=True)
        calls = [re.match(r"(\w+)\(", line)[1] for line in log.read_text().splitlines() if re.match(r"\w+\(", line)]
        last_write = max(i for i, name in enumerate(calls) if name in ("write", "pwrite64", "writev", "pwritev"))
        commit = [(name, calls[: i + 1].count(name)) for i, name in enumerate(calls) if i > last_write]
        assert any(name.startswith("rename") for name, _ in commit), commit
        print(f"{len(commit)} calls in the commit: {' '.join(f'{n}#{k}' for n, k in commit)}")

        faults = []
        for turn, (name, nth) in enumerate(commit):
            sent = SIGNALS[turn % len(SIGNALS)]
            run = fresh()
            # strace's own output, unbuffered on a pipe: the held call is the nth line of its
            # name, written up to its arguments on entry.
            tracer = subprocess.Popen(
                [strace, "-e", f"trace={name}", "-e", f"inject={name}:delay_enter={DELAY_US}:when={nth}",
                 "--", renderer, *NEW_ARGS], cwd=run, env=traced, stderr=subprocess.PIPE)
            pid = renderer_under(tracer.pid, renderer)
            seen = bytearray()

            def read(stream=tracer.stderr.fileno(), into=seen):
                while chunk := os.read(stream, 65536):
                    into.extend(chunk)

            reader = threading.Thread(target=read)
            reader.start()
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and tracer.poll() is None:
                if sum(1 for line in bytes(seen).splitlines() if line.startswith(name.encode() + b"(")) >= nth:
                    break
                time.sleep(0.001)
            os.kill(pid, sent)
            status = tracer.wait(timeout=60)
            reader.join()
            files = contents(run)
            hidden = sorted(p.name for p in run.iterdir() if p.name.startswith(".parquetta-"))
            state = "old" if files == before else "new" if files == after else "mixed"
            case = f"{sent.name} at {name} #{nth}: status {status}, files {state}"
            print(case + (f", hidden {hidden}" if hidden else ""))
            if hidden or state == "mixed" or status not in (0, -sent, 128 + sent):
                faults.append(case)
        if faults:
            print("FAULTS:\n  " + "\n  ".join(faults))
            return 1
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
