// SPDX-License-Identifier: MIT
#include "app/save_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "app/app_state.h"
#include "app/document.h"
#include "app/cell_map.h"
#include "output/safe_file.h"
#include "pattern/band_renderer.h"
#include "pattern/cell_grid.h"
#include "pattern/cell_labels.h"

namespace app {

using namespace output;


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

std::string cellMapPathFor(const std::string& imagePath) {
  const NamedFormat named = formatOfName(imagePath);
  const std::string stem = imagePath.substr(0, imagePath.size() - named.extension.size());
  // An image named NAME.json keeps its name: the map goes beside it as NAME.json.json.
  return named.extension == ".json" ? imagePath + ".json" : stem + ".json";
}

namespace {

// The image, and the cell map when the state asks for it, written in full and then put in place
// as one change. 0 with `failed` naming the file and `reason` saying why: the format's own words,
// or the errno value's.
int writeSavedFiles(const app::AppState& state, const char* path, ImageFormat format, std::string& failed,
                    std::string& reason) {
  SafeFile image(path);
  std::optional<SafeFile> map;
  if (state.saveCellMap == 1) map.emplace(cellMapPathFor(path));
  const auto fail = [&](const SafeFile& file, int why, const char* words = nullptr) {
    failed = file.path();
    reason = file.error() == 0 && words != nullptr ? words : std::strerror(file.error() != 0 ? file.error() : why != 0 ? why : EIO);
    return 0;
  };
  if (!image.ok()) return fail(image, 0);
  if (map && !map->ok()) return fail(*map, 0);
  imaging::SinkError why;
  if (!writeImageFile(image, format, *state.image.bitmap, why)) return fail(image, why.code, why.words);
  if (map) {
    const int length = static_cast<int>(std::strlen(state.text));
    const pattern::CellSize cellSize = app::requestedCellSize(state, state.image.width, state.image.height);
    // Coordinate labels too small to read are left out of the picture, and so out of the map,
    // as the renderer leaves them out of its map.
    pattern::PatternSettings drawn;
    drawn.fontFace = state.fontFace;
    drawn.width = state.image.width;
    drawn.height = state.image.height;
    drawn.repeat = state.repeat;
    drawn.shift = state.shift;
    drawn.textLength = length == 0 ? 1 : length;
    drawn.cellSize = cellSize;
    const bool labelsDrawn = state.drawText == 1 && (state.labels != pattern::CellLabels::Coordinates ||
                                                     !pattern::fitPatternLabels(drawn).tooSmall);
    const CellMapSpec spec{pattern::anchorGrid(pattern::patternCellGrid(state.image.width, state.image.height, state.repeat,
                                                                        state.shift, length == 0 ? 1 : length, cellSize),
                                               state.origin),
                           state.swatchColors, state.labels, labelsDrawn, state.text, state.origin};
    if (!writeCellMap(*map, spec)) return fail(*map, ENOMEM);
  }
  SafeFile* files[2] = {&image, map ? &*map : nullptr};
  const std::size_t count = map ? 2 : 1;
  // The file that could not be put in place is the one that holds the error.
  if (!SafeFile::commitAll(std::span(files, count))) return fail(!image.ok() || !map ? image : *map, 0);
  return 1;
}

}  // namespace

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
  std::string failed;
  std::string reason;
  if (!state.image.bitmap || !writeSavedFiles(state, path, format, failed, reason)) {
    // The design's sentence, then which file and why.
    std::string text = "There was an error writing the file.";
    if (!failed.empty()) text += "\n" + failed + ": " + reason;
    services.showMessage(text.c_str(), "Warning");
    return 0;
  }
  storeCurrentDirectory(state.saveDirectory);
  app::copyField(state.lastSavePath, sizeof state.lastSavePath, path);
  return 1;
}

}  // namespace app
