# SPDX-License-Identifier: GPL-3.0-or-later
"""Times the add-on's Make checker against Blender's own UV Grid, interleaved in one Blender.

blender -b --factory-startup --python bench/blender_checker.py -- [--build BUILD] [--runs N] [--sides 4096,8192]
    [--preset NAME]

BUILD (default build) holds python/parquetta; the add-on comes from the source tree. Each round
runs every row once, the order turning each round, so that drift on a shared machine falls on all
alike. The rows, timed in the process with perf_counter:

- uv-grid: bpy.data.images.new, generated_type = 'UV_GRID', one pixel read so that it is drawn
  (reading a pixel makes Blender fill the grid and convert it to float);
- uv-grid made: the same with the size read instead, which makes the grid's bytes only;
- make-checker: the add-on's operator with the panel's settings at that size (the image packed
  into the .blend; decoded when first drawn, as every packed image);
- make-checker decoded: the same with the size read after it, so that Blender has decoded it.

Medians of the wall time (and of the CPU time of all threads), and each row's ratio to uv-grid.
"""
import argparse
import os
import statistics
import sys
import time

import addon_utils
import bpy

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
parser = argparse.ArgumentParser()
parser.add_argument("--build", default=os.path.join(here, "build"))
parser.add_argument("--runs", type=int, default=7)
parser.add_argument("--sides", default="4096,8192")
parser.add_argument("--preset", help="the panel's preset (default: the panel's own, uv; none: the renderer's defaults)")
args = parser.parse_args(sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else [])
sys.path[:0] = [os.path.join(args.build, "python"), os.path.join(here, "blender")]
addon_utils.enable("parquetta_checker", default_set=True, handle_error=None)
props = bpy.context.scene.parquetta
if args.preset:
    props.preset = args.preset


def timed(work):
    """Runs `work`; (wall seconds, CPU seconds of the whole process, every thread)."""
    start, cpu = time.perf_counter(), time.process_time()
    work()
    return time.perf_counter() - start, time.process_time() - cpu


def uv_grid(side, read_pixel):
    def work():
        image = bpy.data.images.new("Blender grid", side, side)
        image.generated_type = "UV_GRID"
        if read_pixel:
            image.pixels[0]
        else:
            image.size[0]
        made.append(image)
    made = []
    took = timed(work)
    bpy.data.images.remove(made[0])
    return took


def make_checker(side, decode):
    props.width = props.height = side

    def work():
        if bpy.ops.parquetta.make_checker() != {"FINISHED"}:
            raise SystemExit("make checker failed")
        if decode:
            bpy.data.images[props.image_name].size[0]
    took = timed(work)
    bpy.data.images[props.image_name].buffers_free()
    return took


rows = {
    "uv-grid": lambda side: uv_grid(side, True),
    "uv-grid made": lambda side: uv_grid(side, False),
    "make-checker": lambda side: make_checker(side, False),
    "make-checker decoded": lambda side: make_checker(side, True),
}
print(f"Blender {bpy.app.version_string}, {os.cpu_count()} CPUs, {args.runs} rounds, settings "
      f"{sorted(__import__('parquetta_checker').settings.keywords(props).items())}")
for side in (int(s) for s in args.sides.split(",")):
    times = {name: [] for name in rows}
    names = list(rows)
    for run in range(args.runs):
        turn = run % len(names)
        for name in names[turn:] + names[:turn]:
            times[name].append(rows[name](side))
    base = statistics.median(t[0] for t in times["uv-grid"])
    for name in names:
        median = statistics.median(t[0] for t in times[name])
        cpu = statistics.median(t[1] for t in times[name])
        print(f"{side}x{side} {name:22} median {median:.3f} s  min {min(t[0] for t in times[name]):.3f} s  "
              f"CPU {cpu:.3f} s  {median / base:.2f} x uv-grid")
