// SPDX-License-Identifier: MIT
#include "ui/save_file.h"

#include <QByteArray>
#include <cstring>

#include "app/save_command.h"
#include "ui/standard_dialogs.h"

namespace ui {

// Hands saveImageWith two callbacks that both go through standardDialogs(), so a replaced set of
// dialogs answers here too. The first turns the optional QString into a result code and a byte
// path.
int saveImageAs(QWidget* owner) {
  app::SaveCommandServices services;
  services.runSaveDialog = [owner](const app::SaveDialogRequest& request,
                                   char (&path)[app::kSavePathBytes], int& type) {
    const std::optional<QString> chosen = standardDialogs().chooseSaveFile(owner, request, type);
    if (!chosen) return app::SaveDialogResult::Cancelled;
    const QByteArray bytes = chosen->toUtf8();
    // Counts UTF-8 bytes, not characters, and refuses an exact fit because the ending zero needs a
    // byte: of 256, 255 are usable.
    if (static_cast<std::size_t>(bytes.size()) >= app::kSavePathBytes)
      return app::SaveDialogResult::BufferTooSmall;
    // The copy below brings no terminator; this zero fill supplies it.
    std::memset(path, 0, sizeof path);
    std::memcpy(path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    app::enterFolderOf(path);
    return app::SaveDialogResult::Chosen;
  };
  services.showMessage = [](const char* text, const char* title) {
    standardDialogs().showMessage(text, title);
  };
  return app::saveImageWith(services);
}

}  // namespace ui
