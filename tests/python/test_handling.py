# SPDX-License-Identifier: MIT
"""How the module takes what Python code hands it and how it fails: file names as Python's own
file functions take them, errors a caller can handle (the OSError of the cause, MemoryError,
ValueError for bad text), Ctrl-C between bands, and the progress callback.

Run by ctest with PYTHONPATH at the build tree's package.
"""
import errno
import os
import pathlib
import signal
import subprocess
import sys
import textwrap
import threading

import numpy
import pytest

import parquetta

PACKAGE = str(pathlib.Path(parquetta.__file__).parent.parent)


def in_child(code, timeout=300, **environment):
    """Runs `code` in a fresh interpreter with the package; its stdout, which the code prints."""
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                            env=dict(os.environ, PYTHONPATH=PACKAGE, **environment), timeout=timeout)
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout


# File names as os.listdir gives them, and as Python's own functions take them.
FILE_NAMES = [
    ("bytes", b"q\xff.png", b"q\xff.png"),
    ("str with an escaped byte", "q\udcff.png", b"q\xff.png"),
    ("os.PathLike", pathlib.Path("p.png"), b"p.png"),
    ("str", "plain.png", b"plain.png"),
]


@pytest.mark.parametrize("name, given, on_disk", FILE_NAMES, ids=[c[0] for c in FILE_NAMES])
def test_file_names_are_taken_as_python_takes_them(tmp_path, monkeypatch, name, given, on_disk):
    monkeypatch.chdir(tmp_path)
    thumbnail = given.replace(b".png", b"-t.bmp") if isinstance(given, bytes) else \
        pathlib.Path(str(given).replace(".png", "-t.bmp"))
    parquetta.save(given, width=64, height=64, thumbnail=thumbnail)
    assert sorted(os.listdir(b".")) == sorted([on_disk, on_disk.replace(b".png", b"-t.bmp")])


# Each call that must fail, and how: the type, the errno and the filename that a caller reads.
def _fails(tmp_path):
    missing = str(tmp_path / "missing" / "a.png")
    return [
        ("a missing folder", lambda: parquetta.save(missing), FileNotFoundError, errno.ENOENT, missing),
        ("a folder in the way", lambda: parquetta.save(tmp_path), IsADirectoryError, errno.EISDIR, str(tmp_path)),
        ("a thumbnail in a missing folder", lambda: parquetta.save(tmp_path / "a.png", thumbnail=missing),
         FileNotFoundError, errno.ENOENT, missing),
        ("a lone surrogate in the text", lambda: parquetta.render(text="\ud800"), ValueError, None,
         "option --text: the text is not valid UTF-8"),
        ("a lone surrogate in the face", lambda: parquetta.render(font="\ud800"), ValueError, None,
         "option --font: the name is not valid UTF-8"),
        ("a lone surrogate in save's text", lambda: parquetta.save(tmp_path / "a.png", text="\udcff"), ValueError,
         None, "option --text: the text is not valid UTF-8"),
        ("the same in the thumbnail", lambda: parquetta.thumbnail(font="\ud800"), ValueError, None,
         "option --font: the name is not valid UTF-8"),
        ("the same in the cell map", lambda: parquetta.cell_map(text="a\ud800"), ValueError, None,
         "option --text: the text is not valid UTF-8"),
        ("an array larger than any memory", lambda: parquetta.render(width=2147483647, height=2147483647),
         MemoryError, None, None),
        ("a float for a whole number", lambda: parquetta.render(width=64.0), TypeError, None, None),
        ("a path that is no path", lambda: parquetta.save(12), TypeError, None, None),
        ("a progress that cannot be called", lambda: parquetta.render(width=8, height=8, progress=3), TypeError,
         None, None),
    ]


def test_failures_are_what_a_caller_can_handle(tmp_path):
    for name, call, kind, code, detail in _fails(tmp_path):
        with pytest.raises(Exception) as raised:
            call()
        assert type(raised.value) is kind, f"{name}: {raised.value!r}"
        if code is not None:
            assert (raised.value.errno, raised.value.filename) == (code, detail), name
            assert raised.value.strerror, name
        elif detail is not None:
            assert str(raised.value) == detail, name
    assert sorted(p.name for p in tmp_path.iterdir()) == []


def test_whole_numbers_are_anything_with_index():
    want = parquetta.render(width=64, height=32, cells=4, subdivide=2)
    got = parquetta.render(width=numpy.int64(64), height=numpy.uint16(32), cells=numpy.int32(4),
                           subdivide=numpy.int8(2))
    assert numpy.array_equal(got, want)


def test_an_array_has_no_bmp_limit():
    # 2^31 bytes of pixels and more: a .bmp cannot hold it, an array or a PNG can.
    cells = parquetta.cell_map(width=100000, height=100000)
    assert cells[-1]["x"] + cells[-1]["width"] == 100000
    out = in_child("""
        import resource, parquetta
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, resource.RLIM_INFINITY))
        try:
            parquetta.render(width=100000, height=100000)
        except MemoryError:
            print("MemoryError")
        except Exception as error:
            print(type(error).__name__, error)
    """)
    assert out == "MemoryError\n"


def test_running_out_of_memory_is_memory_error_at_every_limit(tmp_path):
    # The address space raised a step at a time from what the interpreter holds: each render and
    # save either gives the image or raises MemoryError, never another error and never a crash.
    # One thread, so that the limit meets the drawing and not the C library's thread set-up.
    out = in_child(f"""
        import resource, numpy, parquetta
        parquetta.render(width=64, height=64, labels="coordinates", cells=8)  # everything loaded first
        def usage():
            with open("/proc/self/statm") as f:
                return int(f.read().split()[0]) * resource.getpagesize()
        base = usage()
        seen = set()
        for extra in range(0, 60, 2):
            for call in (lambda: parquetta.render(width=1024, height=64, labels="coordinates", cells=16),
                         lambda: parquetta.save({str(tmp_path / "a.png")!r}, width=1024, height=64,
                                                labels="coordinates", cells=16)):
                resource.setrlimit(resource.RLIMIT_AS, (base + (extra << 20), resource.RLIM_INFINITY))
                try:
                    call()
                    seen.add("image")
                except MemoryError:
                    seen.add("MemoryError")
                except Exception as error:
                    seen.add(type(error).__name__ + ": " + str(error))
                resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        print(sorted(seen))
    """, PARQUETTA_THREADS="1")
    assert out == "['MemoryError', 'image']\n"


def test_the_cell_map_names_no_label_that_is_not_drawn():
    undrawn = parquetta.cell_map(width=1024, height=1024, cells=128, labels="coordinates")
    assert {cell["label"] for cell in undrawn} == {""}
    drawn = parquetta.cell_map(width=1024, height=1024, cells=8, labels="coordinates")
    assert drawn[0]["label"] == "A1"


def test_progress_is_called_between_bands_on_the_calling_thread(tmp_path):
    for call in (lambda p: parquetta.render(width=500, height=3000, progress=p),
                 lambda p: parquetta.save(tmp_path / "a.png", width=500, height=3000, cell_map=tmp_path / "a.json",
                                          progress=p)):
        seen = []
        call(lambda fraction: seen.append((fraction, threading.get_ident())))
        fractions = [f for f, _ in seen]
        assert len(fractions) > 2 and fractions == sorted(set(fractions)), fractions
        assert 0 < fractions[0] and fractions[-1] == 1.0
        assert {t for _, t in seen} == {threading.get_ident()}

    class Stop(Exception):
        pass

    def stop(fraction):
        if fraction > 0.3:
            raise Stop()

    (tmp_path / "b.png").write_bytes(b"old")
    for call in (lambda: parquetta.render(width=500, height=3000, progress=stop),
                 lambda: parquetta.save(tmp_path / "b.png", width=500, height=3000, thumbnail=tmp_path / "t.bmp",
                                        progress=stop)):
        with pytest.raises(Stop):
            call()
    assert (tmp_path / "b.png").read_bytes() == b"old"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.json", "a.png", "b.png"]


# Ctrl-C while a long render or save runs: KeyboardInterrupt within 0.2 s, nothing committed.
INTERRUPTED = """
    import os, pathlib, signal, sys, threading, time, parquetta
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else {folder!r})
    for name in ("x.png", "x.bmp", "x.json"):
        (folder / name).write_bytes(b"old " + name.encode())
    settings = dict(width=20000, height=20000, labels="coordinates", cells=200)
    calls = {{
        "render": lambda: parquetta.render(**settings),
        "save": lambda: parquetta.save(folder / "x.png", thumbnail=folder / "x.bmp", cell_map=folder / "x.json",
                                       **settings),
    }}
    for name, call in calls.items():
        sent = []
        def interrupt():
            time.sleep(0.5)
            sent.append(time.monotonic())
            os.kill(os.getpid(), signal.SIGINT)
        threading.Thread(target=interrupt).start()
        try:
            call()
            print(name, "returned")
        except KeyboardInterrupt:
            print(name, "interrupted", "late" if time.monotonic() - sent[0] > 0.2 else "in time")
    print(sorted((p.name, p.read_bytes()[:12]) for p in folder.iterdir()))
"""


def test_ctrl_c_interrupts_between_bands_and_commits_nothing(tmp_path):
    out = in_child(INTERRUPTED.format(folder=str(tmp_path)), PARQUETTA_THREADS="2")
    assert out.splitlines() == [
        "render interrupted in time",
        "save interrupted in time",
        "[('x.bmp', b'old x.bmp'), ('x.json', b'old x.json'), ('x.png', b'old x.png')]",
    ]
