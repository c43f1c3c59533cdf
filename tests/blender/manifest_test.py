# SPDX-License-Identifier: GPL-3.0-or-later
"""The extension zip against the keys that Blender 4.2's manual documents for blender_manifest.toml,
and both zips' shape, checked here where no Blender 4.2 runs.

/usr/bin/python3 manifest_test.py --extension BUILD/parquetta_checker-extension.zip
    --legacy BUILD/parquetta_checker.zip --version X.Y.Z
"""
import argparse
import ast
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import tomllib
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402

# Required keys and their types, and the optional ones that the manifest may carry.
REQUIRED = {"schema_version": str, "id": str, "version": str, "name": str, "tagline": str, "maintainer": str,
            "type": str, "blender_version_min": str, "license": list}
OPTIONAL = {"website": str, "tags": list, "blender_version_max": str, "copyright": list, "platforms": list,
            "wheels": list, "permissions": dict, "build": dict}
PLATFORMS = {"windows-x64", "windows-arm64", "macos-x64", "macos-arm64", "linux-x64"}
ADD_ON_TAGS = {"3D View", "Add Curve", "Add Mesh", "Animation", "Bake", "Camera", "Compositing", "Development",
               "Game Engine", "Geometry Nodes", "Grease Pencil", "Import-Export", "Lighting", "Material",
               "Modeling", "Mesh", "Node", "Object", "Paint", "Pipeline", "Physics", "Render", "Rigging", "Scene",
               "Sculpt", "Sequencer", "System", "Text Editor", "Tracking", "User Interface", "UV"}
PERMISSIONS = {"files", "network", "clipboard", "camera", "microphone"}
# A wheel's file name: name-version(-build)?-python-abi-platform.whl.
WHEEL = re.compile(r"^wheels/(?P<name>[A-Za-z0-9_.]+)-(?P<version>[^-]+)-(?P<python>[^-]+)-(?P<abi>[^-]+)-"
                   r"(?P<platform>[^-]+)\.whl$")
SEMVER = re.compile(r"^\d+\.\d+\.\d+$")

checks = Checks()
check = checks.check

parser = argparse.ArgumentParser()
parser.add_argument("--extension", required=True)
parser.add_argument("--legacy", required=True)
parser.add_argument("--version", required=True)
args = parser.parse_args()

with zipfile.ZipFile(args.extension) as extension:
    names = set(extension.namelist())
    manifest = tomllib.loads(extension.read("blender_manifest.toml").decode())
    init = extension.read("__init__.py").decode()

check("the add-on's files at the top", {"blender_manifest.toml", "__init__.py", "COPYING"} <= names)
check("required keys", all(isinstance(manifest.get(k), t) for k, t in REQUIRED.items()),
      {k: manifest.get(k) for k in REQUIRED})
unknown = set(manifest) - set(REQUIRED) - set(OPTIONAL)
check("no keys beyond the documented ones", not unknown, unknown)
check("optional keys typed", all(isinstance(manifest[k], OPTIONAL[k]) for k in manifest if k in OPTIONAL))
check("schema 1.0.0, type add-on", manifest["schema_version"] == "1.0.0" and manifest["type"] == "add-on")
check("id: lower case, digits and underscores", re.fullmatch(r"[a-z][a-z0-9_]*", manifest["id"]) is not None)
check("version is the project's", manifest["version"] == args.version and SEMVER.match(manifest["version"]),
      manifest["version"])
check("tagline: at most 64 characters, no closing punctuation",
      len(manifest["tagline"]) <= 64 and not manifest["tagline"].endswith((".", "!", "?")), manifest["tagline"])
check("blender_version_min 4.2.0 or later",
      tuple(map(int, manifest["blender_version_min"].split("."))) >= (4, 2, 0))
check("licence", manifest["license"] == ["SPDX:GPL-3.0-or-later"], manifest["license"])
check("platforms known", set(manifest.get("platforms", [])) <= PLATFORMS and manifest.get("platforms"))
check("tags from the add-on list", set(manifest.get("tags", [])) <= ADD_ON_TAGS, manifest.get("tags"))
check("permissions: known, each with a reason of at most 64 characters without a closing full stop",
      all(k in PERMISSIONS and 0 < len(v) <= 64 and not v.endswith(".") for k, v in manifest.get("permissions", {}).items()))

wheels = manifest.get("wheels", [])
check("the module as a wheel", len(wheels) == 1 and all(w.startswith("./wheels/") for w in wheels), wheels)
for listed in wheels:
    path = listed[2:]
    match = WHEEL.match(path)
    check(f"{path} in the zip", path in names)
    check(f"{path}: a wheel name for CPython 3.11 on linux-x64", match is not None and match["python"] == "cp311"
          and match["abi"] == "cp311" and re.fullmatch(r"manylinux_2_\d+_x86_64", match["platform"] or "")
          and match["version"] == args.version, match and match.groupdict())
    with zipfile.ZipFile(extension.filename) as outer, zipfile.ZipFile(outer.open(path)) as wheel:
        entries = set(wheel.namelist())
        info = f"parquetta-{args.version}.dist-info/"
        check("the wheel's metadata", {info + "METADATA", info + "WHEEL", info + "RECORD"} <= entries)
        check("the wheel's package", "parquetta/__init__.py" in entries and any(
            re.fullmatch(r"parquetta/_core\.cpython-311-x86_64-linux-gnu\.so", e) for e in entries))

# Blender 4.2 installs an extension's wheels with pip: this one must install, offline, and load.
with tempfile.TemporaryDirectory() as folder, zipfile.ZipFile(args.extension) as extension:
    for listed in wheels:
        wheel = pathlib.Path(folder) / pathlib.Path(listed).name
        wheel.write_bytes(extension.read(listed[2:]))
        installed = subprocess.run([sys.executable, "-m", "pip", "install", "--no-deps", "--no-index", "--quiet",
                                    "--target", str(pathlib.Path(folder) / "site"), str(wheel)],
                                   capture_output=True, text=True)
        check("pip installs the wheel", installed.returncode == 0, installed.stderr[-400:])
        loaded = subprocess.run([sys.executable, "-c", "import parquetta; print(parquetta.render(width=64, height=32).shape)"],
                                capture_output=True, text=True, env={"PYTHONPATH": str(pathlib.Path(folder) / "site")})
        check("the installed module renders", loaded.stdout.strip() == "(32, 64, 3)", loaded.stderr[-400:])

# Extensions import their own files relative to their package: no absolute import of the add-on.
absolute = [node for node in ast.walk(ast.parse(init)) if isinstance(node, (ast.Import, ast.ImportFrom))
            and (getattr(node, "module", None) or "").startswith("parquetta_checker")]
check("the add-on imports relative to its package", not absolute)

with zipfile.ZipFile(args.legacy) as legacy:
    names = set(legacy.namelist())
    init = legacy.read("parquetta_checker/__init__.py").decode()
bl_info = next(node.value for node in ast.parse(init).body if isinstance(node, ast.Assign)
               and getattr(node.targets[0], "id", "") == "bl_info")
bl_info = ast.literal_eval(bl_info)
check("legacy zip: bl_info for Blender 3.x with the project's version",
      bl_info["blender"] < (4, 2, 0) and bl_info["version"] == tuple(map(int, args.version.split("."))), bl_info)
check("legacy zip: the module beside the add-on", "parquetta_checker/parquetta/__init__.py" in names)

sys.exit(checks.report("blender manifest"))
