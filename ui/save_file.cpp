#include "ui/save_file.h"

#include <QByteArray>
#include <cstring>

#include "output/save_command.h"
#include "ui/standard_dialogs.h"

int saveImageAs(QWidget* owner) {
  SaveCommandServices services;
  services.runSaveDialog = [owner](const SaveDialogRequest& request, char (&path)[kSavePathBytes],
                                   int& type) {
    const std::optional<QString> chosen = ui::standardDialogs().chooseSaveFile(owner, request, type);
    if (!chosen) return SaveDialogResult::Cancelled;
    const QByteArray bytes = chosen->toUtf8();
    if (static_cast<std::size_t>(bytes.size()) >= kSavePathBytes)
      return SaveDialogResult::BufferTooSmall;
    std::memset(path, 0, sizeof path);
    std::memcpy(path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    enterFolderOf(path);
    return SaveDialogResult::Chosen;
  };
  services.showMessage = [](const char* text, const char* title) {
    ui::standardDialogs().showMessage(text, title);
  };
  return saveImageWith(services);
}
