// SPDX-License-Identifier: MIT
#include "ui/preview_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTransform>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "app/app_state.h"
#include "platform/draw.h"
#include "ui/message_box.h"
#include "ui/preview_panel.h"

// Qt's resource initialiser must be named from the global namespace.
static void initResources() { Q_INIT_RESOURCE(parquetta); }

namespace ui {

QPointer<PreviewWindow> g_previewWindow;
int g_previewWindowOpen = 0;

namespace {

const char kIconPath[] = ":/icons/505.ico";

// The logical length whose device length, as the toolkit rounds it, is the first that holds
// `pixels` device pixels: one image pixel per device pixel, whatever the scale.
int logicalLength(int pixels, qreal ratio) {
  if (ratio <= 1) return pixels;
  return std::max(1, static_cast<int>(std::ceil((pixels - 0.5) / ratio)));
}

// The view's logical size for the image at one image pixel per device pixel, no larger than a
// widget may be; an image past that is stretched into it.
QSize viewSizeFor(const imaging::PixelImage& image, qreal ratio) {
  return QSize(std::min(logicalLength(image.width, ratio), QWIDGETSIZE_MAX),
               std::min(logicalLength(image.height, ratio), QWIDGETSIZE_MAX));
}

// What the window manager adds around the client area, as far as it is known: the window's own
// frame once it has one, else that of another shown window of the program (the main dialog).
QSize frameExtent(const QWidget& window) {
  const auto extentOf = [](const QWidget& w) {
    return w.frameGeometry().size() - w.geometry().size();
  };
  if (window.isVisible()) return extentOf(window);
  for (const QWidget* other : QApplication::topLevelWidgets())
    if (other != &window && other->isVisible() && !extentOf(*other).isEmpty()) return extentOf(*other);
  return QSize(0, 0);
}

QRect workAreaOf(const QWidget& window) {
  const QScreen* screen = window.isVisible() ? window.screen() : QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

// Puts a window that is not yet shown with the top-left of its frame at `at`. A position given
// for the client area alone leaves it to the window manager where the frame goes (X11's static
// gravity), which puts the title bar of a small window above the screen.
void placeFrameAt(PreviewWindow& window, QPoint at) {
  window.winId();  // the native window, whose position can say that it includes the frame
  if (QWindow* native = window.windowHandle())
    native->setFramePosition(at);
  else
    window.move(at);
}

// Sizes the window for the image; a Scrolled window is also moved, where need be, so that its
// whole frame lies on the work area.
void placeForImage(PreviewWindow& window, bool isNew) {
  const QSize image = viewSizeFor(app::g_state->image, window.devicePixelRatioF());
  const QRect work = workAreaOf(window);
  const QSize frame = frameExtent(window);
  const int scrollBar = window.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &window.scrollArea());
  const PreviewPlacement place = previewPlacement(image, work, frame, scrollBar);
  window.showImageAt(image, place.fit);
  window.view().setAccessibleDescription(
      QStringLiteral("The pattern image at full size, %1 x %2 pixels%3")
          .arg(app::g_state->image.width)
          .arg(app::g_state->image.height)
          .arg(place.fit == PreviewWindow::Fit::Scrolled ? QStringLiteral(", under scroll bars") : QString()));
  window.resize(place.client);
  if (place.fit == PreviewWindow::Fit::Fitted) {
    if (isNew) placeFrameAt(window, QPoint(0, 0));
    return;
  }
  const QSize outer = place.client + frame;
  const QPoint at = isNew ? work.topLeft() : window.pos();
  const QPoint fitted(std::clamp(at.x(), work.left(), std::max(work.left(), work.right() + 1 - outer.width())),
                      std::clamp(at.y(), work.top(), std::max(work.top(), work.bottom() + 1 - outer.height())));
  if (isNew)
    placeFrameAt(window, fitted);
  else
    window.move(fitted);
}

// Restores and sizes the client area to the image without moving; with the focus taken, also
// raises and activates.
void fitToImage(PreviewWindow& window, PreviewFocus focus) {
  if (window.isMinimized()) window.showNormal();
  placeForImage(window, false);
  if (focus == PreviewFocus::Take) {
    window.raise();
    window.activateWindow();
  }
}

}  // namespace

PreviewPlacement previewPlacement(QSize image, QRect work, QSize frame, int scrollBar) {
  const QSize room = work.size() - frame;
  if (image.width() <= room.width() && image.height() <= room.height())
    return {PreviewWindow::Fit::Fitted, image};
  // A side that fits still needs room for the other side's scroll bar.
  const bool across = image.width() > room.width();
  const bool down = image.height() > room.height() ||
                    (across && image.height() + scrollBar > room.height());
  const bool acrossWithBar = across || (down && image.width() + scrollBar > room.width());
  const QSize client(std::min(image.width() + (down ? scrollBar : 0), room.width()),
                     std::min(image.height() + (acrossWithBar ? scrollBar : 0), room.height()));
  return {PreviewWindow::Fit::Scrolled, client.expandedTo(QSize(1, 1))};
}

PreviewImageView::PreviewImageView(QWidget* parent) : QWidget(parent) {
  // Every paint covers what it is asked to, black where there is no image, so nothing is erased
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewImageView::paintEvent(QPaintEvent* event) { paintPreviewWindow(this, event->rect()); }

PreviewWindow::PreviewWindow() : QWidget(nullptr) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Preview"));
  setWindowIcon(programIcon());
  setAttribute(Qt::WA_OpaquePaintEvent);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The scroll area would ask for room for its bars even while it shows none, which made a
  // window for a small image larger than the image (and moved it as it was shown).
  scroll_->setMinimumSize(1, 1);
  scroll_->setBackgroundRole(QPalette::Shadow);
  QPalette black = scroll_->palette();
  black.setColor(QPalette::Shadow, Qt::black);
  scroll_->setPalette(black);
  view_ = new PreviewImageView(scroll_);
  setAccessibleName(QStringLiteral("Preview"));
  view_->setAccessibleName(QStringLiteral("Image"));
  scroll_->setWidget(view_);
  layout->addWidget(scroll_);
  showImageAt(QSize(1, 1), Fit::Fitted);
}

void PreviewWindow::showImageAt(QSize image, Fit fit) {
  fit_ = fit;
  const Qt::ScrollBarPolicy bars = fit == Fit::Scrolled ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  scroll_->setHorizontalScrollBarPolicy(bars);
  scroll_->setVerticalScrollBarPolicy(bars);
  // Fitted, the view is the client area, over which the image is stretched; scrolled, it is the
  // image at full size.
  scroll_->setWidgetResizable(fit == Fit::Fitted);
  if (fit == Fit::Scrolled) {
    view_->setMinimumSize(0, 0);
    view_->resize(image);
  }
}

PreviewWindow::~PreviewWindow() {
  // A window that is already replaced by a new one must not clear the new one's flag.
  if (g_previewWindow == this) g_previewWindowOpen = 0;
}

bool PreviewWindow::event(QEvent* event) { return previewWindowProc(*this, event); }

namespace {

// What a screen reader is told each of the program's own widgets is: the preview a window, its
// image and the dialog's thumbnail pictures. Qt would call the first a filler and the others a
// frame or nothing.
QAccessibleInterface* accessibleRoleFor(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr) return nullptr;
  if (dynamic_cast<PreviewWindow*>(widget) != nullptr) return new QAccessibleWidget(widget, QAccessible::Window);
  if (dynamic_cast<PreviewImageView*>(widget) != nullptr || dynamic_cast<PreviewPanel*>(widget) != nullptr)
    return new QAccessibleWidget(widget, QAccessible::Graphic);
  return nullptr;
}

}  // namespace

int registerPreviewClass() {
  initResources();
  static const bool rolesInstalled = [] {
    QAccessible::installFactory(accessibleRoleFor);
    return true;
  }();
  (void)rolesInstalled;
  return QFile::exists(QString::fromLatin1(kIconPath)) ? 1 : 0;
}

QIcon programIcon() { return QIcon(QString::fromLatin1(kIconPath)); }

int showPreviewWindow() {
  if (app::g_state == nullptr || !app::g_state->hasImage) {
    showWarningMessage("Nothing loaded.  Try opening a file first.", "Warning");
    return 0;
  }
  if (g_previewWindowOpen == 1 && g_previewWindow) {
    fitToImage(*g_previewWindow, PreviewFocus::Take);
    refreshPreviewWindow();
    return 1;
  }
  auto* window = new PreviewWindow;
  g_previewWindow = window;
  placeForImage(*window, true);
  window->show();
  window->raise();
  window->activateWindow();
  g_previewWindowOpen = 1;
  return 1;
}

void resizePreviewWindow(PreviewFocus focus) {
  if (app::g_state == nullptr || !app::g_state->hasImage) return;
  if (g_previewWindowOpen == 0 || !g_previewWindow) return;
  fitToImage(*g_previewWindow, focus);
  refreshPreviewWindow();
}

void refreshPreviewWindow() {
  // The view is what paints; a repaint of the window alone leaves the view's pixels on the
  // screen as they were.
  if (g_previewWindowOpen == 1 && g_previewWindow) g_previewWindow->view().repaint();
}

void destroyPreviewWindow() {
  if (g_previewWindowOpen == 1 && g_previewWindow) delete g_previewWindow.data();
  g_previewWindow = nullptr;
  g_previewWindowOpen = 0;
}

bool previewWindowProc(PreviewWindow& window, QEvent* event) {
  switch (event->type()) {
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

QSize deviceSizeOf(const QWidget& view) {
  const qreal ratio = view.devicePixelRatioF();
  return QSize(static_cast<int>(std::lround(view.width() * ratio)), static_cast<int>(std::lround(view.height() * ratio)));
}

bool showsImageAtOwnSize(QSize device, QSize image, qreal ratio) {
  // Logical sizes are whole numbers, so under a fractional scale the device size may pass the
  // image's by less than one logical pixel; that rest is black.
  const int slack = static_cast<int>(std::ceil(ratio)) - 1;
  return device.width() >= image.width() && device.width() - image.width() <= slack &&
         device.height() >= image.height() && device.height() - image.height() <= slack;
}

}  // namespace

void paintPreviewWindow(QWidget* window, const QRect& exposed) {
  if (window == nullptr || window->window()->isMinimized()) return;
  const qreal ratio = window->devicePixelRatioF();
  const QSize device = deviceSizeOf(*window);
  const int width = device.width();
  const int height = device.height();
  if (width <= 0 || height <= 0) return;
  // The exposed part in device pixels, rounded outward.
  const QRect exposedDevice(QPoint(static_cast<int>(std::floor(exposed.left() * ratio)),
                                   static_cast<int>(std::floor(exposed.top() * ratio))),
                            QPoint(static_cast<int>(std::ceil((exposed.right() + 1) * ratio)) - 1,
                                   static_cast<int>(std::ceil((exposed.bottom() + 1) * ratio)) - 1));
  QRect area = exposedDevice.intersected(QRect(QPoint(0, 0), device));
  if (area.isEmpty()) return;
  QPainter painter(window);
  // Drawn in device pixels, so that one image pixel is one pixel of the screen.
  painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
  if (app::g_state == nullptr || !app::g_state->image.bitmap) {
    painter.fillRect(area, Qt::black);
    return;
  }
  const platform::Bitmap& image = *app::g_state->image.bitmap;
  const QSize imageSize(image.width(), image.height());
  const bool ownSize = showsImageAtOwnSize(device, imageSize, ratio);
  if (ownSize) {
    // The rest that a fractional scale leaves beyond the image's right and bottom edges.
    const QRegion rest = QRegion(area) - QRegion(QRect(QPoint(0, 0), imageSize));
    for (const QRect& r : rest) painter.fillRect(r, Qt::black);
    area = area.intersected(QRect(QPoint(0, 0), imageSize));
    if (area.isEmpty()) return;
  }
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

}  // namespace ui
