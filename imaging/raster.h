// SPDX-License-Identifier: MIT
#pragma once
// The scratch raster of the area reduction: a bitmap's pixels as top-down rows, and its transfer
// to and from a bitmap.
#include <cstdint>

#include "imaging/bitmaps.h"

namespace imaging {

// Top-down rows of blue-green-red pixels, each row padded to `stride` bytes. The holder frees
// `pixels` (std::free); allocating does not free an old buffer. The fields are 32 bits wide so
// that sources beyond 16-bit sizes (the thumbnail of a large image) can be read; within 16-bit
// sizes every result is the same as with 16-bit fields.
struct RgbRaster {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;  // (3 * width + 3) rounded down to a multiple of 4
  std::uint8_t* pixels = nullptr;
};

// Header that describes a raster to the bitmap transfer: a negative height means top-down rows.
struct TopDownHeader {
  std::int32_t size = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t planes = 1;
  std::uint16_t bitCount = 24;
  std::uint32_t compression = 0;
  std::uint32_t imageSize = 0;
  std::int32_t xPelsPerMeter = 1;
  std::int32_t yPelsPerMeter = 1;
  std::uint32_t clrUsed = 0;
  std::uint32_t clrImportant = 0;
};

// Sets width, height and stride and allocates stride * height uncleared bytes into `pixels`;
// returns that pointer, null when the allocation fails.
std::uint8_t* allocateRaster(std::uint32_t width, std::uint32_t height, RgbRaster& raster);
void fillTopDownHeader(TopDownHeader& header, std::uint32_t width, std::uint32_t height);
// Allocates the raster at the bitmap's size and copies its rows in, top row first. 1 when read;
// 0 when the raster's memory cannot be had (its `pixels` are then null and nothing is read).
int readRaster(const platform::Bitmap& bitmap, RgbRaster& raster);
// Copies the raster's rows into the bitmap, top row first. 1 when copied; 0 when the raster has
// no pixels, and then the bitmap is untouched.
int writeRaster(const RgbRaster& raster, platform::Bitmap& bitmap);

}  // namespace imaging
