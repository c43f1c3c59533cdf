"""Parquetta pattern images from Python.

Every setting is a keyword named as the renderer's long option, dashes written as underscores
(``font_color="#FFFFFF"`` for ``--font-color``), with the renderer's defaults and refusals: a bad
value raises ``ValueError`` with the renderer's message. Flags (``no_text``, ``no_lines``) take
``True``; a setting given as ``None`` or a flag given as ``False`` is left at its default.
``swatches`` may also be a sequence of eight ``"#RRGGBB"`` strings.

The functions release the GIL while they render and use every core; renders from several
threads run at the same time, each with its own settings.
"""

import json as _json
import os as _os

from . import _core

__all__ = ["render", "save", "thumbnail", "cell_map", "SETTINGS", "PRESETS"]

# The renderer's options that are not picture settings: the files and what only they carry (--sync,
# how durable they are on return, is the command line's own), and what ends the program.
_FILE_OPTIONS = ("output", "thumbnail", "cell-map", "format", "ppi", "color-tag", "depth", "sync")
_SAVE_KEYWORDS = ("thumbnail", "cell_map", "format", "ppi", "color_tag", "depth")
_PROGRAM_OPTIONS = ("help", "version")

_TAKES_VALUE = dict(_core.option_names())

#: The picture settings, as keyword names, in the order of the renderer's --help.
SETTINGS = tuple(name.replace("-", "_") for name in _TAKES_VALUE
                 if name not in _FILE_OPTIONS + _PROGRAM_OPTIONS)



def _preset_value(value):
    if value is None:
        return True  # a flag
    return int(value) if value.isdigit() else value


#: The renderer's presets (``preset="uv"``): name -> {keyword: value}, from the one table that
#: ``--preset`` reads. Keywords given with ``preset=`` win over the preset's.
PRESETS = {name: {option.replace("-", "_"): _preset_value(value) for option, value in settings}
           for name, settings in _core.presets()}


def _value_text(keyword, value):
    if isinstance(value, (list, tuple)) and keyword == "swatches":
        value = ",".join(value)
    if isinstance(value, bool) or not isinstance(value, (str, int)):
        raise TypeError(f"{keyword} must be a str or an int, not {type(value).__name__}")
    text = str(value)
    if "\0" in text:
        raise ValueError(f"{keyword}: embedded null character")
    return text


def _arguments(function, settings, allowed):
    """The renderer's command line for the keywords of `function`."""
    arguments = []
    for keyword, value in settings.items():
        name = keyword.replace("_", "-")
        if keyword not in allowed or name not in _TAKES_VALUE:
            raise TypeError(f"{function}() got an unexpected keyword argument '{keyword}'")
        if value is None:
            continue
        if _TAKES_VALUE[name]:
            arguments.append(f"--{name}={_value_text(keyword, value)}")
        elif not isinstance(value, bool):
            raise TypeError(f"{keyword} is a flag: give True or False, not {type(value).__name__}")
        elif value:
            arguments.append(f"--{name}")
    return arguments


# The image goes nowhere: the option is required on the command line, and this name passes it.
_NO_FILE = ["--output=-"]


def render(**settings):
    """The pattern as a NumPy array of shape (height, width, 3), dtype uint8, RGB, top row first:
    the pixels of the .bmp that the renderer writes for the same settings."""
    return _core.render(_arguments("render", settings, SETTINGS) + _NO_FILE)


def thumbnail(**settings):
    """The pattern's thumbnail (at most 178 x 144, the renderer's --thumbnail) as an RGB array."""
    return _core.thumbnail(_arguments("thumbnail", settings, SETTINGS) + _NO_FILE)


def cell_map(**settings):
    """Where every cell lies and what it shows (the renderer's --cell-map): a list of dicts with
    column, row, x, y, width, height, index, label, swatch and the texture bounds u0, v0, u1, v1,
    in rows from the top."""
    return _json.loads(_core.cell_map_json(_arguments("cell_map", settings, SETTINGS) + _NO_FILE))["cells"]


def save(path, *, thumbnail=None, cell_map=None, format=None, ppi=None, color_tag=None, depth=None, **settings):
    """Writes the image to `path` through the renderer's own writer: .bmp, .png, .tif/.tiff or
    .exr by the extension, or by `format` ("bmp", "png", "tiff" or "exr"); with `thumbnail` and
    `cell_map` also those files. `ppi` is the resolution written into the file and `color_tag`
    ("srgb" or "none") whether it says its values are sRGB, as the renderer's --ppi and
    --color-tag; `depth` (8 or 16) the bits per sample of a PNG or TIFF, as --depth. All files are put in place together or not at all. Bad settings raise
    ValueError; a file that cannot be written raises OSError; either way nothing is changed on
    disk."""
    files = {"thumbnail": thumbnail, "cell_map": cell_map, "format": format, "ppi": ppi, "color_tag": color_tag,
             "depth": depth}
    for keyword in ("thumbnail", "cell_map"):
        if files[keyword] is not None:
            files[keyword] = _os.fsdecode(files[keyword])
    arguments = _arguments("save", settings, SETTINGS)
    arguments += _arguments("save", files, _SAVE_KEYWORDS)
    arguments.append("--output=" + _value_text("path", _os.fsdecode(path)))
    _core.check(arguments)
    status, message = _core.run(arguments)
    if status == 2:
        raise ValueError(message)
    if status != 0:
        raise OSError(message)
