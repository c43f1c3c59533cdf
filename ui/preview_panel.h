// SPDX-License-Identifier: MIT
#pragma once
// The dialog's thumbnail panel: the thumbnail scaled to fit with its proportions kept, centred on
// the palette's button face, inside a one-pixel sunken edge. Under desktop scaling the picture is
// made at device resolution from the image itself, so that it is as sharp as the screen.
#include <QFrame>
#include <functional>

#include "platform/bitmap.h"
#include "platform/color.h"
#include "platform/draw.h"

namespace ui {

// Where a tw x th thumbnail lands in a pw x ph client area. The width ratio is kept at double
// precision and the height ratio rounded to float; the smaller one scales (the height ratio
// when they are equal), sizes truncate and an odd leftover pixel goes right or below.
platform::Rect thumbnailPlacement(int pw, int ph, int tw, int th);

// The panel's client area as it is painted: `background` everywhere, `thumbnail` stretched over
// its placement when there is one. Null when the bitmap cannot be had.
platform::BitmapHandle composePreviewPanel(int pw, int ph, platform::COLORREF background,
                                           const platform::Bitmap* thumbnail);

// What the panel shows, asked at every paint: the thumbnail, or null for the button face alone.
using ThumbnailSource = std::function<const platform::Bitmap*()>;

// The panel's client area at device resolution, `pw` x `ph` device pixels: `background`
// everywhere and the whole `image` fitted into it as thumbnailPlacement places a thumbnail,
// area-averaged where it is smaller than the image, else stretched. Null when the bitmap cannot
// be had.
platform::BitmapHandle composePreviewPanelFromImage(int pw, int ph, platform::COLORREF background,
                                                    const platform::Bitmap* image);

class PreviewPanel : public QFrame {
 public:
  // `source` gives the thumbnail; `image`, when given, the whole image, from which the panel is
  // drawn at device resolution under desktop scaling.
  PreviewPanel(QWidget* parent, ThumbnailSource source, ThumbnailSource image = {});

  // The image changed: the picture is made anew at the next paint.
  void imageChanged() { device_ = {}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThumbnailSource source_;
  ThumbnailSource image_;
  // The last picture drawn at device resolution, kept while the image and the size stay.
  struct DevicePicture {
    const platform::Bitmap* image = nullptr;
    QSize size;
    platform::COLORREF background = 0;
    platform::BitmapHandle picture;
  } device_;
};

}  // namespace ui
