// SPDX-License-Identifier: MIT
#pragma once
// The program's one kind of message: the warning icon and an OK button, window-modal to its
// owner so that every other window (the preview window above all) stays usable while it is up.
class QWidget;

namespace ui {

// The owner of a message: the window that has the keyboard focus, else the one named by
// setMessageOwner (the main dialog), else none.
QWidget* messageOwner();
// Names the window that owns messages shown while no window has the focus; null for none. The
// name is dropped when that window is destroyed.
void setMessageOwner(QWidget* window);

// Shows the message and returns when the user has dismissed it.
void showWarningMessage(const char* text, const char* title);

}  // namespace ui
