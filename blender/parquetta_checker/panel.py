# SPDX-License-Identifier: GPL-3.0-or-later
"""The panel's rows, drawn from the settings table in the renderer's order."""

from . import settings as _settings


def _font_row(layout, props):
    layout.prop(props, "font")
    faces = _settings.installed_faces()
    if faces and props.font and props.font.casefold() not in {f.casefold() for f in faces}:
        # Not installed: fontconfig draws with the face it picks, which the panel names.
        other = _settings.drawn_with(props.font)
        row = layout.row()
        row.alert = other is None
        row.label(text=f"Drawn with {other}" if other else "Not installed, and no face draws",
                  icon="INFO" if other else "ERROR")


def _swatch_rows(layout, option, props):
    group = getattr(props, option["keyword"])
    grid = layout.grid_flow(row_major=True, columns=4, even_columns=True, align=True)
    for i in range(8):
        grid.prop(group, f"swatch_{i + 1}", text="")


def draw_settings(layout, props):
    layout.use_property_split = True
    layout.use_property_decorate = False
    if "preset" in props.bl_rna.properties:
        layout.prop(props, "preset")
    labels_text = getattr(props, "labels", "text") == "text"
    for option in _settings.shown_options():
        keyword = option["keyword"]
        if keyword == "text" and not labels_text:
            continue
        row_layout = layout
        if _settings.needs_given(option):
            # The switch, then the value, greyed while the renderer decides.
            row = layout.row(heading=_settings.label(keyword))
            row.prop(props, keyword + "_given", text="")
            row_layout = row.row()
            row_layout.active = getattr(props, keyword + "_given")
        if option["kind"] == "colors":
            if not _settings.needs_given(option):
                row_layout = layout.column(heading=_settings.label(keyword))
            _swatch_rows(row_layout, option, props)
        elif keyword == "font":
            _font_row(row_layout, props)
        else:
            row_layout.prop(props, keyword, **({"text": ""} if _settings.needs_given(option) else {}))
    layout.prop(props, "image_name")
