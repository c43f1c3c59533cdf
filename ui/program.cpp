// SPDX-License-Identifier: MIT
#include "ui/program.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#include "app/app_state.h"
#include "app/document.h"
#include "app/module_directory.h"
#include "settings/render_options.h"
#include "platform/screen.h"
#include "ui/main_dialog.h"
#include "ui/message_box.h"
#include "ui/preview_window.h"

namespace ui {

// Carries the desktop program from start to exit around one shared object, the AppState in
// app::g_state. runProgram calls startUp, which turns Qt's settings paths away, creates the state
// with its first image and lays any start options over it; the modal dialog follows, and shutDown
// takes down what is left. When startUp returns 0 the later stages are skipped, so each of its
// failing paths has to clean up after itself.
void keepToolkitSettingsAway() {
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
      QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
}

void applyStartOptions(const settings::RenderOptions& start) {
  app::AppState& s = *app::g_state;
  s.bitmapWidth = start.width;
  s.bitmapHeight = start.height;
  app::copyField(s.text, sizeof s.text, start.text.c_str());
  // Measured on the field after the copy, not on start.text, so that the length agrees with what
  // the field holds. An empty text is given length 1, so textLength is never 0 here.
  const int length = static_cast<int>(std::strlen(s.text));
  s.textLength = length == 0 ? 1 : length;
  s.repeat = start.repeat;
  s.shift = start.shift;
  app::copyField(s.fontFace, sizeof s.fontFace, start.fontFace.c_str());
  s.fontColor = start.fontColor;
  s.fontColorAuto = start.fontColorAuto ? 1 : 0;
  s.fontColorGiven = start.fontColorGiven ? 1 : 0;
  s.lineColor = start.lineColor;
  std::copy(std::begin(start.swatches), std::end(start.swatches), s.swatchColors);
  s.drawText = start.drawText ? 1 : 0;
  s.drawLines = start.drawLines ? 1 : 0;
  s.labels = start.labels;
  s.origin = start.origin;
  s.grid = {start.cellColumns, start.cellRows, start.givenCellWidth, start.givenCellHeight};
  s.marks = start.marks;
  s.subdivide = start.subdivide;
  s.lineWidth = start.lineWidth;
}

int startUp(const settings::RenderOptions* start) {
  keepToolkitSettingsAway();
  app::findModuleDirectory();
  if (!registerPreviewClass()) {
    showWarningMessage("Failed to register Preview window.", "Error");
    return 0;
  }
  // Glyph sizes follow the screen's vertical resolution, so it must be known before the first
  // render.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    platform::setScreenDpiY(static_cast<int>(std::lround(screen->logicalDotsPerInchY())));
  app::g_state = new (std::nothrow) app::AppState;
  if (app::g_state == nullptr) return 0;
  // runProgram does not call shutDown after a 0, so a state without a first image is deleted here.
  if (!app::resetAll()) {
    delete app::g_state;
    app::g_state = nullptr;
    showWarningMessage("Failed to create gradient image.", "Error");
    return 0;
  }
  if (start != nullptr) {
    applyStartOptions(*start);
    // The options were checked before the first window; a size whose memory cannot be had keeps
    // the default image, with the options' size in the fields.
    if (!app::applyBitmapSize()) app::refreshDocument();
  }
  return 1;
}

void runMainDialog() {
  // A local, so the dialog is already destroyed when shutDown deletes the state.
  MainDialog dialog;
  dialog.exec();
}

void shutDown() {
  releaseColorChips();
  destroyPreviewWindow();
  delete app::g_state;
  // paintPreviewWindow tests this pointer for null, and delete alone would leave it dangling.
  app::g_state = nullptr;
}

int runProgram(const settings::RenderOptions* start) {
  if (!startUp(start)) return 0;
  runMainDialog();
  shutDown();
  return 0;
}

}  // namespace ui
