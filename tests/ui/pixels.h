// SPDX-License-Identifier: MIT
#pragma once
// Pixel helpers for the widget tests: grabbed widgets read and compared with bitmaps pixel by pixel.
#include <QImage>
#include <QWidget>
#include <string>

#include "platform/bitmap.h"
#include "platform/color.h"
#include "tests/support/pixels.h"

inline platform::COLORREF pixelOf(const QImage& image, int x, int y) {
  const QRgb p = image.pixel(x, y);
  return platform::rgb(static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
                       static_cast<std::uint8_t>(qBlue(p)));
}

// The widget as it paints itself, one image pixel per widget pixel.
inline QImage grabbed(QWidget& widget) { return widget.grab().toImage(); }

// "" when `region` of `image` (at ox, oy) holds exactly the pixels of `expected`, else the first
// mismatch.
inline std::string compareRegion(const QImage& image, int ox, int oy, const platform::Bitmap& expected) {
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x)
      if (pixelOf(image, ox + x, oy + y) != testsupport::pixelAt(expected, x, y))
        return "first mismatch at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
  return "";
}
