// SPDX-License-Identifier: MIT
#pragma once
// Area-averaging (box filter) reduction of a 24-bit bitmap, with the exact float arithmetic the
// pattern's pixels depend on. The reduction itself is the AreaReducer's; these are its
// whole-picture entry points.
#include <cstdint>

#include "imaging/area_reducer.h"
#include "imaging/bitmaps.h"
#include "imaging/raster.h"

namespace imaging {

// Reduces `source` into `destination` (allocated here) at the low 16 bits of width x height,
// for 1 <= width <= source width and 1 <= height <= source height. 1 when the destination holds
// the reduction; 0 when the source has no pixels, the size lies outside that range or memory
// cannot be had, and then the destination gets no pixels (an empty one stays empty).
int areaResample(const RgbRaster& source, RgbRaster& destination, std::uint32_t width,
                 std::uint32_t height);

// A new bitmap of width x height (low 16 bits each) holding the area-averaged reduction of
// `source`, or null when `source` is null, the size is 0 or exceeds the source's, or memory for
// the bitmap or the reduction cannot be had. Never a bitmap that does not hold the reduction.
// `threads` share the work of a large source; the result is the same for any number.
platform::BitmapHandle resampleBitmap(const platform::Bitmap* source, int width, int height,
                                      int threads = 1);

// The same reduction with its means rounded to 16 bits (roundMeanTo16) into `destination`
// (allocated here). False, with no samples, where resampleBitmap gives null.
bool resampleBitmapWide(const platform::Bitmap* source, int width, int height, WideRaster& destination);

}  // namespace imaging
