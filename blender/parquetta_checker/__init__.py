"""Parquetta checker textures in Blender: a sidebar panel in the UV editor and the 3D view that
renders the pattern with the parquetta module into an image datablock and puts it on meshes."""

bl_info = {
    "name": "Parquetta",
    "author": "Parquetta",
    "version": (0, 0, 0),  # the build writes the project's version here
    "blender": (3, 4, 0),
    "location": "UV Editor and 3D View > Sidebar > Parquetta",
    "description": "UV checker textures from the Parquetta pattern renderer",
    "category": "UV",
}

import bpy
import numpy

from . import settings as _settings

MATERIAL_NAME = "Parquetta Checker"
# Each checker image counts its renders in this custom property, which undo takes back with the
# rest of the datablock; the pixels in memory it does not, so they are reloaded from the packed
# copy when the count no longer matches the render they show.
RUN_PROPERTY = "parquetta_run"
_shown_runs = {}


def _module():
    """The parquetta module: the copy packed with the add-on when there is one (the zip), else
    the one installed for the system Python."""
    try:
        from . import parquetta
    except ImportError:
        import parquetta
    return parquetta


def checker_pixels(rgb):
    """Blender's pixels for an RGB array, top row first: float RGBA, bottom row first, flat."""
    height, width, _ = rgb.shape
    rgba = numpy.empty((height, width, 4), numpy.float32)
    rgba[:, :, :3] = rgb[::-1]
    rgba[:, :, :3] *= numpy.float32(1 / 255)
    rgba[:, :, 3] = 1
    return rgba.ravel()


def make_checker(props):
    """Renders the scene's settings into the image datablock of props.image_name: the image is
    replaced in place (same datablock, so materials keep showing it) or made. Returns it."""
    rgb = _module().render(**_settings.keywords(props))
    height, width, _ = rgb.shape
    image = bpy.data.images.get(props.image_name)
    if image is None:
        image = bpy.data.images.new(props.image_name, width, height, alpha=False)
    elif tuple(image.size) != (width, height) or image.source != "GENERATED":
        if image.packed_file is not None:
            image.unpack(method="REMOVE")
        image.source = "GENERATED"
        image.generated_width, image.generated_height = width, height
        image.scale(width, height)
    image.pixels.foreach_set(checker_pixels(rgb))
    # Packed, the pixels travel with the .blend instead of being lost when it is saved.
    image.pack()
    image.update()
    run = image.get(RUN_PROPERTY, 0) + 1
    image[RUN_PROPERTY] = run
    _shown_runs[image.name_full] = run
    return image


@bpy.app.handlers.persistent
def _show_undone_pixels(*_):
    for image in bpy.data.images:
        run = image.get(RUN_PROPERTY)
        if run is not None and _shown_runs.get(image.name_full) != run:
            if image.packed_file is not None:
                image.reload()
            _shown_runs[image.name_full] = run


_handlers = (bpy.app.handlers.undo_post, bpy.app.handlers.redo_post, bpy.app.handlers.load_post)


def checker_material(image):
    """The material that shows `image` through its UVs, made once and then kept up to date."""
    material = bpy.data.materials.get(MATERIAL_NAME)
    if material is None:
        material = bpy.data.materials.new(MATERIAL_NAME)
        material.use_nodes = True
    nodes, links = material.node_tree.nodes, material.node_tree.links
    texture = next((n for n in nodes if n.type == "TEX_IMAGE"), None)
    if texture is None:
        texture = nodes.new("ShaderNodeTexImage")
        texture.location = (-400, 300)
        shader = next((n for n in nodes if n.type == "BSDF_PRINCIPLED"), None)
        if shader is not None:
            links.new(texture.outputs["Color"], shader.inputs["Base Color"])
    texture.image = image
    return material


class PARQUETTA_OT_make_checker(bpy.types.Operator):
    """Render the Parquetta pattern into the checker image (replaced in place when it exists)"""

    bl_idname = "parquetta.make_checker"
    bl_label = "Make checker"
    bl_options = {"REGISTER", "UNDO"}

    def execute(self, context):
        props = context.scene.parquetta
        try:
            image = make_checker(props)
        except (ValueError, RuntimeError, ImportError) as error:
            self.report({"ERROR"}, str(error))
            return {"CANCELLED"}
        # Show it in the UV editor that asked.
        space = context.space_data
        if space is not None and space.type == "IMAGE_EDITOR":
            space.image = image
        self.report({"INFO"}, f"{image.name}: {image.size[0]} x {image.size[1]}")
        return {"FINISHED"}


class PARQUETTA_OT_assign(bpy.types.Operator):
    """Give the selected meshes a material that shows the checker image"""

    bl_idname = "parquetta.assign"
    bl_label = "Assign to selected"
    bl_options = {"REGISTER", "UNDO"}

    @classmethod
    def poll(cls, context):
        return any(o.type == "MESH" for o in context.selected_objects)

    def execute(self, context):
        props = context.scene.parquetta
        image = bpy.data.images.get(props.image_name)
        if image is None:
            try:
                image = make_checker(props)
            except (ValueError, RuntimeError, ImportError) as error:
                self.report({"ERROR"}, str(error))
                return {"CANCELLED"}
        material = checker_material(image)
        meshes = [o for o in context.selected_objects if o.type == "MESH"]
        for obj in meshes:
            if not obj.material_slots:
                obj.data.materials.append(material)
            else:
                obj.active_material = material
        self.report({"INFO"}, f"{material.name} on {len(meshes)} mesh(es)")
        return {"FINISHED"}


class ParquettaPanel:
    bl_region_type = "UI"
    bl_category = "Parquetta"
    bl_label = "Parquetta"

    def draw(self, context):
        layout = self.layout
        layout.use_property_split = True
        layout.use_property_decorate = False
        props = context.scene.parquetta
        for title, names in _settings.GROUPS:
            column = layout.column(heading=title, align=True)
            for name in names:
                column.prop(props, name)
        layout.prop(props, "image_name")
        layout.operator(PARQUETTA_OT_make_checker.bl_idname, icon="TEXTURE")
        layout.operator(PARQUETTA_OT_assign.bl_idname, icon="MATERIAL")


class PARQUETTA_PT_uv(ParquettaPanel, bpy.types.Panel):
    bl_idname = "PARQUETTA_PT_uv"
    bl_space_type = "IMAGE_EDITOR"


class PARQUETTA_PT_view3d(ParquettaPanel, bpy.types.Panel):
    bl_idname = "PARQUETTA_PT_view3d"
    bl_space_type = "VIEW_3D"


_classes = (_settings.ParquettaSettings, PARQUETTA_OT_make_checker, PARQUETTA_OT_assign,
            PARQUETTA_PT_uv, PARQUETTA_PT_view3d)


def register():
    for cls in _classes:
        bpy.utils.register_class(cls)
    bpy.types.Scene.parquetta = bpy.props.PointerProperty(type=_settings.ParquettaSettings)
    for handlers in _handlers:
        handlers.append(_show_undone_pixels)


def unregister():
    for handlers in _handlers:
        if _show_undone_pixels in handlers:
            handlers.remove(_show_undone_pixels)
    del bpy.types.Scene.parquetta
    for cls in reversed(_classes):
        bpy.utils.unregister_class(cls)
