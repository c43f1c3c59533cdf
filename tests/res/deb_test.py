#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds the Debian packages with scripts/make-deb (dpkg-buildpackage and lintian, in a copy of
the tree under the test's own folder) and runs what they hold from a scratch root.

lintian must report no error; each package must hold its own files (the programs, manual pages,
desktop entry, icons, metainfo and completions; the module and its metadata; the add-on) and
nothing of another's; unpacked with dpkg-deb -x, the renderer must write the same bytes as the
build's own, the desktop program must answer --version, the module must import from the
scratch root, say its version and render, and Debian's Blender must enable the add-on from there
with that module and make a checker.
"""
import argparse
import ast
import glob
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--source", required=True)
parser.add_argument("--work", required=True, help="a folder of this test's own")
parser.add_argument("--render", required=True, help="the build's parquetta-render, to compare with")
parser.add_argument("--version", required=True)
args = parser.parse_args()
checks = Checks()
check = checks.check


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=1500, **kwargs)


shutil.rmtree(args.work, ignore_errors=True)
os.makedirs(args.work)
build = run([os.path.join(args.source, "scripts", "make-deb"), args.work], env=dict(os.environ, JOBS="2"))
out = os.path.join(args.work, "deb")
if not check("scripts/make-deb", build.returncode == 0, build.stdout[-3000:] + build.stderr[-3000:]):
    print("\n".join(checks.failures))
    sys.exit(1)
with open(os.path.join(out, "lintian.txt"), encoding="utf-8") as f:
    lintian = f.read()
print("lintian:\n" + lintian)
check("lintian errors", not any(line.startswith("E: ") for line in lintian.splitlines()), lintian)

debian_version = f"{args.version}-1"
packages = {
    "parquetta": f"parquetta_{debian_version}_*.deb",
    "python3-parquetta": f"python3-parquetta_{debian_version}_*.deb",
    "parquetta-blender": f"parquetta-blender_{debian_version}_all.deb",
}
# Files that each package must hold (beside its own usr/share/doc), and where all of its files lie.
wanted = {
    "parquetta": ({"usr/bin/parquetta", "usr/bin/parquetta-render", "usr/share/man/man1/parquetta.1.gz",
                   "usr/share/man/man1/parquetta-render.1.gz", "usr/share/applications/parquetta.desktop",
                   "usr/share/icons/hicolor/scalable/apps/parquetta.svg",
                   "usr/share/icons/hicolor/256x256/apps/parquetta.png",
                   "usr/share/metainfo/io.github.parquetta.Parquetta.metainfo.xml",
                   "usr/share/bash-completion/completions/parquetta-render",
                   "usr/share/zsh/vendor-completions/_parquetta-render",
                   "usr/share/fish/vendor_completions.d/parquetta-render.fish"},
                  ("usr/bin/", "usr/share/man/", "usr/share/applications/", "usr/share/icons/", "usr/share/metainfo/",
                   "usr/share/bash-completion/", "usr/share/zsh/", "usr/share/fish/", "usr/share/doc/parquetta/")),
    "python3-parquetta": ({"usr/lib/python3/dist-packages/parquetta/__init__.py",
                           "usr/lib/python3/dist-packages/parquetta/__init__.pyi",
                           "usr/lib/python3/dist-packages/parquetta/py.typed",
                           f"usr/lib/python3/dist-packages/parquetta-{args.version}.dist-info/METADATA"},
                          ("usr/lib/python3/dist-packages/", "usr/share/doc/python3-parquetta/")),
    "parquetta-blender": ({"usr/share/blender/scripts/addons/parquetta_checker/__init__.py"},
                          ("usr/share/blender/scripts/addons/parquetta_checker/", "usr/share/doc/parquetta-blender/")),
}
root = os.path.join(args.work, "root")
for package, pattern in packages.items():
    found = glob.glob(os.path.join(out, pattern))
    if not check(package, len(found) == 1, f"{pattern}: {found}"):
        continue
    r = run(["dpkg-deb", "-f", found[0], "Package", "Version"])
    check(f"{package} control", r.stdout == f"Package: {package}\nVersion: {debian_version}\n", r.stdout)
    # The listing's last column is ./PATH (or ./PATH -> TARGET for a link); folders left out.
    r = run(["dpkg-deb", "-c", found[0]])
    names = {line.split(None, 5)[5].split(" -> ")[0][2:] for line in r.stdout.splitlines() if not line.startswith("d")}
    must, places = wanted[package]
    check(f"{package} holds", must <= names, f"lacks {sorted(must - names)}")
    check(f"{package} holds nothing else", all(n.startswith(places) for n in names),
          sorted(n for n in names if not n.startswith(places)))
    r = run(["dpkg-deb", "-x", found[0], root])
    check(f"dpkg-deb -x {package}", r.returncode == 0, r.stderr)
path = lambda rel: os.path.join(root, rel)

# The renderer from the scratch root writes what the build's own writes.
for name, extra in (("default.bmp", []), ("labels.png", ["--labels", "coordinates", "--width", "300", "--height", "200"])):
    ours, theirs = os.path.join(args.work, "deb-" + name), os.path.join(args.work, "build-" + name)
    a = run([path("usr/bin/parquetta-render"), *extra, "-o", ours])
    b = run([args.render, *extra, "-o", theirs])
    if check(f"packaged renderer {name}", a.returncode == 0 and b.returncode == 0, a.stderr + b.stderr):
        with open(ours, "rb") as f, open(theirs, "rb") as g:
            check(f"packaged renderer {name}", f.read() == g.read(), "differs from the build's")
r = run([path("usr/bin/parquetta"), "--version"])
check("packaged parquetta --version", r.returncode == 0 and r.stdout.startswith(f"parquetta {args.version}\n"),
      r.stdout + r.stderr)

# The module from the scratch root, with its metadata.
r = run(["/usr/bin/python3", "-c",
         "import importlib.metadata as m, parquetta; a = parquetta.render(width=64, height=32); "
         "print(parquetta.__file__, parquetta.__version__, m.version('parquetta'), a.shape, a.dtype)"],
        env=dict(os.environ, PYTHONPATH=path("usr/lib/python3/dist-packages"), PYTHONDONTWRITEBYTECODE="1"))
check("packaged module", r.returncode == 0 and r.stdout.split() ==
      [path("usr/lib/python3/dist-packages/parquetta/__init__.py"), args.version, args.version, "(32,", "64,", "3)",
       "uint8"], r.stdout + r.stderr)

# The add-on as Blender reads it: bl_info parsed, with the project's version.
addon = path("usr/share/blender/scripts/addons/parquetta_checker/__init__.py")
if os.path.exists(addon):
    with open(addon, encoding="utf-8") as f:
        tree = ast.parse(f.read())
    info = next((ast.literal_eval(n.value) for n in tree.body if isinstance(n, ast.Assign)
                 and getattr(n.targets[0], "id", "") == "bl_info"), {})
    wanted_version = tuple(int(p) for p in (args.version.split(".") + ["0", "0"])[:3])
    check("packaged add-on bl_info", info.get("version") == wanted_version, info)

# Debian's Blender with the add-on and the module of the scratch root (its scripts folder as the
# user's, a configuration of the test's own): the add-on enables, takes that module and makes a
# checker.
blender = shutil.which("blender")
if blender and os.path.exists(addon):
    script = ("import addon_utils, bpy, sys; addon_utils.enable('parquetta_checker', default_set=True); "
              "import parquetta_checker, parquetta; result = bpy.ops.parquetta.make_checker(); "
              "print('ADDON', parquetta_checker.__file__); print('MODULE', parquetta.__file__); print('RESULT', result)")
    r = run([blender, "-b", "--factory-startup", "--python-exit-code", "1", "--python-expr", script],
            env=dict(os.environ, BLENDER_USER_SCRIPTS=path("usr/share/blender/scripts"),
                     BLENDER_USER_CONFIG=os.path.join(args.work, "blender-config"),
                     PYTHONPATH=path("usr/lib/python3/dist-packages"), PYTHONDONTWRITEBYTECODE="1"))
    said = dict(line.split(" ", 1) for line in r.stdout.splitlines() if line.startswith(("ADDON ", "MODULE ", "RESULT ")))
    check("the packaged add-on in Blender", r.returncode == 0 and said == {
        "ADDON": path("usr/share/blender/scripts/addons/parquetta_checker/__init__.py"),
        "MODULE": path("usr/lib/python3/dist-packages/parquetta/__init__.py"), "RESULT": "{'FINISHED'}"},
        f"{said} {r.stdout[-1500:]} {r.stderr[-1500:]}")

status = checks.report("deb packages")
shutil.rmtree(root, ignore_errors=True)
sys.exit(status)
