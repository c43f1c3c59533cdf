# SPDX-License-Identifier: GPL-3.0-or-later
"""The checker toggle and the kept image in Debian's Blender, headless.

blender -b --factory-startup --python-exit-code 1 --python toggle_test.py -- \
    --addons SOURCE/blender --module BUILD/python --work DIR

A cube with three slots (two materials with colours of their own and an empty one) whose faces
use all three, a second object sharing its mesh with an object-linked slot of its own, a plane
with no slots and a plane without UVs: show the checker, show it again, save, reopen, restore,
save, reopen, and every slot holds what it held at the start.
"""
import argparse
import os
import pathlib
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
work.mkdir(parents=True, exist_ok=True)
sys.path[:0] = [args.module, args.addons]


def material(name, color):
    made = bpy.data.materials.new(name)
    made.diffuse_color = color
    return made


def slots(obj):
    """What each slot shows, and where it is linked: [(link, material name or None)]."""
    return [(s.link, s.material.name if s.material else None) for s in obj.material_slots]


def data_materials(mesh):
    return [m.name if m else None for m in mesh.materials]


def reopen(name):
    path = str(work / name)
    bpy.ops.wm.save_as_mainfile(filepath=path)
    bpy.ops.wm.open_mainfile(filepath=path)


def select_all_meshes():
    for obj in bpy.data.objects:
        obj.select_set(obj.type == "MESH")


def checker_shown_everywhere():
    for name in ("Cube", "Twin", "Bare"):
        obj = bpy.data.objects[name]
        if not obj.material_slots or any(s.material is None or s.material.name != CHECKER for s in obj.material_slots):
            return False, (name, slots(obj))
    return True, ""


addon_utils.enable("parquetta_checker", default_set=True, handle_error=None)
import parquetta_checker  # noqa: E402  (enabled above)
from parquetta_checker import checker_image, toggle  # noqa: E402
CHECKER = checker_image.MATERIAL_NAME

# The scene: the factory cube, its faces on three slots.
red, blue, green = material("Red", (0.8, 0.1, 0.1, 1)), material("Blue", (0.1, 0.2, 0.9, 1)), \
    material("Green", (0.1, 0.7, 0.2, 1))
cube = bpy.data.objects["Cube"]
mesh = cube.data
mesh.materials.clear()
for m in (red, blue, None):
    mesh.materials.append(m)
for polygon in mesh.polygons:
    polygon.material_index = polygon.index % 3
twin = bpy.data.objects.new("Twin", mesh)
bpy.context.scene.collection.objects.link(twin)
twin.material_slots[1].link = "OBJECT"
twin.material_slots[1].material = green
bpy.ops.mesh.primitive_plane_add(location=(4, 0, 0))
bpy.context.active_object.name = "Bare"
bpy.ops.mesh.primitive_plane_add(location=(-4, 0, 0))
flat = bpy.context.active_object
flat.name = "Flat"
flat.data.name = "Flat mesh"
flat.data.uv_layers.remove(flat.data.uv_layers[0])
# Users the artist's materials have before: the cube's mesh, and Green the twin.
start = {"Cube": slots(cube), "Twin": slots(twin), "mesh": data_materials(mesh), "Bare": slots(bpy.data.objects["Bare"])}
check("scene as built", start["Cube"] == [("DATA", "Red"), ("DATA", "Blue"), ("DATA", None)]
      and start["Twin"] == [("DATA", "Red"), ("OBJECT", "Green"), ("DATA", None)] and start["Bare"] == [], start)

props = bpy.context.scene.parquetta
props.width = props.height = 256
select_all_meshes()
check("panel offers to show", not any(toggle.is_showing(o) for o in bpy.context.selected_objects))
check("show checker", bpy.ops.parquetta.show_checker() == {"FINISHED"})
shown, detail = checker_shown_everywhere()
check("checker on every slot, object- and data-linked, empty and added", shown, detail)
check("the plane without UVs shows it too", slots(flat) == [("DATA", CHECKER)], slots(flat))
check("kept materials keep a user", all(m.users >= 1 for m in (red, blue, green)),
      [(m.name, m.users) for m in (red, blue, green)])
check("a mesh without UVs is named", toggle.show_checker([flat], bpy.data.materials[CHECKER]) == ["Flat mesh"])
check("show checker again", bpy.ops.parquetta.show_checker() == {"FINISHED"})
check("the panel offers to restore", all(toggle.is_showing(bpy.data.objects[n]) for n in ("Cube", "Twin", "Bare")))

image = bpy.data.images[props.image_name]
check("the image has a fake user and is packed", image.use_fake_user and image.packed_file is not None)

reopen("shown.blend")
shown, detail = checker_shown_everywhere()
check("after reopening, the checker still shows", shown, detail)
check("after reopening, the kept materials are there", all(n in bpy.data.materials for n in ("Red", "Blue", "Green")))
image = bpy.data.images.get(bpy.context.scene.parquetta.image_name)
check("after reopening, the image is there with its pixels", image is not None and tuple(image.size) == (256, 256),
      image and tuple(image.size))

select_all_meshes()
check("restore materials", bpy.ops.parquetta.restore_materials() == {"FINISHED"})
reopen("restored.blend")
cube, twin = bpy.data.objects["Cube"], bpy.data.objects["Twin"]
got = {"Cube": slots(cube), "Twin": slots(twin), "mesh": data_materials(cube.data), "Bare": slots(bpy.data.objects["Bare"])}
check("every slot back as it was", got == start, got)
check("the colours came back with them", [tuple(round(c, 3) for c in bpy.data.materials[n].diffuse_color)
                                          for n in ("Red", "Blue", "Green")]
      == [(0.8, 0.1, 0.1, 1), (0.1, 0.2, 0.9, 1), (0.1, 0.7, 0.2, 1)])
check("nothing kept any more", not any(toggle.KEPT in o or toggle.KEPT in o.data
                                       for o in bpy.data.objects if o.type == "MESH"))
check("the Flat plane has no slot left", slots(bpy.data.objects["Flat"]) == [])

# A slot the artist changes while the checker shows keeps the artist's material.
select_all_meshes()
bpy.ops.parquetta.show_checker()
cube.material_slots[2].material = bpy.data.materials["Green"]
bpy.ops.parquetta.restore_materials()
check("a slot changed meanwhile keeps its new material", slots(cube) == [("DATA", "Red"), ("DATA", "Blue"),
                                                                          ("DATA", "Green")], slots(cube))

# The checker material deleted while it shows: a second show keeps what was kept, and restore
# brings it back.
select_all_meshes()
bpy.ops.parquetta.show_checker()
bpy.data.materials.remove(bpy.data.materials[CHECKER])
check("the deleted checker leaves empty slots", slots(cube) == [("DATA", None)] * 3, slots(cube))
bpy.ops.parquetta.show_checker()
bpy.ops.parquetta.restore_materials()
check("after the checker was deleted, every slot comes back",
      slots(cube) == [("DATA", "Red"), ("DATA", "Blue"), ("DATA", "Green")]
      and slots(bpy.data.objects["Twin"]) == [("DATA", "Red"), ("OBJECT", "Green"), ("DATA", "Green")],
      (slots(cube), slots(bpy.data.objects["Twin"])))

# The image's name: cut at 63 bytes where Blender cuts it, so a second run replaces the first.
props = bpy.context.scene.parquetta
props.image_name = "Checker " + "\u00e9" * 40
check("long name", bpy.ops.parquetta.make_checker() == {"FINISHED"})
count = len(bpy.data.images)
check("long name again", bpy.ops.parquetta.make_checker() == {"FINISHED"})
long_named = [i for i in bpy.data.images if i.name.startswith("Checker ")]
check("a second run replaces the first", len(bpy.data.images) == count and len(long_named) == 1
      and len(long_named[0].name.encode()) == 62, [(i.name, len(i.name.encode())) for i in long_named])
props.image_name = ""
try:
    bpy.ops.parquetta.make_checker()
    check("empty name refused", False)
except RuntimeError as error:
    check("empty name refused", "name" in str(error), str(error))
check("no image named Image", "Image" not in bpy.data.images)

addon_utils.disable("parquetta_checker", default_set=True, handle_error=None)
print("done")
