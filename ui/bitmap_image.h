// SPDX-License-Identifier: MIT
#pragma once
// The one crossing from the drawing layer to Qt: a layer bitmap copied into a QImage, and a Qt
// colour as the layer's COLORREF.
#include <QColor>
#include <QImage>

#include "platform/bitmap.h"
#include "platform/color.h"

namespace ui {

// A copy of the bitmap's pixels, top row first; a null QImage when the copy cannot be had.
QImage toQImage(const platform::Bitmap& bitmap);

platform::COLORREF colorRefFrom(const QColor& color);

// The application palette's button face, read anew at every call so that a palette change shows
// at the next paint.
platform::COLORREF buttonFaceColor();

}  // namespace ui
