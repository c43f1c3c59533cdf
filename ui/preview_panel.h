#pragma once
// The dialog's thumbnail panel: the thumbnail scaled to fit with its proportions kept, centred on
// the palette's button face, inside a one-pixel sunken edge.
#include <QFrame>

#include "platform/bitmap.h"
#include "platform/color.h"
#include "platform/draw.h"

class MainDialog;

namespace ui {

// Where a tw x th thumbnail lands in a pw x ph client area. The width ratio is kept at double
// precision and the height ratio rounded to float; the smaller one scales (the height ratio
// when they are equal), sizes truncate and an odd leftover pixel goes right or below.
platform::Rect thumbnailPlacement(int pw, int ph, int tw, int th);

// The panel's client area as it is painted: `background` everywhere, the current thumbnail
// stretched over its placement when there is an image. Null when the bitmap cannot be had.
platform::BitmapHandle composePreviewPanel(int pw, int ph, COLORREF background);

class PreviewPanel : public QFrame {
 public:
  explicit PreviewPanel(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ui

// Paints the whole panel of `dialog` at once; does nothing without a state, dialog or panel.
void drawPreviewPanel(MainDialog* dialog);
