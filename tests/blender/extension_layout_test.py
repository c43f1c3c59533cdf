# SPDX-License-Identifier: GPL-3.0-or-later
"""The extension zip laid out as Blender 4.2 and later install it, loaded by Debian's Blender 3.4:
the add-on's files as the package bl_ext.user_default.parquetta_checker, the wheel unpacked into a
site-packages folder of its own. The add-on must find its files by relative imports and the module
in the wheel's folder, and make a checker with it.

blender -b --factory-startup --python-exit-code 1 --python extension_layout_test.py -- \
    --extension BUILD/parquetta_checker-extension.zip --work DIR
"""
import argparse
import importlib
import io
import os
import pathlib
import shutil
import sys
import zipfile

import bpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from blender_checks import check  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--extension", required=True)
parser.add_argument("--work", required=True)
args = parser.parse_args(sys.argv[sys.argv.index("--") + 1:])
work = pathlib.Path(args.work)
shutil.rmtree(work, ignore_errors=True)
repository = work / "extensions" / "bl_ext" / "user_default"
site = work / "site-packages"
repository.mkdir(parents=True)
site.mkdir()
for package in (work / "extensions" / "bl_ext", repository):
    (package / "__init__.py").write_text("")


with zipfile.ZipFile(args.extension) as extension:
    extension.extractall(repository / "parquetta_checker")
    for wheel in [n for n in extension.namelist() if n.endswith(".whl")]:
        with zipfile.ZipFile(io.BytesIO(extension.read(wheel))) as unpacked:
            unpacked.extractall(site)
for library in site.glob("parquetta/*.so*"):
    library.chmod(0o755)
sys.path[:0] = [str(work / "extensions"), str(site)]
addon = importlib.import_module("bl_ext.user_default.parquetta_checker")
addon.register()
check("registered as an extension's package", hasattr(bpy.types.Scene, "parquetta"))
module = addon._module()
check("the module from the wheel", pathlib.Path(module.__file__).is_relative_to(site), module.__file__)
props = bpy.context.scene.parquetta
props.width, props.height = 256, 128
check("make checker", bpy.ops.parquetta.make_checker() == {"FINISHED"})
check("the image's size", tuple(bpy.data.images[props.image_name].size) == (256, 128))
addon.unregister()
check("unregistered", not hasattr(bpy.types.Scene, "parquetta"))
