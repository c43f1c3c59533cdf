// SPDX-License-Identifier: MIT
#pragma once
// The toolkit's dialogs that the commands run: colour, font, save file and the warning message.
// They sit behind one replaceable set so that tests can answer them without a person; the
// program never replaces them. Each chooser runs window-modal to its owner, so the preview
// window stays usable meanwhile, and reports a cancel as an empty result.
#include <QColor>
#include <QFont>
#include <QString>
#include <functional>
#include <optional>

#include "app/save_command.h"
#include "platform/color.h"

class QWidget;

namespace ui {

// The custom colours that every run of the colour chooser starts with, whatever an earlier run
// defined.
inline constexpr platform::COLORREF kCustomColors[16] = {
    0x000000,  // black
    0xFFFFFF,  // white
    0xC0C0C0,  // light grey
    0xFF0000,  // blue
    0x00FF00,  // green
    0xFFFF00,  // cyan
    0x0000FF,  // red
    0xFF00FF,  // magenta
    0x00FFFF,  // yellow
    0x800000,  // navy
    0x008000,  // dark green
    0x808000,  // teal
    0x000080,  // maroon
    0x800080,  // purple
    0x008080,  // olive
    0x808080,  // grey
};

struct StandardDialogs {
  // The colour chosen from `initial`, or nothing for a cancel.
  std::function<std::optional<QColor>(QWidget* owner, const QColor& initial)> chooseColor;
  // The font chosen from `initial`, or nothing for a cancel.
  std::function<std::optional<QFont>(QWidget* owner, const QFont& initial)> chooseFont;
  // The full path chosen, or nothing for a cancel; `type` gets the index of the file type chosen
  // in the request (it comes in as 0).
  std::function<std::optional<QString>(QWidget* owner, const app::SaveDialogRequest& request,
                                       int& type)>
      chooseSaveFile;
  std::function<void(const char* text, const char* title)> showMessage;
};

// The set in use; the real dialogs until someone replaces them.
StandardDialogs& standardDialogs();
// The real dialogs.
StandardDialogs realStandardDialogs();

// Qt's own colour dialog (not the desktop's, so that the custom colours apply), opening on
// `initial` with kCustomColors as its custom colours.
std::optional<QColor> runColorDialog(QWidget* owner, const QColor& initial);
// Qt's own font dialog listing scalable fonts only, opening on `initial`.
std::optional<QFont> runFontDialog(QWidget* owner, const QFont& initial);
// Qt's own file dialog in save mode as `request` describes it, its first file type chosen; the
// extension added to a name typed without one follows the type chosen. Asks before an existing
// file is replaced and accepts a name only in a folder that exists.
std::optional<QString> runSaveFileDialog(QWidget* owner, const app::SaveDialogRequest& request,
                                         int& type);

}  // namespace ui
