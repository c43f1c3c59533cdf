// SPDX-License-Identifier: MIT
#pragma once
// Bitmaps compared byte for byte, with a message that says where they part.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/bitmap.h"

namespace testsupport {

// Empty when the two bitmaps have the same size and hold the same bytes, row padding included;
// else the size, or the first differing pixel and byte (0 blue, 1 green, 2 red) with both values.
inline std::string firstDifference(const platform::Bitmap& actual, const platform::Bitmap& expected) {
  if (actual.width() != expected.width() || actual.height() != expected.height())
    return "size " + std::to_string(actual.width()) + " x " + std::to_string(actual.height()) + ", expected " +
           std::to_string(expected.width()) + " x " + std::to_string(expected.height());
  for (int y = 0; y < actual.height(); ++y)
    for (std::size_t i = 0; i < actual.stride(); ++i)
      if (actual.row(y)[i] != expected.row(y)[i])
        return "pixel (" + std::to_string(i / 3) + ", " + std::to_string(y) + ") byte " + std::to_string(i % 3) +
               ": " + std::to_string(actual.row(y)[i]) + ", expected " + std::to_string(expected.row(y)[i]);
  return {};
}

// Empty when the part of `image` whose top-left pixel is (x0, y0) holds the pixels of `part`;
// else the first differing pixel of `part` and byte, with both values. The part must lie inside
// the image.
inline std::string regionDifference(const platform::Bitmap& image, int x0, int y0, const platform::Bitmap& part) {
  for (int y = 0; y < part.height(); ++y)
    for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(part.width()); ++i) {
      const std::uint8_t got = image.row(y0 + y)[3 * static_cast<std::size_t>(x0) + i];
      if (got != part.row(y)[i])
        return "pixel (" + std::to_string(i / 3) + ", " + std::to_string(y) + ") of the part at (" +
               std::to_string(x0) + ", " + std::to_string(y0) + ") byte " + std::to_string(i % 3) + ": " +
               std::to_string(got) + ", expected " + std::to_string(part.row(y)[i]);
    }
  return {};
}

}  // namespace testsupport
