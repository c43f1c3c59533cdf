# SPDX-License-Identifier: GPL-3.0-or-later
"""The add-on's zip installed through Blender's preferences, as a user would, into a scripts
folder of its own (BLENDER_USER_SCRIPTS, set by the caller): it must bring its own module.

blender -b --factory-startup --python-exit-code 1 --python zip_install_test.py -- \
    --zip BUILD/parquetta_checker.zip --renderer BUILD/parquetta-render --work DIR
"""
import argparse
import os
import pathlib
import struct
import subprocess
import sys

import addon_utils
import bpy
import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from blender_checks import check  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--zip", required=True)
parser.add_argument("--renderer", required=True)
parser.add_argument("--work", required=True)
args = parser.parse_args(sys.argv[sys.argv.index("--") + 1:])
work = pathlib.Path(args.work)


user_addons = pathlib.Path(bpy.utils.user_resource("SCRIPTS", path="addons"))
check("private scripts folder", str(user_addons).startswith(str(work)), user_addons)
check("install from preferences", bpy.ops.preferences.addon_install(filepath=args.zip) == {"FINISHED"})
addon_utils.enable("parquetta_checker", default_set=True, handle_error=None)
import parquetta_checker  # noqa: E402  (installed and enabled above)
module = parquetta_checker._module()
check("the zip's own module", pathlib.Path(module.__file__).is_relative_to(user_addons / "parquetta_checker"),
      module.__file__)

props = bpy.context.scene.parquetta
if "preset" in props.bl_rna.properties:
    props.preset = "none"
props.width, props.height, props.labels = 300, 200, "text"
check("make checker", bpy.ops.parquetta.make_checker() == {"FINISHED"})
image = bpy.data.images[props.image_name]
flat = numpy.empty(300 * 200 * 4, numpy.float32)
image.pixels.foreach_get(flat)
got = numpy.rint(flat.reshape(200, 300, 4)[::-1, :, :3] * 255).astype(numpy.uint8)

out = work / "renderer.bmp"
subprocess.run([args.renderer, "--width=300", "--height=200", "-o", str(out)], check=True, timeout=60)
data = out.read_bytes()
offset, = struct.unpack_from("<I", data, 10)
rows = numpy.frombuffer(data, numpy.uint8, 900 * 200, offset).reshape(200, 900)
expected = rows[::-1].reshape(200, 300, 3)[:, :, ::-1]
check("pixels equal the renderer's", numpy.array_equal(got, expected))

addon_utils.disable("parquetta_checker", default_set=True, handle_error=None)
check("unregistered", not hasattr(bpy.types.Scene, "parquetta"))
