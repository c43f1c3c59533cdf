#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Smoke test of the real desktop program in a real X server.

Starts Xvfb on a free display at 96 DPI, starts the program, finds the main dialog, checks the
thumbnail panel's pixels on the screen against the thumbnail that the command-line renderer
writes, presses Preview with the pointer, finds the preview window and checks its pixels on the
screen against the rendered image. Then it saves into /proc, which fails with a message, and
while the message is up asks the preview window to close as a window manager does: the window
must go. Last it ends the program with Esc and checks its exit status. Every wait has a
deadline, so the test cannot hang.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

SCREEN_W, SCREEN_H = 1280, 1024
DEADLINE = 20.0  # seconds for any one thing to appear

# From dialog template 102 in pixels (x * 6 / 4, y * 13 / 8, rounded half away from zero).
PANEL_CLIENT = (23 + 1, 33 + 1)  # the panel's client area inside its one-pixel edge
PREVIEW_BUTTON = (450, 114, 75, 23)
SAVE_BUTTON = (450, 16, 75, 23)
THUMB_AT = (17, 0)  # a 144 x 144 thumbnail in the 178 x 144 client area


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import x_session  # noqa: E402

Failure = x_session.Failure
read_bmp = x_session.read_bmp
run = x_session.run
window_ids = x_session.window_ids
wait_until = x_session.wait_until
request_close = x_session.request_close


def screenshot(env, work):
    return x_session.screenshot(env, work, (SCREEN_W, SCREEN_H))


def mismatches(screen, left, top, expected):
    return x_session.screen_mismatches(screen, SCREEN_W, left, top, expected)


def wait_for_pixels(env, work, where, expected, what):
    deadline = time.monotonic() + DEADLINE
    while True:
        bad, first = mismatches(screenshot(env, work), where[0], where[1], expected)
        if bad == 0:
            return
        if time.monotonic() > deadline:
            raise Failure(f"{what}: {bad} pixels differ; first at (x, y, screen, expected) {first}")
        time.sleep(0.3)


def find_window(env, name_pattern, what):
    """(x, y, width, height) of the one viewable window whose name matches."""
    return x_session.window_geometry(env, x_session.find_window(env, name_pattern, what))


def start_xvfb():
    return x_session.start_xvfb((SCREEN_W, SCREEN_H))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--work", required=True)
    options = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "xwininfo", "import"):
        if shutil.which(tool) is None:
            raise Failure(f"{tool} is missing; scripts/setup gui installs it")
    os.makedirs(options.work, exist_ok=True)

    image_path = os.path.join(options.work, "expected.bmp")
    thumb_path = os.path.join(options.work, "expected-thumbnail.bmp")
    subprocess.run([options.render, "--dpi", "96", "-o", image_path, "--thumbnail", thumb_path],
                   check=True, timeout=60)
    image, thumbnail = read_bmp(image_path), read_bmp(thumb_path)
    if (image[0], image[1]) != (512, 512) or (thumbnail[0], thumbnail[1]) != (144, 144):
        raise Failure("the renderer's default sizes changed; this test expects 512 and 144")

    server, display = start_xvfb()
    program = None
    try:
        env = dict(os.environ, DISPLAY=display)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("QT_QPA_PLATFORM", None)
        program = subprocess.Popen([options.program], env=env, cwd=options.work)

        dx, dy, dw, dh = find_window(env, r"^Parquetta v1\.0 - ", "main dialog")
        if (dw, dh) != (536, 497):
            raise Failure(f"the dialog's client area is {dw} x {dh}, not 536 x 497")
        panel = (dx + PANEL_CLIENT[0] + THUMB_AT[0], dy + PANEL_CLIENT[1] + THUMB_AT[1])
        wait_for_pixels(env, options.work, panel, thumbnail, "thumbnail panel")

        bx, by, bw, bh = PREVIEW_BUTTON
        run(["xdotool", "mousemove", str(dx + bx + bw // 2), str(dy + by + bh // 2), "click", "1"], env)
        px, py, pw, ph = find_window(env, r"^Preview$", "preview")
        if (px, py, pw, ph) != (0, 0, 512, 512):
            raise Failure(f"the preview window's client area is {pw} x {ph} at ({px}, {py})")
        wait_for_pixels(env, options.work, (px, py), image, "preview window")

        # A save into /proc fails with a message. Typing the path also makes the save dialog list
        # /proc, which must not read any file there.
        bx, by, bw, bh = SAVE_BUTTON
        run(["xdotool", "mousemove", str(dx + bx + bw // 2), str(dy + by + bh // 2), "click", "1"], env)
        wait_until(lambda: window_ids(env, r"^Save File$"), "no save dialog appeared")
        save_dialog = window_ids(env, r"^Save File$")[0]
        run(["xdotool", "windowfocus", "--sync", save_dialog], env, check=False)
        run(["xdotool", "key", "ctrl+a"], env)
        run(["xdotool", "type", "/proc/parquetta-smoke.bmp"], env)
        run(["xdotool", "key", "Return"], env)
        wait_until(lambda: window_ids(env, r"^(Warning|Error)$"), "no message after the failed save")
        preview = window_ids(env, r"^Preview$")
        if not preview:
            raise Failure("the preview window went away during the save")
        request_close(display, preview[0])
        wait_until(lambda: not window_ids(env, r"^Preview$"),
                   "the preview window did not close while the message was up")
        message = window_ids(env, r"^(Warning|Error)$")[0]
        run(["xdotool", "windowfocus", "--sync", message], env, check=False)
        run(["xdotool", "key", "Return"], env)
        wait_until(lambda: not window_ids(env, r"^(Warning|Error)$"), "the message did not go on Enter")

        # Esc in the dialog ends the program, as Quit does.
        run(["xdotool", "mousemove", str(dx + dw - 10), str(dy + dh - 5), "click", "1"], env)
        run(["xdotool", "key", "Escape"], env)
        try:
            status = program.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end on Esc")
        if status != 0:
            raise Failure(f"the program ended with status {status}")
        program = None

        # Start options set the first image; a preview larger than the screen gets the screen's
        # size, its top-left corner on the screen, and shows the image's top-left at full size.
        big_path = os.path.join(options.work, "expected-big.bmp")
        settings = ["--width", "3001", "--height", "2003", "--labels", "coordinates", "--palette", "okabe-ito"]
        subprocess.run([options.render, "--dpi", "96", *settings, "-o", big_path], check=True, timeout=60)
        big = read_bmp(big_path)
        program = subprocess.Popen([options.program, *settings], env=env, cwd=options.work)
        dx, dy, dw, dh = find_window(env, r"^Parquetta v1\.0 - ", "main dialog")
        bx, by, bw, bh = PREVIEW_BUTTON
        run(["xdotool", "mousemove", str(dx + bx + bw // 2), str(dy + by + bh // 2), "click", "1"], env)
        px, py, pw, ph = find_window(env, r"^Preview$", "large preview")
        if px < 0 or py < 0 or px + pw > SCREEN_W or py + ph > SCREEN_H or pw < SCREEN_W // 2:
            raise Failure(f"the large preview's client area is {pw} x {ph} at ({px}, {py}), not on the screen")
        corner = (200, 200, [row[:200 * 3] for row in big[2][:200]])
        wait_for_pixels(env, options.work, (px, py), corner, "large preview window")
        # The preview covers the dialog: it is closed first, as a window manager closes it.
        request_close(display, window_ids(env, r"^Preview$")[0])
        wait_until(lambda: not window_ids(env, r"^Preview$"), "the large preview window did not close")
        run(["xdotool", "mousemove", str(dx + dw - 10), str(dy + dh - 5), "click", "1"], env)
        run(["xdotool", "key", "Escape"], env)
        try:
            status = program.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            raise Failure("the program with start options did not end on Esc")
        if status != 0:
            raise Failure(f"the program with start options ended with status {status}")
        program = None
        print("smoke test passed: thumbnail panel and preview window match the rendered images, "
              "the preview window closes while a message is up, and a preview larger than the "
              "screen stays on it at full size")
    finally:
        if program is not None:
            program.kill()
            program.wait(timeout=10)
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"smoke test failed: {failure}", file=sys.stderr)
        sys.exit(1)
