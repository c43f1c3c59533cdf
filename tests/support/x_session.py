# SPDX-License-Identifier: MIT
"""A scratch X server for the desktop program's tests, and what they do with it.

Xvfb on a free display (optionally with openbox as window manager), windows found by name,
pixels read from the server itself (ImageMagick's import), pointer and keys through xdotool, and
the close request that a window manager sends. Every wait has a deadline, so no test can hang.
"""
import ctypes
import ctypes.util
import os
import re
import shutil
import struct
import subprocess
import time

DEADLINE = 20.0  # seconds for any one thing to appear


class Failure(Exception):
    pass


def read_bmp(path):
    """(width, height, rows of (r, g, b) bytes top row first) of a 24-bit bottom-up .bmp."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise Failure(f"{path} is not a .bmp file")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if bits != 24 or height <= 0:
        raise Failure(f"{path}: expected a bottom-up 24-bit bitmap")
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height):
        start = offset + (height - 1 - y) * stride
        bgr = data[start:start + width * 3]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(bytes(rgb))
    return width, height, rows


def run(args, env, timeout=10, check=True):
    result = subprocess.run(args, env=env, capture_output=True, timeout=timeout)
    if check and result.returncode != 0:
        raise Failure(f"{' '.join(args)} failed: {result.stderr.decode(errors='replace').strip()}")
    return result


def need_tools(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            raise Failure(f"{tool} is missing; scripts/setup installs it")


def screenshot(env, work, size):
    """The whole screen as rgb bytes, read from the server."""
    path = os.path.join(work, "screen.rgb")
    run(["import", "-window", "root", "-depth", "8", f"rgb:{path}"], env, timeout=20)
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != size[0] * size[1] * 3:
        raise Failure(f"screenshot has {len(data)} bytes")
    return data


def window_geometry(env, window):
    """(x, y, width, height) of a window's client area on the screen; None once it is gone or unmapped."""
    info = run(["xwininfo", "-id", str(window)], env, check=False).stdout.decode()
    if "IsViewable" not in info:
        return None
    value = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
    return (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"))


def frame_top(env, window):
    """The screen row of the top of the window's frame (its title bar), from _NET_FRAME_EXTENTS."""
    x, y, _, _ = window_geometry(env, window)
    found = run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], env, check=False).stdout.decode()
    match = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", found)
    return y - (int(match.group(3)) if match else 0)


def window_pixels(env, work, window):
    """(width, height, rows of rgb bytes) of a window's client area as the server holds it."""
    geometry = window_geometry(env, window)
    if geometry is None:
        raise Failure(f"window {window} is not viewable")
    width, height = geometry[2], geometry[3]
    path = os.path.join(work, "window.rgb")
    run(["import", "-window", str(window), "-depth", "8", f"rgb:{path}"], env, timeout=20)
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != width * height * 3:
        raise Failure(f"the window's picture has {len(data)} bytes, not {width} x {height} x 3")
    return width, height, [data[y * width * 3:(y + 1) * width * 3] for y in range(height)]


def save_png(env, window, path):
    """The window's client area, read from the server, as a PNG file for a person to look at."""
    run(["import", "-window", str(window), path], env, timeout=20)


def differing_pixels(shown, expected):
    """How many pixels of `expected` differ from the top-left of `shown`, and the first (x, y, shown, expected)."""
    width, height, rows = expected
    if shown[0] < width or shown[1] < height:
        return width * height, ("size", shown[0], shown[1], width, height)
    bad, first = 0, None
    for y in range(height):
        got = shown[2][y][:width * 3]
        if got != rows[y]:
            for x in range(width):
                if got[3 * x:3 * x + 3] != rows[y][3 * x:3 * x + 3]:
                    bad += 1
                    first = first or (x, y, tuple(got[3 * x:3 * x + 3]), tuple(rows[y][3 * x:3 * x + 3]))
    return bad, first


def screen_mismatches(screen, screen_width, left, top, expected):
    width, height, rows = expected
    bad, first = 0, None
    for y in range(height):
        start = ((top + y) * screen_width + left) * 3
        got = screen[start:start + width * 3]
        if got != rows[y]:
            for x in range(width):
                if got[3 * x:3 * x + 3] != rows[y][3 * x:3 * x + 3]:
                    bad += 1
                    first = first or (x, y, tuple(got[3 * x:3 * x + 3]), tuple(rows[y][3 * x:3 * x + 3]))
    return bad, first


def window_ids(env, name_pattern):
    found = run(["xdotool", "search", "--onlyvisible", "--name", name_pattern], env, check=False)
    return found.stdout.decode().split()


def find_window(env, name_pattern, what):
    """The id of the one viewable window whose name matches."""
    deadline = time.monotonic() + DEADLINE
    while True:
        for window in window_ids(env, name_pattern):
            if window_geometry(env, window) is not None:
                return window
        if time.monotonic() > deadline:
            raise Failure(f"no {what} window appeared")
        time.sleep(0.2)


def wait_until(condition, what):
    deadline = time.monotonic() + DEADLINE
    while not condition():
        if time.monotonic() > deadline:
            raise Failure(what)
        time.sleep(0.2)


def active_window(env):
    found = run(["xdotool", "getactivewindow"], env, check=False).stdout.decode().strip()
    return found or None


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def request_close(display, window):
    """Sends the window WM_DELETE_WINDOW, the close request of a window manager's close box."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise Failure(f"cannot open display {display}")
    try:
        event = _Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(window)
        event.xclient.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(connection, int(window), 0, 0, ctypes.byref(event))
        x11.XFlush(connection)
    finally:
        x11.XCloseDisplay(connection)


def start_xvfb(size, dpi=96):
    """(the server's process, its display name) of a new Xvfb of size (width, height)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size[0]}x{size[1]}x24",
         "-dpi", str(dpi), "-nolisten", "tcp", "-noreset"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + DEADLINE
    os.set_blocking(read_end, False)
    while not number.endswith(b"\n"):
        if time.monotonic() > deadline or server.poll() is not None:
            server.kill()
            raise Failure("Xvfb did not start")
        try:
            number += os.read(read_end, 16)
        except BlockingIOError:
            time.sleep(0.05)
    os.close(read_end)
    return server, ":" + number.decode().strip()


def start_openbox(env, work):
    """openbox on the display of `env`, once it manages windows (it sets _NET_SUPPORTING_WM_CHECK)."""
    home = os.path.join(work, "openbox-home")
    os.makedirs(home, exist_ok=True)
    manager = subprocess.Popen(["openbox", "--sm-disable"], env=dict(env, HOME=home),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    def running():
        if manager.poll() is not None:
            raise Failure("openbox ended at start")
        found = run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env, check=False).stdout.decode()
        return "window id" in found
    wait_until(running, "openbox did not start")
    return manager


def stop(process):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=10)
