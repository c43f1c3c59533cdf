#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Installs the build into a DESTDIR with cmake --install and checks the installed tree.

The tree must hold exactly the expected files (no .ico in share/pixmaps, nothing outside the
DESTDIR); the installed renderer must run; the manual pages must name every option that --help
names; every icon must be the black-and-white quarters at its size, the SVG drawn at each size
pixel for pixel the same as the PNG; the desktop entry and the AppStream metainfo must pass their
validators (offline) and point at an installed program and icon.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402

SIZES = (16, 32, 48, 64, 128, 256)
METAINFO = "usr/share/metainfo/io.github.parquetta.Parquetta.metainfo.xml"
EXPECTED = {
    "usr/bin/parquetta",
    "usr/bin/parquetta-render",
    "usr/share/man/man1/parquetta.1",
    "usr/share/man/man1/parquetta-render.1",
    "usr/share/applications/parquetta.desktop",
    "usr/share/icons/hicolor/scalable/apps/parquetta.svg",
    METAINFO,
} | {f"usr/share/icons/hicolor/{s}x{s}/apps/parquetta.png" for s in SIZES} | {
    path for program in ("parquetta", "parquetta-render") for path in (
        f"usr/share/bash-completion/completions/{program}",
        f"usr/share/zsh/vendor-completions/_{program}",
        f"usr/share/fish/vendor_completions.d/{program}.fish")}
# Where Debian's python3 and Blender look under /usr.
PYTHON_PACKAGE = "usr/lib/python3/dist-packages/parquetta"
BLENDER_ADDON = "usr/share/blender/scripts/addons/parquetta_checker"


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=120, **kwargs)


def quarters_mismatch(image):
    """Pixels that are not black in the top-left and bottom-right quarters and white elsewhere."""
    rgba = image.convert("RGBA")
    w, h = rgba.size
    px = rgba.load()
    bad = 0
    for y in range(h):
        for x in range(w):
            want = (0, 0, 0, 255) if (x < w // 2) == (y < h // 2) else (255, 255, 255, 255)
            bad += px[x, y] != want
    return bad


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--python-module", help="the file name of the compiled module, when it is built")
    parser.add_argument("--version", required=True, help="the project's version")
    parser.add_argument("--source", required=True, help="the source tree, for cmake/uninstall.cmake")
    args = parser.parse_args()
    expected = set(EXPECTED)
    if args.python_module:
        expected |= {f"{PYTHON_PACKAGE}/{name}" for name in
                     ("__init__.py", "__init__.pyi", "py.typed", args.python_module)}
        expected.add(f"{os.path.dirname(PYTHON_PACKAGE)}/parquetta-{args.version}.dist-info/METADATA")
        expected |= {f"{BLENDER_ADDON}/{name}" for name in ("__init__.py", "checker_image.py", "module_loader.py",
                                                            "panel.py", "settings.py", "toggle.py")}
    checks = Checks()
    check = checks.check

    root = tempfile.mkdtemp(prefix="parquetta_install.")
    try:
        env = dict(os.environ, DESTDIR=root)
        result = run(["cmake", "--install", args.build, "--prefix", "/usr"], env=env)
        if not check("cmake --install", result.returncode == 0, result.stderr):
            raise SystemExit
        # Every path that was installed lies under the DESTDIR.
        for line in result.stdout.splitlines():
            m = re.match(r"-- (?:Installing|Up-to-date): (.*)", line)
            if m:
                check("DESTDIR", m.group(1).startswith(root + "/"), m.group(1))

        found = set()
        for folder, _, files in os.walk(root):
            for f in files:
                found.add(os.path.relpath(os.path.join(folder, f), root))
        check("installed files", found == expected,
              f"missing {sorted(expected - found)}, unexpected {sorted(found - expected)}")
        path = lambda rel: os.path.join(root, rel)

        # The installed programs run from where they were put.
        render = path("usr/bin/parquetta-render")
        for program in (render, path("usr/bin/parquetta")):
            r = run([program, "--version"])
            check(f"{program} --version", r.returncode == 0 and r.stdout.startswith(os.path.basename(program) + " ")
                  and "\nCopyright (C) " in r.stdout, f"{r.returncode} {r.stdout!r} {r.stderr!r}")
        out = os.path.join(root, "out.bmp")
        r = run([render, "--width", "64", "--height", "32", "-o", out])
        check("installed renderer renders", r.returncode == 0 and os.path.getsize(out) == 54 + 192 * 32, r.stderr)

        # The installed module imports from where it was put and renders.
        if args.python_module:
            r = run(["/usr/bin/python3", "-c", "import parquetta; print(parquetta.__file__, parquetta.render(width=64, height=32).shape)"],
                    env=dict(os.environ, PYTHONPATH=path(os.path.dirname(PYTHON_PACKAGE))))
            check("installed module renders", r.returncode == 0 and r.stdout.split() ==
                  [path(PYTHON_PACKAGE + "/__init__.py"), "(32,", "64,", "3)"], r.stdout + r.stderr)

        # The manual pages come from --help: each names every long option of it.
        for program in ("parquetta-render", "parquetta"):
            with open(path(f"usr/share/man/man1/{program}.1"), encoding="utf-8") as f:
                page = f.read()
            help_text = run([path(f"usr/bin/{program}"), "--help"]).stdout
            check(f"{program}.1 title", re.search(rf'^\.TH {program.upper()} "1"', page, re.M) is not None, page[:300])
            check(f"{program}.1 name", f"{program} \\-" in page, "no NAME line")
            options = set(re.findall(r"--[a-z][a-z-]*", help_text))
            check(f"{program} --help options", len(options) >= 2, options)
            for option in sorted(options):
                check(f"{program}.1", option.replace("-", "\\-") in page, f"lacks {option}")
            for heading in ('.SH "EXIT STATUS"', ".SH ENVIRONMENT", '.SH "REPORTING BUGS"', ".SH COPYRIGHT"):
                check(f"{program}.1", heading in page, f"lacks {heading}")
            check(f"{program}.1", "PARQUETTA_THREADS" in page, "lacks PARQUETTA_THREADS")

        # Icons: the quarters at every size, and the SVG drawn at each size is the same picture.
        for size in SIZES:
            png = path(f"usr/share/icons/hicolor/{size}x{size}/apps/parquetta.png")
            image = Image.open(png)
            check(f"{size} px icon size", image.size == (size, size), image.size)
            check(f"{size} px icon pixels", quarters_mismatch(image) == 0, f"{quarters_mismatch(image)} wrong pixels")
            drawn = os.path.join(root, f"svg-{size}.png")
            r = run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o", drawn,
                     path("usr/share/icons/hicolor/scalable/apps/parquetta.svg")])
            if check(f"SVG at {size} px", r.returncode == 0, r.stderr):
                svg_image = Image.open(drawn).convert("RGBA")
                check(f"SVG at {size} px", svg_image.size == (size, size), svg_image.size)
                check(f"SVG at {size} px", list(svg_image.getdata()) == list(image.convert("RGBA").getdata()),
                      f"differs from the PNG ({quarters_mismatch(svg_image)} pixels off the quarters)")

        # Desktop entry and AppStream metainfo: valid, and pointing at what was installed.
        desktop = path("usr/share/applications/parquetta.desktop")
        r = run(["desktop-file-validate", desktop])
        check("desktop-file-validate", r.returncode == 0 and r.stdout.strip() == "", r.stdout + r.stderr)
        with open(desktop, encoding="utf-8") as f:
            entry = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        check("Exec", os.path.exists(path("usr/bin/" + entry.get("Exec", "").split()[0])), entry.get("Exec"))
        check("Icon", os.path.exists(path(f"usr/share/icons/hicolor/scalable/apps/{entry.get('Icon')}.svg")),
              entry.get("Icon"))
        r = run(["appstreamcli", "validate", "--no-net", "--strict", path(METAINFO)])
        check("appstreamcli validate", r.returncode == 0, r.stdout + r.stderr)
        component = ET.parse(path(METAINFO)).getroot()
        check("metainfo licence", component.findtext("project_license") == "MIT", component.findtext("project_license"))
        shots = [i.text for i in component.iterfind("screenshots/screenshot/image")]
        check("metainfo screenshots", len(shots) >= 1 and all(
            os.path.exists(os.path.join(args.source, "docs", s.rsplit("/", 1)[-1])) for s in shots), shots)
        check("metainfo file name", os.path.basename(METAINFO) == component.findtext("id") + ".metainfo.xml",
              component.findtext("id"))
        # One home address: the metainfo's homepage, the last line of --help, the caption's end.
        home = component.findtext("url[@type='homepage']")
        id_parts = component.findtext("id").split(".")
        check("homepage is the ID's address", home == f"https://{id_parts[2]}.{id_parts[1]}.{id_parts[0]}/", home)
        for program in ("parquetta", "parquetta-render"):
            r = run([path(f"usr/bin/{program}"), "--help"])
            check(f"{program} --help gives the homepage", r.stdout.endswith(f"Parquetta home page: <{home}>\n"),
                  r.stdout[-200:])
        launchable = component.findtext("launchable[@type='desktop-id']")
        check("launchable", os.path.exists(path(f"usr/share/applications/{launchable}")), launchable)
        for binary in component.iterfind("provides/binary"):
            check("provides", os.path.exists(path(f"usr/bin/{binary.text}")), binary.text)

        # Uninstall takes back every file and folder that the install made, and what Python
        # compiled beside the package and the add-on when they were imported; the root stays.
        if args.python_module:
            for folder in (PYTHON_PACKAGE, BLENDER_ADDON):
                r = run(["/usr/bin/python3", "-m", "compileall", "-q", path(folder)])
                check(f"compileall {folder}", r.returncode == 0 and os.path.isdir(path(folder + "/__pycache__")),
                      r.stdout + r.stderr)
        r = run(["cmake", f"-DBUILD_DIR={args.build}", "-P", os.path.join(args.source, "cmake", "uninstall.cmake")],
                env=env)
        check("uninstall", r.returncode == 0, r.stdout + r.stderr)
        left = sorted(os.path.relpath(os.path.join(folder, name), root)
                      for folder, folders, files in os.walk(path("usr")) for name in folders + files)
        check("uninstall leaves nothing", os.path.isdir(path("usr")) and left == [], left)

        # Under any other prefix, everything goes under that prefix: the add-on, the module and
        # the zsh completions included (the files beside usr/ are this test's own pictures).
        r = run(["cmake", "--install", args.build, "--prefix", "/opt/parquetta"], env=env)
        check("cmake --install --prefix /opt/parquetta", r.returncode == 0, r.stderr)
        outside = sorted(os.path.relpath(os.path.join(folder, name), root)
                         for folder, _, files in os.walk(root) for name in files
                         if folder != root and not os.path.join(folder, name).startswith(path("opt/parquetta/")))
        check("an install under /opt/parquetta", outside == [], outside)
        if args.python_module:
            check("the add-on under /opt/parquetta",
                  os.path.isfile(path("opt/parquetta/share/blender/scripts/addons/parquetta_checker/__init__.py")), "")
        check("zsh completions under /opt/parquetta",
              os.path.isfile(path("opt/parquetta/share/zsh/site-functions/_parquetta-render")), "")
    except SystemExit:
        pass
    finally:
        shutil.rmtree(root, ignore_errors=True)

    return checks.report("install")


if __name__ == "__main__":
    sys.exit(main())
