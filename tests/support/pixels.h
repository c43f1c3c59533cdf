#pragma once
// Reading and writing single pixels of a bitmap in picture coordinates.
#include <cstdint>
#include <vector>

#include "platform/bitmap.h"
#include "platform/color.h"

namespace testsupport {

inline COLORREF pixelAt(const platform::Bitmap& bitmap, int x, int y) {
  const std::uint8_t* p = bitmap.row(y) + 3 * x;
  return rgb(p[2], p[1], p[0]);
}

inline void setPixel(platform::Bitmap& bitmap, int x, int y, COLORREF color) {
  std::uint8_t* p = bitmap.row(y) + 3 * x;
  p[0] = blueOf(color);
  p[1] = greenOf(color);
  p[2] = redOf(color);
}

// Every pixel, top row first.
inline std::vector<COLORREF> pixelsOf(const platform::Bitmap& bitmap) {
  std::vector<COLORREF> out;
  for (int y = 0; y < bitmap.height(); ++y)
    for (int x = 0; x < bitmap.width(); ++x) out.push_back(pixelAt(bitmap, x, y));
  return out;
}

// A new bitmap holding `pixels` (top row first), or null.
inline platform::BitmapHandle bitmapOf(int width, int height, const std::vector<COLORREF>& pixels) {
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
