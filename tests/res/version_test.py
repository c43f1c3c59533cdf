#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every place that states the project's version states the one that CMake's project() sets.

Each built or generated file is read the way its consumer reads it: the programs' --version, the
manual pages' title line, the AppStream metainfo's newest release, the Python package's
__version__ and its installed metadata, the Blender add-on's bl_info (by parsing, as Blender does)
and its extension manifest, the Debian changelog and the wheel's version from setup.py.
"""
import argparse
import ast
import os
import re
import subprocess
import sys
import tomllib
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--build", required=True)
parser.add_argument("--source", required=True)
parser.add_argument("--version", required=True, help="PROJECT_VERSION")
args = parser.parse_args()
version = args.version
# Blender writes versions as three numbers.
triple = tuple(int(p) for p in (version.split(".") + ["0", "0"])[:3])
checks = Checks()
checked = []


def check(name, found, wanted):
    checked.append(name)
    checks.equal(name, found, wanted)


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, **kwargs)


build = lambda *parts: os.path.join(args.build, *parts)
source = lambda *parts: os.path.join(args.source, *parts)
check("the version is numbers", re.fullmatch(r"\d+(\.\d+){1,2}", version) is not None, True)

for program in ("parquetta-render", "parquetta"):
    if not os.path.exists(build(program)):
        continue
    first = run([build(program), "--version"]).stdout.split("\n")[0]
    check(f"{program} --version", first, f"{program} {version}")
    page = build("man", f"{program}.1")
    if os.path.exists(page):
        with open(page, encoding="utf-8") as f:
            title = re.search(r'^\.TH \S+ "1" "[^"]*" "([^"]*)"', f.read(), re.M)
        check(f"{program}.1 .TH", title and title.group(1), f"{program} {version}")

metainfo = build("res", "io.github.parquetta.Parquetta.metainfo.xml")
if os.path.exists(metainfo):
    release = ET.parse(metainfo).getroot().find("releases/release")
    check("metainfo's newest release", release.get("version"), version)

if os.path.isdir(build("python", "parquetta")):
    r = run([sys.executable, "-c", "import importlib.metadata as m, parquetta, parquetta._core as c; "
             "print(parquetta.__version__, c.__version__, m.version('parquetta'), m.metadata('parquetta')['License'])"],
            env=dict(os.environ, PYTHONPATH=build("python"), PYTHONDONTWRITEBYTECODE="1"))
    check("parquetta.__version__, _core.__version__, its metadata, its licence", r.stdout.split() or r.stderr,
          [version, version, version, "MIT"])

def bl_info_version(text):
    tree = ast.parse(text)
    return next(ast.literal_eval(node.value) for node in tree.body
                if isinstance(node, ast.Assign) and getattr(node.targets[0], "id", "") == "bl_info")["version"]


def numbers(text):
    """A version as three whole numbers, as Blender and PEP 440 compare them."""
    return tuple(int(p) for p in (text.split(".") + ["0", "0"])[:3])


addon = build("blender", "parquetta_checker", "__init__.py")
if os.path.exists(addon):
    with open(addon, encoding="utf-8") as f:
        check("bl_info version", bl_info_version(f.read()), triple)
# The add-on's packages: the legacy zip's bl_info, the extension's manifest and the wheel inside it.
if os.path.exists(build("parquetta_checker.zip")):
    with zipfile.ZipFile(build("parquetta_checker.zip")) as z:
        check("the zip's bl_info", bl_info_version(z.read("parquetta_checker/__init__.py").decode()), triple)
if os.path.exists(build("parquetta_checker-extension.zip")):
    with zipfile.ZipFile(build("parquetta_checker-extension.zip")) as z:
        check("blender_manifest.toml", tomllib.loads(z.read("blender_manifest.toml").decode())["version"],
              ".".join(map(str, triple)))
        wheels = [n for n in z.namelist() if n.startswith("wheels/parquetta-") and n.endswith(".whl")]
        check("the extension's wheel", [numbers(n.split("-")[1]) for n in wheels], [triple])

if os.path.exists(source("debian", "changelog")):
    r = run(["dpkg-parsechangelog", "-l", source("debian", "changelog"), "-S", "Version"])
    check("debian/changelog's upstream version", r.stdout.strip().rsplit("-", 1)[0], version)
if os.path.exists(source("setup.py")):
    r = run([sys.executable, "setup.py", "--version"], cwd=args.source,
            env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
    check("setup.py --version", r.stdout.strip().splitlines()[-1:], [version])

print("checked:", ", ".join(checked))
sys.exit(checks.report("versions"))
