#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The wheel: `pip wheel --no-build-isolation --no-deps .` builds it offline with Debian's
setuptools and wheel (its CMake work in the test's own folder, nothing written in the tree), its
metadata names the project, the one version, the licence and NumPy, it holds the package and its
licence, and it installs into a virtual environment (with the system's NumPy) where it renders
the pixels that the build tree's module renders.
"""
import argparse
import email.parser
import os
import shutil
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--source", required=True)
parser.add_argument("--work", required=True, help="a folder of this test's own")
parser.add_argument("--version", required=True)
parser.add_argument("--build-python", required=True, help="the build tree's python folder, to compare pixels with")
args = parser.parse_args()
checks = Checks()
check = checks.check


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=1500, **kwargs)


def tree_entries():
    """What lies in the source tree beside its build folders."""
    return sorted(e for e in os.listdir(args.source) if not e.startswith("build"))


shutil.rmtree(args.work, ignore_errors=True)
dist = os.path.join(args.work, "dist")
os.makedirs(dist)
before = tree_entries()
env = dict(os.environ, PARQUETTA_WHEEL_BUILD=os.path.join(args.work, "build"), CMAKE_BUILD_PARALLEL_LEVEL="2",
           PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", PYTHONDONTWRITEBYTECODE="1")
r = run(["/usr/bin/python3", "-m", "pip", "wheel", "--no-build-isolation", "--no-deps", "--no-index", "-w", dist,
         args.source], env=env)
wheels = [os.path.join(dist, w) for w in os.listdir(dist) if w.endswith(".whl")]
if not check("pip wheel", r.returncode == 0 and len(wheels) == 1, r.stdout[-3000:] + r.stderr[-3000:]):
    print("\n".join(checks.failures))
    sys.exit(1)
check("the tree is as it was", tree_entries() == before, f"{before} -> {tree_entries()}")
wheel = wheels[0]
check("wheel name", os.path.basename(wheel).startswith(f"parquetta-{args.version}-"), wheel)

with zipfile.ZipFile(wheel) as z:
    names = set(z.namelist())
    info = f"parquetta-{args.version}.dist-info"
    metadata = email.parser.Parser().parsestr(z.read(f"{info}/METADATA").decode())
print("wheel:", os.path.basename(wheel))
for name in sorted(names):
    print("  " + name)
check("metadata", (metadata["Name"], metadata["Version"], metadata["License"], metadata.get_all("Requires-Dist")) ==
      ("parquetta", args.version, "MIT", ["numpy"]), dict(metadata))
check("classifier", "License :: OSI Approved :: MIT License" in metadata.get_all("Classifier"), metadata.get_all("Classifier"))
wanted = {"parquetta/__init__.py", "parquetta/__init__.pyi", "parquetta/py.typed", f"{info}/LICENSE"}
check("wheel holds", wanted <= names and any(n.startswith("parquetta/_core.") and n.endswith(".so") for n in names),
      sorted(names))
check("wheel holds nothing else", all(n.startswith(("parquetta/", info + "/")) for n in names), sorted(names))

venv = os.path.join(args.work, "venv")
r = run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", venv])
if check("venv", r.returncode == 0, r.stderr):
    python = os.path.join(venv, "bin", "python")
    r = run([python, "-m", "pip", "install", "--no-index", "--no-deps", wheel], env=env)
    check("pip install", r.returncode == 0, r.stdout[-2000:] + r.stderr[-2000:])
    script = ("import hashlib, importlib.metadata as m, sys, parquetta; "
              "a = parquetta.render(width=300, height=200, labels='coordinates'); "
              "print(parquetta.__file__.startswith(sys.prefix), parquetta.__version__, m.version('parquetta'), "
              "m.requires('parquetta'), a.shape, hashlib.sha256(a.tobytes()).hexdigest())")
    r = run([python, "-c", script], cwd=args.work, env=env)
    built = run(["/usr/bin/python3", "-c", script], cwd=args.work, env=dict(env, PYTHONPATH=args.build_python))
    check("the installed wheel renders", r.returncode == 0 and r.stdout.split()[:7] ==
          ["True", args.version, args.version, "['numpy']", "(200,", "300,", "3)"], r.stdout + r.stderr)
    check("the same pixels as the build's module", r.stdout.split()[-1:] == built.stdout.split()[-1:],
          r.stdout + built.stdout + built.stderr)

status = checks.report("wheel")
shutil.rmtree(args.work, ignore_errors=True)
sys.exit(status)
