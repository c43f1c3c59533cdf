# SPDX-License-Identifier: GPL-3.0-or-later
"""Packs the Blender add-on twice, with the self-contained module inside:

- the extension zip for Blender 4.2 and later: blender_manifest.toml and the add-on's files at
  the top, the module as a wheel under wheels/, which Blender installs where the add-on imports
  it from;
- the legacy zip for Blender 3.x to 4.1 (Preferences > Add-ons > Install): a parquetta_checker
  folder with bl_info in its __init__.py and the module as parquetta/ beside the add-on's files.

The module's package is the build tree's, with the compiled core of the self-contained build,
the shared libraries that core needs beyond the C and C++ runtime (OpenEXR's: Debian ships no
static archive of them; found through the core's $ORIGIN run path), and fonts of its own with a
fontconfig setup that reads them beside the system's faces.

python3 make_packages.py --addon FILE... --package DIR --core FILE --fonts DIR --version X.Y.Z
    --licence FILE --out DIR [--font-licence FILE ...]
"""
import argparse
import base64
import hashlib
import io
import os
import pathlib
import re
import subprocess
import sys
import zipfile

ADDON = "parquetta_checker"
# What every Linux system that runs Blender has: the C and C++ runtime.
RUNTIME = re.compile(r"^(linux-vdso|ld-linux|libc|libm|libdl|librt|libpthread|libstdc\+\+|libgcc_s)\.so")
FONT_FACES = ("LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf", "LiberationSerif-Italic.ttf",
              "LiberationSerif-BoldItalic.ttf")
HERE = pathlib.Path(__file__).resolve().parent
# The date that every file in the zips carries, so that a build makes the same bytes each time.
STAMP = (2024, 1, 1, 0, 0, 0)


def carried_libraries(core):
    """The shared libraries that `core` loads beyond the runtime, as (name, path), from ldd."""
    listed = subprocess.run(["ldd", str(core)], capture_output=True, text=True, check=True).stdout
    found = []
    for line in listed.splitlines():
        match = re.match(r"\s*(\S+) => (/\S+)", line)
        if match and not RUNTIME.match(match.group(1)):
            found.append((match.group(1), pathlib.Path(match.group(2))))
        elif "not found" in line:
            raise SystemExit(f"make_packages: {core} needs {line.split()[0]}, which is not installed")
    return found


def glibc_floor(files):
    """The newest GLIBC_x.y symbol version that `files` ask for, as (x, y)."""
    newest = (2, 17)
    for path in files:
        symbols = subprocess.run(["objdump", "-T", str(path)], capture_output=True, text=True, check=True).stdout
        for major, minor in re.findall(r"GLIBC_(\d+)\.(\d+)", symbols):
            newest = max(newest, (int(major), int(minor)))
    return newest


def package_files(args):
    """The module's package as {path inside the package: bytes}."""
    source = pathlib.Path(args.package)
    files = {}
    for name in ("__init__.pyi", "py.typed"):
        if (source / name).exists():
            files[name] = (source / name).read_bytes()
    # The package's own __init__, and at its end the one import that sets up the fonts carried here.
    files["__init__.py"] = (source / "__init__.py").read_bytes().rstrip(b"\n") + (
        b"\n\n# The add-on's self-contained copy: fonts of its own, found beside the system's.\n"
        b"from . import _own_fonts  # noqa: E402,F401\n")
    files["_own_fonts.py"] = (HERE / "module" / "own_fonts.py").read_bytes()
    core = pathlib.Path(args.core)
    files[core.name] = core.read_bytes()
    for name, path in carried_libraries(core):
        files[name] = path.read_bytes()
    fonts = pathlib.Path(args.fonts)
    for face in FONT_FACES:
        files["fonts/" + face] = (fonts / face).read_bytes()
    files["fonts/fonts.conf"] = (HERE / "module" / "fonts.conf").read_bytes()
    files["fonts/README"] = (HERE / "module" / "fonts.README").read_bytes()
    for licence in args.font_licence:
        files["fonts/" + pathlib.Path(licence).name.replace("copyright", "COPYRIGHT.Liberation")] = \
            pathlib.Path(licence).read_bytes()
    return files, [core] + [path for _, path in carried_libraries(core)]


def write_zip(path, entries):
    """A zip of `entries` ({name: bytes}), in name order, with fixed dates; executables for .so."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name in sorted(entries):
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            mode = 0o755 if re.search(r"\.so(\.\d+)*$", name) else 0o644
            info.external_attr = (0o100000 | mode) << 16
            archive.writestr(info, entries[name])


def record_hash(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def wheel(files, version, platform, python_tag):
    """The wheel's file name and bytes: the package under parquetta/ and its .dist-info."""
    info = f"parquetta-{version}.dist-info"
    entries = {"parquetta/" + name: data for name, data in files.items()}
    entries[f"{info}/METADATA"] = (
        f"Metadata-Version: 2.1\nName: parquetta\nVersion: {version}\n"
        "Summary: Parquetta pattern images (UV checker and test textures) from Python\n"
        "License: MIT\nRequires-Python: ==3.11.*\nRequires-Dist: numpy\n").encode()
    entries[f"{info}/WHEEL"] = (
        f"Wheel-Version: 1.0\nGenerator: parquetta make_packages\nRoot-Is-Purelib: false\n"
        f"Tag: {python_tag}-{python_tag}-{platform}\n").encode()
    record = "".join(f"{name},{record_hash(data)},{len(data)}\n" for name, data in sorted(entries.items()))
    entries[f"{info}/RECORD"] = (record + f"{info}/RECORD,,\n").encode()
    buffer = io.BytesIO()
    write_zip(buffer, entries)
    return f"parquetta-{version}-{python_tag}-{python_tag}-{platform}.whl", buffer.getvalue()


def manifest(version, wheel_name):
    return f'''schema_version = "1.0.0"

id = "parquetta_checker"
version = "{version}"
name = "Parquetta"
tagline = "UV checker textures from the Parquetta pattern renderer"
maintainer = "Parquetta developers"
type = "add-on"
tags = ["UV", "Material"]
blender_version_min = "4.2.0"
license = ["SPDX:GPL-3.0-or-later"]
# The module is compiled for CPython 3.11 on x86-64 Linux (Blender 4.2 to 4.4 run 3.11).
platforms = ["linux-x64"]
wheels = ["./wheels/{wheel_name}"]

[permissions]
files = "Writes the checker image to a temporary file before packing it"
'''.encode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--addon", required=True, nargs="+", help="the add-on's files")
    parser.add_argument("--package", required=True)
    parser.add_argument("--core", required=True)
    parser.add_argument("--fonts", required=True)
    parser.add_argument("--font-licence", action="append", default=[])
    parser.add_argument("--licence", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)

    files, binaries = package_files(args)
    addon = {pathlib.Path(p).name: pathlib.Path(p).read_bytes() for p in args.addon}
    addon["COPYING"] = pathlib.Path(args.licence).read_bytes()
    major, minor = glibc_floor(binaries)
    tag = f"cp{sys.version_info.major}{sys.version_info.minor}"
    wheel_name, wheel_bytes = wheel(files, args.version, f"manylinux_{major}_{minor}_x86_64", tag)

    extension = dict(addon)
    extension["blender_manifest.toml"] = manifest(args.version, wheel_name)
    extension["wheels/" + wheel_name] = wheel_bytes
    write_zip(out / "parquetta_checker-extension.zip", extension)

    legacy = {f"{ADDON}/{name}": data for name, data in addon.items()}
    legacy.update({f"{ADDON}/parquetta/{name}": data for name, data in files.items()})
    write_zip(out / "parquetta_checker.zip", legacy)


if __name__ == "__main__":
    main()
