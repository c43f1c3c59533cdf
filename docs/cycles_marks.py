# SPDX-License-Identifier: MIT
"""The README's Cycles render of one mark: blender -b --factory-startup -t 4 --python docs/cycles_marks.py -- SCENE TEXTURE OUT.png

SCENE orientation: three panels, each an island of the same 2 x 2 cells (G7 to H8 of an 8 x 8
coordinate grid from A1 at UV (0, 0)): as laid out, mirrored top to bottom, and turned a quarter
turn. The texture is made with --marks orientation.

SCENE circles: a panel whose left half has square UVs and whose right half has half the texel
density across (its UVs squeezed to half their width), beside a cylinder whose UVs are stretched
upward (three rows of cells over its height, eight columns round it). The texture is made with
--marks circles.

Both built here from meshes and Blender's own font, a grey floor and wall, one sun and a grey
world; Cycles on the CPU, 64 samples, denoising off, 960 x 540 (docs/make_pictures.py makes the
textures and runs this).
"""
import math
import sys

import bmesh
import bpy

scene_name, texture, out = sys.argv[sys.argv.index("--") + 1:]
WALL = 1.0  # the wall that the panels hang on, at y = WALL, above a floor at z = 0
scene = bpy.context.scene
for o in list(bpy.data.objects):
    bpy.data.objects.remove(o, do_unlink=True)


def material(name, image=None, color=(0.5, 0.5, 0.5)):
    made = bpy.data.materials.new(name)
    made.use_nodes = True
    bsdf = made.node_tree.nodes["Principled BSDF"]
    bsdf.inputs["Roughness"].default_value = 0.7
    bsdf.inputs["Specular"].default_value = 0.2
    if image is None:
        bsdf.inputs["Base Color"].default_value = (*color, 1)
    else:
        node = made.node_tree.nodes.new("ShaderNodeTexImage")
        node.image, node.interpolation = image, "Cubic"
        made.node_tree.links.new(node.outputs["Color"], bsdf.inputs["Base Color"])
    return made


def mesh_object(name, faces, mat, smooth=False):
    """faces: a list of faces, each a list of ((x, y, z), (u, v)) corners, counter-clockwise
    seen from the front."""
    bm = bmesh.new()
    uv = bm.loops.layers.uv.new()
    for corners in faces:
        face = bm.faces.new([bm.verts.new(p) for p, _ in corners])
        face.smooth = smooth
        for loop, (_, coordinate) in zip(face.loops, corners):
            loop[uv].uv = coordinate
    bmesh.ops.remove_doubles(bm, verts=bm.verts, dist=1e-6)
    data = bpy.data.meshes.new(name)
    bm.to_mesh(data)
    bm.free()
    data.materials.append(mat)
    made = bpy.data.objects.new(name, data)
    scene.collection.objects.link(made)
    return made


def caption(text, x, z, size=0.17):
    """Dark lettering on the wall, centred on x."""
    curve = bpy.data.curves.new(text, "FONT")
    curve.body, curve.align_x, curve.size = text, "CENTER", size
    made = bpy.data.objects.new(text, curve)
    made.location, made.rotation_euler = (x, WALL - 0.002, z), (math.radians(90), 0, 0)
    curve.materials.append(material("caption", color=(0.03, 0.03, 0.03)))
    scene.collection.objects.link(made)


def wall_quad(x0, z0, w, h, uvs):
    """A panel on the wall, facing -y; uvs for its corners from the bottom left round."""
    y = WALL - 0.01
    return list(zip([(x0, y, z0), (x0 + w, y, z0), (x0 + w, y, z0 + h), (x0, y, z0 + h)], uvs))


checker = material("checker", bpy.data.images.load(texture))
room = material("room", color=(0.6, 0.6, 0.6))
mesh_object("floor", [[((-20, -20, 0), (0, 0)), ((20, -20, 0), (0, 0)), ((20, WALL, 0), (0, 0)),
                       ((-20, WALL, 0), (0, 0))]], room)
mesh_object("wall", [[((-20, WALL, 0), (0, 0)), ((20, WALL, 0), (0, 0)), ((20, WALL, 20), (0, 0)),
                      ((-20, WALL, 20), (0, 0))]], room)

if scene_name == "orientation":
    # The island's cells, G7 to H8: u and v from 0.75 to 1 (bottom left, bottom right, top right,
    # top left of the panel).
    lo, hi = 0.75, 1.0
    islands = [
        ("as laid out", [(lo, lo), (hi, lo), (hi, hi), (lo, hi)]),
        ("mirrored top to bottom", [(lo, hi), (hi, hi), (hi, lo), (lo, lo)]),
        ("turned a quarter turn", [(lo, hi), (lo, lo), (hi, lo), (hi, hi)]),
    ]
    side, gap, z0 = 1.6, 0.35, 0.45
    left = -(3 * side + 2 * gap) / 2
    faces = []
    for i, (name, uvs) in enumerate(islands):
        x0 = left + i * (side + gap)
        faces.append(wall_quad(x0, z0, side, side, uvs))
        caption(name, x0 + side / 2, z0 - 0.3)
    mesh_object("islands", faces, checker)
    camera_at, look_z, lens = (0.0, -7.4, 1.6), 1.1, 51
elif scene_name == "circles":
    # The panel: A1 to B4 (u from 0 to 0.25, v from 0 to 0.5) on its left half, C1 to C4 (u from
    # 0.25 to 0.375) on its right half of the same size.
    side, z0, x0 = 1.4, 0.45, -2.9
    faces = [wall_quad(x0, z0, side, 2 * side, [(0, 0), (0.25, 0), (0.25, 0.5), (0, 0.5)]),
             wall_quad(x0 + side, z0, side, 2 * side, [(0.25, 0), (0.375, 0), (0.375, 0.5), (0.25, 0.5)])]
    caption("square UVs", x0 + side / 2, z0 - 0.3, 0.15)
    caption("half the texels across", x0 + 1.5 * side, z0 - 0.3, 0.15)
    mesh_object("panel", faces, checker)
    # The cylinder: eight columns round it, three rows (v from 0 to 0.375) over its height.
    radius, height, segments, cx, cy = 0.62, 2.6, 48, 1.55, WALL - 1.2
    faces = []
    for i in range(segments):
        a0, a1 = (2 * math.pi * k / segments - math.pi / 2 for k in (i, i + 1))
        u0, u1 = i / segments, (i + 1) / segments
        p = [(cx + radius * math.cos(a), cy + radius * math.sin(a)) for a in (a0, a1)]
        faces.append([((p[0][0], p[0][1], 0), (u0, 0)), ((p[1][0], p[1][1], 0), (u1, 0)),
                      ((p[1][0], p[1][1], height), (u1, 0.375)), ((p[0][0], p[0][1], height), (u0, 0.375))])
    mesh_object("cylinder", faces, checker, smooth=True)
    caption("stretched upward", cx, height + 0.25)
    camera_at, look_z, lens = (-0.4, -7.6, 2.1), 1.4, 37
else:
    raise SystemExit(f"no scene {scene_name!r}: orientation or circles")

cam_data = bpy.data.cameras.new("cam")
cam_data.lens = lens
cam = bpy.data.objects.new("cam", cam_data)
scene.collection.objects.link(cam)
cam.location = camera_at
# Look along +y, tilted down to look_z on the wall.
cam.rotation_euler = (math.pi / 2 - math.atan2(camera_at[2] - look_z, WALL - camera_at[1]), 0, 0)
scene.camera = cam
sun_data = bpy.data.lights.new("sun", "SUN")
sun_data.energy, sun_data.angle = 3.0, math.radians(8)
sun = bpy.data.objects.new("sun", sun_data)
sun.rotation_euler = (math.radians(50), 0, math.radians(-25))
scene.collection.objects.link(sun)
scene.world = bpy.data.worlds.new("w")
scene.world.use_nodes = True
scene.world.node_tree.nodes["Background"].inputs["Color"].default_value = (0.8, 0.8, 0.8, 1)
scene.world.node_tree.nodes["Background"].inputs["Strength"].default_value = 0.7

scene.render.engine = "CYCLES"
scene.cycles.device, scene.cycles.samples, scene.cycles.use_denoising = "CPU", 64, False
scene.render.resolution_x, scene.render.resolution_y, scene.render.resolution_percentage = 960, 540, 100
scene.render.image_settings.file_format, scene.render.filepath = "PNG", out
scene.view_settings.view_transform = "Standard"
bpy.ops.render.render(write_still=True)
