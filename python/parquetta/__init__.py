# SPDX-License-Identifier: MIT
"""Parquetta pattern images from Python.

Every setting is a keyword named as the renderer's long option, dashes written as underscores
(``font_color="#FFFFFF"`` for ``--font-color``), with the renderer's defaults and refusals: a bad
value raises ``ValueError`` with the renderer's message. Flags (``no_text``, ``no_lines``) take
``True``; a setting given as ``None`` or a flag given as ``False`` is left at its default.
``swatches`` may also be a sequence of eight ``"#RRGGBB"`` strings.

``OPTIONS`` describes every keyword (its kind, default, choices, range and the renderer's help),
and the functions' signatures are made from it, so both always say what the renderer takes.

The functions release the GIL while they render and use every core; renders from several
threads run at the same time, each with its own settings.
"""

import inspect as _inspect
import json as _json
import operator as _operator
import os as _os
from typing import TypedDict

from . import _core

#: The project's version, as the programs' --version give it.
__version__ = _core.__version__

__all__ = ["render", "save", "thumbnail", "cell_map", "SETTINGS", "OPTIONS", "PRESETS", "Option", "Cell"]


class Option(TypedDict):
    """One keyword of the module, from the renderer's option table."""
    keyword: str
    flag: str
    kind: str
    default: "int | str | bool | tuple[str, ...] | None"
    choices: "tuple[str, ...] | None"
    min: "int | None"
    max: "int | None"
    help: str


class Cell(TypedDict):
    """One cell of ``cell_map()``: where it lies, in pixels and texture bounds, and what it shows."""
    column: int
    row: int
    x: int
    y: int
    width: int
    height: int
    index: int
    label: str
    swatch: str
    u0: float
    v0: float
    u1: float
    v1: float


# The renderer's options that the module does not take as keywords: the image's own file (the
# path of save()), how durable the files are on return (the command line's own), the program's
# output and what ends the program.
_NOT_KEYWORDS = ("output", "sync", "help", "version", "progress", "quiet")
# The keywords that only save() takes: the other files and what only a file carries.
_SAVE_KEYWORDS = ("thumbnail", "cell_map", "format", "ppi", "color_tag", "depth")
_FILE_NAMES = ("thumbnail", "cell_map")


def _python_default(row):
    text = row["default"]
    if row["kind"] == "flag":
        return False
    if text is None:
        return None
    if row["kind"] == "int":
        return int(text)
    if row["kind"] == "colors":
        return tuple(text.split(","))
    return text


def _options():
    options = []
    for row in _core.options():
        keyword = row["flag"][2:].replace("-", "_")
        if keyword in _NOT_KEYWORDS:
            continue
        options.append(Option(keyword=keyword, flag=row["flag"], kind=row["kind"], default=_python_default(row),
                              choices=row["choices"], min=row["min"], max=row["max"], help=row["help"]))
    return tuple(options)


#: Every keyword that the functions take, in the order of the renderer's --help, as dicts with
#: "keyword", "flag", "kind" ("int", "text", "flag", "choice", "color" or "colors"), "default"
#: (None when other settings decide it), "choices", "min", "max" and "help".
OPTIONS = _options()
_OPTION = {option["keyword"]: option for option in OPTIONS}

#: The picture settings, as keyword names, in the order of the renderer's --help.
SETTINGS = tuple(option["keyword"] for option in OPTIONS if option["keyword"] not in _SAVE_KEYWORDS)


def _preset_value(value):
    if value is None:
        return True  # a flag
    return int(value) if value.isdigit() else value


#: The renderer's presets (``preset="uv"``): name -> {keyword: value}, from the one table that
#: ``--preset`` reads. Keywords given with ``preset=`` win over the preset's.
PRESETS = {name: {option.replace("-", "_"): _preset_value(value) for option, value in settings}
           for name, settings in _core.presets()}


def _value_bytes(keyword, value):
    """A keyword's value as the command line's bytes: text as UTF-8 (a lone surrogate passes
    through, for the renderer to refuse as bad UTF-8), a whole number (anything with __index__,
    such as a NumPy integer) in digits, the swatches joined by commas."""
    if isinstance(value, (list, tuple)) and keyword == "swatches":
        value = ",".join(value)
    if isinstance(value, str):
        data = value.encode("utf-8", "surrogatepass")
    elif isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise TypeError(f"{keyword} must be a str or an int, not {type(value).__name__}")
    else:
        data = str(_operator.index(value)).encode()
    if b"\0" in data:
        raise ValueError(f"{keyword}: embedded null character")
    return data


def _file_name(keyword, value):
    """A file name as the file system's bytes, as Python's own file functions take it: str (in
    the file-system encoding, surrogates escaping bytes), bytes or os.PathLike."""
    try:
        data = _os.fsencode(value)
    except TypeError:
        raise TypeError(f"{keyword} must be a str, bytes or os.PathLike, not {type(value).__name__}") from None
    if b"\0" in data:
        raise ValueError(f"{keyword}: embedded null character")
    return data


def _arguments(settings):
    """The renderer's command line, as bytes, for bound keywords."""
    arguments = []
    for keyword, value in settings.items():
        option = _OPTION[keyword]
        flag = option["flag"].encode()
        if value is None:
            continue
        if option["kind"] != "flag":
            data = _file_name(keyword, value) if keyword in _FILE_NAMES else _value_bytes(keyword, value)
            arguments.append(flag + b"=" + data)
        elif not isinstance(value, bool):
            raise TypeError(f"{keyword} is a flag: give True or False, not {type(value).__name__}")
        elif value:
            arguments.append(flag)
    return arguments


def _progress(progress):
    if progress is not None and not callable(progress):
        raise TypeError(f"progress must be callable, not {type(progress).__name__}")
    return progress


def _keyword_parameters(keywords):
    return [_inspect.Parameter(keyword, _inspect.Parameter.KEYWORD_ONLY, default=_OPTION[keyword]["default"])
            for keyword in keywords]


def _signed(function, parameters):
    """`function` (which takes *args and **settings) with the signature `parameters`: help(),
    inspect and editors show it, and calls are bound to it as to a function written with it."""
    signature = _inspect.Signature(parameters)

    def bound(*args, **kwargs):
        return signature.bind(*args, **kwargs).arguments

    function.__signature__ = signature
    function._bind = bound
    return function


# The image goes nowhere: the option is required on the command line, and this name passes it.
_NO_FILE = [b"--output=-"]


def render(*args, **settings):
    """The pattern as a NumPy array of shape (height, width, 3), dtype uint8, RGB, top row first:
    the pixels of the .bmp that the renderer writes for the same settings, at any size that
    memory holds (MemoryError otherwise). `progress`, when given, is called between bands with
    the fraction of rows done (0 to 1), on the calling thread; an exception from it, or Ctrl-C
    (KeyboardInterrupt), stops the render within a band."""
    bound = render._bind(*args, **settings)
    progress = _progress(bound.pop("progress", None))
    return _core.render(_arguments(bound) + _NO_FILE, progress)


def thumbnail(*args, **settings):
    """The pattern's thumbnail (at most 178 x 144, the renderer's --thumbnail) as an RGB array."""
    return _core.thumbnail(_arguments(thumbnail._bind(*args, **settings)) + _NO_FILE)


def cell_map(*args, **settings):
    """Where every cell lies and what it shows (the renderer's --cell-map): a list of dicts with
    column, row, x, y, width, height, index, label, swatch and the texture bounds u0, v0, u1, v1,
    in rows from the top."""
    return _json.loads(_core.cell_map_json(_arguments(cell_map._bind(*args, **settings)) + _NO_FILE))["cells"]


def save(*args, **settings):
    """Writes the image to `path` (str, bytes or os.PathLike) through the renderer's own writer:
    .bmp, .png, .tif/.tiff or .exr by the extension, or by `format` ("bmp", "png", "tiff" or
    "exr"); with `thumbnail` and `cell_map` also those files. `ppi` is the resolution written into
    the file and `color_tag` ("srgb" or "none") whether it says its values are sRGB, as the
    renderer's --ppi and --color-tag; `depth` (8 or 16) the bits per sample of a PNG or TIFF (and of
    what an OpenEXR file's halves decode), in every mode, as --depth. `progress` is called between bands as for render(). All files are put in place
    together or not at all. Bad settings raise ValueError; a file that cannot be written raises
    the OSError of its cause (FileNotFoundError, PermissionError, ...) with errno, strerror and
    filename; memory that runs out raises MemoryError; Ctrl-C raises KeyboardInterrupt; in each
    case nothing is changed on disk. An interrupt that comes once the files are being put in
    place waits for them: the save then either changed nothing and raises, or is made and
    returns."""
    bound = save._bind(*args, **settings)
    path = _file_name("path", bound.pop("path"))
    progress = _progress(bound.pop("progress", None))
    arguments = _arguments(bound) + [b"--output=" + path]
    _core.check(arguments)
    status, message, error, filename, reason, out_of_memory = _core.run(arguments, progress)
    if status == 0:
        return
    words = message.decode("utf-8", "backslashreplace")
    if status == 2:
        raise ValueError(words)
    if out_of_memory:
        raise MemoryError(words)
    if error:
        # OSError picks the subclass that the errno names.
        raise OSError(error, reason.decode("utf-8", "backslashreplace"), _os.fsdecode(filename))
    raise RuntimeError(words)


_PROGRESS = _inspect.Parameter("progress", _inspect.Parameter.KEYWORD_ONLY, default=None)
_PICTURE = _keyword_parameters(SETTINGS)
_signed(render, _PICTURE + [_PROGRESS])
for _function in (thumbnail, cell_map):
    _signed(_function, _PICTURE)
_signed(save, [_inspect.Parameter("path", _inspect.Parameter.POSITIONAL_OR_KEYWORD)]
        + _keyword_parameters(option["keyword"] for option in OPTIONS) + [_PROGRESS])
del _function
