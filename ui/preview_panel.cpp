/*
 * Each paint asks the source for the current thumbnail, composes background and scaled picture in
 * an off-screen bitmap, then draws that inside the frame. Placement and composition use only their
 * arguments, so they work without a widget.
 */
#include "ui/preview_panel.h"

#include <QPainter>
#include <utility>

#include "ui/bitmap_image.h"

namespace ui {

platform::Rect thumbnailPlacement(int pw, int ph, int tw, int th) {
  const double widthRatio = static_cast<double>(pw) / tw;
  const float heightRatio = static_cast<float>(ph) / static_cast<float>(th);
  const double scale = widthRatio < heightRatio ? widthRatio : static_cast<double>(heightRatio);
  // A 200x100 thumbnail in a 100x80 area has ratios 0.5 and 0.8, so it becomes 100x50 at (0, 15).
  // Truncation can reach zero: 1000x1 in the same area gives height 0.
  const int dw = static_cast<int>(tw * scale);
  const int dh = static_cast<int>(th * scale);
  return platform::Rect{(pw - dw) >> 1, (ph - dh) >> 1, dw, dh};
}

platform::BitmapHandle composePreviewPanel(int pw, int ph, COLORREF background,
                                           const platform::Bitmap* thumbnail) {
  platform::BitmapHandle panel = platform::Bitmap::create(pw, ph);
  if (!panel) return panel;
  platform::fillRect(*panel, platform::Rect{0, 0, pw, ph}, background);
  if (thumbnail == nullptr) return panel;
  const platform::Rect to = thumbnailPlacement(pw, ph, thumbnail->width(), thumbnail->height());
  platform::stretchBitmap(*thumbnail, platform::Rect{0, 0, thumbnail->width(), thumbnail->height()},
                          *panel, to);
  return panel;
}

PreviewPanel::PreviewPanel(QWidget* parent, ThumbnailSource source)
    : QFrame(parent), source_(std::move(source)) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(1);
  // The composed picture covers the whole client area; nothing needs erasing first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewPanel::paintEvent(QPaintEvent* event) {
  // The base class draws the sunken edge, which contentsRect() then leaves out of the picture's
  // area.
  QFrame::paintEvent(event);
  const QRect client = contentsRect();
  platform::BitmapHandle picture = composePreviewPanel(client.width(), client.height(), buttonFaceColor(),
                                                       source_ ? source_() : nullptr);
  // Without a bitmap only the edge has been painted.
  if (!picture) return;
  QPainter painter(this);
  painter.drawImage(client.topLeft(), toQImage(*picture));
}

}  // namespace ui
