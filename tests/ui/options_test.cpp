// The Options dialog and the program's start options.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "pattern/palette.h"
#include "tests/ui/dialog_fixture.h"
#include "ui/options_dialog.h"
#include "ui/program_arguments.h"

using namespace app;
using namespace ui;

namespace {

namespace id = res::id;

// Each change acts as a button: stored, re-rendered, the thumbnail and the open preview follow;
// Reset All puts every option back.
TEST_F(DialogTest, OptionsChangeTheImageAsAButtonDoes) {
  click(id::kPreview);
  ASSERT_TRUE(g_previewWindow);
  OptionsDialog options(*dialog);
  EXPECT_EQ(options.windowTitle(), QString::fromUtf8("Options\u2026"));
  EXPECT_EQ(options.windowModality(), Qt::WindowModal);
  ASSERT_EQ(options.choices().size(), 2u);
  ASSERT_EQ(options.flags().size(), 2u);
  QComboBox& labels = *options.choices()[0];
  QComboBox& palette = *options.choices()[1];
  QCheckBox& autoFont = *options.flags()[0];
  QCheckBox& cellMap = *options.flags()[1];
  EXPECT_EQ(labels.currentText(), "Text");
  EXPECT_EQ(palette.currentText(), "default");

  const platform::Bitmap* before = g_state->image.bitmap.get();
  const platform::Bitmap* thumbnailBefore = g_state->thumbnail.bitmap.get();
  labels.activated(1);
  EXPECT_EQ(g_state->labels, pattern::CellLabels::Coordinates);
  EXPECT_NE(g_state->image.bitmap.get(), before) << "re-rendered";
  EXPECT_NE(g_state->thumbnail.bitmap.get(), thumbnailBefore);

  const int okabe = palette.findText("okabe-ito");
  ASSERT_GE(okabe, 0);
  palette.activated(okabe);
  const pattern::PalettePreset* preset = pattern::findPalettePreset("okabe-ito");
  EXPECT_TRUE(std::equal(std::begin(g_state->swatchColors), std::end(g_state->swatchColors), std::begin(preset->swatches)));
  EXPECT_EQ(g_state->fontColorAuto, preset->fontColor == pattern::FontColorChoice::Contrasting ? 1 : 0);
  EXPECT_EQ(autoFont.isChecked(), g_state->fontColorAuto == 1) << "the dialog shows what the preset set";

  // A swatch of one's own matches no preset.
  g_state->swatchColors[3] = 0x123456;
  options.loadSettings();
  EXPECT_EQ(palette.currentText(), "(own colours)");

  cellMap.click();
  EXPECT_EQ(g_state->saveCellMap, 1);

  click(id::kResetAll);
  EXPECT_EQ(g_state->labels, pattern::CellLabels::Text);
  EXPECT_EQ(g_state->fontColorAuto, 0);
  EXPECT_EQ(g_state->saveCellMap, 0);
}

// "Options…" is on the context menu of the dialog and of its thumbnail, and on Ctrl+O.
TEST_F(DialogTest, OptionsOpenFromTheContextMenuAndTheKeyboard) {
  QStringList menus;
  int opened = 0;
  // Closes the Options dialog once it runs; takes "Options…" from a context menu that is up.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* action : menu->actions()) menus << action->text();
      if (!menu->actions().isEmpty()) menu->actions().first()->trigger();
      menu->close();
      return;
    }
    if (auto* options = dynamic_cast<OptionsDialog*>(QApplication::activeModalWidget())) {
      ++opened;
      options->reject();
    }
  });
  timer->start(10);
  QWidget& panel = *dialog->control(id::kPreviewPanel);
  for (QWidget* target : {&panel, static_cast<QWidget*>(dialog.get())}) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(target, &event);
  }
  QApplication::setActiveWindow(dialog.get());
  QTest::keyClick(dialog.get(), Qt::Key_O, Qt::ControlModifier);
  timer->stop();
  delete timer;
  EXPECT_EQ(menus, (QStringList{QString::fromUtf8("Options\u2026"), QString::fromUtf8("Options\u2026")}));
  EXPECT_EQ(opened, 3);
}

TEST(StartArguments, TheRenderersNamesBesideQtsOwn) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string error;
  } cases[] = {
      {{}, 0, ""},
      {{"--bogus"}, 2, "unknown option '--bogus' (see --help)"},
      {{"-platform", "offscreen", "--width", "640", "--style=fusion", "-display", ":9"}, 0, ""},
      {{"--wid=33", "--labels", "coordinates", "--palette", "viridis"}, 0, ""},
      {{"-o", "x.bmp"}, 2, "option --output is for parquetta-render only (see --help)"},
      {{"--cell-map", "x.json"}, 2, "option --cell-map is for parquetta-render only (see --help)"},
      {{"--width", "five"}, 2, "option --width: 'five' is not a whole number from 1 to 2147483647"},
      {{"--width", "5", "--height", "5"}, 1, "A 5 x 5 image is too small for 8 x 8 cells: a cell would be less than a pixel wide or high."},
      {{"--text", "Q"}, 1, "The pattern would be a single cell (one character, repeat 1)."},
      {{"stray"}, 2, "unexpected argument 'stray' (see --help)"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"parquetta"};
    for (const std::string& a : c.arguments) argv.push_back(a.c_str());
    const StartArguments start = parseStartArguments(static_cast<int>(argv.size()), argv.data());
    const std::string name = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(start.error, c.error) << name;
    if (!c.error.empty()) {
      EXPECT_EQ(start.status, c.status) << name;
    }
  }
  const char* argv[] = {"parquetta", "--wid=33", "--labels", "coordinates", "--palette", "viridis", "--no-lines"};
  const StartArguments start = parseStartArguments(7, argv);
  EXPECT_EQ(start.options.width, 33);
  EXPECT_EQ(start.options.labels, pattern::CellLabels::Coordinates);
  EXPECT_EQ(start.options.swatches[0], pattern::findPalettePreset("viridis")->swatches[0]);
  EXPECT_FALSE(start.options.drawLines);
}

// The start options make the first image, which Reset All leaves for the defaults.
TEST_F(DialogTest, StartOptionsSetTheFirstImage) {
  const char* argv[] = {"parquetta", "--width", "300", "--height", "200", "--text", "XY", "--no-lines"};
  const StartArguments start = parseStartArguments(8, argv);
  ASSERT_EQ(start.error, "");
  applyStartOptions(start.options);
  ASSERT_EQ(applyBitmapSize(), 1);
  loadControls(dialog.get());
  EXPECT_EQ(g_state->image.width, 300);
  EXPECT_EQ(shown(id::kText), "XY");
  EXPECT_EQ(g_state->drawLines, 0);
  click(id::kResetAll);
  EXPECT_EQ(g_state->image.width, 512);
  EXPECT_STREQ(g_state->text, "12345678");
}

}  // namespace
