#include "ui/preview_panel.h"

#include <QPainter>

#include "app/app_state.h"
#include "res/dialog_template.h"
#include "ui/bitmap_image.h"
#include "ui/main_dialog.h"

namespace ui {

platform::Rect thumbnailPlacement(int pw, int ph, int tw, int th) {
  const double widthRatio = static_cast<double>(pw) / tw;
  const float heightRatio = static_cast<float>(ph) / static_cast<float>(th);
  const double scale = widthRatio < heightRatio ? widthRatio : static_cast<double>(heightRatio);
  const int dw = static_cast<int>(tw * scale);
  const int dh = static_cast<int>(th * scale);
  return platform::Rect{(pw - dw) >> 1, (ph - dh) >> 1, dw, dh};
}

platform::BitmapHandle composePreviewPanel(int pw, int ph, COLORREF background) {
  platform::BitmapHandle panel = platform::Bitmap::create(pw, ph);
  if (!panel) return panel;
  platform::fillRect(*panel, platform::Rect{0, 0, pw, ph}, background);
  if (g_state == nullptr || !g_state->hasImage || !g_state->thumbnail.bitmap) return panel;
  const Bitmap& thumbnail = *g_state->thumbnail.bitmap;
  const platform::Rect to = thumbnailPlacement(pw, ph, thumbnail.width(), thumbnail.height());
  platform::stretchBitmap(thumbnail, platform::Rect{0, 0, thumbnail.width(), thumbnail.height()},
                          *panel, to);
  return panel;
}

PreviewPanel::PreviewPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(1);
  // The composed picture covers the whole client area; nothing needs erasing first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewPanel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  const QRect client = contentsRect();
  platform::BitmapHandle picture = composePreviewPanel(client.width(), client.height(), buttonFaceColor());
  if (!picture) return;
  QPainter painter(this);
  painter.drawImage(client.topLeft(), toQImage(*picture));
}

}  // namespace ui

void drawPreviewPanel(MainDialog* dialog) {
  if (g_state == nullptr || dialog == nullptr) return;
  QWidget* panel = dialog->control(res::id::kPreviewPanel);
  if (panel == nullptr) return;
  panel->repaint();
}
