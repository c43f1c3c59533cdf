// SPDX-License-Identifier: MIT
#pragma once
// A band: picture rows [top, top + rows) of an image, laid out exactly as the same rows of a
// bottom-up bitmap (blue-green-red, each row padded with zeros to `stride` bytes, the band's
// bottom row first in memory). A band is a view: it owns nothing and is valid only during the
// call that hands it out.
//
// Samples are bytes (0..255), or at 16 bits native std::uint16_t (0..65535, where 257 * b is
// the byte value b); the rows of a 16-bit band hold 6 bytes a pixel, padded likewise.
#include <cstddef>
#include <cstdint>

#include "platform/bitmap.h"

namespace imaging {

// Bytes of one sample: 1 (8 bits, the default) or 2 (16 bits).
enum class SampleDepth { Eight = 1, Sixteen = 2 };

inline constexpr std::size_t sampleBytesOf(SampleDepth depth) noexcept { return static_cast<std::size_t>(depth); }

// Bytes of one row of `width` pixels at `depth`, padded to a multiple of 4.
inline constexpr std::size_t bandStride(std::size_t width, SampleDepth depth) noexcept {
  return (width * 3 * sampleBytesOf(depth) + 3) & ~std::size_t{3};
}

// A copy runs fastest when its source and destination lie alike within a cache line. A sink
// that copies each band's bytes whole to a bottom-up destination (a .bmp file's pixel array, a
// buffer) says where that destination's first byte, the bottom row's, lies: its copy origin,
// an address or file offset. A producer that places band memory row 0 at an address congruent
// to bandCopyPhase(origin, ...) modulo kCopyAlignment makes every such copy a fast one; the
// bytes are the same wherever the band lies.
inline constexpr std::size_t kCopyAlignment = 64;

// Where the memory row 0 of the band of picture rows [top, top + rows) lands in a bottom-up
// destination of `stride`-byte rows that starts at `origin`, modulo kCopyAlignment.
inline constexpr std::size_t bandCopyPhase(std::size_t origin, int imageHeight, int top, int rows,
                                           std::size_t stride) noexcept {
  return (origin + static_cast<std::size_t>(imageHeight - top - rows) * stride) % kCopyAlignment;
}

struct Band {
  int width = 0;             // pixels per row
  int imageHeight = 0;       // rows of the whole picture
  int top = 0;               // first picture row of the band, counted from the top
  int rows = 0;              // rows in the band, at least 1
  std::size_t stride = 0;    // bytes per memory row: bandStride(width, depth)
  const std::uint8_t* bits = nullptr;  // memory row 0 is picture row top + rows - 1
  // A piece of one row, for rows too wide to hold whole: pixels [left, left + columns) of row
  // `top` (rows is 1), at `bits`, followed by the row's padding when the piece ends the row.
  // columns 0 (always, unless the producer says otherwise) means whole rows.
  int left = 0;
  int columns = 0;
  SampleDepth depth = SampleDepth::Eight;

  std::size_t pixelBytes() const noexcept { return 3 * sampleBytesOf(depth); }
  bool isPiece() const noexcept { return columns != 0; }
  // Picture row y counted from the top of the whole picture; top <= y < top + rows. For a piece,
  // its pixel `left`.
  const std::uint8_t* row(int y) const noexcept {
    return bits + static_cast<std::size_t>(top + rows - 1 - y) * stride;
  }
  // Bytes of the band's memory: rows * stride; for a piece its pixels and any padding.
  std::size_t byteSize() const noexcept {
    if (!isPiece()) return static_cast<std::size_t>(rows) * stride;
    const std::size_t pixels = pixelBytes() * static_cast<std::size_t>(columns);
    return left + columns == width ? pixels + (stride - pixelBytes() * static_cast<std::size_t>(width)) : pixels;
  }
};

// Picture rows [top, top + rows) of a bitmap as a band; they lie contiguous in its memory.
inline Band bandOf(const platform::Bitmap& bitmap, int top, int rows) noexcept {
  Band band;
  band.width = bitmap.width();
  band.imageHeight = bitmap.height();
  band.top = top;
  band.rows = rows;
  band.stride = bitmap.stride();
  band.bits = bitmap.bits() + static_cast<std::size_t>(bitmap.height() - top - rows) * bitmap.stride();
  return band;
}

// Pixels [left, left + columns) of picture row y of a bitmap as a piece of a row.
inline Band pieceOf(const platform::Bitmap& bitmap, int y, int left, int columns) noexcept {
  Band band = bandOf(bitmap, y, 1);
  band.bits += 3 * static_cast<std::size_t>(left);
  band.left = left;
  band.columns = columns;
  return band;
}

// The whole bitmap as one band.
inline Band bandOf(const platform::Bitmap& bitmap) noexcept { return bandOf(bitmap, 0, bitmap.height()); }

}  // namespace imaging
