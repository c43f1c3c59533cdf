# SPDX-License-Identifier: GPL-3.0-or-later
"""The checker image datablock and the material that shows it.

The module writes the pattern as a file, and the image packs that file's own bytes: Blender then
neither converts pixels in Python nor encodes a file of its own, and the .blend keeps the
compressed file. Blender decodes it when it is first drawn, as it does every packed image. The
file is the module's deflated TIFF: as small as its PNG, and Blender decodes it about four times
faster (it has no PNG filters to undo), into the same pixels.
"""

import os
import tempfile

import bpy

from . import toggle

MATERIAL_NAME = "Parquetta Checker"
# Blender's datablock names hold at most 63 bytes of UTF-8.
MAX_NAME_BYTES = 63


def datablock_name(name):
    """`name` as Blender stores it: cut to 63 bytes, at the end of the last whole character."""
    return name.encode("utf-8")[:MAX_NAME_BYTES].decode("utf-8", "ignore")


# The packed files' extension, which the module's save() picks the format by.
EXTENSION = ".tif"


def _file_bytes(module, keywords):
    """The module's file of the settings, as bytes; ValueError for settings it refuses."""
    with tempfile.TemporaryDirectory(prefix="parquetta-") as folder:
        path = os.path.join(folder, "checker" + EXTENSION)
        module.save(path, **keywords)
        with open(path, "rb") as file:
            return file.read()


def _is_tile_set(keywords):
    tiles = keywords.get("tiles")
    return tiles not in (None, "", 1, "1", "1x1")


def _tiled_image(module, name, keywords):
    """A tiled (UDIM) image of the module's tile set: its files written, loaded as one image whose
    tiles Blender finds by their numbers, and packed; it takes the place of an image of that name."""
    with tempfile.TemporaryDirectory(prefix="parquetta-") as folder:
        module.save(os.path.join(folder, "checker.<UDIM>" + EXTENSION), **keywords)
        first = min(f for f in os.listdir(folder) if f.endswith(EXTENSION))
        image = bpy.data.images.load(os.path.join(folder, first), check_existing=False)
        image.source = "TILED"
        image.pack()
    old = bpy.data.images.get(name)
    if old is not None and old.library is None:
        old.user_remap(image)
        bpy.data.images.remove(old)
    image.name = name
    image.filepath_raw = "//" + bpy.path.clean_name(name) + ".<UDIM>" + EXTENSION
    image.use_fake_user = True
    return image


def make_image(module, name, keywords):
    """Renders `keywords` into the image `name` (cut as Blender cuts it): the datablock of that
    name is replaced in place, so that the materials showing it show the new pattern, or made.
    The image keeps a fake user, so that it is saved whichever editor made it. Raises ValueError
    for an empty name or settings the module refuses; the image is then left as it was."""
    name = datablock_name(name)
    if not name:
        raise ValueError("Image: the name is empty")
    if _is_tile_set(keywords):
        return _tiled_image(module, name, keywords)
    data = _file_bytes(module, keywords)
    image = bpy.data.images.get(name)
    if image is None or image.library is not None or image.source == "TILED":
        replaced = image if image is not None and image.library is None else None
        image = bpy.data.images.new(name, 1, 1)
        if replaced is not None:
            replaced.user_remap(image)
            bpy.data.images.remove(replaced)
            image.name = name
    if image.packed_file is not None:
        image.unpack(method="REMOVE")
    # The source first, then the bytes: a FILE image reads its packed file when it is drawn.
    image.source = "FILE"
    image.filepath_raw = "//" + bpy.path.clean_name(name) + EXTENSION
    image.pack(data=data, data_len=len(data))
    image.use_fake_user = True
    image.buffers_free()
    return image


def checker_material(image):
    """The material that shows `image` through its UVs, made once and then kept up to date."""
    material = next((m for m in bpy.data.materials if toggle.is_checker(m) and m.library is None), None)
    if material is None:
        material = bpy.data.materials.new(MATERIAL_NAME)
        material[toggle.CHECKER_MARK] = True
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
    # Shown in the viewport's solid mode as well as in material preview.
    material.diffuse_color = (1, 1, 1, 1)
    return material
