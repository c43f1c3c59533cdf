# SPDX-License-Identifier: GPL-3.0-or-later
"""Parquetta checker textures in Blender: a sidebar panel in the UV editor and the 3D view that
renders the pattern with the parquetta module into an image datablock, and a toggle that puts it
on every slot of the selected meshes and puts their materials back."""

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

from . import checker_image
from . import module_loader
from . import settings as _settings
from . import toggle

# Each checker image counts its renders in this custom property, which undo takes back with the
# rest of the datablock; the decoded pixels in memory it does not, so they are dropped (and
# decoded again from the packed file) when the count no longer matches the render they show.
RUN_PROPERTY = "parquetta_run"
_shown_runs = {}


def _module():
    return module_loader.load()


def make_checker(props):
    """Renders the scene's settings into the image datablock of props.image_name. Returns it;
    raises ValueError in the panel's words."""
    try:
        image = checker_image.make_image(_module(), props.image_name, _settings.keywords(props))
    except ValueError as error:
        raise ValueError(_settings.panel_message(str(error))) from None
    run = image.get(RUN_PROPERTY, 0) + 1
    image[RUN_PROPERTY] = run
    _shown_runs[image.name_full] = run
    return image


@bpy.app.handlers.persistent
def _show_undone_pixels(*_):
    for image in bpy.data.images:
        run = image.get(RUN_PROPERTY)
        if run is not None and _shown_runs.get(image.name_full) != run:
            image.buffers_free()
            _shown_runs[image.name_full] = run


_handlers = (bpy.app.handlers.undo_post, bpy.app.handlers.redo_post, bpy.app.handlers.load_post)


class PARQUETTA_OT_make_checker(bpy.types.Operator):
    """Render the Parquetta pattern into the checker image (replaced in place when it exists)"""

    bl_idname = "parquetta.make_checker"
    bl_label = "Make checker"
    bl_options = {"REGISTER", "UNDO"}

    def execute(self, context):
        try:
            image = make_checker(context.scene.parquetta)
        except (ValueError, OSError, RuntimeError) as error:
            self.report({"ERROR"}, str(error))
            return {"CANCELLED"}
        # Show it in the UV editor that asked.
        space = context.space_data
        if space is not None and space.type == "IMAGE_EDITOR":
            space.image = image
        # The size asked for: reading the image's would decode it here and not when it is drawn.
        props = context.scene.parquetta
        self.report({"INFO"}, f"{image.name}: {props.width} x {props.height}")
        return {"FINISHED"}


def _has_meshes(context):
    return bool(toggle.selected_meshes(context.selected_objects))


class PARQUETTA_OT_show_checker(bpy.types.Operator):
    """Show the checker on every material slot of the selected meshes, keeping their materials"""

    bl_idname = "parquetta.show_checker"
    bl_label = "Show checker"
    bl_options = {"REGISTER", "UNDO"}

    @classmethod
    def poll(cls, context):
        return _has_meshes(context)

    def execute(self, context):
        props = context.scene.parquetta
        image = bpy.data.images.get(checker_image.datablock_name(props.image_name))
        if image is None:
            try:
                image = make_checker(props)
            except (ValueError, OSError, RuntimeError) as error:
                self.report({"ERROR"}, str(error))
                return {"CANCELLED"}
        material = checker_image.checker_material(image)
        without_uvs = toggle.show_checker(context.selected_objects, material)
        if without_uvs:
            self.report({"WARNING"}, "No UV map, so the checker cannot show on: " + ", ".join(without_uvs))
        else:
            self.report({"INFO"}, f"{material.name} on {len(toggle.selected_meshes(context.selected_objects))} mesh(es)")
        return {"FINISHED"}


class PARQUETTA_OT_restore_materials(bpy.types.Operator):
    """Put back the materials that the checker replaced on the selected meshes"""

    bl_idname = "parquetta.restore_materials"
    bl_label = "Restore materials"
    bl_options = {"REGISTER", "UNDO"}

    @classmethod
    def poll(cls, context):
        return any(toggle.is_showing(o) for o in toggle.selected_meshes(context.selected_objects))

    def execute(self, context):
        restored = toggle.restore_materials(context.selected_objects)
        self.report({"INFO"}, f"Materials restored on {restored} mesh(es)")
        return {"FINISHED"}


class ParquettaPanel:
    bl_region_type = "UI"
    bl_category = "Parquetta"
    bl_label = "Parquetta"

    def draw(self, context):
        layout = self.layout
        failure = module_loader.failure()
        if failure is not None:
            column = layout.column()
            column.alert = True
            for line in failure:
                column.label(text=line)
            return
        from . import panel
        panel.draw_settings(layout, context.scene.parquetta)
        layout.separator()
        layout.operator(PARQUETTA_OT_make_checker.bl_idname, icon="TEXTURE")
        meshes = toggle.selected_meshes(context.selected_objects)
        if any(toggle.is_showing(o) for o in meshes):
            layout.operator(PARQUETTA_OT_restore_materials.bl_idname, icon="LOOP_BACK")
        else:
            layout.operator(PARQUETTA_OT_show_checker.bl_idname, icon="MATERIAL")


class PARQUETTA_PT_uv(ParquettaPanel, bpy.types.Panel):
    bl_idname = "PARQUETTA_PT_uv"
    bl_space_type = "IMAGE_EDITOR"


class PARQUETTA_PT_view3d(ParquettaPanel, bpy.types.Panel):
    bl_idname = "PARQUETTA_PT_view3d"
    bl_space_type = "VIEW_3D"


_operators = (PARQUETTA_OT_make_checker, PARQUETTA_OT_show_checker, PARQUETTA_OT_restore_materials)
_panels = (PARQUETTA_PT_uv, PARQUETTA_PT_view3d)
_registered = []


def register():
    module = module_loader.try_load()
    classes = []
    if module is not None:
        groups, settings = _settings.make_settings_class(module.OPTIONS, getattr(module, "PRESETS", {}))
        classes += [*groups, settings, *_operators]
    classes += _panels
    for cls in classes:
        bpy.utils.register_class(cls)
    _registered[:] = classes
    if module is not None:
        bpy.types.Scene.parquetta = bpy.props.PointerProperty(type=settings)
        for handlers in _handlers:
            handlers.append(_show_undone_pixels)


def unregister():
    for handlers in _handlers:
        if _show_undone_pixels in handlers:
            handlers.remove(_show_undone_pixels)
    if hasattr(bpy.types.Scene, "parquetta"):
        del bpy.types.Scene.parquetta
    for cls in reversed(_registered):
        bpy.utils.unregister_class(cls)
    _registered.clear()
