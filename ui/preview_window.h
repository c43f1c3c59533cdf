#pragma once
// The separate "Preview" window: a top-level window with no parent that shows the image at full
// size, its client area made exactly the image's size after every change of the image (a side
// past 32767 pixels, more than an X11 window can hold, is made 32767), the image stretched over
// whatever client area it has. At most one exists.
#include <QIcon>
#include <QPointer>
#include <QWidget>

class PreviewWindow : public QWidget {
 public:
  PreviewWindow();
  ~PreviewWindow() override;

  // Qt's own handling of an event, for previewWindowProc to fall back on.
  bool defaultEvent(QEvent* event) { return QWidget::event(event); }

 protected:
  bool event(QEvent* event) override;
};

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
// Restores, resizes to the image, raises, activates and repaints an open window; nothing when
// none is open or there is no image.
void resizePreviewWindow();
// Repaints an open window at once.
void refreshPreviewWindow();
// Destroys the open window, if any; the flag is 0 afterwards in every case.
void destroyPreviewWindow();
// The window's event handling: paint, close, and Qt's own for the rest.
bool previewWindowProc(PreviewWindow& window, QEvent* event);
// Paints the `exposed` part of the client area: the image stretched over the whole client area,
// black without an image. Works straight from the image's bitmap, a band of at most about 4 MB
// at a time, so that a window of any size costs no more memory than that. Only from within the
// window's paint event.
void paintPreviewWindow(PreviewWindow* window, const QRect& exposed);
