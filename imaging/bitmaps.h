// SPDX-License-Identifier: MIT
#pragma once
// The small bitmap toolkit that all drawing rests on. Every creator returns a new 24-bit bottom-up
// bitmap owned by the caller, or null; nothing here throws.
#include <cstdint>

#include "platform/bitmap.h"
#include "platform/color.h"

namespace imaging {

// A bitmap with every pixel black (every byte 0, row padding included), or null.
platform::BitmapHandle createBlankBitmap(int width, int height);

// A bitmap with every pixel `color`, or null.
platform::BitmapHandle createColorChip(platform::COLORREF color, int width, int height);

// A bitmap for the caller to write in full. Only the low 16 bits of each side count, so
// 65536 + 10 acts as 10 and 65536 gives no bitmap.
platform::BitmapHandle createBitmap(std::uint16_t width, std::uint16_t height);

// Stretches the whole source over the whole destination with the layer's plain stretch
// (repeating pixels on an enlarged axis, AND-combining them on a reduced one). 1 when done; 0
// when either is null or the stretch's scratch memory cannot be had, and then the destination
// is left as it was.
int stretchCopyBitmap(const platform::Bitmap* source, platform::Bitmap* destination);

struct BitmapSize {
  int width = 0;
  int height = 0;
};
BitmapSize bitmapDimensions(const platform::Bitmap& bitmap);

// Reverses the order of `rowCount` rows of `rowBytes` bytes in place. 1 when done; 0 when the
// buffer is null, a count is 0 or the scratch block cannot be had (the buffer is then unchanged).
int flipRows(std::uint8_t* buffer, unsigned rowBytes, unsigned rowCount);

}  // namespace imaging
