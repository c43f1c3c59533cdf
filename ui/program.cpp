#include "ui/program.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <cmath>
#include <new>

#include "app/app_state.h"
#include "app/document.h"
#include "app/module_directory.h"
#include "platform/screen.h"
#include "ui/main_dialog.h"
#include "ui/message_box.h"
#include "ui/preview_window.h"

namespace ui {

void keepToolkitSettingsAway() {
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
      QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
}

int startUp() {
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
  if (!app::resetAll()) {
    delete app::g_state;
    app::g_state = nullptr;
    showWarningMessage("Failed to create gradient image.", "Error");
    return 0;
  }
  return 1;
}

void runMainDialog() {
  MainDialog dialog;
  dialog.exec();
}

void shutDown() {
  releaseColorChips();
  destroyPreviewWindow();
  delete app::g_state;
  app::g_state = nullptr;
}

int runProgram() {
  if (!startUp()) return 0;
  runMainDialog();
  shutDown();
  return 0;
}

}  // namespace ui
