#include "output/save_command.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "app/app_state.h"
#include "output/bmp_writer.h"

namespace output {

int enterFolderOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return 1;
  // A file in the root keeps its slash: its folder is "/".
  const std::string folder(path, slash == path ? 1 : static_cast<std::size_t>(slash - path));
  return ::chdir(folder.c_str()) == 0 ? 1 : 0;
}

int storeCurrentDirectory(char (&directory)[kSavePathBytes]) {
  char current[kSavePathBytes] = {};
  // getcwd fails with ERANGE for a directory of 256 bytes or more.
  if (::getcwd(current, sizeof current) == nullptr) return 0;
  std::size_t length = std::strlen(current);
  if (length == 0) return 0;
  if (current[length - 1] != '/') {
    if (length + 1 >= sizeof current) return 0;
    current[length++] = '/';
    current[length] = '\0';
  }
  app::copyField(directory, sizeof directory, current);
  return 1;
}

int saveImageWith(const SaveCommandServices& services) {
  app::AppState& state = *app::g_state;
  if (state.hasImage == 0) {
    services.showMessage("Nothing loaded.", "Warning");
    return 0;
  }

  // The dialog is told where to open as well; the current directory is set all the same, since
  // a relative name that the dialog hands back is taken relative to it.
  [[maybe_unused]] const int entered = ::chdir(state.saveDirectory);

  char path[kSavePathBytes] = {};
  const SaveDialogRequest request{state.saveDirectory, "Untitled", "Save File", kSaveFileTypes,
                                  kSaveFileTypeCount};
  int type = 0;
  switch (services.runSaveDialog(request, path, type)) {
    case SaveDialogResult::Cancelled:
      return 0;
    case SaveDialogResult::BufferTooSmall:
      services.showMessage("There was an error saving the file.", "Error");
      return 0;
    case SaveDialogResult::Chosen:
      break;
  }

  const ImageFormat format =
      formatOfName(path).format.value_or(kSaveFileTypes[type >= 0 && type < kSaveFileTypeCount ? type : 0].format);
  const int written = format == ImageFormat::Bmp ? writeBmpFile(path, state.image.bitmap.get())
                                                 : writeImageFileAt(path, format, state.image.bitmap.get());
  if (!written) {
    services.showMessage("There was an error writing the file.", "Warning");
    return 0;
  }
  storeCurrentDirectory(state.saveDirectory);
  app::copyField(state.lastSavePath, sizeof state.lastSavePath, path);
  return 1;
}

}  // namespace output
