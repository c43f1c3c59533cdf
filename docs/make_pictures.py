#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Makes the README's pictures with the project's own programs.

docs/default-pattern.png: what parquetta-render draws with no options, its .bmp turned into PNG.
docs/labels-coordinates.png, docs/cell-map.png, docs/palette-*.png: the renderer's coordinate
labels, the picture whose cell map the README shows, and each palette preset, likewise.
docs/uv-checking.png: --preset uv at 1024 x 1024, written as PNG by the renderer itself.
docs/cycles-suzanne.png: Blender's Cycles (CPU, 32 samples, no denoising) rendering Suzanne with
today's default pattern and with --preset uv side by side (docs/cycles_suzanne.py), when Blender
is installed.
docs/cycles-orientation.png, docs/cycles-circles.png: Cycles (CPU, 4 threads, 64 samples, no
denoising) on a scene made for each mark (docs/cycles_marks.py): islands mirrored and turned
under --marks orientation, and UVs squeezed and stretched under --marks circles; kept to 256
colours, which the render's noise otherwise makes a megabyte each.
docs/dialog.png: the real program's dialog in an Xvfb server at 96 DPI, taken with ImageMagick's
import. Run after a build, from anywhere: docs/make_pictures.py [BUILD_FOLDER [PICTURE...]]
(default build/ and every picture; PICTURE names one, as cycles-circles.png).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))

# The renderer's pictures beyond the default pattern: file name and options.
RENDERS = {
    "labels-coordinates.png": ["--width", "384", "--height", "384", "--text", "123456", "--labels", "coordinates"],
    "cell-map.png": ["--width", "300", "--height", "200", "--text", "abc", "--palette", "okabe-ito"],
    **{f"palette-{name}.png": ["--width", "256", "--height", "256", "--palette", name]
       for name in ("default", "okabe-ito", "grayscale", "viridis", "pastel")},
}

# Pictures the renderer writes as PNG itself: file name and options.
PNG_RENDERS = {
    "uv-checking.png": ["--width", "1024", "--height", "1024", "--preset", "uv"],
}

# Cycles renders of docs/cycles_marks.py's scenes: file name, scene and the texture's options
# (lines of 4 pixels, so that the marks still show with each cell about 130 pixels in the render).
MARK_RENDERS = {
    f"cycles-{mark}.png": (mark, ["--width", "2048", "--height", "2048", "--cells", "8", "--labels", "coordinates",
                                  "--origin", "bottom-left", "--palette", "uv", "--marks", mark, "--line-width", "4"])
    for mark in ("orientation", "circles")
}


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-dpi", "96",
                               "-nolisten", "tcp"], pass_fds=[write_end],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        server.kill()
        raise SystemExit("Xvfb did not start")
    return server, ":" + number


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
    named = set(sys.argv[2:])
    known = {"default-pattern.png", "cycles-suzanne.png", "dialog.png", *RENDERS, *PNG_RENDERS, *MARK_RENDERS}
    if named - known:
        raise SystemExit(f"no picture {', '.join(sorted(named - known))}: one of {', '.join(sorted(known))}")

    def wanted(name):
        return not named or name in named

    with tempfile.TemporaryDirectory() as work:
        bmp = os.path.join(work, "pattern.bmp")
        if wanted("default-pattern.png"):
            subprocess.run([os.path.join(build, "parquetta-render"), "-o", bmp], check=True, timeout=60)
            Image.open(bmp).save(os.path.join(HERE, "default-pattern.png"), optimize=True)
        for name, options in PNG_RENDERS.items():
            if wanted(name):
                subprocess.run([os.path.join(build, "parquetta-render"), *options, "-o", os.path.join(HERE, name)],
                               check=True, timeout=60)
        for name, options in RENDERS.items():
            if wanted(name):
                subprocess.run([os.path.join(build, "parquetta-render"), *options, "-o", bmp], check=True, timeout=60)
                Image.open(bmp).save(os.path.join(HERE, name), optimize=True)

        blender = shutil.which("blender")
        for name, (scene, options) in MARK_RENDERS.items():
            if blender and wanted(name):
                texture, shot = os.path.join(work, f"{scene}.png"), os.path.join(work, f"cycles-{scene}.png")
                subprocess.run([os.path.join(build, "parquetta-render"), *options, "-o", texture], check=True, timeout=60)
                subprocess.run([blender, "-b", "--factory-startup", "-t", "4", "--python",
                                os.path.join(HERE, "cycles_marks.py"), "--", scene, texture, shot],
                               check=True, timeout=600, stdout=subprocess.DEVNULL)
                Image.open(shot).convert("RGB").quantize(256, method=Image.Quantize.MEDIANCUT).save(
                    os.path.join(HERE, name), optimize=True)

        if blender and wanted("cycles-suzanne.png"):
            renders = []
            for name, options in (("default", []), ("uv", ["--width", "2048", "--height", "2048", "--preset", "uv"])):
                texture, shot = os.path.join(work, f"{name}.png"), os.path.join(work, f"suzanne-{name}.png")
                subprocess.run([os.path.join(build, "parquetta-render"), *options, "--format", "png", "-o", texture],
                               check=True, timeout=60)
                subprocess.run([blender, "-b", "--factory-startup", "-t", "4", "--python",
                                os.path.join(HERE, "cycles_suzanne.py"), "--", texture, shot],
                               check=True, timeout=600, stdout=subprocess.DEVNULL)
                renders.append(Image.open(shot).convert("RGB"))
            side = Image.new("RGB", (sum(r.width for r in renders) + 8, renders[0].height), "white")
            side.paste(renders[0], (0, 0))
            side.paste(renders[1], (renders[0].width + 8, 0))
            side.resize((side.width * 3 // 4, side.height * 3 // 4), Image.LANCZOS).save(
                os.path.join(HERE, "cycles-suzanne.png"), optimize=True)

        if not wanted("dialog.png"):
            return
        server, display = start_xvfb()
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env["DISPLAY"] = display
        program = subprocess.Popen([os.path.join(build, "parquetta")], env=env, cwd=work)
        try:
            window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Parquetta"],
                                    env=env, capture_output=True, text=True, timeout=30, check=True).stdout.split()[0]
            # The dialog paints its thumbnail after it is shown: take the picture once two agree.
            shot = os.path.join(work, "dialog.png")
            previous = None
            for _ in range(50):
                time.sleep(0.2)
                subprocess.run(["import", "-window", window, shot], env=env, check=True, timeout=30)
                with open(shot, "rb") as f:
                    data = f.read()
                if data == previous:
                    break
                previous = data
            Image.open(shot).convert("RGB").save(os.path.join(HERE, "dialog.png"), optimize=True)
        finally:
            program.kill()
            program.wait(timeout=10)
            server.terminate()
            server.wait(timeout=10)


if __name__ == "__main__":
    main()
