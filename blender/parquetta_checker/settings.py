# SPDX-License-Identifier: GPL-3.0-or-later
"""The panel's settings, made from the module's option table (``parquetta.OPTIONS``): one property
per keyword under the keyword's name, with the renderer's default, range and help, so that a new
option of the renderer is a new row in the panel without an edit here.

How each kind of option is held:

- int: an IntProperty in the option's range; text: a StringProperty; flag: a BoolProperty;
  choice: an EnumProperty of the choices.
- color: a colour property; colors (the eight swatches): a group of eight colour properties.
- An option whose default other settings decide (None in the table) has one more property,
  ``<keyword>_given``, off until the artist sets that option; a text option holds "" instead.

The preset menu (``preset``) sets every row to the preset's value, and the renderer's default
where the preset sets none. A render passes ``preset=`` and only the rows that differ from it, so
that an untouched panel renders exactly what the preset does.
"""

import re
import subprocess

import bpy

NO_PRESET = "none"
DEFAULT_PRESET = "uv"
# Keywords that are not picture settings in the panel: files the add-on does not write, and the
# bits and tags of a file that the add-on writes as 8-bit PNG for Blender.
_NOT_SHOWN = ("thumbnail", "cell_map", "format", "ppi", "color_tag", "depth", "preset")
_SWATCHES = 8


# Words that the panel writes in capitals.
_ACRONYMS = {"uv": "UV", "dpi": "DPI", "ppi": "PPI", "udim": "UDIM"}


def label(keyword):
    words = keyword.replace("-", "_").split("_")
    text = " ".join(_ACRONYMS.get(w, w) for w in words)
    return text[:1].upper() + text[1:]


def _tooltip(option):
    return " ".join(option["help"].split())


def _hex(color):
    return "#" + "".join(f"{round(max(0.0, min(1.0, c)) * 255):02X}" for c in color)


def _color(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) / 255 for i in (0, 2, 4))


def _default_colors(option):
    """The colours a colour row starts from: its default, else the first ones that its help names."""
    default = option["default"]
    if default is not None:
        return [default] if isinstance(default, str) else list(default)
    return re.findall(r"#[0-9A-Fa-f]{6}", option["help"])


class _Table:
    """The module's options as the panel shows them, filled on registration."""
    options = ()
    presets = {}


TABLE = _Table()


def shown_options():
    return [o for o in TABLE.options if o["keyword"] not in _NOT_SHOWN]


def _swatch_group(colors):
    annotations = {
        f"swatch_{i + 1}": bpy.props.FloatVectorProperty(
            name=f"Swatch {i + 1}", subtype="COLOR_GAMMA", size=3, min=0, max=1, default=_color(colors[i]))
        for i in range(_SWATCHES)}
    return type("ParquettaSwatches", (bpy.types.PropertyGroup,), {"__annotations__": annotations})


def _installed_faces():
    """The installed font families, for the Font row's list."""
    try:
        listed = subprocess.run(["fc-list", "--format", "%{family[0]}\n"], capture_output=True, text=True, timeout=10)
    except (OSError, subprocess.SubprocessError):
        return []
    return sorted({line.strip() for line in listed.stdout.splitlines() if line.strip()}, key=str.casefold)


_faces = []
_drawn_with = {}


def installed_faces():
    if not _faces:
        _faces.extend(_installed_faces())
    return _faces


def drawn_with(face):
    """The family that fontconfig gives for `face` in bold, as the renderer asks; None if unknown."""
    if face not in _drawn_with:
        try:
            matched = subprocess.run(["fc-match", "--format", "%{family[0]}", face + ":bold"], capture_output=True,
                                     text=True, timeout=10).stdout.strip()
        except (OSError, subprocess.SubprocessError):
            matched = ""
        _drawn_with[face] = matched or None
    return _drawn_with[face]


def _search_faces(props, context, typed):
    typed = typed.casefold()
    return [face for face in installed_faces() if typed in face.casefold()]


def _start(option, value):
    """The property's default for the row's starting value (the default preset's)."""
    kind = option["kind"]
    if value is None or (kind == "color" and value == "auto"):
        value = option["default"]
    if kind == "int":
        return value if value is not None else (option["min"] if option["min"] is not None else 0)
    if kind == "flag":
        return bool(value)
    if kind == "choice":
        return value if value is not None else option["choices"][0]
    if kind == "color":
        return _color(value if value not in (None, "auto") else (_default_colors(option) or ["#000000"])[0])
    if kind == "colors":
        colors = list(value.split(",") if isinstance(value, str) else value) if value else _default_colors(option)
        return (colors + ["#808080"] * _SWATCHES)[:_SWATCHES]
    return "" if value is None else str(value)


def _property(option, groups, value):
    keyword, kind = option["keyword"], option["kind"]
    start = _start(option, value)
    common = {"name": label(keyword), "description": _tooltip(option)}
    if kind == "int":
        low = option["min"] if option["min"] is not None else -2**31
        high = min(option["max"] if option["max"] is not None else 2**31 - 1, 2**31 - 1)
        return bpy.props.IntProperty(default=start, min=low, max=high, soft_max=min(high, 16384), **common)
    if kind == "flag":
        return bpy.props.BoolProperty(default=start, **common)
    if kind == "choice":
        items = [(c, label(c).replace(",", ", "), "") for c in option["choices"]]
        return bpy.props.EnumProperty(items=items, default=start, **common)
    if kind == "color":
        return bpy.props.FloatVectorProperty(subtype="COLOR_GAMMA", size=3, min=0, max=1, default=start, **common)
    if kind == "colors":
        group = _swatch_group(start)
        groups.append(group)
        return bpy.props.PointerProperty(type=group, **common)
    extra = {"search": _search_faces} if keyword == "font" and _supports_search() else {}
    return bpy.props.StringProperty(default=start, **common, **extra)


def _supports_search():
    return bpy.app.version >= (3, 3, 0)


def needs_given(option):
    """Whether the option has a `<keyword>_given` switch: a default that other settings decide,
    for a kind that has no empty value."""
    return option["default"] is None and option["kind"] in ("int", "choice", "color", "colors")


def _preset_items():
    names = [NO_PRESET] + sorted(TABLE.presets)
    return [(n, "No preset" if n == NO_PRESET else label(n), "The renderer's defaults" if n == NO_PRESET
             else f"The renderer's --preset {n}") for n in names]


def preset_default():
    return DEFAULT_PRESET if DEFAULT_PRESET in TABLE.presets else NO_PRESET


def _apply_preset(props, context):
    apply_values(props, baseline(props.preset))


def baseline(preset):
    """Every shown keyword's value under `preset`: the preset's own, else the renderer's default."""
    values = {o["keyword"]: o["default"] for o in shown_options()}
    values.update({k: v for k, v in TABLE.presets.get(preset, {}).items() if k in values})
    return values


def set_value(props, option, value):
    keyword, kind = option["keyword"], option["kind"]
    if needs_given(option):
        setattr(props, keyword + "_given", value is not None)
        if value is None:
            return
    if kind == "colors":
        colors = list(value.split(",") if isinstance(value, str) else value)
        for i, color in enumerate(colors[:_SWATCHES]):
            setattr(getattr(props, keyword), f"swatch_{i + 1}", _color(color))
    elif kind == "color":
        if value != "auto":
            setattr(props, keyword, _color(value))
        elif needs_given(option):
            # "auto" (the font colour's) is the renderer's to decide: the switch off.
            setattr(props, keyword + "_given", False)
    elif kind == "flag":
        setattr(props, keyword, bool(value))
    elif kind == "int":
        setattr(props, keyword, int(value))
    else:
        setattr(props, keyword, "" if value is None else str(value))


def apply_values(props, values):
    for option in shown_options():
        if option["keyword"] in values:
            set_value(props, option, values[option["keyword"]])


def value_of(props, option):
    """The row's value as the module takes it; None when the row is left to the renderer."""
    keyword, kind = option["keyword"], option["kind"]
    if needs_given(option) and not getattr(props, keyword + "_given"):
        return None
    value = getattr(props, keyword)
    if kind == "colors":
        return ",".join(_hex(getattr(value, f"swatch_{i + 1}")) for i in range(_SWATCHES))
    if kind == "color":
        return _hex(value)
    if kind == "text" and value == "" and option["default"] is None:
        return None
    return value


def _normal(option, value):
    """A value in the form value_of gives, so that a preset's value compares with a row's."""
    if value is None:
        return None
    if option["kind"] == "colors":
        return ",".join(value if not isinstance(value, str) else value.split(",")).upper()
    if option["kind"] == "color":
        return value.upper() if value != "auto" else None
    if option["kind"] == "text":
        return str(value)
    return value


def keywords(props):
    """The module's keywords for the panel's settings: the preset and the rows that differ from it."""
    preset = props.preset if TABLE.presets else NO_PRESET
    base = baseline(preset)
    chosen = {} if preset == NO_PRESET else {"preset": preset}
    for option in shown_options():
        value = value_of(props, option)
        if value is None or value == _normal(option, base.get(option["keyword"])):
            continue
        if option["kind"] == "flag" and not value:
            continue
        chosen[option["keyword"]] = value
    return chosen


def make_settings_class(options, presets):
    """The scene's property group for `options` (the module's OPTIONS) and `presets` (its PRESETS),
    and the groups it needs registered before it."""
    TABLE.options = tuple(options)
    TABLE.presets = dict(presets)
    groups = []
    annotations = {}
    start = baseline(preset_default())
    for option in shown_options():
        value = start.get(option["keyword"])
        annotations[option["keyword"]] = _property(option, groups, value)
        if needs_given(option):
            annotations[option["keyword"] + "_given"] = bpy.props.BoolProperty(
                name=f"Set {label(option['keyword']).lower()}",
                description="Off: the renderer decides, from the other settings",
                default=value is not None and value != "auto")
    if presets:
        annotations["preset"] = bpy.props.EnumProperty(
            name="Preset", items=_preset_items(), default=preset_default(), update=_apply_preset,
            description="Sets every row to the preset's values; the rows changed after it win")
    annotations["image_name"] = bpy.props.StringProperty(
        name="Image", default="Parquetta Checker", description="The image datablock that Make checker replaces or makes")
    settings = type("ParquettaSettings", (bpy.types.PropertyGroup,), {"__annotations__": annotations})
    return groups, settings


# The panel's words for the module's messages, which name command-line options.
_OPTION_WORD = re.compile(r"(?:option )?(--[a-z0-9-]+)")


def panel_message(message):
    """The module's message in the panel's words: each option named as its row."""
    flags = {o["flag"]: label(o["keyword"]) for o in TABLE.options}
    message = message.replace(" (see --help)", "")
    return _OPTION_WORD.sub(lambda m: flags.get(m.group(1), m.group(1)), message)
