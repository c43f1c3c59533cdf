# SPDX-License-Identifier: MIT
"""The README's Cycles render of Suzanne: blender -b --factory-startup --python docs/cycles_suzanne.py -- TEXTURE OUT.png

Smart UV Project, one sun, CPU, 32 samples, denoising off, 400 x 400; made once with the default
pattern and once with --preset uv at 2048 x 2048, the two put side by side (docs/make_pictures.py).
"""
import bpy, sys, math
tex, out = sys.argv[sys.argv.index("--") + 1:]
scene = bpy.context.scene
for o in list(bpy.data.objects): bpy.data.objects.remove(o, do_unlink=True)
bpy.ops.mesh.primitive_monkey_add(size=2)
m = bpy.context.active_object
bpy.ops.object.shade_smooth()
mod = m.modifiers.new("sub", "SUBSURF"); mod.levels = 1; mod.render_levels = 2
bpy.ops.object.mode_set(mode="EDIT"); bpy.ops.mesh.select_all(action="SELECT")
bpy.ops.uv.smart_project(angle_limit=math.radians(66), island_margin=0.02)
bpy.ops.object.mode_set(mode="OBJECT")
mat = bpy.data.materials.new("checker"); mat.use_nodes = True
nodes = mat.node_tree.nodes; bsdf = nodes["Principled BSDF"]
img = nodes.new("ShaderNodeTexImage"); img.image = bpy.data.images.load(tex); img.interpolation = "Cubic"
mat.node_tree.links.new(img.outputs["Color"], bsdf.inputs["Base Color"])
bsdf.inputs["Roughness"].default_value = 0.6
m.data.materials.append(mat)
cam_data = bpy.data.cameras.new("cam"); cam = bpy.data.objects.new("cam", cam_data); scene.collection.objects.link(cam)
cam.location = (2.6, -4.6, 1.6); cam.rotation_euler = (math.radians(78), 0, math.radians(30)); scene.camera = cam
cam_data.lens = 60
ld = bpy.data.lights.new("sun", "SUN"); ld.energy = 3.5; l = bpy.data.objects.new("sun", ld); scene.collection.objects.link(l)
l.rotation_euler = (math.radians(40), math.radians(10), math.radians(35))
scene.world = bpy.data.worlds.new("w"); scene.world.use_nodes = True
scene.world.node_tree.nodes["Background"].inputs["Strength"].default_value = 0.6
scene.render.engine = "CYCLES"; scene.cycles.device = "CPU"; scene.cycles.samples = 32; scene.cycles.use_denoising = False
scene.render.resolution_x = 400; scene.render.resolution_y = 400; scene.render.resolution_percentage = 100
scene.render.image_settings.file_format = "PNG"; scene.render.filepath = out
scene.view_settings.view_transform = "Standard"
bpy.ops.render.render(write_still=True)
