// SPDX-License-Identifier: MIT
#pragma once
// Plain drawing operations on a Bitmap. Coordinates are picture coordinates: (0, 0) is the
// top-left pixel. Every operation clips to its destination and never reads or writes outside a
// bitmap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/bitmap.h"
#include "platform/color.h"

namespace platform {

// Writes `count` copies of one 3-byte pixel at `out`, doubling the written span so that a long
// run costs a few memcpy calls rather than one store per pixel. Inline: it sits in hot loops.
inline void fillPixels(std::uint8_t* out, const std::uint8_t* pixel, std::size_t count) noexcept {
  if (count == 0) return;
  std::memcpy(out, pixel, 3);
  std::size_t done = 1;
  while (done < count) {
    const std::size_t step = std::min(done, count - done);
    std::memcpy(out + 3 * done, out, 3 * step);
    done += step;
  }
}

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Sets every pixel of the rectangle to exactly `color`.
void fillRect(Bitmap& target, Rect area, COLORREF color) noexcept;

// Copies `source` unchanged with its top-left corner at (x, y) of `target`.
void copyBitmap(const Bitmap& source, Bitmap& target, int x, int y) noexcept;

// Copies `count` whole picture rows starting at row `from` onto the rows starting at `to`. Both
// ranges must lie inside the bitmap and not overlap.
void copyRows(Bitmap& bitmap, int from, int to, int count) noexcept;

// Along each picture row from `y` to `y + count - 1`, repeats the first `period` pixels up to the
// right edge, so that pixel x takes the value of pixel x mod period. The rows must lie inside.
void repeatAlongRows(Bitmap& bitmap, int y, int count, int period) noexcept;

// Stretches the `from` rectangle of `source` over the `to` rectangle of `target` without
// averaging: along an enlarged axis source pixels repeat; along a reduced axis the source pixels
// that fall on one target pixel are combined with a bitwise AND. Source pixel ranges follow one
// mapping everywhere: target pixel d of n covers source pixels [d*m/n, (d+1)*m/n) of m, and an
// enlarged axis takes source pixel d*m/n. `from` must lie inside `source`; `to` is clipped.
// False when the scratch memory of a reduced axis cannot be had: the target is then unchanged.
bool stretchBitmap(const Bitmap& source, Rect from, Bitmap& target, Rect to) noexcept;

// The pixels of a one-pixel solid line from (x0, y0) up to, not including, (x1, y1).
void drawLine(Bitmap& target, int x0, int y0, int x1, int y1, COLORREF color) noexcept;

}  // namespace platform
