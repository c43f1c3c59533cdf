// SPDX-License-Identifier: MIT
// gtest main for the widget tests: one QApplication on the offscreen platform, so that the tests
// (and ctest's listing of them at build time) run without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "ui/program.h"

using namespace ui;

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  keepToolkitSettingsAway();  // the real dialogs that the tests run write nothing of their own
  return RUN_ALL_TESTS();
}
