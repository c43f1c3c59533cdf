#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes icon 505 (parquetta.ico) and the copies that the desktop's icon theme uses.

The picture is a square of four equal quarters: black top-left and bottom-right, white in the
other two, with no transparent pixels. The .ico holds it four times: 32 x 32 with 16 colours,
32 x 32 with 256 colours, 32 x 32 monochrome and 16 x 16 with 16 colours. The theme gets PNG
files at every size in THEME_SIZES and parquetta.svg, the same square as a scalable drawing.
Run from anywhere: python3 res/make_icon.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
THEME_SIZES = (16, 32, 48, 64, 128, 256)

# Two units on a side, one unit a quarter: the edges fall on whole pixels at every even size.
SVG = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 2 2" shape-rendering="crispEdges">
  <title>Parquetta</title>
  <rect width="2" height="2" fill="#ffffff"/>
  <path d="M0 0h1v1H0zM1 1h1v1H1z" fill="#000000"/>
</svg>
"""


def is_black(x, y, size):
    return (x < size // 2) == (y < size // 2)


def padded(row_bytes):
    return (row_bytes + 3) & ~3


def pack_indices(indices, bits):
    """Packs palette indices of one row into bytes, leftmost pixel in the high bits."""
    out = bytearray()
    per_byte = 8 // bits
    for start in range(0, len(indices), per_byte):
        value = 0
        for i in range(per_byte):
            index = indices[start + i] if start + i < len(indices) else 0
            value |= index << (8 - bits * (i + 1))
        out.append(value)
    return bytes(out)


def palette(bits):
    """BGRA entries: index 0 black and the last index white, the rest black."""
    count = 1 << bits
    entries = [(0, 0, 0)] * count
    entries[-1] = (255, 255, 255)
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for (b, g, r) in entries)


def icon_image(size, bits):
    white = (1 << bits) - 1
    xor_rows = []
    and_rows = []
    for y in reversed(range(size)):  # bottom-up, as in every device-independent bitmap
        indices = [0 if is_black(x, y, size) else white for x in range(size)]
        row = pack_indices(indices, bits)
        xor_rows.append(row + b"\0" * (padded(len(row)) - len(row)))
        and_row = bytes((size + 7) // 8)  # all opaque
        and_rows.append(and_row + b"\0" * (padded(len(and_row)) - len(and_row)))
    xor_mask = b"".join(xor_rows)
    and_mask = b"".join(and_rows)
    header = struct.pack(
        "<IiiHHIIiiII",
        40,                               # biSize
        size,                             # biWidth
        size * 2,                         # biHeight: colour mask and transparency mask together
        1,                                # biPlanes
        bits,                             # biBitCount
        0,                                # biCompression: BI_RGB
        len(xor_mask) + len(and_mask),    # biSizeImage
        0,                                # biXPelsPerMeter
        0,                                # biYPelsPerMeter
        0,                                # biClrUsed: the full table for the depth
        0,                                # biClrImportant
    )
    return header + palette(bits) + xor_mask + and_mask


def write_ico(path, images):
    directory = struct.pack("<HHH", 0, 1, len(images))  # reserved, type 1 (icon), count
    offset = len(directory) + 16 * len(images)
    entries = b""
    blobs = b""
    for size, bits, data in images:
        colour_count = 0 if bits >= 8 else 1 << bits
        entries += struct.pack(
            "<BBBBHHII",
            size,          # bWidth
            size,          # bHeight
            colour_count,  # bColorCount: 0 for 256 colours and more
            0,             # bReserved
            1,             # wPlanes
            bits,          # wBitCount
            len(data),     # dwBytesInRes
            offset,        # dwImageOffset
        )
        blobs += data
        offset += len(data)
    with open(path, "wb") as f:
        f.write(directory + entries + blobs)


def write_png(path, size):
    raw = b""
    for y in range(size):
        raw += b"\0" + b"".join(b"\0\0\0" if is_black(x, y, size) else b"\xff\xff\xff"
                                for x in range(size))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)  # 8-bit RGB, no interlace
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    images = [(32, 4, icon_image(32, 4)), (32, 8, icon_image(32, 8)),
              (32, 1, icon_image(32, 1)), (16, 4, icon_image(16, 4))]
    write_ico(os.path.join(HERE, "parquetta.ico"), images)
    for size in THEME_SIZES:
        write_png(os.path.join(HERE, f"parquetta-{size}.png"), size)
    with open(os.path.join(HERE, "parquetta.svg"), "w", encoding="utf-8") as f:
        f.write(SVG)


if __name__ == "__main__":
    main()
