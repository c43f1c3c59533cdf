# Type stub of the parquetta package: the renderer's settings as keywords, with its defaults.
# A test checks that the keywords here are exactly the renderer's options.
import os
from typing import Literal, Sequence, TypedDict

import numpy
import numpy.typing

SETTINGS: tuple[str, ...]
PRESETS: dict[str, dict[str, int | str | bool]]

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

def render(
    *,
    width: int = 512,
    height: int = 512,
    preset: Literal["uv"] | None = None,
    text: str = "12345678",
    repeat: int = 1,
    cells: int | str | None = None,
    cell_size: int | str | None = None,
    shift: int = 1,
    font: str = "Times New Roman",
    font_color: str = "#000000",
    line_color: str = "#000000",
    line_width: int | Literal["auto"] | None = None,
    swatches: str | Sequence[str] = ...,
    palette: Literal["default", "okabe-ito", "grayscale", "viridis", "pastel", "uv"] = "default",
    labels: Literal["text", "coordinates"] = "text",
    origin: Literal["top-left", "bottom-left"] = "top-left",
    marks: Literal["none", "circles"] = "none",
    subdivide: int = 1,
    no_text: bool = False,
    no_lines: bool = False,
    dpi: int = 96,
) -> numpy.typing.NDArray[numpy.uint8]:
    """The pattern as an array of shape (height, width, 3), dtype uint8, RGB, top row first: the
    pixels of the .bmp that the renderer writes for the same settings. ValueError with the
    renderer's message for a setting it refuses."""

def thumbnail(
    *,
    width: int = 512,
    height: int = 512,
    preset: Literal["uv"] | None = None,
    text: str = "12345678",
    repeat: int = 1,
    cells: int | str | None = None,
    cell_size: int | str | None = None,
    shift: int = 1,
    font: str = "Times New Roman",
    font_color: str = "#000000",
    line_color: str = "#000000",
    line_width: int | Literal["auto"] | None = None,
    swatches: str | Sequence[str] = ...,
    palette: Literal["default", "okabe-ito", "grayscale", "viridis", "pastel", "uv"] = "default",
    labels: Literal["text", "coordinates"] = "text",
    origin: Literal["top-left", "bottom-left"] = "top-left",
    marks: Literal["none", "circles"] = "none",
    subdivide: int = 1,
    no_text: bool = False,
    no_lines: bool = False,
    dpi: int = 96,
) -> numpy.typing.NDArray[numpy.uint8]:
    """The thumbnail (at most 178 x 144) as an RGB array, top row first."""

def cell_map(
    *,
    width: int = 512,
    height: int = 512,
    preset: Literal["uv"] | None = None,
    text: str = "12345678",
    repeat: int = 1,
    cells: int | str | None = None,
    cell_size: int | str | None = None,
    shift: int = 1,
    font: str = "Times New Roman",
    font_color: str = "#000000",
    line_color: str = "#000000",
    line_width: int | Literal["auto"] | None = None,
    swatches: str | Sequence[str] = ...,
    palette: Literal["default", "okabe-ito", "grayscale", "viridis", "pastel", "uv"] = "default",
    labels: Literal["text", "coordinates"] = "text",
    origin: Literal["top-left", "bottom-left"] = "top-left",
    marks: Literal["none", "circles"] = "none",
    subdivide: int = 1,
    no_text: bool = False,
    no_lines: bool = False,
    dpi: int = 96,
) -> list[Cell]:
    """Every cell, in rows from the top: where it lies and what it shows."""

def save(
    path: str | os.PathLike[str],
    *,
    thumbnail: str | os.PathLike[str] | None = None,
    cell_map: str | os.PathLike[str] | None = None,
    format: Literal["bmp", "png", "tiff", "exr"] | None = None,
    ppi: int | None = None,
    color_tag: Literal["srgb", "none"] | None = None,
    depth: Literal[8, 16] | None = None,
    width: int = 512,
    height: int = 512,
    preset: Literal["uv"] | None = None,
    text: str = "12345678",
    repeat: int = 1,
    cells: int | str | None = None,
    cell_size: int | str | None = None,
    shift: int = 1,
    font: str = "Times New Roman",
    font_color: str = "#000000",
    line_color: str = "#000000",
    line_width: int | Literal["auto"] | None = None,
    swatches: str | Sequence[str] = ...,
    palette: Literal["default", "okabe-ito", "grayscale", "viridis", "pastel", "uv"] = "default",
    labels: Literal["text", "coordinates"] = "text",
    origin: Literal["top-left", "bottom-left"] = "top-left",
    marks: Literal["none", "circles"] = "none",
    subdivide: int = 1,
    no_text: bool = False,
    no_lines: bool = False,
    dpi: int = 96,
) -> None:
    """Writes the image (and the thumbnail and the cell map) through the renderer's writer, all
    files put in place together. ValueError for refused settings, OSError when a file cannot be
    written; nothing changes on disk either way."""
