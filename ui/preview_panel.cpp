// SPDX-License-Identifier: MIT
#include "ui/preview_panel.h"

#include <QPainter>
#include <QTransform>
#include <cmath>
#include <utility>

#include "imaging/resampler.h"
#include "imaging/thread_team.h"
#include "ui/bitmap_image.h"

namespace ui {

// Both thumbnail sides are divisors, so neither may be zero. For a 200 x 100 thumbnail in a 100 x
// 81 area the ratios are 0.5 and 0.81; 0.5 wins and gives 100 x 50 at (0, 15), with 15 rows free
// above and 16 below.
platform::Rect thumbnailPlacement(int pw, int ph, int tw, int th) {
  const double widthRatio = static_cast<double>(pw) / tw;
  const float heightRatio = static_cast<float>(ph) / static_cast<float>(th);
  const double scale = widthRatio < heightRatio ? widthRatio : static_cast<double>(heightRatio);
  const int dw = static_cast<int>(tw * scale);
  const int dh = static_cast<int>(th * scale);
  return platform::Rect{(pw - dw) >> 1, (ph - dh) >> 1, dw, dh};
}

platform::BitmapHandle composePreviewPanel(int pw, int ph, platform::COLORREF background,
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

platform::BitmapHandle composePreviewPanelFromImage(int pw, int ph, platform::COLORREF background,
                                                    const platform::Bitmap* image) {
  platform::BitmapHandle panel = platform::Bitmap::create(pw, ph);
  if (!panel) return panel;
  platform::fillRect(*panel, platform::Rect{0, 0, pw, ph}, background);
  if (image == nullptr) return panel;
  const platform::Rect to = thumbnailPlacement(pw, ph, image->width(), image->height());
  // Truncation can leave a very thin image with no height or width: 1000 x 1 in 100 x 80 scales by
  // 0.1 to 100 x 0. The bare background is then the result.
  if (to.width <= 0 || to.height <= 0) return panel;
  const platform::Rect whole{0, 0, image->width(), image->height()};
  if (to.width < image->width() && to.height < image->height()) {
    const platform::BitmapHandle reduced = imaging::resampleBitmap(image, to.width, to.height, imaging::threadCount());
    // Null, not the bare background, so that paintEvent keeps no picture and composes again at the
    // next paint.
    if (!reduced) return nullptr;
    // Source and target have the same size here, so this only puts the reduced picture in its
    // place.
    platform::stretchBitmap(*reduced, platform::Rect{0, 0, to.width, to.height}, *panel, to);
  } else {
    platform::stretchBitmap(*image, whole, *panel, to);
  }
  return panel;
}

PreviewPanel::PreviewPanel(QWidget* parent, ThumbnailSource source, ThumbnailSource image)
    : QFrame(parent), source_(std::move(source)), image_(std::move(image)) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(1);
  // The composed picture covers the whole client area; nothing needs erasing first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewPanel::paintEvent(QPaintEvent* event) {
  // The base class draws the sunken edge; contentsRect leaves that edge out, so the picture never
  // covers it.
  QFrame::paintEvent(event);
  const QRect client = contentsRect();
  const qreal ratio = devicePixelRatioF();
  const platform::Bitmap* image = image_ ? image_() : nullptr;
  // The near edges round up and the far ones down, so no pixel touches the frame: at ratio 1.5, a
  // client spanning 1 to 101 becomes device pixels 2 to 150.
  if (ratio > 1 && image != nullptr) {
    // The client area in whole device pixels, inside the edge.
    const QRect device(QPoint(static_cast<int>(std::ceil(client.left() * ratio)), static_cast<int>(std::ceil(client.top() * ratio))),
                       QPoint(static_cast<int>(std::floor((client.right() + 1) * ratio)) - 1,
                              static_cast<int>(std::floor((client.bottom() + 1) * ratio)) - 1));
    const platform::COLORREF face = buttonFaceColor();
    // The image is compared by address only, so new pixels in the same bitmap go unnoticed until
    // imageChanged empties device_.
    if (device_.image != image || device_.size != device.size() || device_.background != face || !device_.picture)
      device_ = {image, device.size(), face, composePreviewPanelFromImage(device.width(), device.height(), face, image)};
    if (!device_.picture) return;
    QPainter painter(this);
    // Undoes the desktop scaling, so one painter unit is one device pixel and the picture is drawn
    // without resampling.
    painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    painter.drawImage(device.topLeft(), toQImage(*device_.picture));
    return;
  }
  // Frees the device picture while it is not in use; this path composes its picture at every
  // paint.
  device_ = {};
  platform::BitmapHandle picture = composePreviewPanel(client.width(), client.height(), buttonFaceColor(),
                                                       source_ ? source_() : nullptr);
  if (!picture) return;
  QPainter painter(this);
  painter.drawImage(client.topLeft(), toQImage(*picture));
}

}  // namespace ui
