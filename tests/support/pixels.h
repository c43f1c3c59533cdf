// SPDX-License-Identifier: MIT
#pragma once
// Reading and writing single pixels of a bitmap in picture coordinates.
#include <cstdint>
#include <vector>

#include "platform/bitmap.h"
#include "platform/color.h"

namespace testsupport {

// Eight swatches that differ in every channel from each other and from black and white, so that
// a cell of the wrong swatch, or a channel out of place, shows in the pixels.
inline constexpr platform::COLORREF kTestSwatches[8] = {
    platform::rgb(200, 0, 0),     platform::rgb(0, 200, 0),     platform::rgb(0, 0, 200),  platform::rgb(200, 200, 0),
    platform::rgb(0, 200, 200),   platform::rgb(200, 0, 200),   platform::rgb(90, 90, 90), platform::rgb(250, 140, 20)};

inline platform::COLORREF pixelAt(const platform::Bitmap& bitmap, int x, int y) {
  const std::uint8_t* p = bitmap.row(y) + 3 * x;
  return platform::rgb(p[2], p[1], p[0]);
}

inline void setPixel(platform::Bitmap& bitmap, int x, int y, platform::COLORREF color) {
  std::uint8_t* p = bitmap.row(y) + 3 * x;
  p[0] = platform::blueOf(color);
  p[1] = platform::greenOf(color);
  p[2] = platform::redOf(color);
}

// Every pixel, top row first.
inline std::vector<platform::COLORREF> pixelsOf(const platform::Bitmap& bitmap) {
  std::vector<platform::COLORREF> out;
  for (int y = 0; y < bitmap.height(); ++y)
    for (int x = 0; x < bitmap.width(); ++x) out.push_back(pixelAt(bitmap, x, y));
  return out;
}

// A new bitmap holding `pixels` (top row first), or null.
inline platform::BitmapHandle bitmapOf(int width, int height,
                                       const std::vector<platform::COLORREF>& pixels) {
  platform::BitmapHandle bitmap = platform::Bitmap::create(width, height);
  if (!bitmap) return bitmap;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) setPixel(*bitmap, x, y, pixels[static_cast<std::size_t>(y) * width + x]);
  return bitmap;
}

// True when every byte after the 3 * width pixel bytes of every memory row is 0.
inline bool paddingIsZero(const platform::Bitmap& bitmap) {
  for (int y = 0; y < bitmap.height(); ++y)
    for (std::size_t i = 3 * static_cast<std::size_t>(bitmap.width()); i < bitmap.stride(); ++i)
      if (bitmap.row(y)[i] != 0) return false;
  return true;
}

}  // namespace testsupport
