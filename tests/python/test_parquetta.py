# SPDX-License-Identifier: MIT
"""The parquetta module against the renderer it wraps: the same pixels, files and messages.

Run by ctest with PYTHONPATH at the build tree's package and PARQUETTA_BUILD_DIR at the build.
"""
import inspect
import json
import os
import pathlib
import pydoc
import re
import struct
import subprocess
import sys
import threading
import time

import numpy
import pytest

import parquetta

RENDERER = pathlib.Path(os.environ["PARQUETTA_BUILD_DIR"]) / "parquetta-render"


def options(settings):
    """The renderer's command line for keyword settings."""
    args = []
    for key, value in settings.items():
        name = "--" + key.replace("_", "-")
        if value is True:
            args.append(name)
        else:
            args.append(f"{name}={','.join(value) if isinstance(value, list) else value}")
    return args


def renderer(*args):
    return subprocess.run([str(RENDERER), *args], capture_output=True, timeout=120)


def bmp_pixels(path):
    """A 24-bit bottom-up .bmp as a (height, width, 3) RGB array, top row first."""
    data = pathlib.Path(path).read_bytes()
    assert data[:2] == b"BM"
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    bits, = struct.unpack_from("<H", data, 28)
    assert bits == 24 and height > 0
    stride = (3 * width + 3) & ~3
    rows = numpy.frombuffer(data, numpy.uint8, stride * height, offset).reshape(height, stride)
    return rows[::-1, : 3 * width].reshape(height, width, 3)[:, :, ::-1]


def rendered_bmp(tmp_path, settings):
    out = tmp_path / "cli.bmp"
    result = renderer(*options(settings), "-o", str(out))
    assert result.returncode == 0, result.stderr
    return bmp_pixels(out)


# Odd sizes make padded .bmp rows; few cells make row flips and channel swaps show.
SETTINGS = [
    {},
    {"width": 37, "height": 23, "text": "ab"},
    {"width": 6, "height": 5, "text": "ab", "no_lines": True, "no_text": True,
     "swatches": ["#FF0000", "#0000FF", "#00FF00", "#000000", "#FFFFFF", "#123456", "#654321", "#ABCDEF"]},
    {"width": 301, "height": 199, "text": "é€xy", "repeat": 3, "shift": 2, "font_color": "#FFFFFF",
     "line_color": "#00FF00"},
    {"width": 640, "height": 256, "labels": "coordinates", "palette": "okabe-ito", "repeat": 2},
    {"width": 500, "height": 300, "cells": "7x4", "labels": "coordinates", "origin": "bottom-left", "marks": "circles",
     "subdivide": 3},
    {"width": 250, "height": 130, "cell_size": 40, "text": "abc", "shift": 0},
    {"width": 333, "height": 333, "palette": "viridis", "font_color": "auto", "dpi": 300, "font": "DejaVu Sans"},
    {"width": 3, "height": 1000, "text": "abc"},
    {"width": 700, "height": 500, "preset": "uv", "marks": "none", "line_width": 3},
]


@pytest.mark.parametrize("settings", SETTINGS, ids=lambda s: ",".join(s) or "defaults")
def test_render_equals_the_renderers_bmp(tmp_path, settings):
    image = parquetta.render(**settings)
    assert image.dtype == numpy.uint8 and image.flags.c_contiguous
    expected = rendered_bmp(tmp_path, settings)
    assert image.shape == expected.shape
    assert numpy.array_equal(image, expected)


def test_presets_are_the_renderers_table_and_given_keywords_win():
    assert parquetta.PRESETS["uv"] == {"cells": 16, "labels": "coordinates", "origin": "bottom-left", "palette": "uv",
                                       "font_color": "auto", "subdivide": 4, "marks": "circles,orientation",
                                       "line_width": "auto"}
    # The preset's keywords are the preset.
    size = {"width": 300, "height": 200}
    assert numpy.array_equal(parquetta.render(preset="uv", **size), parquetta.render(**parquetta.PRESETS["uv"], **size))
    with_text = parquetta.cell_map(preset="uv", labels="text", **size)
    assert with_text[0]["label"] == "1" and len(with_text) == 16 * 11
    with pytest.raises(ValueError, match="the presets are uv"):
        parquetta.render(preset="checker")


def test_tile_sets_are_saved_and_mapped_whole(tmp_path):
    size = {"width": 256, "height": 128, "cells": 8, "labels": "coordinates", "origin": "bottom-left"}
    parquetta.save(tmp_path / "t.png", tiles="2x2", **size)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["t.1001.png", "t.1002.png", "t.1011.png", "t.1012.png"]
    # At 16 bits too, with the uv preset, the renderer's files.
    (tmp_path / "16").mkdir()
    uv = {"preset": "uv", "width": 512, "height": 512}
    parquetta.save(tmp_path / "16" / "t.tif", tiles=2, depth=16, **uv)
    result = renderer(*options(uv), "--tiles", "2", "--depth", "16", "-o", str(tmp_path / "t.tif"))
    assert result.returncode == 0, result.stderr
    for name in ("t.1001.tif", "t.1002.tif"):
        assert (tmp_path / "16" / name).read_bytes() == (tmp_path / name).read_bytes(), name
    cells = parquetta.cell_map(tiles="2x2", **size)
    assert len(cells) == 4 * 8 * 4 and {c["tile"] for c in cells} == {1001, 1002, 1011, 1012}
    assert max(c["u1"] for c in cells) == 2 and max(c["v1"] for c in cells) == 2
    assert [c["label"] for c in cells if c["tile"] == 1012 and c["column"] == 0][-1].endswith("I5")
    assert parquetta.cell_map(tiles=2, **size)[-1]["tile"] == 1002
    with pytest.raises(ValueError, match="save\\(\\) writes a tile set"):
        parquetta.render(tiles=2, **size)


def test_pixels_are_rgb_top_row_first():
    # Two cells side by side, three rows of cells: swatch 0 (red) at the top left.
    image = parquetta.render(width=6, height=5, text="ab", no_lines=True, no_text=True,
                             swatches="#FF0000,#0000FF,#000000,#000000,#000000,#000000,#000000,#000000")
    assert image[0, 0].tolist() == [255, 0, 0]
    assert image[0, 5].tolist() == [0, 0, 255]


@pytest.mark.parametrize("settings", SETTINGS[:7], ids=lambda s: ",".join(s) or "defaults")
def test_thumbnail_and_cell_map_equal_the_renderers(tmp_path, settings):
    thumb, cells = tmp_path / "t.bmp", tmp_path / "c.json"
    result = renderer(*options(settings), "-o", str(tmp_path / "i.bmp"), "--thumbnail", str(thumb), "--cell-map", str(cells))
    assert result.returncode == 0, result.stderr
    assert numpy.array_equal(parquetta.thumbnail(**settings), bmp_pixels(thumb))
    assert parquetta.cell_map(**settings) == json.loads(cells.read_text())["cells"]


@pytest.mark.parametrize("image_name", ["a.bmp", "a.png", "a.PNG", "a.tif", "a.exr", "noextension"])
def test_save_writes_the_renderers_files(tmp_path, image_name):
    settings = {"width": 123, "height": 77, "text": "xyz", "labels": "coordinates"}
    mine, theirs = tmp_path / "mine", tmp_path / "theirs"
    mine.mkdir()
    theirs.mkdir()
    parquetta.save(mine / image_name, thumbnail=mine / "t.png", cell_map=str(mine / "c.json"), **settings)
    result = renderer(*options(settings), "-o", str(theirs / image_name), "--thumbnail", str(theirs / "t.png"),
                      "--cell-map", str(theirs / "c.json"))
    assert result.returncode == 0, result.stderr
    for name in (image_name, "t.png", "c.json"):
        assert (mine / name).read_bytes() == (theirs / name).read_bytes(), name


def test_save_with_format_over_the_extension(tmp_path):
    parquetta.save(tmp_path / "image.dat", format="png", width=40, height=30)
    assert (tmp_path / "image.dat").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize("extension, file_settings", [
    ("png", {"ppi": 300, "color_tag": "srgb"}),
    ("tif", {"ppi": 72, "color_tag": "none"}),
    ("bmp", {"ppi": 150}),
    ("png", {"depth": 16}),
    ("tif", {"depth": 16, "ppi": 72}),
    ("png", {"depth": 16, "marks": "circles,orientation", "subdivide": 3, "line_width": 2}),
    ("tif", {"depth": 16, "labels": "coordinates", "marks": "orientation", "cells": 2}),
])
def test_save_writes_the_files_resolution_and_colour_tag(tmp_path, extension, file_settings):
    settings = {"width": 41, "height": 29, "text": "ab"}
    mine, theirs, plain = (tmp_path / f"{stem}.{extension}" for stem in ("mine", "theirs", "plain"))
    parquetta.save(mine, **file_settings, **settings)
    result = renderer(*options(file_settings), *options(settings), "-o", str(theirs))
    assert result.returncode == 0, result.stderr
    parquetta.save(plain, **settings)
    assert mine.read_bytes() == theirs.read_bytes() != plain.read_bytes()


# Refusals: the module raises ValueError with the renderer's message for the same command line.
REFUSALS = [
    {"width": 0},
    {"height": "tall"},
    {"text": "a"},
    {"text": "日本"},
    {"text": "x" * 256},
    {"font": ""},
    {"font_color": "red"},
    {"line_color": "#12345"},
    {"swatches": "#FF0000"},
    {"palette": "rainbow"},
    {"labels": "numbers"},
    {"dpi": 2401},
    {"width": 5, "height": 5, "repeat": 9},
]


@pytest.mark.parametrize("settings", REFUSALS, ids=lambda s: ",".join(s))
def test_refusals_carry_the_renderers_message(tmp_path, settings):
    result = renderer(*options(settings), "-o", str(tmp_path / "x.bmp"))
    assert result.returncode in (1, 2)
    message = result.stderr.decode().strip().removeprefix("parquetta-render: ")
    for call in (parquetta.render, parquetta.thumbnail, parquetta.cell_map,
                 lambda **s: parquetta.save(tmp_path / "x.bmp", **s)):
        with pytest.raises(ValueError) as raised:
            call(**settings)
        assert str(raised.value) == message
    assert list(tmp_path.iterdir()) == []


def test_file_refusals_of_save(tmp_path):
    with pytest.raises(ValueError, match="name the same file"):
        parquetta.save(tmp_path / "a.bmp", thumbnail=tmp_path / "a.bmp")
    with pytest.raises(ValueError, match="is none of .bmp, .png"):
        parquetta.save(tmp_path / "a.jpg")
    with pytest.raises(ValueError, match="has no thumbnail"):
        parquetta.save(tmp_path / "a.bmp", width=999, height=2, text="ab", thumbnail=tmp_path / "t.bmp")
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("call, error", [
    (lambda: parquetta.render(wid=3), TypeError),           # no abbreviations, unlike the command line
    (lambda: parquetta.render(output="x.bmp"), TypeError),   # files belong to save
    (lambda: parquetta.render(help=True), TypeError),
    (lambda: parquetta.render(no_text="yes"), TypeError),
    (lambda: parquetta.render(width=2.5), TypeError),
    (lambda: parquetta.render(width=True), TypeError),
    (lambda: parquetta.render(text="a\0b"), ValueError),     # would be cut short on the command line
])
def test_keywords_that_are_not_settings(call, error):
    with pytest.raises(error):
        call()


def test_flags_false_and_none_are_the_defaults():
    assert numpy.array_equal(parquetta.render(width=64, height=64, no_text=False, no_lines=False, dpi=None),
                             parquetta.render(width=64, height=64))


def test_renders_in_threads_give_the_same_bytes():
    # Different resolutions at once: each render must get its own.
    jobs = [{"width": 700, "height": 500, "dpi": dpi, "labels": labels}
            for dpi in (72, 96, 300) for labels in ("text", "coordinates")]
    alone = [parquetta.render(**job).tobytes() for job in jobs]
    results = [None] * (3 * len(jobs))

    def work(i):
        results[i] = parquetta.render(**jobs[i % len(jobs)]).tobytes()

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(results))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == alone * 3


def test_options_are_the_renderers_and_the_signatures_are_made_of_them():
    rows = {option["keyword"]: option for option in parquetta.OPTIONS}
    help_text = renderer("--help").stdout.decode()
    flags = re.findall(r"^(?:  -\w, |      )(--[\w-]+)", help_text, re.M)
    assert [o["flag"] for o in parquetta.OPTIONS] == [f for f in flags if f[2:].replace("-", "_") in rows]
    assert rows["width"] == {"keyword": "width", "flag": "--width", "kind": "int", "default": 512, "choices": None,
                             "min": 1, "max": 2147483647, "help": "image width in pixels, 1 to 2147483647; default 512"}
    assert rows["labels"]["choices"] == ("text", "coordinates") and rows["labels"]["default"] == "text"
    assert rows["palette"]["choices"][0] == "default" and "okabe-ito" in rows["palette"]["choices"]
    assert rows["no_text"]["kind"] == "flag" and rows["no_text"]["default"] is False
    assert rows["font_color"]["default"] is None  # the palette and the labels decide it
    for option in parquetta.OPTIONS:
        assert set(option) == {"keyword", "flag", "kind", "default", "choices", "min", "max", "help"}
        assert option["kind"] in ("int", "text", "flag", "choice", "color", "colors")
        assert "\n" not in option["help"] and option["help"]
    for function in (parquetta.render, parquetta.thumbnail, parquetta.cell_map, parquetta.save):
        parameters = inspect.signature(function).parameters
        keywords = {n: p.default for n, p in parameters.items() if p.kind is inspect.Parameter.KEYWORD_ONLY}
        wanted = parquetta.SETTINGS if function is not parquetta.save else tuple(rows)
        assert {k: v for k, v in keywords.items() if k in rows} == {k: rows[k]["default"] for k in wanted}
        assert "width=512" in pydoc.render_doc(function)
    assert list(inspect.signature(parquetta.save).parameters)[0] == "path"
    # The defaults given outright are the defaults.
    defaults = {k: rows[k]["default"] for k in parquetta.SETTINGS}
    assert numpy.array_equal(parquetta.render(**defaults), parquetta.render())
    with pytest.raises(TypeError):
        parquetta.render(512)  # keywords only


def test_the_stub_passes_stubtest_and_mypy_strict(tmp_path):
    package = pathlib.Path(parquetta.__file__).parent.parent
    environment = dict(os.environ, PYTHONPATH=str(package), MYPY_CACHE_DIR=str(tmp_path / "cache"))
    allowlist = pathlib.Path(__file__).with_name("stubtest_allowlist.txt")
    stubtest = subprocess.run([sys.executable, "-m", "mypy.stubtest", "--allowlist", str(allowlist), "parquetta"],
                              capture_output=True, text=True, env=environment, cwd=tmp_path, timeout=300)
    assert stubtest.returncode == 0, stubtest.stdout + stubtest.stderr
    use = tmp_path / "use.py"
    use.write_text("""\
import numpy
import parquetta
image = parquetta.render(width=None, height=numpy.int64(64), labels="coordinates", cells=16)
parquetta.save("x.png", depth=16, thumbnail=b"t.bmp", cell_map=None, swatches=["#000000"] * 8)
cells: list[parquetta.Cell] = parquetta.cell_map(cells="4x2")
kinds = [option["kind"] for option in parquetta.OPTIONS]
""")
    strict = subprocess.run([sys.executable, "-m", "mypy", "--strict", str(use)],
                            capture_output=True, text=True, env=environment, cwd=tmp_path, timeout=300)
    assert strict.returncode == 0, strict.stdout + strict.stderr
    bad = tmp_path / "bad.py"
    bad.write_text("import parquetta\nparquetta.render(labels='nonesuch', widht=3)\n")
    strict = subprocess.run([sys.executable, "-m", "mypy", "--strict", str(bad)],
                            capture_output=True, text=True, env=environment, cwd=tmp_path, timeout=300)
    assert "labels" in strict.stdout and "widht" in strict.stdout, strict.stdout


def test_functions_have_docstrings():
    for function in (parquetta.render, parquetta.thumbnail, parquetta.cell_map, parquetta.save):
        assert function.__doc__


def test_a_render_lets_other_threads_run():
    # While the GIL is held no other thread runs a line, so no tick of the main thread falls in
    # the middle half of the render.
    span = []

    def work():
        start = time.perf_counter()
        parquetta.render(width=8192, height=8192, repeat=16)
        span.extend((start, time.perf_counter()))

    thread = threading.Thread(target=work)
    ticks = []
    thread.start()
    while thread.is_alive():
        ticks.append(time.perf_counter())
    start, end = span
    quarter = (end - start) / 4
    assert any(start + quarter < t < end - quarter for t in ticks)


SWEEP_CHILD = """
import resource, sys
resource.setrlimit(resource.RLIMIT_AS, (int(sys.argv[2]), int(sys.argv[2])))
import parquetta
try:
    parquetta.save(sys.argv[1], width=8192, height=8192, cells=128, labels="coordinates")
except MemoryError:
    print("MemoryError")
except OSError as error:
    print("OSError", error)
else:
    print("saved")
"""


def test_save_under_an_address_space_limit_saves_or_raises(tmp_path):
    # OpenEXR with coordinate labels: the drawing threads and the writer's threads all allocate
    # as they go, in the interpreter's process. Whichever runs short, the call raises (or saves
    # the file an unlimited run saves) and the interpreter lives on.
    whole = tmp_path / "whole.exr"
    parquetta.save(whole, width=8192, height=8192, cells=128, labels="coordinates")
    outcomes = set()
    for mib in range(60, 320, 10):
        out = tmp_path / f"{mib}.exr"
        child = subprocess.run([sys.executable, "-c", SWEEP_CHILD, str(out), str(mib << 20)], capture_output=True,
                               text=True, timeout=120)
        assert child.returncode == 0, f"{mib} MiB: exit {child.returncode}: {child.stderr[-300:]}"
        outcome = child.stdout.strip()
        if outcome == "saved":
            assert out.read_bytes() == whole.read_bytes(), f"{mib} MiB"
        else:
            assert outcome == "MemoryError" or (outcome.startswith("OSError") and "out of memory" in outcome), \
                f"{mib} MiB: {outcome}"
            assert not out.exists(), f"{mib} MiB"
        outcomes.add(outcome.split()[0])
    assert "saved" in outcomes and len(outcomes) > 1, outcomes
