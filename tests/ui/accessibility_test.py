#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What a screen reader reads of the desktop program, through AT-SPI.

Runs on a session bus of its own (dbus-run-session), starts the AT-SPI bus and its registry as a
screen reader does, then Xvfb and the program with its accessibility bridge on, and reads the
program's tree from the registry: every field named from its label and described, every colour
button naming its swatch and its colour as #RRGGBB, the thumbnail named and described, each
mnemonic offered as the control's key binding. Then it presses Preview through AT-SPI's action
and reads the preview window's name and its image's description. Prints the tree in short.
Skips (status 77) only when the accessibility bus cannot be started here.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import x_session as xs  # noqa: E402

SKIP = 77
OWN_BUS = "PARQUETTA_A11Y_TEST_BUS"

FIELDS = {"Font", "Width", "Height", "Text", "Repeat", "Shift", "Count"}
COLOURS = {"Font color": "#000000", "Line color": "#000000",
           **{f"Swatch {i + 1}": c for i, c in enumerate(
               ["#FF0000", "#FF8000", "#FFFF00", "#00FF00", "#00FFFF", "#0000FF", "#800080", "#FF00FF"])}}
MNEMONICS = {"Save...": "S", "Quit": "Q", "Reset All": "R", "Preview": "P", "Apply": "A", "Change...": "C",
             "Draw lines": "L", "Draw text": "T", "Width": "W", "Height": "H", "Text": "X", "Repeat": "E",
             "Shift": "F", "Swatch 1 #FF0000": "1", "Swatch 8 #FF00FF": "8"}


def skip(reason):
    print(f"accessibility test skipped: {reason}")
    sys.exit(SKIP)


def key_binding(node, action_name):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return ""
    for i in range(action.nActions):
        if action.getName(i) == action_name:
            return action.getKeyBinding(i)
    return ""


def nodes(root):
    """Every node under `root`, depth first, with its depth."""
    stack = [(root, 0)]
    while stack:
        node, depth = stack.pop()
        yield node, depth
        for i in reversed(range(node.childCount)):
            child = node.getChildAtIndex(i)
            if child is not None:
                stack.append((child, depth + 1))


def find_application(pyatspi, name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def find_node(root, role, name):
    for node, _ in nodes(root):
        if node.getRoleName() == role and node.name == name:
            return node
    return None


def check_tree(app):
    failures = []
    rows = [(node.getRoleName(), node.name, node.description, depth) for node, depth in nodes(app)]
    fields = {name: description for role, name, description, _ in rows if role == "text"}
    if set(fields) != FIELDS:
        failures.append(f"the edit fields are named {sorted(fields)}, not {sorted(FIELDS)}")
    failures += [f"field {name} has no description" for name, d in fields.items() if not d]
    buttons = {name: description for role, name, description, _ in rows if role == "push button"}
    for what, colour in COLOURS.items():
        name = f"{what} {colour}"
        if name not in buttons:
            failures.append(f"no colour button named {name!r}")
        elif not buttons[name]:
            failures.append(f"colour button {name!r} has no description")
    unnamed = [role for role, name, _, _ in rows if role in ("push button", "check box", "text") and not name]
    if unnamed:
        failures.append(f"unnamed controls: {unnamed}")
    if any(re.search(r"&", name) for _, name, _, _ in rows):
        failures.append("a name still holds its mnemonic marker '&'")
    thumbnail = [d for role, name, d, _ in rows if role == "image" and name == "Thumbnail"]
    if not thumbnail or "512 x 512" not in thumbnail[0]:
        failures.append(f"the thumbnail is not named and described with the image's size: {thumbnail}")
    for name, letter in MNEMONICS.items():
        node = next((n for n, _ in nodes(app)
                     if n.name == name and n.getRoleName() in ("push button", "check box", "text")), None)
        binding = key_binding(node, "SetFocus") if node is not None else ""
        if binding.lower() != f"alt+{letter.lower()}":
            failures.append(f"{name!r} offers the key binding {binding!r}, not Alt+{letter}")
    return rows, failures


def print_tree(rows):
    print("AT-SPI tree of the program (role 'name' - description):")
    for role, name, description, depth in rows:
        text = f"{'  ' * depth}{role} {name!r}"
        if description:
            text += f" - {description}"
        print(text)


def main(program, work):
    try:
        import pyatspi
    except ImportError as error:
        raise xs.Failure(f"python3-pyatspi cannot be imported ({error}); scripts/setup test installs it")
    os.makedirs(work, exist_ok=True)
    server, display = xs.start_xvfb((1280, 1024))
    try:
        run_on(pyatspi, program, work, display)
    finally:
        xs.stop(server)


def run_on(pyatspi, program, work, display):
    # The registry is what a screen reader talks to; asking it for the desktop starts the
    # accessibility bus (at-spi-bus-launcher) and the registry on this session bus. The launcher
    # names its socket after the display, in the runtime folder: both are the test's own.
    os.environ["DISPLAY"] = display
    try:
        pyatspi.Registry.getDesktop(0)
        bus = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                              "org.a11y.Bus.GetAddress"], capture_output=True, timeout=20)
    except Exception as error:  # noqa: BLE001 - any way the bus fails to start is a skip
        skip(f"the accessibility bus cannot be started: {error}")
    if bus.returncode != 0 or b"unix:" not in bus.stdout:
        skip(f"the accessibility bus cannot be started: {bus.stderr.decode(errors='replace').strip()}")

    program_process = None
    try:
        env = dict(os.environ, DISPLAY=display, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR"):
            env.pop(name, None)
        program_process = subprocess.Popen([program], env=env, cwd=work)
        app = None
        xs.wait_until(lambda: find_application(pyatspi, "Parquetta") is not None,
                      "the program did not appear in the accessibility registry")
        app = find_application(pyatspi, "Parquetta")
        # The names of the colour buttons and the thumbnail's description come with the first
        # image; wait for them before reading.
        xs.wait_until(lambda: find_node(app, "image", "Thumbnail") is not None, "no thumbnail in the tree")
        rows, failures = check_tree(app)

        preview_button = find_node(app, "push button", "Preview")
        if preview_button is None:
            failures.append("no Preview button")
        else:
            action = preview_button.queryAction()
            action.doAction([action.getName(i) for i in range(action.nActions)].index("Press"))
            def preview_image():
                for node, _ in nodes(app):
                    if node.getRoleName() == "frame" and node.name == "Preview":
                        return next((n for n, _ in nodes(node) if n.getRoleName() == "image" and n.name == "Image"), None)
                return None
            try:
                xs.wait_until(lambda: preview_image() is not None, "no preview window named Preview with its Image")
            except xs.Failure:
                print_tree([(n.getRoleName(), n.name, n.description, d) for n, d in nodes(app) if d <= 3])
                raise
            description = preview_image().description
            if "512 x 512 pixels" not in description:
                failures.append(f"the preview's image is described as {description!r}")
            rows = [(node.getRoleName(), node.name, node.description, depth) for node, depth in nodes(app)]
        print_tree(rows)
        if failures:
            raise xs.Failure("; ".join(failures))
        print("accessibility test passed: every field, colour button, the thumbnail and the preview are "
              "named and described, and the mnemonics are offered as key bindings")
    finally:
        if program_process is not None and program_process.poll() is None:
            program_process.kill()
            program_process.wait(timeout=10)


if __name__ == "__main__":
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--work", required=True)
    options = parser.parse_args()
    try:
        xs.need_tools("Xvfb")
        if os.environ.get(OWN_BUS) != "1":
            # A session bus of the test's own, whatever bus (or none) the caller has.
            runner = shutil.which("dbus-run-session")
            if runner is None:
                skip("dbus-run-session is missing, so no session bus can be started")
            with tempfile.TemporaryDirectory(prefix="parquetta-a11y-") as runtime:
                os.chmod(runtime, 0o700)
                result = subprocess.run([runner, "--", sys.executable, os.path.abspath(__file__), *sys.argv[1:]],
                                        env=dict(os.environ, **{OWN_BUS: "1", "XDG_RUNTIME_DIR": runtime}),
                                        timeout=170)
            sys.exit(result.returncode)
        main(options.program, options.work)
    except xs.Failure as failure:
        print(f"accessibility test failed: {failure}", file=sys.stderr)
        sys.exit(1)
