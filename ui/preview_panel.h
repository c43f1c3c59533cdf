#pragma once
// The dialog's thumbnail panel: the thumbnail scaled to fit with its proportions kept, centred on
// the palette's button face, inside a one-pixel sunken edge.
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
platform::BitmapHandle composePreviewPanel(int pw, int ph, COLORREF background,
                                           const platform::Bitmap* thumbnail);

// What the panel shows, asked at every paint: the thumbnail, or null for the button face alone.
using ThumbnailSource = std::function<const platform::Bitmap*()>;

class PreviewPanel : public QFrame {
 public:
  PreviewPanel(QWidget* parent, ThumbnailSource source);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThumbnailSource source_;
};

}  // namespace ui
