#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The open preview window follows every kind of change, as the X server shows it.

Starts Xvfb with openbox, the program (with --scale, under that desktop scaling), opens the
preview from the keyboard and then makes, one after another, each kind of change that keeps the
image's size: Draw lines, Draw text, an Apply at the same size, a swatch colour, an Options change
and Preview pressed again after a typed value. After each it reads the preview window's pixels
from the X server and compares them with the file that the command-line renderer writes for the
same settings, one image pixel per device pixel. The Options dialog must keep the keyboard
meanwhile and close on Esc. Last, a new preview of a small image must have its title bar on the
screen. With --shots, each picture read is also kept as a PNG file there.
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import x_session as xs  # noqa: E402

SCREEN = (1920, 1200)
DEFAULT_SWATCHES = ["#FF0000", "#FF8000", "#FFFF00", "#00FF00", "#00FFFF", "#0000FF", "#800080", "#FF00FF"]


class Session:
    def __init__(self, options, env, display):
        self.options, self.env, self.display = options, env, display
        self.dialog = None
        self.preview = None
        self.root = xs.run(["xdotool", "search", "--maxdepth", "0", "--name", ""], env, check=False).stdout.decode().split()[0]
        self.shot = 0

    def keys(self, *keys):
        xs.run(["xdotool", "key", "--delay", "60", *keys], self.env)

    def type(self, text):
        xs.run(["xdotool", "type", "--delay", "30", text], self.env)

    def activate(self, window):
        # The focus goes to the root window first, so that the window gets it anew. When the
        # preview closes, the window manager gives the dialog the focus itself, and a toolkit
        # that sees the closing window's focus go last may take that for no window active; a
        # request for the window that already has the focus would then change nothing.
        xs.run(["xdotool", "windowfocus", self.root], self.env, check=False)
        time.sleep(0.1)
        xs.run(["xdotool", "windowactivate", "--sync", window], self.env, check=False)
        xs.wait_until(lambda: xs.active_window(self.env) == window, f"window {window} did not become active")
        # The window manager has given the focus; the program takes a moment to see it, and a key
        # before that reaches no shortcut.
        time.sleep(0.4)

    def open_preview(self, what):
        """Preview from the keyboard until its window is there (a key lost under load is pressed again)."""
        for _ in range(3):
            self.in_dialog("alt+p")
            try:
                deadline = time.monotonic() + 8
                while time.monotonic() < deadline:
                    for window in xs.window_ids(self.env, r"^Preview$"):
                        if xs.window_geometry(self.env, window) is not None:
                            return window
                    time.sleep(0.2)
            except xs.Failure:
                pass
        raise xs.Failure(f"no {what} window appeared")

    def in_dialog(self, *keys):
        self.activate(self.dialog)
        self.keys(*keys)

    def expected(self, name, settings):
        path = os.path.join(self.options.work, name + ".bmp")
        subprocess.run([self.options.render, "--dpi", "96", *settings, "-o", path], check=True, timeout=60)
        return xs.read_bmp(path)

    def keep_shot(self, what):
        if self.options.shots:
            self.shot += 1
            name = f"preview-{self.options.scale}-{self.shot:02d}-{what}.png".replace(" ", "-")
            xs.save_png(self.env, self.preview, os.path.join(self.options.shots, name))

    def check_preview(self, what, expected):
        """Waits until the preview window's client area shows `expected` at one pixel per device pixel."""
        deadline = time.monotonic() + xs.DEADLINE
        while True:
            shown = xs.window_pixels(self.env, self.options.work, self.preview)
            bad, first = xs.differing_pixels(shown, expected)
            # Under a fractional scale the client area may pass the image by less than a logical pixel.
            slack = 1 if self.options.scale != "1" else 0
            size_ok = 0 <= shown[0] - expected[0] <= slack and 0 <= shown[1] - expected[1] <= slack
            if bad == 0 and size_ok:
                self.keep_shot(what)
                return
            if time.monotonic() > deadline:
                self.keep_shot("failed " + what)
                raise xs.Failure(f"after {what}: the preview's client area is {shown[0]} x {shown[1]} for a "
                                 f"{expected[0]} x {expected[1]} image, {bad} pixels differ from the renderer's; "
                                 f"first (x, y, screen, file) {first}")
            time.sleep(0.3)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--scale", default="1")
    parser.add_argument("--shots")
    options = parser.parse_args()
    xs.need_tools("Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import")
    os.makedirs(options.work, exist_ok=True)
    if options.shots:
        os.makedirs(options.shots, exist_ok=True)

    server, display = xs.start_xvfb(SCREEN)
    manager = program = None
    try:
        env = dict(os.environ, DISPLAY=display)
        for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                     "QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR"):
            env.pop(name, None)
        if options.scale != "1":
            env["QT_SCALE_FACTOR"] = options.scale
        manager = xs.start_openbox(env, options.work)
        program = subprocess.Popen([options.program], env=env, cwd=options.work)
        s = Session(options, env, display)
        s.dialog = xs.find_window(env, r"^Parquetta v1\.0 - ", "main dialog")
        # To the right edge, so that the preview at the left and the dialogs centred over this
        # one do not overlap: the pixels of a covered part of a window cannot be read.
        width = xs.window_geometry(env, s.dialog)[2]
        xs.run(["xdotool", "windowmove", "--sync", s.dialog, str(SCREEN[0] - width - 20), "0"], env, check=False)
        if options.shots:
            xs.save_png(env, s.dialog, os.path.join(options.shots, f"dialog-{options.scale}.png"))

        settings = []
        s.preview = s.open_preview("preview")
        s.check_preview("Preview", s.expected("default", settings))

        settings.append("--no-lines")
        s.in_dialog("alt+l")
        s.check_preview("Draw lines unticked", s.expected("no-lines", settings))

        settings.append("--no-text")
        s.in_dialog("alt+t")
        s.check_preview("Draw text unticked", s.expected("no-text", settings))

        settings += ["--text", "ABC"]
        s.in_dialog("alt+x", "ctrl+a")
        s.type("ABC")
        s.keys("alt+a")
        s.check_preview("Apply at the same size", s.expected("apply", settings))

        # Swatch 1 from its label's mnemonic; the colour typed into the chooser's HTML field.
        settings += ["--swatches", ",".join(["#123456"] + DEFAULT_SWATCHES[1:])]
        s.in_dialog("alt+1", "space")
        chooser = xs.find_window(env, r"^Select Colou?r$", "colour chooser")
        s.activate(chooser)
        s.keys("alt+h", "ctrl+a")
        s.type("#123456")
        s.keys("Return")
        xs.wait_until(lambda: not xs.window_ids(env, r"^Select Colou?r$"), "the colour chooser did not close")
        s.check_preview("a swatch colour", s.expected("colour", settings))

        # An Options change: the labels' choice, the first control, one step down. The preview
        # follows while the keyboard stays in the Options dialog, whose Esc closes it.
        settings += ["--labels", "coordinates"]
        s.in_dialog("ctrl+o")
        options_window = xs.find_window(env, r"^Options", "Options dialog")
        s.activate(options_window)
        s.keys("Down")
        s.check_preview("an Options change", s.expected("options", settings))
        if xs.active_window(env) != options_window:
            raise xs.Failure("the Options change took the keyboard away from the Options dialog")
        s.keys("Escape")
        xs.wait_until(lambda: not xs.window_ids(env, r"^Options"), "Esc did not close the Options dialog")

        settings += ["--repeat", "2"]
        s.in_dialog("alt+e", "ctrl+a")
        s.type("2")
        s.keys("alt+p")
        s.check_preview("Preview pressed again", s.expected("preview-again", settings))

        # A new preview of a small image keeps its title bar on the screen.
        s.in_dialog("alt+w", "ctrl+a")
        s.type("40")
        s.keys("alt+h", "ctrl+a")
        s.type("40")
        s.keys("alt+a")
        xs.request_close(display, s.preview)
        xs.wait_until(lambda: not xs.window_ids(env, r"^Preview$"), "the preview did not close")
        s.preview = s.open_preview("small preview")
        top = xs.frame_top(env, s.preview)
        if top < 0:
            raise xs.Failure(f"a new 40 x 40 preview has the top of its frame at y = {top}, above the screen")
        print(f"preview screen test passed at scale {options.scale}: the preview matched the renderer's file "
              "after every kind of change, the Options dialog kept the keyboard, and a small new preview "
              "has its title bar on the screen")
    finally:
        if program is not None and program.poll() is None:
            program.kill()
            program.wait(timeout=10)
        xs.stop(manager)
        xs.stop(server)


if __name__ == "__main__":
    try:
        main()
    except xs.Failure as failure:
        print(f"preview screen test failed: {failure}", file=sys.stderr)
        sys.exit(1)
