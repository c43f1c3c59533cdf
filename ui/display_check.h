// SPDX-License-Identifier: MIT
#pragma once
// Whether the desktop program has a display to open its windows on, asked before Qt starts: Qt
// ends a process that has none with an abort, where a user needs one line and a failure status.
#include <string>

namespace ui {

// What Qt would use to choose its platform.
struct DisplaySetting {
  const char* qpaPlatform = nullptr;     // QT_QPA_PLATFORM, or the -platform argument, which wins
  const char* display = nullptr;         // DISPLAY, or the -display argument
  const char* waylandDisplay = nullptr;  // WAYLAND_DISPLAY
};

// The environment of this process and Qt's -platform and -display arguments in argv (with one
// dash or two).
DisplaySetting currentDisplaySetting(int argc, char** argv);

// Empty when a window can be opened as far as the setting shows: a platform that needs no display
// (offscreen, vnc, ...), X with DISPLAY set or Wayland with WAYLAND_DISPLAY set. Otherwise the
// reason, as a clause for one line of text.
std::string missingDisplayReason(const DisplaySetting& setting);

// Holds Qt's messages while the QApplication is being made. If Qt gives up there (a DISPLAY that
// names no reachable server), the process ends with status 1 after one line on stderr instead of
// an abort; once the application is made, release() hands the held messages on.
class PlatformStartGuard {
 public:
  explicit PlatformStartGuard(const DisplaySetting& setting);
  ~PlatformStartGuard();
  void release();
  PlatformStartGuard(const PlatformStartGuard&) = delete;
  PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;

 private:
  bool active_ = false;
};

}  // namespace ui
