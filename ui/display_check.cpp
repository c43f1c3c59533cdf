// SPDX-License-Identifier: MIT
#include "ui/display_check.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ui {

namespace {

// Judges from the environment and the command line whether Qt can find a display, and turns a
// fatal Qt message during start into one line on stderr and exit status 1. currentDisplaySetting
// gathers the values and missingDisplayReason returns an empty string when a start may be tried.
// While a PlatformStartGuard is active, holdMessage queues the other messages, and release()
// replays them. The guard keeps its queue, previous handler and display name in file-level
// variables, so two guards must not overlap.
bool isSet(const char* value) { return value != nullptr && *value != '\0'; }

// Platforms that draw without a display server of the desktop.
bool needsNoDisplay(const std::string& platform) {
  for (const char* name : {"offscreen", "minimal", "minimalegl", "vnc", "linuxfb", "eglfs", "vkkhrdisplay"})
    if (platform == name) return true;
  return false;
}

// Messages held while the application is made, and what to say if Qt gives up.
struct HeldMessage {
  QtMsgType type;
  // A copy, because the context's pointer need not outlive the handler call.
  QByteArray category;
  QString text;
};
std::vector<HeldMessage> g_heldMessages;
QtMessageHandler g_previousHandler = nullptr;
std::string g_displayName;

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "parquetta: cannot open a window: the display '%s' cannot be reached\n",
                 g_displayName.c_str());
    std::fflush(stderr);
    // Ends here because Qt aborts the process once a fatal message's handler returns. _Exit runs
    // no destructors or atexit handlers and may not flush streams, hence the fflush before it.
    std::_Exit(1);
  }
  g_heldMessages.push_back({type, QByteArray(context.category ? context.category : ""), text});
}

}  // namespace

DisplaySetting currentDisplaySetting(int argc, char** argv) {
  DisplaySetting setting;
  setting.qpaPlatform = std::getenv("QT_QPA_PLATFORM");
  setting.display = std::getenv("DISPLAY");
  setting.waylandDisplay = std::getenv("WAYLAND_DISPLAY");
  // Qt takes its own options with one dash or two.
  auto is = [](const char* argument, const char* name) {
    return std::strcmp(argument, name) == 0 || (argument[0] == '-' && std::strcmp(argument + 1, name) == 0);
  };
  // Stops one short of the end so that argv[i + 1] is a real value; an option given last is
  // ignored. Options override the environment, and the last of several wins.
  for (int i = 1; i + 1 < argc; ++i) {
    if (is(argv[i], "-platform")) setting.qpaPlatform = argv[i + 1];
    if (is(argv[i], "-display")) setting.display = argv[i + 1];
  }
  return setting;
}

std::string missingDisplayReason(const DisplaySetting& setting) {
  if (!isSet(setting.qpaPlatform)) {
    if (isSet(setting.display) || isSet(setting.waylandDisplay)) return {};
    return "there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  }
  // A list of platforms to try in turn ("wayland;xcb"), each with options after ':'.
  const std::string list = setting.qpaPlatform;
  std::size_t start = 0;
  // One usable entry is enough. "wayland;xcb" is read as 0 to 7, then 8 to 11; start becomes 12,
  // past the size of 11, and the loop ends.
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(';', start), list.size());
    const std::string entry = list.substr(start, end - start);
    const std::string platform = entry.substr(0, entry.find(':'));
    if (needsNoDisplay(platform)) return {};
    if (platform == "xcb" && isSet(setting.display)) return {};
    if (platform.rfind("wayland", 0) == 0 && isSet(setting.waylandDisplay)) return {};
    start = end + 1;
  }
  return "there is no display for the Qt platform '" + list + "' (DISPLAY or WAYLAND_DISPLAY is not set)";
}

PlatformStartGuard::PlatformStartGuard(const DisplaySetting& setting) {
  g_displayName = isSet(setting.display) ? setting.display : isSet(setting.waylandDisplay) ? setting.waylandDisplay : "";
  g_heldMessages.clear();
  g_previousHandler = qInstallMessageHandler(holdMessage);
  active_ = true;
}

PlatformStartGuard::~PlatformStartGuard() { release(); }

void PlatformStartGuard::release() {
  if (!active_) return;
  active_ = false;
  // Restored before the replay, or the messages would go back into the queue instead of out.
  qInstallMessageHandler(g_previousHandler);
  std::vector<HeldMessage> held;
  held.swap(g_heldMessages);
  for (const HeldMessage& m : held) {
    const QMessageLogContext context(nullptr, 0, nullptr, m.category.constData());
    qt_message_output(m.type, context, m.text);
  }
}

}  // namespace ui
