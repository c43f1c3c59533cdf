# SPDX-License-Identifier: GPL-3.0-or-later
"""The Tiles row: Make checker makes a Blender tiled (UDIM) image of the module's tile set, packed
tile by tile with the files' own bytes, and a second run replaces it where materials show it.

blender -b --factory-startup --python-exit-code 1 --python tiles_test.py -- \
    --addons SOURCE/blender --module BUILD/python --work DIR

Exits with 77 (skipped) when the module has no tiles keyword.
"""
import argparse
import os
import pathlib
import shutil
import sys

import addon_utils
import bpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from blender_checks import check  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--addons", required=True)
parser.add_argument("--module", required=True)
parser.add_argument("--work", required=True)
args = parser.parse_args(sys.argv[sys.argv.index("--") + 1:])
work = pathlib.Path(args.work)
shutil.rmtree(work, ignore_errors=True)
work.mkdir(parents=True)
sys.path[:0] = [args.module, args.addons]


addon_utils.enable("parquetta_checker", default_set=True, handle_error=None)
import parquetta_checker  # noqa: E402
from parquetta_checker import checker_image, settings  # noqa: E402
module = parquetta_checker._module()
if not any(o["keyword"] == "tiles" for o in module.OPTIONS):
    print("skip: the module has no tiles keyword")
    sys.stdout.flush()
    os._exit(77)

props = bpy.context.scene.parquetta
props.width, props.height, props.tiles = 128, 64, "3x2"
check("make a tile set", bpy.ops.parquetta.make_checker() == {"FINISHED"})
image = bpy.data.images[props.image_name]
numbers = sorted(t.number for t in image.tiles)
check("a tiled image of 3 x 2 tiles", image.source == "TILED" and numbers == [1001, 1002, 1003, 1011, 1012, 1013],
      (image.source, numbers))
module.save(str(work / ("set.<UDIM>" + checker_image.EXTENSION)), **settings.keywords(props))
packed = {p.tile_number: p.packed_file.data for p in image.packed_files}
check("each tile packed with the module's file", sorted(packed) == numbers and all(
    packed[n] == (work / f"set.{n}{checker_image.EXTENSION}").read_bytes() for n in numbers))
check("kept by a fake user", image.use_fake_user)

# Shown on the cube, then made again with another tile count: the material follows.
bpy.ops.object.select_all(action="DESELECT")
bpy.data.objects["Cube"].select_set(True)
bpy.ops.parquetta.show_checker()
props.tiles = "2"
check("make it again", bpy.ops.parquetta.make_checker() == {"FINISHED"})
image = bpy.data.images[props.image_name]
check("one image of that name, 2 tiles", sorted(t.number for t in image.tiles) == [1001, 1002]
      and sum(1 for i in bpy.data.images if i.name.startswith(props.image_name)) == 1)
material = bpy.data.objects["Cube"].material_slots[0].material
check("the material shows the new set", any(n.type == "TEX_IMAGE" and n.image == image for n in material.node_tree.nodes))
props.tiles = ""
check("back to one image", bpy.ops.parquetta.make_checker() == {"FINISHED"}
      and bpy.data.images[props.image_name].source == "FILE")
