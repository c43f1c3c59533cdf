// SPDX-License-Identifier: MIT
#pragma once

namespace settings {
struct RenderOptions;
}

namespace ui {

// The desktop program's frame: start-up, the modal main dialog, and shutdown in a fixed order.
// A QApplication must exist.

// Qt's own dialogs keep their history, last folder and custom colours in a settings file of the
// user's; the program keeps nothing between runs and writes nothing but the files that the user
// saves, so every settings path is pointed at /dev/null, where nothing can be read or written.
// Before the first dialog.
void keepToolkitSettingsAway();

// Toolkit settings kept away, module directory, the preview window's icon, the one AppState and its first image. 1 when the
// program can go on; 0 after the failure message (or silently when the state cannot be had),
// with nothing left behind.
// `start`, when given, sets the settings of the first image (the program's start options).
int startUp(const settings::RenderOptions* start = nullptr);

// Writes the start options into g_state, over its defaults. Rebuilds nothing.
void applyStartOptions(const settings::RenderOptions& start);

// Runs the main dialog modally until it ends.
void runMainDialog();

// Releases the colour chips, then closes the preview window, then destroys the state, so that
// nothing paints from a state that is gone.
void shutDown();

// All of it. Always 0, the program's exit status.
int runProgram(const settings::RenderOptions* start = nullptr);

}  // namespace ui
