#pragma once
// The program's one kind of message: the warning icon and an OK button, owned by the window
// that has the keyboard focus, if any. Returns when the user has dismissed it.
namespace ui {

void showWarningMessage(const char* text, const char* title);

}  // namespace ui
