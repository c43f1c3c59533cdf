// SPDX-License-Identifier: MIT
#pragma once
// A started program without its modal loop: the state with its default image and a shown main
// dialog. TearDown shuts down as the program does.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <memory>

#include "app/app_state.h"
#include "app/document.h"
#include "app/module_directory.h"
#include "res/dialog_template.h"
#include "ui/main_dialog.h"
#include "ui/preview_window.h"
#include "ui/program.h"

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::findModuleDirectory();
    ASSERT_EQ(ui::registerPreviewClass(), 1);
    app::g_state = new app::AppState;
    ASSERT_EQ(app::resetAll(), 1);
    dialog = std::make_unique<ui::MainDialog>();
    dialog->show();
  }
  void TearDown() override {
    dialog.reset();
    ui::shutDown();
  }

  void type(int fieldId, const QString& text) { dialog->field(fieldId)->setText(text); }
  QString shown(int fieldId) const { return dialog->field(fieldId)->text(); }
  void command(int commandId) { ui::mainDialogProc(*dialog, commandId); }
  void click(int buttonId) { dialog->button(buttonId)->click(); }

  std::unique_ptr<ui::MainDialog> dialog;
};
