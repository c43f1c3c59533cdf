# SPDX-License-Identifier: GPL-3.0-or-later
"""The checker toggle: the checker material on every slot of the selected meshes, and every slot
put back as it was.

What each slot showed is kept in the file itself, as custom properties that point at the
materials, so it is saved and reopened, undone and redone with the rest of the data, and each kept
material has a user for as long as the checker shows (Blender drops a material without users when
the file is saved):

- on the mesh, ``_parquetta_kept`` = {"added": slots the toggle added (an object with no slots gets
  one), "materials": {slot index as text: the mesh's material}}; a slot that was empty has no
  entry;
- on the object, for its object-linked slots only, ``_parquetta_kept`` = {"slots": [slot index, ...],
  "materials": {slot index as text: the object's material}}.

Names that start with an underscore stay out of the Custom Properties panels. A second
show_checker keeps what was kept, and keeps anew only a slot that no longer shows the checker (one
the artist changed or added since); a slot left empty where the checker material was deleted
keeps what was kept. restore_materials puts back each slot that still shows the
checker and leaves one the artist has changed since, then removes the slots it added and the
properties.
"""

import bpy

KEPT = "_parquetta_kept"
# On the checker material, so that it is known by more than its name, which the artist may change.
CHECKER_MARK = "_parquetta_checker"


def is_checker(material):
    return material is not None and bool(material.get(CHECKER_MARK))


def _shows_checker(material):
    # What a restore puts back over: the checker, or the empty slot left where it was deleted.
    return material is None or is_checker(material)


def selected_meshes(objects):
    return [o for o in objects if o.type == "MESH"]


def is_showing(obj):
    """Whether the object, or its mesh, carries what the checker replaced."""
    return KEPT in obj or KEPT in obj.data


def _kept_group(owner, initial):
    if KEPT not in owner:
        owner[KEPT] = initial
    return owner[KEPT]


def _keep(materials, index, material):
    key = str(index)
    if material is None:
        if key in materials:
            del materials[key]
    else:
        materials[key] = material


def _show_on_mesh(mesh, checker):
    # The first time, every slot is kept as it is. Later, a slot that shows the checker (or is
    # empty where the checker was deleted) keeps what was kept; only one that the artist has
    # changed since is kept anew.
    first = KEPT not in mesh
    kept = _kept_group(mesh, {"added": 0, "materials": {}})
    if len(mesh.materials) == 0:
        mesh.materials.append(checker)
        kept["added"] += 1
        return
    for index, material in enumerate(mesh.materials):
        if first or not _shows_checker(material):
            _keep(kept["materials"], index, material)
        mesh.materials[index] = checker


def _show_on_object(obj, checker):
    first = KEPT not in obj
    linked = [i for i, slot in enumerate(obj.material_slots) if slot.link == "OBJECT"]
    if not linked:
        return
    kept = _kept_group(obj, {"slots": linked, "materials": {}})
    for index in linked:
        slot = obj.material_slots[index]
        if first or index not in kept["slots"] or not _shows_checker(slot.material):
            _keep(kept["materials"], index, slot.material)
        slot.material = checker
    kept["slots"] = sorted(set(kept["slots"]) | set(linked))


def show_checker(objects, checker):
    """Puts `checker` on every slot of the mesh objects among `objects`. Returns the names of the
    meshes that have no UV map, for the report."""
    meshes = selected_meshes(objects)
    done = set()
    for obj in meshes:
        if obj.data.name_full not in done:
            done.add(obj.data.name_full)
            _show_on_mesh(obj.data, checker)
    # After every mesh has its slots: an object's slot count follows its mesh's.
    for obj in meshes:
        _show_on_object(obj, checker)
    return sorted({o.data.name for o in meshes if not o.data.uv_layers})


def _restore_object(obj):
    kept = obj.get(KEPT)
    if kept is None:
        return
    materials = kept["materials"]
    for index in kept["slots"]:
        if index < len(obj.material_slots):
            slot = obj.material_slots[index]
            if slot.link == "OBJECT" and _shows_checker(slot.material):
                slot.material = materials.get(str(index))
    del obj[KEPT]


def _remove_last_slot(obj):
    # The operator, since it also takes the slot off every object that shares the mesh (popping
    # the mesh's material leaves the objects' slot counts as they were).
    obj.active_material_index = len(obj.material_slots) - 1
    with bpy.context.temp_override(object=obj):
        bpy.ops.object.material_slot_remove()


def _restore_mesh(obj):
    mesh = obj.data
    kept = mesh.get(KEPT)
    if kept is None:
        return
    materials = kept["materials"]
    for _ in range(kept["added"]):
        if len(mesh.materials) and _shows_checker(mesh.materials[-1]):
            _remove_last_slot(obj)
    for index, material in enumerate(mesh.materials):
        if _shows_checker(material):
            mesh.materials[index] = materials.get(str(index))
    del mesh[KEPT]


def restore_materials(objects):
    """Puts back what the checker replaced on the mesh objects among `objects` (and their meshes).
    Returns how many objects it restored."""
    meshes = [o for o in selected_meshes(objects) if is_showing(o)]
    for obj in meshes:
        _restore_object(obj)
    for obj in meshes:
        _restore_mesh(obj)
    return len(meshes)
