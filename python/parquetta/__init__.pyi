# SPDX-License-Identifier: MIT
# Type stub of the parquetta package. The build writes each function's keywords in place of its
# "**settings: Any" from the renderer's option table (python/make_stub.py), with their types and
# defaults, so that the stub says what the module takes.
import os
from typing import Any, Callable, Literal, Sequence, SupportsIndex, TypedDict

import numpy
import numpy.typing

__version__: str

__all__ = ["render", "save", "thumbnail", "cell_map", "SETTINGS", "OPTIONS", "PRESETS", "Option", "Cell"]

class Option(TypedDict):
    keyword: str
    flag: str
    kind: str
    default: int | str | bool | tuple[str, ...] | None
    choices: tuple[str, ...] | None
    min: int | None
    max: int | None
    help: str

class Cell(TypedDict):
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

SETTINGS: tuple[str, ...]
OPTIONS: tuple[Option, ...]
PRESETS: dict[str, dict[str, int | str | bool]]

def render(
    **settings: Any,
) -> numpy.typing.NDArray[numpy.uint8]:
    """The pattern as an array of shape (height, width, 3), dtype uint8, RGB, top row first: the
    pixels of the .bmp that the renderer writes for the same settings. ValueError with the
    renderer's message for a setting it refuses."""

def thumbnail(
    **settings: Any,
) -> numpy.typing.NDArray[numpy.uint8]:
    """The thumbnail (at most 178 x 144) as an RGB array, top row first."""

def cell_map(
    **settings: Any,
) -> list[Cell]:
    """Every cell, in rows from the top: where it lies and what it shows."""

def save(
    path: str | bytes | os.PathLike[str] | os.PathLike[bytes],
    **settings: Any,
) -> None:
    """Writes the image (and the thumbnail and the cell map) through the renderer's writer, all
    files put in place together. ValueError for refused settings, OSError when a file cannot be
    written; nothing changes on disk either way."""
