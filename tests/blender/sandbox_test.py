# SPDX-License-Identifier: GPL-3.0-or-later
"""The add-on's own module loads and renders where the system has none of its libraries or fonts.

/usr/bin/python3 sandbox_test.py --zip BUILD/parquetta_checker.zip
    --extension BUILD/parquetta_checker-extension.zip --module BUILD/python --work DIR

The legacy zip's module is unpacked and run in a bubblewrap sandbox whose root holds python3, its
standard library, NumPy and the libraries those load, the C and C++ runtime, and nothing else: no
FreeType, fontconfig, libtiff, OpenEXR, zlib, /etc/fonts or font files. Debian's python3 itself
needs libz.so.1 to start, so it is given the zip's own copy (the one that the carried OpenEXR uses)
in a folder of its own through LD_LIBRARY_PATH; the module finds its libraries through its own run
path, never that. Inside, the module renders the default pattern (text in the default face, which
the zip's Liberation Serif stands in for), coordinates and the uv preset, and writes a PNG, a TIFF
and an OpenEXR file; every array equals the system module's, and every file the system module's
file for the same settings, byte for byte. The extension's wheel must hold the same package.
"""
import argparse
import io
import os
import pathlib
import re
import shutil
import subprocess
import sys
import zipfile

CASES = {
    "default": {"width": 640, "height": 480},
    "coordinates": {"width": 700, "height": 300, "labels": "coordinates", "cells": "14"},
    "uv": {"width": 512, "height": 512, "preset": "uv"},
}
FILES = {"image.png": {"width": 300, "height": 200},
         "image.tif": {"width": 300, "height": 200, "labels": "coordinates"},
         "image.exr": {"width": 64, "height": 48}}
FORBIDDEN = re.compile(r"lib(freetype|fontconfig|tiff|OpenEXR|Iex|Imath|IlmThread|z)[-.]|\.(ttf|otf|pfb)$", re.I)


def render_all(module_folder, out):
    """Each case's array as .npy and each file, written by the parquetta package in `module_folder`."""
    sys.path.insert(0, module_folder)
    import numpy
    import parquetta
    out = pathlib.Path(out)
    for name, settings in CASES.items():
        if "preset" in settings and not getattr(parquetta, "PRESETS", None):
            continue
        numpy.save(out / f"{name}.npy", parquetta.render(**settings))
    for name, settings in FILES.items():
        parquetta.save(str(out / name), **settings)
    return parquetta


def inside(args):
    """In the sandbox: what the root holds, what the process maps, and the renders."""
    found = []
    for top in ("/usr", "/etc", "/opt", "/var"):
        for folder, _, names in os.walk(top):
            found += [os.path.join(folder, n) for n in names if FORBIDDEN.search(n)]
    if found or os.path.exists("/etc/fonts"):
        raise SystemExit(f"FAIL the sandbox holds {found[:5]} {os.path.exists('/etc/fonts')}")
    print("ok   no FreeType, fontconfig, libtiff, OpenEXR, zlib or fonts in the root")
    module = render_all(args.addon, args.out)
    package = os.path.dirname(module.__file__)
    mapped = set()
    with open("/proc/self/maps") as maps:
        for line in maps:
            path = line.split()[-1] if len(line.split()) >= 6 else ""
            if ".so" in path:
                mapped.add(path)
    ours = sorted(p for p in mapped if FORBIDDEN.search(os.path.basename(p)))
    outside = [p for p in ours if not (p.startswith(package + "/") or p.startswith(args.python_zlib + "/"))]
    if outside:
        raise SystemExit(f"FAIL libraries from outside the package: {outside}")
    print(f"ok   loaded from the package: {[os.path.basename(p) for p in ours]}")


def library_closure(binaries):
    """Every shared library that `binaries` load, as resolved paths, from ldd."""
    found = set()
    for binary in binaries:
        listed = subprocess.run(["ldd", str(binary)], capture_output=True, text=True).stdout
        for line in listed.splitlines():
            match = re.search(r"(/\S+) \(0x", line)
            if match:
                found.add(match.group(1))
    return found


def sandbox_command(work, addon, python_zlib, out, script):
    python = pathlib.Path(os.path.realpath("/usr/bin/python3"))
    stdlib = pathlib.Path(f"/usr/lib/python{sys.version_info.major}.{sys.version_info.minor}")
    import numpy
    numpy_folder = pathlib.Path(numpy.__file__).parent
    binaries = [python] + list(numpy_folder.rglob("*.so")) + list((stdlib / "lib-dynload").glob("*.so"))
    command = ["bwrap", "--unshare-all", "--die-with-parent", "--clearenv", "--dev", "/dev", "--proc", "/proc",
               "--tmpfs", "/tmp", "--dir", "/usr/lib/x86_64-linux-gnu", "--dir", "/etc",
               "--symlink", "usr/lib", "/lib", "--symlink", "usr/lib64", "/lib64", "--symlink", "usr/bin", "/bin",
               "--ro-bind", str(python), "/usr/bin/python3",
               "--ro-bind", str(stdlib), str(stdlib),
               "--ro-bind", str(numpy_folder), str(numpy_folder),
               "--ro-bind", str(addon), "/addon", "--ro-bind", str(python_zlib), "/python-zlib",
               "--ro-bind", str(script), "/test.py", "--bind", str(out), "/out"]
    # The C and C++ runtime, whichever of it python3 and NumPy do not load themselves.
    runtime = {f"/usr/lib/x86_64-linux-gnu/{name}" for name in ("libstdc++.so.6", "libgcc_s.so.1")}
    skipped = []
    for library in sorted(library_closure(binaries) | runtime):
        name = os.path.basename(library)
        if FORBIDDEN.search(name):
            skipped.append(name)
            continue
        real = os.path.realpath(library)
        if name.startswith("ld-linux"):
            command += ["--ro-bind", real, "/usr/lib64/" + name]
        command += ["--ro-bind", real, "/usr/lib/x86_64-linux-gnu/" + name]
    command += ["--setenv", "LD_LIBRARY_PATH", "/python-zlib", "--setenv", "PYTHONDONTWRITEBYTECODE", "1",
                "/usr/bin/python3", "-I", "/test.py", "--inside", "--addon", "/addon", "--out", "/out",
                "--python-zlib", "/python-zlib"]
    return command, skipped


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inside", action="store_true")
    parser.add_argument("--addon")
    parser.add_argument("--out")
    parser.add_argument("--python-zlib")
    parser.add_argument("--zip")
    parser.add_argument("--extension")
    parser.add_argument("--module")
    parser.add_argument("--work")
    args = parser.parse_args()
    if args.inside:
        return inside(args)

    # Where the system allows no namespaces (some containers), there is no sandbox to test in.
    probe = subprocess.run(["bwrap", "--ro-bind", "/", "/", "--unshare-all", "/bin/true"], capture_output=True, text=True)
    if probe.returncode != 0:
        print(f"skip: bubblewrap cannot make a sandbox here: {probe.stderr.strip()}")
        sys.exit(77)
    work = pathlib.Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    addon, python_zlib, out, system_out = work / "addon", work / "python-zlib", work / "out", work / "system"
    for folder in (addon, python_zlib, out, system_out):
        folder.mkdir(parents=True)
    prefix = "parquetta_checker/parquetta/"
    with zipfile.ZipFile(args.zip) as archive:
        package = {n[len(prefix):]: archive.read(n) for n in archive.namelist() if n.startswith(prefix)}
        archive.extractall(work / "zip")
    shutil.move(str(work / "zip" / prefix), str(addon / "parquetta"))
    for name in os.listdir(addon / "parquetta"):
        if re.search(r"\.so(\.\d+)*$", name):
            os.chmod(addon / "parquetta" / name, 0o755)
    shutil.copy(addon / "parquetta" / "libz.so.1", python_zlib)

    with zipfile.ZipFile(args.extension) as extension:
        wheel_name = next(n for n in extension.namelist() if n.startswith("wheels/") and n.endswith(".whl"))
        with zipfile.ZipFile(io.BytesIO(extension.read(wheel_name))) as wheel:
            wheel_package = {n[len("parquetta/"):]: wheel.read(n) for n in wheel.namelist() if n.startswith("parquetta/")}
    if wheel_package != package:
        raise SystemExit(f"FAIL the wheel's package differs from the zip's: {sorted(set(wheel_package) ^ set(package))}")
    print("ok   the extension's wheel holds the zip's package")

    command, skipped = sandbox_command(work, addon, python_zlib, out, pathlib.Path(__file__).resolve())
    print(f"     left out of the root: {sorted(set(skipped))}")
    ran = subprocess.run(command, capture_output=True, text=True, timeout=300)
    sys.stdout.write(ran.stdout)
    if ran.returncode != 0:
        raise SystemExit(f"FAIL the sandbox's run: {ran.returncode}\n{ran.stderr}")

    render_all(args.module, system_out)
    import numpy
    for name in sorted(os.listdir(system_out)):
        ours, theirs = out / name, system_out / name
        if not ours.exists():
            raise SystemExit(f"FAIL {name} not made in the sandbox")
        if name.endswith(".npy"):
            same = numpy.array_equal(numpy.load(ours), numpy.load(theirs))
        else:
            same = ours.read_bytes() == theirs.read_bytes()
        if not same:
            raise SystemExit(f"FAIL {name}: the sandbox's differs from the system module's")
        print(f"ok   {name} as the system module makes it")


if __name__ == "__main__":
    main()
