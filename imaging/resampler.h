#pragma once
// Area-averaging (box filter) reduction of a 24-bit bitmap, with the exact float arithmetic the
// pattern's pixels depend on. The reduction itself is the AreaReducer's; these are its
// whole-picture entry points.
#include <cstdint>

#include "imaging/bitmaps.h"
#include "imaging/raster.h"

// Reduces `source` into `destination` (allocated here) at the low 16 bits of width x height,
// for 1 <= width <= source width and 1 <= height <= source height.
void areaResample(const RgbRaster& source, RgbRaster& destination, std::uint32_t width,
                  std::uint32_t height);

// A new bitmap of width x height (low 16 bits each) holding the area-averaged reduction of
// `source`, or null when `source` is null or the bitmap cannot be made. The size must not exceed
// the source's (outside that range the new bitmap stays black). `threads` share the work of a
// large source; the result is the same for any number.
BitmapHandle resampleBitmap(const Bitmap* source, int width, int height, int threads = 1);
