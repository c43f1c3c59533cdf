#include "ui/preview_window.h"

#include <QFile>
#include <QIcon>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "app/app_state.h"
#include "platform/draw.h"
#include "ui/message_box.h"

QPointer<PreviewWindow> g_previewWindow;
int g_previewWindowOpen = 0;

// Qt's resource initialiser must be named from the global namespace.
static void initResources() { Q_INIT_RESOURCE(parquetta); }

namespace {

const char kIconPath[] = ":/icons/505.ico";

// X11 keeps window coordinates in 16 signed bits, so no window side can exceed this; a larger
// request is cut there by the window system without the toolkit knowing.
constexpr int kMaxWindowSide = 32767;

// The image's size, or on a side past what a window can hold, the largest that it can; the image
// is then stretched over it as over a window resized by hand.
QSize clientSizeFor(const PixelImage& image) {
  return QSize(std::min(image.width, kMaxWindowSide), std::min(image.height, kMaxWindowSide));
}

// Restores, sizes the client area to the image without moving, raises and activates.
void fitToImage(PreviewWindow& window) {
  if (window.isMinimized()) window.showNormal();
  window.resize(clientSizeFor(g_state->image));
  window.raise();
  window.activateWindow();
}

}  // namespace

PreviewWindow::PreviewWindow() : QWidget(nullptr) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Preview"));
  setWindowIcon(programIcon());
  // Every paint covers what it is asked to, black where there is no image, so nothing is erased
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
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
  window->resize(clientSizeFor(g_state->image));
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

namespace {

// Rows converted at a time: a band of about 4 MB at most, whatever the exposed part's size.
int bandRows(int width) { return std::clamp((4 << 20) / (4 * std::max(width, 1)), 1, 256); }

// Converts `rows` picture rows of `bitmap`, from row `firstRow` and column `firstColumn`, into
// the top rows of `band`, in the 32-bit format that window surfaces use, so that drawing the
// band is a plain copy.
void convertRows(const platform::Bitmap& bitmap, int firstRow, int rows, int firstColumn, QImage& band) {
  const int width = band.width();
  for (int i = 0; i < rows; ++i) {
    const std::uint8_t* in = bitmap.row(firstRow + i) + 3 * static_cast<std::size_t>(firstColumn);
    auto* out = reinterpret_cast<QRgb*>(band.scanLine(i));
    for (int x = 0; x < width; ++x, in += 3) out[x] = qRgb(in[2], in[1], in[0]);
  }
}

}  // namespace

void paintPreviewWindow(PreviewWindow* window, const QRect& exposed) {
  if (window == nullptr || window->isMinimized()) return;
  const int width = window->width();
  const int height = window->height();
  if (width <= 0 || height <= 0) return;
  const QRect area = exposed.intersected(window->rect());
  if (area.isEmpty()) return;
  QPainter painter(window);
  if (g_state == nullptr || !g_state->image.bitmap) {
    painter.fillRect(area, Qt::black);
    return;
  }
  const platform::Bitmap& image = *g_state->image.bitmap;
  const bool ownSize = width == image.width() && height == image.height();
  const int rowsPerBand = std::min(bandRows(area.width()), area.height());
  QImage band(area.width(), rowsPerBand, QImage::Format_RGB32);
  if (band.isNull()) return;
  // Stretched over a client area of another size, only the exposed part is stretched, a band of
  // rows at a time, each mapped exactly as it is in the stretch of the whole client area.
  platform::BitmapHandle stretched;
  if (!ownSize) {
    stretched = platform::Bitmap::create(area.width(), rowsPerBand);
    if (!stretched) return;
  }
  const platform::Rect whole{0, 0, image.width(), image.height()};
  for (int top = area.y(); top <= area.bottom(); top += rowsPerBand) {
    const int rows = std::min(rowsPerBand, area.bottom() + 1 - top);
    if (ownSize) {
      convertRows(image, top, rows, area.x(), band);
    } else {
      platform::stretchBitmap(image, whole, *stretched, platform::Rect{-area.x(), -top, width, height});
      convertRows(*stretched, 0, rows, 0, band);
    }
    painter.drawImage(QPoint(area.x(), top), band, QRect(0, 0, area.width(), rows));
  }
}
