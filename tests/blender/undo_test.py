# SPDX-License-Identifier: GPL-3.0-or-later
"""Undo of the add-on's operators in Blender with a window (run under xvfb-run): undo takes a
replaced checker back to the previous render's pixels and size, redo forward again, and undo of
the first run removes the image; undo and redo of the checker toggle.

blender --factory-startup --python undo_test.py -- --addons SOURCE/blender --module BUILD/python

Exits with status 1 on a failure (from a timer, where --python-exit-code does not reach).
"""
import os
import sys
import traceback

import addon_utils
import bpy
import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from blender_checks import check  # noqa: E402

args = sys.argv[sys.argv.index("--") + 1:]
sys.path[:0] = [args[args.index("--module") + 1], args[args.index("--addons") + 1]]
NAME = "Parquetta Checker"


def pixels():
    image = bpy.data.images.get(NAME)
    if image is None:
        return None
    flat = numpy.empty(len(image.pixels), numpy.float32)
    image.pixels.foreach_get(flat)
    return tuple(image.size), flat.tobytes()


def run():
    status = 1
    try:
        addon_utils.enable("parquetta_checker", default_set=True, handle_error=None)
        window = bpy.context.window_manager.windows[0]
        with bpy.context.temp_override(window=window, area=window.screen.areas[0]):
            props = bpy.context.scene.parquetta
            props.width = props.height = 64
            # Operators run from a script push no undo step; the steps the interface would push.
            bpy.ops.ed.undo_push(message="before")
            bpy.ops.parquetta.make_checker()
            bpy.ops.ed.undo_push(message="Make checker")
            first = pixels()
            props.palette, props.width = "grayscale", 32
            bpy.ops.parquetta.make_checker()
            bpy.ops.ed.undo_push(message="Make checker")
            second = pixels()
            check("second run differs", second[0] == (32, 64) and second != first)
            bpy.ops.ed.undo()
            check("undo gives the first run's pixels", pixels() == first)
            bpy.ops.ed.redo()
            check("redo gives the second run's pixels", pixels() == second)
            bpy.ops.ed.undo()
            bpy.ops.ed.undo()
            check("undo of the first run removes the image", pixels() is None)

            # The toggle: undo takes the checker off and gives the cube its material back, redo
            # shows it again, and what it keeps comes back with it.
            cube = bpy.data.objects["Cube"]
            for obj in bpy.data.objects:
                obj.select_set(obj is cube)
            bpy.context.view_layer.objects.active = cube
            bpy.ops.ed.undo_push(message="select")
            bpy.ops.parquetta.show_checker()
            bpy.ops.ed.undo_push(message="Show checker")
            shown = [s.material.name for s in bpy.data.objects["Cube"].material_slots]
            check("the checker shows", shown == ["Parquetta Checker"])
            bpy.ops.ed.undo()
            cube = bpy.data.objects["Cube"]
            check("undo gives the material back", [s.material.name for s in cube.material_slots] == ["Material"]
                  and "_parquetta_kept" not in cube.data)
            bpy.ops.ed.redo()
            cube = bpy.data.objects["Cube"]
            check("redo shows the checker", [s.material.name for s in cube.material_slots] == shown
                  and "_parquetta_kept" in cube.data)
            bpy.ops.parquetta.restore_materials()
            check("restore after redo", [s.material.name for s in cube.material_slots] == ["Material"])
        addon_utils.disable("parquetta_checker", default_set=True, handle_error=None)
        status = 0
    except SystemExit as failure:
        print(failure)
    except Exception:
        traceback.print_exc()
    sys.stdout.flush()
    os._exit(status)


bpy.app.timers.register(run, first_interval=0.5)
