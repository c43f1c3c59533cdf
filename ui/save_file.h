// SPDX-License-Identifier: MIT
#pragma once
// The Save command with the toolkit's save dialog and messages.
class QWidget;

namespace ui {

// Lets the user choose a file in a save dialog owned by `owner`, writes the image there and
// remembers the folder (saveImageWith does the work). The chosen path is handed over as UTF-8;
// one of 256 bytes or more is the "error saving" case. 1 when the file was written, else 0.
int saveImageAs(QWidget* owner);

}  // namespace ui
