#pragma once
// Reading pixels of bitmaps and telling where two bitmaps differ, for tests.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/bitmap.h"
#include "platform/color.h"

namespace test_support {

// The colour of picture pixel (x, y), counted from the top-left.
inline COLORREF pixelAt(const platform::Bitmap& bitmap, int x, int y) {
  const std::uint8_t* p = bitmap.row(y) + 3 * static_cast<std::size_t>(x);
  return rgb(p[2], p[1], p[0]);
}

// Empty when both hold the same bytes, row padding included; else the size that differs or the
// first byte that does, as "pixel (x, y) byte k: actual, expected".
inline std::string firstDifference(const platform::Bitmap& actual, const platform::Bitmap& expected) {
  if (actual.width() != expected.width() || actual.height() != expected.height())
    return "size " + std::to_string(actual.width()) + "x" + std::to_string(actual.height()) + ", expected " +
           std::to_string(expected.width()) + "x" + std::to_string(expected.height());
  for (int y = 0; y < actual.height(); ++y) {
    const std::uint8_t* a = actual.row(y);
    const std::uint8_t* e = expected.row(y);
    for (std::size_t i = 0; i < actual.stride(); ++i)
      if (a[i] != e[i]) {
        const std::string where = i < 3 * static_cast<std::size_t>(actual.width())
                                      ? "pixel (" + std::to_string(i / 3) + ", " + std::to_string(y) + ") byte " +
                                            std::to_string(i % 3)
                                      : "row " + std::to_string(y) + " padding byte " + std::to_string(i);
        return where + ": " + std::to_string(a[i]) + ", expected " + std::to_string(e[i]);
      }
  }
  return {};
}

}  // namespace test_support
