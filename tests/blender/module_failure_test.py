# SPDX-License-Identifier: GPL-3.0-or-later
"""The add-on enables where its module cannot load, and its panel says why and what to install:
a packed module built for another Python, and no module at all.

blender -b --factory-startup --python-exit-code 1 --python module_failure_test.py -- \
    --addons SOURCE/blender --work DIR
"""
import argparse
import importlib
import os
import pathlib
import shutil
import sys

import bpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from blender_checks import check  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--addons", required=True)
parser.add_argument("--work", required=True)
args = parser.parse_args(sys.argv[sys.argv.index("--") + 1:])
work = pathlib.Path(args.work)
shutil.rmtree(work, ignore_errors=True)


def enabled(folder):
    """The add-on from `folder`, registered; its panel's lines; then unregistered."""
    for name in [n for n in sys.modules if n.startswith("parquetta")]:
        del sys.modules[name]
    sys.path.insert(0, str(folder))
    try:
        addon = importlib.import_module("parquetta_checker")
        addon.register()
        lines = addon.module_loader.failure()
        registered = hasattr(bpy.types, "PARQUETTA_PT_view3d") and not hasattr(bpy.types.Scene, "parquetta")
        addon.unregister()
        return registered, lines
    finally:
        sys.path.remove(str(folder))


# A packed module built for Python 3.10.
other = work / "other"
shutil.copytree(pathlib.Path(args.addons) / "parquetta_checker", other / "parquetta_checker")
package = other / "parquetta_checker" / "parquetta"
package.mkdir()
(package / "__init__.py").write_text("from . import _core\n")
(package / "_core.cpython-310-x86_64-linux-gnu.so").write_bytes(b"")
registered, lines = enabled(other)
text = " ".join(lines or [])
running = f"{sys.version_info.major}.{sys.version_info.minor}"
check("enabled with the panel only", registered)
check("the panel names both Pythons", "built for Python 3.10" in text and f"runs Python {running}" in text, text)

# No module anywhere on the path.
bare = work / "bare"
shutil.copytree(pathlib.Path(args.addons) / "parquetta_checker", bare / "parquetta_checker")
registered, lines = enabled(bare)
text = " ".join(lines or [])
check("enabled without any module", registered)
check("the panel says what to install", "not installed" in text and "zip" in text, text)
