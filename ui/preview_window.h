// SPDX-License-Identifier: MIT
#pragma once
// The separate "Preview" window: a top-level window with no parent that shows the image at full
// size. After every change of the image its client area is made exactly the image's size, and the
// image is stretched over whatever client area it has, as long as the window fits the screen's
// work area. Sizes are in device pixels: under desktop scaling the window's logical size is the
// image's divided by the scale, so that each image pixel is one pixel of the screen. A larger window is given the work area's size instead, kept inside it, and shows
// the image at full size under scroll bars, so that its frame stays on the screen and its
// surface costs no more than the screen does. At most one exists.
#include <QIcon>
#include <QPointer>
#include <QWidget>

class QScrollArea;

namespace ui {

// What the window shows: the image stretched over the whole widget, black without an image.
class PreviewImageView : public QWidget {
 public:
  explicit PreviewImageView(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class PreviewWindow : public QWidget {
 public:
  PreviewWindow();
  ~PreviewWindow() override;

  // Qt's own handling of an event, for previewWindowProc to fall back on.
  bool defaultEvent(QEvent* event) { return QWidget::event(event); }

  // Shows `image` at full size under scroll bars (Scrolled), or stretched over the client area
  // (Fitted).
  enum class Fit { Fitted, Scrolled };
  void showImageAt(QSize image, Fit fit);
  Fit fit() const { return fit_; }
  PreviewImageView& view() const { return *view_; }
  QScrollArea& scrollArea() const { return *scroll_; }

 protected:
  bool event(QEvent* event) override;

 private:
  QScrollArea* scroll_;
  PreviewImageView* view_;
  Fit fit_ = Fit::Fitted;
};

// Where a window for an image of `image` pixels goes on a work area `work`, for a frame that adds
// `frame` (left+right, top+bottom) around the client area and scroll bars `scrollBar` pixels
// thick: Fitted at the image's size when the frame fits, else Scrolled with the client area cut
// to what the work area holds.
struct PreviewPlacement {
  PreviewWindow::Fit fit;
  QSize client;
};
PreviewPlacement previewPlacement(QSize image, QRect work, QSize frame, int scrollBar);

// The open window; null once it is gone (a closed window deletes itself).
extern QPointer<PreviewWindow> g_previewWindow;
// 1 from the window's creation until it is closed or destroyed, else 0.
extern int g_previewWindowOpen;

// Makes sure the window's icon is at hand. 1 when it is, 0 otherwise.
int registerPreviewClass();
// The program's icon (16 and 32 pixels), which its windows show; registerPreviewClass first.
QIcon programIcon();
// Opens the window at the screen's top-left, or restores, resizes, raises and repaints the open
// one. 1 when a window is shown; 0 after the "Nothing loaded" message when there is no image.
int showPreviewWindow();
// Whether a change shown in the preview window brings it to the front with the keyboard focus
// (the main dialog's commands), or leaves both where they are (a change made in a dialog that
// keeps the keyboard, such as the Options dialog).
enum class PreviewFocus { Take, Keep };
// Restores, resizes to the image and repaints an open window, raising and activating it when
// `focus` says so; nothing when none is open or there is no image.
void resizePreviewWindow(PreviewFocus focus = PreviewFocus::Take);
// Repaints an open window at once.
void refreshPreviewWindow();
// Destroys the open window, if any; the flag is 0 afterwards in every case.
void destroyPreviewWindow();
// The window's event handling: paint, close, and Qt's own for the rest.
bool previewWindowProc(PreviewWindow& window, QEvent* event);
// Paints the `exposed` part of `view`: the image stretched over the whole of `view`, black
// without an image. Works straight from the image's bitmap, a band of at most about 4 MB at a
// time, so that a view of any size costs no more memory than that. Only from within the view's
// paint event.
void paintPreviewWindow(QWidget* view, const QRect& exposed);

}  // namespace ui
