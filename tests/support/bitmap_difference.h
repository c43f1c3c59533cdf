#pragma once
// Bitmaps compared byte for byte, with a message that says where they part.
#include <cstddef>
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

}  // namespace testsupport
