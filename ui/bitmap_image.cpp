// SPDX-License-Identifier: MIT
#include "ui/bitmap_image.h"

#include <QApplication>
#include <QPalette>
#include <cstring>

namespace ui {

// Copies a drawing-layer bitmap into a QImage and turns Qt colours, the palette's button face
// among them, into COLORREF values.
QImage toQImage(const platform::Bitmap& bitmap) {
  QImage image(bitmap.width(), bitmap.height(), QImage::Format_BGR888);
  if (image.isNull()) return image;
  // The layer keeps blue-green-red rows bottom-up; row(y) already counts from the top.
  const std::size_t rowBytes = static_cast<std::size_t>(bitmap.width()) * 3;
  // Copied row by row because QImage pads each scan line to a multiple of four bytes: at width 5,
  // 15 bytes of pixels sit in a 16-byte line.
  for (int y = 0; y < bitmap.height(); ++y) std::memcpy(image.scanLine(y), bitmap.row(y), rowBytes);
  return image;
}

platform::COLORREF colorRefFrom(const QColor& color) {
  const QColor c = color.toRgb();
  return platform::rgb(static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                       static_cast<std::uint8_t>(c.blue()));
}

platform::COLORREF buttonFaceColor() {
  return colorRefFrom(QApplication::palette().color(QPalette::Button));
}

}  // namespace ui
