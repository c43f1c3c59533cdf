"""The panel's settings: one row each, named as the parquetta module's keyword it sets, so that a
new setting of the renderer is one more row here."""

import bpy

PALETTES = ("default", "okabe-ito", "grayscale", "viridis", "pastel")


def _choices(*words):
    return [(w, w.replace("-", " ").capitalize(), "") for w in words]


# Keyword: property. Every row is passed to the module as it stands, but for Cells and Repeat:
# the renderer takes one or the other, so Cells goes when it is 0 and Repeat when it is not.
ROWS = {
    "width": bpy.props.IntProperty(name="Width", default=1024, min=1, soft_max=16384, subtype="PIXEL"),
    "height": bpy.props.IntProperty(name="Height", default=1024, min=1, soft_max=16384, subtype="PIXEL"),
    "labels": bpy.props.EnumProperty(name="Labels", items=_choices("coordinates", "text"), default="coordinates"),
    "text": bpy.props.StringProperty(name="Text", default="12345678",
                                     description="The cells' characters, in text mode"),
    "repeat": bpy.props.IntProperty(name="Repeat", default=1, min=1, soft_max=64,
                                    description="Runs of the text across and down"),
    "cells": bpy.props.IntProperty(name="Cells", default=0, min=0, soft_max=64,
                                   description="Columns of square cells across, as many rows as the height holds; "
                                               "0: the runs of the text (Repeat)"),
    "shift": bpy.props.IntProperty(name="Shift", default=1, min=0, soft_max=64,
                                   description="Cells each row starts further on"),
    "palette": bpy.props.EnumProperty(name="Palette", items=_choices(*PALETTES), default="default"),
    "font": bpy.props.StringProperty(name="Font", default="Times New Roman"),
    "no_text": bpy.props.BoolProperty(name="No labels", default=False),
    "no_lines": bpy.props.BoolProperty(name="No grid lines", default=False),
    "marks": bpy.props.EnumProperty(name="Marks", items=_choices("none", "circles"), default="none",
                                    description="Circles show where the mapping stretches the texture"),
}

# The panel's layout: titled groups of rows.
GROUPS = (
    ("Size", ("width", "height")),
    ("Labels", ("labels", "text", "font", "no_text")),
    ("Cells", ("repeat", "cells", "shift", "marks", "no_lines")),
    ("Palette", ("palette",)),
)


class ParquettaSettings(bpy.types.PropertyGroup):
    __annotations__ = dict(ROWS, image_name=bpy.props.StringProperty(name="Image", default="Parquetta Checker"))


def keywords(props):
    """The module's keywords for the scene's settings."""
    chosen = {name: getattr(props, name) for name in ROWS}
    del chosen["cells" if chosen["cells"] == 0 else "repeat"]
    return chosen
