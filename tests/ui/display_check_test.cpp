// SPDX-License-Identifier: MIT
#include "ui/display_check.h"

#include <gtest/gtest.h>

#include <string>

using namespace ui;

namespace {

// A row pairs one mix of the three settings with whether a display can be opened. With no platform
// named either display variable is enough, but xcb needs DISPLAY and wayland needs
// WAYLAND_DISPLAY, so the other one's variable does not help.
TEST(MissingDisplayReason, FromThePlatformAndTheDisplayVariables) {
  struct Case {
    const char* platform;  // QT_QPA_PLATFORM or -platform
    const char* display;
    const char* wayland;
    bool canOpen;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false},
      {"", "", "", false},  // set but empty is not set
      {nullptr, ":0", nullptr, true},
      {nullptr, nullptr, "wayland-0", true},
      {"offscreen", nullptr, nullptr, true},
      {"vnc:size=800x600", nullptr, nullptr, true},
      {"minimal", nullptr, nullptr, true},
      {"xcb", nullptr, nullptr, false},
      {"xcb", nullptr, "wayland-0", false},
      {"xcb", ":1", nullptr, true},
      {"wayland", ":1", nullptr, false},
      {"wayland-egl", nullptr, "wayland-0", true},
      {"wayland;xcb", ":1", nullptr, true},  // Qt tries each in turn
      {"wayland;xcb", nullptr, nullptr, false},
      {"bogus;offscreen", nullptr, nullptr, true},
  };
  for (const Case& c : cases) {
    const std::string reason = missingDisplayReason({c.platform, c.display, c.wayland});
    const std::string name = std::string("platform ") + (c.platform ? c.platform : "(unset)") + ", DISPLAY " +
                             (c.display ? c.display : "(unset)") + ", WAYLAND_DISPLAY " + (c.wayland ? c.wayland : "(unset)");
    // An empty reason means that the program can start; the text is printed so that a failing row
    // shows what was said.
    EXPECT_EQ(reason.empty(), c.canOpen) << name << ": '" << reason << "'";
    EXPECT_EQ(reason.find('\n'), std::string::npos) << name;
  }
}

TEST(CurrentDisplaySetting, QtsArgumentsWinOverTheEnvironment) {
  const char* argv[] = {"parquetta", "--platform", "offscreen", "-display", ":7", nullptr};
  // The count of 5 leaves out the closing null pointer, as the argc of main does.
  const DisplaySetting setting = currentDisplaySetting(5, const_cast<char**>(argv));
  EXPECT_STREQ(setting.qpaPlatform, "offscreen");
  EXPECT_STREQ(setting.display, ":7");
  const char* dangling[] = {"parquetta", "-platform", nullptr};  // no value: left to Qt to refuse
  // Both sides are C strings, so this compares pointers: the setting has to be the environment's
  // own pointer, or null when the variable is unset.
  EXPECT_EQ(currentDisplaySetting(2, const_cast<char**>(dangling)).qpaPlatform, std::getenv("QT_QPA_PLATFORM"));
}

}  // namespace
