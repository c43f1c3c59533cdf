#pragma once
// A band: picture rows [top, top + rows) of an image, laid out exactly as the same rows of a
// bottom-up bitmap (blue-green-red, each row padded with zeros to `stride` bytes, the band's
// bottom row first in memory). A band is a view: it owns nothing and is valid only during the
// call that hands it out.
#include <cstddef>
#include <cstdint>

#include "platform/bitmap.h"

namespace imaging {

struct Band {
  int width = 0;             // pixels per row
  int imageHeight = 0;       // rows of the whole picture
  int top = 0;               // first picture row of the band, counted from the top
  int rows = 0;              // rows in the band, at least 1
  std::size_t stride = 0;    // bytes per memory row: (3 * width + 3) rounded down to a multiple of 4
  const std::uint8_t* bits = nullptr;  // memory row 0 is picture row top + rows - 1
  // A piece of one row, for rows too wide to hold whole: pixels [left, left + columns) of row
  // `top` (rows is 1), at `bits`, followed by the row's padding when the piece ends the row.
  // columns 0 (always, unless the producer says otherwise) means whole rows.
  int left = 0;
  int columns = 0;

  bool isPiece() const noexcept { return columns != 0; }
  // Picture row y counted from the top of the whole picture; top <= y < top + rows. For a piece,
  // its pixel `left`.
  const std::uint8_t* row(int y) const noexcept {
    return bits + static_cast<std::size_t>(top + rows - 1 - y) * stride;
  }
  // Bytes of the band's memory: rows * stride; for a piece its pixels and any padding.
  std::size_t byteSize() const noexcept {
    if (!isPiece()) return static_cast<std::size_t>(rows) * stride;
    const std::size_t pixels = 3 * static_cast<std::size_t>(columns);
    return left + columns == width ? pixels + (stride - 3 * static_cast<std::size_t>(width)) : pixels;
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
