#include "ui/preview_window.h"

#include <QFile>
#include <QIcon>
#include <QPaintEvent>
#include <QPainter>

#include "app/app_state.h"
#include "platform/draw.h"
#include "ui/bitmap_image.h"
#include "ui/message_box.h"

QPointer<PreviewWindow> g_previewWindow;
int g_previewWindowOpen = 0;

// Qt's resource initialiser must be named from the global namespace.
static void initResources() { Q_INIT_RESOURCE(parquetta); }

namespace {

const char kIconPath[] = ":/icons/505.ico";

// Restores, sizes the client area to the image without moving, raises and activates.
void fitToImage(PreviewWindow& window) {
  if (window.isMinimized()) window.showNormal();
  window.resize(g_state->image.width, g_state->image.height);
  window.raise();
  window.activateWindow();
}

}  // namespace

PreviewWindow::PreviewWindow() : QWidget(nullptr) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Preview"));
  setWindowIcon(programIcon());
  // Until the image is painted the window shows black.
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);
}

PreviewWindow::~PreviewWindow() {
  // A window that is already replaced by a new one must not clear the new one's flag.
  if (g_previewWindow == this) g_previewWindowOpen = 0;
}

bool PreviewWindow::event(QEvent* event) { return previewWindowProc(*this, event); }

int registerPreviewClass() {
  initResources();
  return QFile::exists(QString::fromLatin1(kIconPath)) ? 1 : 0;
}

QIcon programIcon() { return QIcon(QString::fromLatin1(kIconPath)); }

int showPreviewWindow() {
  if (g_state == nullptr || !g_state->hasImage) {
    ui::showWarningMessage("Nothing loaded.  Try opening a file first.", "Warning");
    return 0;
  }
  if (g_previewWindowOpen == 1 && g_previewWindow) {
    fitToImage(*g_previewWindow);
    refreshPreviewWindow();
    return 1;
  }
  auto* window = new PreviewWindow;
  g_previewWindow = window;
  window->move(0, 0);
  window->resize(g_state->image.width, g_state->image.height);
  window->show();
  window->raise();
  window->activateWindow();
  g_previewWindowOpen = 1;
  return 1;
}

void resizePreviewWindow() {
  if (g_state == nullptr || !g_state->hasImage) return;
  if (g_previewWindowOpen == 0 || !g_previewWindow) return;
  fitToImage(*g_previewWindow);
  refreshPreviewWindow();
}

void refreshPreviewWindow() {
  if (g_previewWindowOpen == 1 && g_previewWindow) g_previewWindow->repaint();
}

void destroyPreviewWindow() {
  if (g_previewWindowOpen == 1 && g_previewWindow) delete g_previewWindow.data();
  g_previewWindow = nullptr;
  g_previewWindowOpen = 0;
}

bool previewWindowProc(PreviewWindow& window, QEvent* event) {
  switch (event->type()) {
    case QEvent::Paint:
      paintPreviewWindow(&window, static_cast<QPaintEvent*>(event)->rect());
      return true;
    case QEvent::Close: {
      const bool handled = window.defaultEvent(event);
      if (event->isAccepted()) g_previewWindowOpen = 0;
      return handled;
    }
    default:
      return window.defaultEvent(event);
  }
}

void paintPreviewWindow(PreviewWindow* window, const QRect& exposed) {
  if (window == nullptr || window->isMinimized()) return;
  const int width = window->width();
  const int height = window->height();
  if (width <= 0 || height <= 0) return;
  if (g_state == nullptr || !g_state->image.bitmap) return;
  const QRect area = exposed.intersected(window->rect());
  if (area.isEmpty()) return;
  const platform::Bitmap& image = *g_state->image.bitmap;
  // Only the exposed part is composed; the stretch maps it exactly as it maps the whole client
  // area, so a window larger than the screen costs no more than what is shown.
  platform::BitmapHandle part = platform::Bitmap::create(area.width(), area.height());
  if (!part) return;
  platform::stretchBitmap(image, platform::Rect{0, 0, image.width(), image.height()}, *part,
                          platform::Rect{-area.x(), -area.y(), width, height});
  QPainter painter(window);
  painter.drawImage(area.topLeft(), ui::toQImage(*part));
}
