// SPDX-License-Identifier: MIT
#include "platform/draw.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/allocation.h"

namespace platform {
namespace {

void putPixel(std::uint8_t* p, COLORREF color) noexcept {
  p[0] = blueOf(color);
  p[1] = greenOf(color);
  p[2] = redOf(color);
}

// Clips `area` to the bitmap; returns false when nothing remains.
bool clipTo(const Bitmap& bitmap, Rect& area) noexcept {
  long long x0 = std::max(0, area.x);
  long long y0 = std::max(0, area.y);
  long long x1 = std::min<long long>(bitmap.width(), static_cast<long long>(area.x) + area.width);
  long long y1 = std::min<long long>(bitmap.height(), static_cast<long long>(area.y) + area.height);
  if (x0 >= x1 || y0 >= y1) return false;
  area = Rect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
              static_cast<int>(y1 - y0)};
  return true;
}

// Start of the source range that target pixel d of n covers on an axis of m source pixels.
int sourceStart(long long d, long long n, long long m) noexcept { return static_cast<int>(d * m / n); }

}  // namespace

void fillRect(Bitmap& target, Rect area, COLORREF color) noexcept {
  if (!clipTo(target, area)) return;
  std::uint8_t* first = target.row(area.y) + static_cast<std::size_t>(area.x) * 3;
  for (int i = 0; i < area.width; ++i) putPixel(first + 3 * i, color);
  const std::size_t span = static_cast<std::size_t>(area.width) * 3;
  for (int y = area.y + 1; y < area.y + area.height; ++y)
    std::memcpy(target.row(y) + static_cast<std::size_t>(area.x) * 3, first, span);
}

void copyBitmap(const Bitmap& source, Bitmap& target, int x, int y) noexcept {
  Rect area{x, y, source.width(), source.height()};
  if (!clipTo(target, area)) return;
  const std::size_t span = static_cast<std::size_t>(area.width) * 3;
  const int sx = area.x - x;
  const int sy = area.y - y;
  for (int r = 0; r < area.height; ++r)
    std::memcpy(target.row(area.y + r) + static_cast<std::size_t>(area.x) * 3,
                source.row(sy + r) + static_cast<std::size_t>(sx) * 3, span);
}

void copyRows(Bitmap& bitmap, int from, int to, int count) noexcept {
  assert(count >= 0 && from >= 0 && to >= 0 && from + count <= bitmap.height() && to + count <= bitmap.height());
  assert(from + count <= to || to + count <= from);
  if (count < 1) return;
  // Consecutive picture rows are consecutive memory rows (in reverse), so the block is one copy,
  // row padding included.
  std::memcpy(bitmap.row(to + count - 1), bitmap.row(from + count - 1), bitmap.stride() * static_cast<std::size_t>(count));
}

void repeatAlongRows(Bitmap& bitmap, int y, int count, int period) noexcept {
  assert(y >= 0 && count >= 0 && y + count <= bitmap.height());
  if (period < 1 || period >= bitmap.width()) return;
  const std::size_t width = static_cast<std::size_t>(bitmap.width()) * 3;
  for (int r = y; r < y + count; ++r) {
    std::uint8_t* row = bitmap.row(r);
    // Each copy doubles the repeated part, reading only bytes already in place.
    for (std::size_t done = static_cast<std::size_t>(period) * 3; done < width;) {
      const std::size_t n = done < width - done ? done : width - done;
      std::memcpy(row + done, row, n);
      done += n;
    }
  }
}

namespace {

// One target row of an axis that is not reduced: target pixel d (of n, counted from the start
// of the `to` rectangle) takes source pixel d * m / n, so each source pixel fills one run.
void enlargeRow(const std::uint8_t* in, long long m, long long n, long long first, long long count,
                std::uint8_t* out) noexcept {
  long long d = first;
  const long long end = first + count;
  while (d < end) {
    const long long s = d * m / n;
    const long long runEnd = std::min(end, ((s + 1) * n + m - 1) / m);
    fillPixels(out + 3 * (d - first), in + 3 * s, static_cast<std::size_t>(runEnd - d));
    d = runEnd;
  }
}

}  // namespace

bool stretchBitmap(const Bitmap& source, Rect from, Bitmap& target, Rect to) noexcept {
  assert(from.x >= 0 && from.y >= 0 && from.x + from.width <= source.width() &&
         from.y + from.height <= source.height());
  if (from.width < 1 || from.height < 1 || to.width < 1 || to.height < 1) return true;
  Rect visible = to;
  if (!clipTo(target, visible)) return true;
  const bool reduceX = from.width > to.width;
  const bool reduceY = from.height > to.height;
  const long long firstColumn = visible.x - to.x;

  // A reduced axis needs, per target column, its first source column and how many fall on it;
  // the table is no wider than the source. An enlarged axis needs no table.
  Block<int> columns;
  // Several source rows that fall on one target row are first ANDed into one source-wide row.
  Block<std::uint8_t> combined;
  if (reduceX) {
    columns.reset(static_cast<int*>(allocateBlock(sizeof(int) * 2 * static_cast<std::size_t>(visible.width))));
    if (!columns) return false;
    for (int i = 0; i < visible.width; ++i) {
      const long long d = firstColumn + i;
      const int start = sourceStart(d, to.width, from.width);
      const int end = sourceStart(d + 1, to.width, from.width);
      columns[2 * i] = from.x + start;
      columns[2 * i + 1] = std::max(1, end - start);
    }
  } else if (reduceY) {
    combined.reset(static_cast<std::uint8_t*>(allocateBlock(3 * static_cast<std::size_t>(from.width))));
    if (!combined) return false;
  }

  int previousStart = -1;
  for (int j = 0; j < visible.height; ++j) {
    const long long d = visible.y - to.y + j;
    const int start = sourceStart(d, to.height, from.height);
    const int end = reduceY ? sourceStart(d + 1, to.height, from.height) : start + 1;
    const int rowCount = std::max(1, end - start);
    std::uint8_t* out = target.row(visible.y + j) + static_cast<std::size_t>(visible.x) * 3;
    if (rowCount == 1 && start == previousStart) {
      // A row from one source row repeats the target row above it when that came from the same.
      std::memcpy(out, target.row(visible.y + j - 1) + static_cast<std::size_t>(visible.x) * 3,
                  3 * static_cast<std::size_t>(visible.width));
      continue;
    }
    previousStart = rowCount == 1 ? start : -1;
    if (reduceX) {
      for (int i = 0; i < visible.width; ++i) {
        std::uint8_t b = 0xFF, g = 0xFF, r = 0xFF;
        for (int sy = from.y + start; sy < from.y + start + rowCount; ++sy) {
          const std::uint8_t* in = source.row(sy) + 3 * static_cast<std::size_t>(columns[2 * i]);
          for (int k = 0; k < columns[2 * i + 1]; ++k) {
            b &= in[3 * k];
            g &= in[3 * k + 1];
            r &= in[3 * k + 2];
          }
        }
        out[3 * i] = b;
        out[3 * i + 1] = g;
        out[3 * i + 2] = r;
      }
      continue;
    }
    const std::uint8_t* in = source.row(from.y + start) + 3 * static_cast<std::size_t>(from.x);
    if (rowCount > 1) {
      std::memcpy(combined.get(), in, 3 * static_cast<std::size_t>(from.width));
      for (int sy = from.y + start + 1; sy < from.y + start + rowCount; ++sy) {
        const std::uint8_t* more = source.row(sy) + 3 * static_cast<std::size_t>(from.x);
        for (std::size_t k = 0; k < 3 * static_cast<std::size_t>(from.width); ++k) combined[k] &= more[k];
      }
      in = combined.get();
    }
    enlargeRow(in, from.width, to.width, firstColumn, visible.width, out);
  }
  return true;
}

void drawLine(Bitmap& target, int x0, int y0, int x1, int y1, COLORREF color) noexcept {
  // Straight runs (the grid's lines) are one fill each: [start, end) when drawn forwards,
  // (end, start] when drawn backwards.
  // The ends are clamped to just outside the bitmap first, so that no span overflows an int.
  const auto clampTo = [](long long v, int size) {
    return static_cast<int>(std::clamp<long long>(v, -1, size));
  };
  if (y0 == y1) {
    const int left = clampTo(x0 <= x1 ? x0 : x1 + 1LL, target.width());
    const int right = clampTo(x0 <= x1 ? x1 : x0 + 1LL, target.width());
    fillRect(target, Rect{left, y0, right - left, 1}, color);
    return;
  }
  if (x0 == x1) {
    const int top = clampTo(y0 <= y1 ? y0 : y1 + 1LL, target.height());
    const int bottom = clampTo(y0 <= y1 ? y1 : y0 + 1LL, target.height());
    fillRect(target, Rect{x0, top, 1, bottom - top}, color);
    return;
  }
  // Bresenham, the end point excluded.
  long long dx = std::llabs(static_cast<long long>(x1) - x0);
  long long dy = -std::llabs(static_cast<long long>(y1) - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  long long err = dx + dy;
  long long x = x0, y = y0;
  while (x != x1 || y != y1) {
    if (x >= 0 && y >= 0 && x < target.width() && y < target.height())
      putPixel(target.row(static_cast<int>(y)) + 3 * x, color);
    const long long e2 = 2 * err;
    if (e2 >= dy) { err += dy; x += sx; }
    if (e2 <= dx) { err += dx; y += sy; }
  }
}

}  // namespace platform
