# SPDX-License-Identifier: GPL-3.0-or-later
"""Takes docs/blender-panel.png: the add-on's panel in the 3D view's sidebar of Debian's Blender,
beside a cube that shows the checker, made in an Xvfb server.

xvfb-run -a -s "-screen 0 1600x1300x24" blender --factory-startup --window-geometry 0 0 1600 1300 \
    --python docs/blender_panel.py -- [BUILD_FOLDER]

Blender 3.4 cannot choose a sidebar tab from Python, so the script clicks the tab with xdotool;
the screenshot is Blender's own (screen.screenshot), cut to the sidebar and the cube beside it.
"""
import os
import subprocess
import sys

import addon_utils
import bpy
import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
arguments = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
build = arguments[0] if arguments else os.path.join(ROOT, "build")
sys.path[:0] = [os.path.join(build, "python"), os.path.join(ROOT, "blender")]
TAB_BELOW_TOP = 172  # the fourth tab (Item, Tool, View, Parquetta) at the factory settings' scale
state = {}


def view3d():
    window = bpy.context.window_manager.windows[0]
    area = max((a for a in window.screen.areas if a.type == "VIEW_3D"), key=lambda a: a.width * a.height)
    return window, area


def set_up():
    addon_utils.enable("parquetta_checker", default_set=True, handle_error=None)
    window, area = view3d()
    with bpy.context.temp_override(window=window, area=area):
        props = bpy.context.scene.parquetta
        props.width = props.height = 1024
        bpy.ops.object.select_all(action="DESELECT")
        cube = bpy.data.objects["Cube"]
        cube.select_set(True)
        bpy.context.view_layer.objects.active = cube
        bpy.ops.parquetta.make_checker()
        bpy.ops.parquetta.show_checker()
    space = area.spaces.active
    space.show_region_ui = True
    space.shading.type = "MATERIAL"


def click_tab():
    window, area = view3d()
    # Away from the splash screen first, which closes it.
    subprocess.run(["xdotool", "mousemove", "200", "600", "click", "1"], check=True)
    sidebar = next(r for r in area.regions if r.type == "UI")
    x = sidebar.x + sidebar.width - 14
    y = window.height - (sidebar.y + sidebar.height) + TAB_BELOW_TOP
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
    view = next(r for r in area.regions if r.type == "WINDOW")
    with bpy.context.temp_override(window=window, area=area, region=view):
        bpy.ops.view3d.view_selected()
        bpy.ops.view3d.zoom(delta=-2)
    state["box"] = (sidebar.x - 560, sidebar.y, sidebar.x + sidebar.width, sidebar.y + sidebar.height)


def take():
    window, area = view3d()
    whole = os.path.join(bpy.app.tempdir, "whole.png")
    with bpy.context.temp_override(window=window, area=area):
        bpy.ops.screen.screenshot(filepath=whole)
    shot = bpy.data.images.load(whole)
    width, height = shot.size
    pixels = numpy.empty(width * height * 4, numpy.float32)
    shot.pixels.foreach_get(pixels)
    left, bottom, right, top = state["box"]
    cut = pixels.reshape(height, width, 4)[bottom:top, max(left, 0):right]
    out = bpy.data.images.new("panel", cut.shape[1], cut.shape[0])
    out.pixels.foreach_set(cut.ravel())
    settings = bpy.context.scene.render.image_settings
    settings.file_format, settings.color_mode, settings.compression = "PNG", "RGB", 100
    path = os.path.join(HERE, "blender-panel.png")
    out.save_render(path, scene=bpy.context.scene)
    print("wrote", path)


def steps():
    step = state.setdefault("step", 0)
    state["step"] += 1
    (set_up, click_tab, take)[step]()
    if step == 2:
        os._exit(0)
    return 2.0


bpy.app.timers.register(steps, first_interval=1.0)
