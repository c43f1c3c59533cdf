# SPDX-License-Identifier: GPL-3.0-or-later
"""The Blender add-on in Debian's Blender, from the source tree with the build tree's module.

blender -b --factory-startup --python-exit-code 1 --python addon_test.py -- \
    --addons SOURCE/blender --module BUILD/python --renderer BUILD/parquetta-render --work DIR

Registers the add-on, checks its settings against the module's option table, makes a 1024 x 1024
coordinates checker and compares the datablock's pixels with the renderer's .bmp, makes it again
(the same datablock, new pixels, colours from the colour rows), shows it on a cube,
renders a UV sphere with it in Cycles on the CPU into DIR/sphere.png, and unregisters.
"""
import argparse
import os
import pathlib
import struct
import subprocess
import sys
import time

import bpy
import addon_utils
import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from blender_checks import check  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--addons", required=True)
parser.add_argument("--module", required=True)
parser.add_argument("--renderer", required=True)
parser.add_argument("--work", required=True)
args = parser.parse_args(sys.argv[sys.argv.index("--") + 1:])
work = pathlib.Path(args.work)
work.mkdir(parents=True, exist_ok=True)
# Blender ignores PYTHONPATH: the build tree's module and the source tree's add-on by hand.
sys.path[:0] = [args.module, args.addons]
started = time.monotonic()


def bmp_pixels(path):
    data = pathlib.Path(path).read_bytes()
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (3 * width + 3) & ~3
    rows = numpy.frombuffer(data, numpy.uint8, stride * height, offset).reshape(height, stride)
    return rows[::-1, : 3 * width].reshape(height, width, 3)[:, :, ::-1]


def renderer_pixels(*options):
    out = work / "renderer.bmp"
    subprocess.run([args.renderer, *options, "-o", str(out)], check=True, timeout=60)
    return bmp_pixels(out)


def datablock_pixels(image):
    """The image's pixels as 8-bit RGB, top row first."""
    width, height = image.size
    flat = numpy.empty(width * height * 4, numpy.float32)
    image.pixels.foreach_get(flat)
    rgba = flat.reshape(height, width, 4)[::-1]
    assert numpy.all(rgba[:, :, 3] == 1)
    return numpy.rint(rgba[:, :, :3] * 255).astype(numpy.uint8)


addon_utils.enable("parquetta_checker", default_set=True, handle_error=None)
import parquetta_checker  # noqa: E402  (enabled above)
check("registered", hasattr(bpy.types.Scene, "parquetta") and hasattr(bpy.ops.parquetta, "make_checker"))
check("module from the build tree", parquetta_checker._module().__file__.startswith(args.module),
      parquetta_checker._module().__file__)

scene = bpy.context.scene
props = scene.parquetta
module = parquetta_checker._module()

# The settings table against the module's: every picture keyword is a property under its name,
# of its kind, with the renderer's default, range and help.
from parquetta_checker import settings  # noqa: E402
KINDS = {"int": "INT", "text": "STRING", "flag": "BOOLEAN", "choice": "ENUM", "color": "FLOAT", "colors": "POINTER"}
rna = props.bl_rna.properties
shown = [o for o in module.OPTIONS if o["keyword"] not in settings._NOT_SHOWN]
check("every picture setting shown", {"width", "height", "text", "swatches", "font_color"} <= {o["keyword"] for o in shown})
for option in shown:
    keyword = option["keyword"]
    prop = rna.get(keyword)
    check(f"row {keyword}", prop is not None and prop.type == KINDS[option["kind"]]
          and prop.description == " ".join(option["help"].split()), prop and (prop.type, prop.description))
    if option["kind"] == "int":
        check(f"row {keyword} range", (prop.hard_min, prop.hard_max) == (option["min"], option["max"]),
              (prop.hard_min, prop.hard_max))
    if option["kind"] == "choice":
        check(f"row {keyword} choices", [i.identifier for i in prop.enum_items] == list(option["choices"]))
    if option["default"] is None and option["kind"] != "text":
        check(f"row {keyword} left to the renderer", (keyword + "_given") in rna)
if "preset" in rna:
    check("preset menu", set(module.PRESETS) <= {i.identifier for i in rna["preset"].enum_items})
    check("the uv preset first", props.preset == "uv", props.preset)
    check("an untouched panel renders the preset", settings.keywords(props) == {"preset": "uv"},
          settings.keywords(props))
    props.preset = "none"
check("an untouched panel passes nothing", settings.keywords(props) == {}, settings.keywords(props))

props.width = props.height = 1024
props.labels = "coordinates"
props.palette = "okabe-ito"
check("make checker", bpy.ops.parquetta.make_checker() == {"FINISHED"})
image = bpy.data.images[props.image_name]
check("1024 x 1024 datablock", tuple(image.size) == (1024, 1024), tuple(image.size))
expected = renderer_pixels("--width=1024", "--height=1024", "--labels=coordinates", "--palette=okabe-ito")
got = datablock_pixels(image)
check("datablock pixels equal the renderer's", numpy.array_equal(got, expected),
      f"{numpy.count_nonzero(numpy.any(got != expected, axis=2))} pixels differ")

# A second run replaces the pixels (and here the size) of the same datablock.
props.width, props.height, props.palette, props.repeat = 768, 512, "viridis", 2
check("make checker again", bpy.ops.parquetta.make_checker() == {"FINISHED"})
checkers = [i for i in bpy.data.images if i.type == "IMAGE"]
check("same datablock", checkers == [image], checkers)
check("new size", tuple(image.size) == (768, 512), tuple(image.size))
expected = renderer_pixels("--width=768", "--height=512", "--labels=coordinates", "--palette=viridis", "--repeat=2")
check("replaced pixels equal the renderer's", numpy.array_equal(datablock_pixels(image), expected))

# Square cells with circles; Repeat still at 2 is refused in the panel's words, naming both rows.
props.cells, props.marks = "12", "circles"
try:
    bpy.ops.parquetta.make_checker()
    check("refusal names the fields", False)
except RuntimeError as error:
    check("refusal names the fields", "Repeat cannot go with Cells" in str(error) and "--" not in str(error),
          str(error))
props.repeat = 1
check("make checker with cells and circles", bpy.ops.parquetta.make_checker() == {"FINISHED"})
expected = renderer_pixels("--width=768", "--height=512", "--labels=coordinates", "--palette=viridis", "--cells=12",
                           "--marks=circles")
check("cells and circles equal the renderer's", numpy.array_equal(datablock_pixels(image), expected))
props.cells, props.marks = "", "none"

# Colours: the line colour and the swatches as colour properties, sent as #RRGGBB.
props.line_color = (1, 1, 1)
props.swatches_given = True
props.swatches.swatch_1 = (0x12 / 255, 0x34 / 255, 0x56 / 255)
check("make checker with colours", bpy.ops.parquetta.make_checker() == {"FINISHED"})
defaults = next(o for o in module.OPTIONS if o["keyword"] == "swatches")["help"]
swatches = "#123456," + ",".join(__import__("re").findall(r"#[0-9A-F]{6}", defaults)[1:8])
expected = renderer_pixels("--width=768", "--height=512", "--labels=coordinates", "--palette=viridis",
                           "--line-color=#FFFFFF", "--swatches=" + swatches)
check("colours equal the renderer's", numpy.array_equal(datablock_pixels(image), expected))
props.swatches_given = False
props.line_color = (0, 0, 0)

# Refusals in the panel's words, naming the field.
props.width, props.cells = 32, "64"
try:
    bpy.ops.parquetta.make_checker()
    check("refusal names the field", False)
except RuntimeError as error:
    check("refusal names the field", "Cells:" in str(error) and "--" not in str(error), str(error))
props.width, props.cells = 768, ""

# A refused setting is reported and changes nothing.
props.text = "x"
props.repeat = 1
try:
    bpy.ops.parquetta.make_checker()
    check("refusal reported", False)
except RuntimeError as error:
    check("refusal reported", "single cell" in str(error), str(error))
check("refusal kept the image", numpy.array_equal(datablock_pixels(image), expected))
props.text, props.repeat = "12345678", 1
props.width = props.height = 1024
props.palette = "default"
check("back to 1024", bpy.ops.parquetta.make_checker() == {"FINISHED"})

# The checker on the cube and on a UV sphere; the lamp and the camera are not meshes.
cube = bpy.data.objects["Cube"]
bpy.ops.object.select_all(action="SELECT")
check("show checker", bpy.ops.parquetta.show_checker() == {"FINISHED"})
material = bpy.data.materials[parquetta_checker.checker_image.MATERIAL_NAME]
check("cube shows the checker", cube.active_material == material and any(
    n.type == "TEX_IMAGE" and n.image == image for n in material.node_tree.nodes))

bpy.data.objects.remove(cube)
bpy.ops.mesh.primitive_uv_sphere_add(segments=64, ring_count=32, radius=1.2)
sphere = bpy.context.active_object
bpy.ops.object.shade_smooth()
check("checker on the sphere", bpy.ops.parquetta.show_checker() == {"FINISHED"} and sphere.active_material == material)

camera = bpy.data.objects["Camera"]
camera.location = (0, -7.5, 1.3)
camera.rotation_euler = (1.4, 0, 0)
sphere.rotation_euler = (0, 0, 0.6)
scene.render.engine = "CYCLES"
scene.cycles.device = "CPU"
scene.cycles.samples = 32
scene.cycles.use_denoising = False
scene.render.resolution_x, scene.render.resolution_y = 640, 400
scene.render.resolution_percentage = 100
scene.render.filepath = str(work / "sphere.png")
scene.render.image_settings.file_format = "PNG"
bpy.ops.render.render(write_still=True)
check("sphere rendered", (work / "sphere.png").stat().st_size > 0)

# The preset menu sets every row back to the preset's; the image equals the renderer's --preset.
if "preset" in rna:
    props.preset = "uv"
    check("the menu sets the preset's rows", props.labels == "coordinates" and settings.keywords(props) == {"preset": "uv"},
          settings.keywords(props))
    props.width, props.height = 512, 384
    check("make the preset's checker", bpy.ops.parquetta.make_checker() == {"FINISHED"})
    check("the preset's pixels equal the renderer's", numpy.array_equal(
        datablock_pixels(bpy.data.images[props.image_name]),
        renderer_pixels("--preset=uv", "--width=512", "--height=384")))

addon_utils.disable("parquetta_checker", default_set=True, handle_error=None)
check("unregistered", not hasattr(bpy.types.Scene, "parquetta") and not hasattr(bpy.types, "PARQUETTA_PT_uv"))
print(f"done in {time.monotonic() - started:.1f} s")
