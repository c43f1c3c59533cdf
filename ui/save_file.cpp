/*
 * Connects output::saveImageWith to the toolkit by giving it two callbacks, one for the save
 * dialog and one for messages, both going through standardDialogs().
 */
#include "ui/save_file.h"

#include <QByteArray>
#include <cstring>

#include "output/save_command.h"
#include "ui/standard_dialogs.h"

namespace ui {

int saveImageAs(QWidget* owner) {
  output::SaveCommandServices services;
  services.runSaveDialog = [owner](const output::SaveDialogRequest& request,
                                   char (&path)[output::kSavePathBytes], int& type) {
    const std::optional<QString> chosen = standardDialogs().chooseSaveFile(owner, request, type);
    if (!chosen) return output::SaveDialogResult::Cancelled;
    const QByteArray bytes = chosen->toUtf8();
    // Equality is refused too, because the terminating zero needs the last byte of the buffer.
    if (static_cast<std::size_t>(bytes.size()) >= output::kSavePathBytes)
      return output::SaveDialogResult::BufferTooSmall;
    // The copy below leaves out the terminator; this zero fill supplies it.
    std::memset(path, 0, sizeof path);
    std::memcpy(path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    output::enterFolderOf(path);
    return output::SaveDialogResult::Chosen;
  };
  services.showMessage = [](const char* text, const char* title) {
    standardDialogs().showMessage(text, title);
  };
  return output::saveImageWith(services);
}

}  // namespace ui
