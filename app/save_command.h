// SPDX-License-Identifier: MIT
#pragma once
// The Save command without its dialogs: checks that there is an image, opens the save dialog in
// the folder of the last save, writes the image in the format its name or the chosen type asks
// for and remembers the folder and the path. The dialog and the messages come in through SaveCommandServices, so the command can be
// driven without a person and this file stays free of any toolkit.
//
// Paths are the narrow byte strings of the state's 256-byte fields. The toolkit side hands them
// over as UTF-8, which is what file names on this system are in practice.
#include <array>
#include <cstddef>
#include <iterator>
#include <functional>
#include <string>

#include "output/image_file.h"

namespace app {


inline constexpr std::size_t kSavePathBytes = 256;

// A file type that the save dialog offers.
struct SaveFileType {
  const char* filter;     // "Bitmap files (*.bmp)": the description, its pattern in brackets
  const char* extension;  // "bmp": added to a name typed without an extension while it is chosen
  output::ImageFormat format;  // what a name with none of the formats' extensions is written as
};

inline constexpr int kSaveFileTypeCount = static_cast<int>(std::size(output::kImageFormats));

// The types offered: every format of the format table, in its order; the first is chosen when
// the dialog opens.
inline constexpr std::array<SaveFileType, kSaveFileTypeCount> kSaveFileTypeTable = [] {
  std::array<SaveFileType, kSaveFileTypeCount> types{};
  for (int i = 0; i < kSaveFileTypeCount; ++i)
    types[static_cast<std::size_t>(i)] = {output::kImageFormats[i].fileType, output::kImageFormats[i].extension + 1,
                                         output::kImageFormats[i].format};
  return types;
}();
inline constexpr const SaveFileType* kSaveFileTypes = kSaveFileTypeTable.data();

// What the save dialog is asked to show.
struct SaveDialogRequest {
  const char* initialDirectory;  // the folder it opens in: saveDirectory
  const char* proposedName;      // "Untitled", whatever was saved last
  const char* title;             // "Save File"
  const SaveFileType* types;     // kSaveFileTypes
  int typeCount;
};

enum class SaveDialogResult {
  Chosen,          // `path` holds the chosen file, and its folder is now the current directory
  Cancelled,       // cancelled by the user, or the dialog failed for a reason that shows nothing
  BufferTooSmall,  // the chosen path needs kSavePathBytes bytes or more; `path` is untouched
};

struct SaveCommandServices {
  // Runs the save dialog modally. On Chosen, `path` holds the zero-terminated full path, `type`
  // the index of the file type chosen in the request (it comes in as 0), and the folder of that
  // path has been made the current directory (enterFolderOf), as a confirmed save dialog leaves it.
  std::function<SaveDialogResult(const SaveDialogRequest& request, char (&path)[kSavePathBytes], int& type)>
      runSaveDialog;
  // A warning message with an OK button; returns when it has been dismissed.
  std::function<void(const char* text, const char* title)> showMessage;
};

// The whole command on g_state (which must exist): 1 when the image was written, else 0 (no
// image, cancelled, a path too long, a write error), each failure but a cancel with its message.
// A name ending in .bmp or .png (any case) is written in that format, any other in the format
// of the file type chosen. With saveCellMap set, the cell map is written beside the image
// (cellMapPathFor) and both are put in place as one change. A write error names the file and
// the system's reason on the message's second line.
// saveDirectory and lastSavePath change only when the file was written. The current directory is
// set to saveDirectory before the dialog and not restored afterwards.
int saveImageWith(const SaveCommandServices& services);

// Where Save puts the cell map of an image saved at `imagePath`: beside it, its extension
// replaced by .json.
std::string cellMapPathFor(const std::string& imagePath);

// Makes the folder of `path` (everything up to its last '/') the current directory; a path
// without '/' leaves it as it is. 1 on success, else 0.
int enterFolderOf(const char* path);

// Puts the current directory with a trailing '/' into `directory`. When it cannot be read, or
// does not fit the field with its '/', `directory` keeps what it held: a cut path would name some
// other folder, and an empty one would send the next dialog to wherever the process happens to
// be. 1 when `directory` was replaced.
int storeCurrentDirectory(char (&directory)[kSavePathBytes]);

}  // namespace app
