// SPDX-License-Identifier: MIT
// The Options dialog and the program's start options.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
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
#include "tests/ui/pixels.h"
#include "tests/ui/standard_dialogs_fixture.h"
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
  ASSERT_EQ(options.choices().size(), 5u);
  ASSERT_EQ(options.sizes().size(), 2u);
  ASSERT_EQ(options.numbers().size(), 1u);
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

// Pixels of pure white: none in the default pattern, whose swatches, lines and text are not
// white; the automatic font colour puts white labels on the darker swatches.
int whitePixels(const platform::Bitmap& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += testsupport::pixelAt(image, x, y) == 0xFFFFFF ? 1 : 0;
  return count;
}

// Coordinates bring the automatic font colour, as --labels coordinates does without
// --font-color: it comes on with them until the user sets its box; Text leaves the box as it
// is; a preset of one given colour keeps it on beside coordinates. The image, the thumbnail and
// the open preview follow. Reset All forgets that the box was set.
TEST_F(DialogTest, CoordinatesTurnTheAutomaticFontColourOnUnlessItsBoxWasSet) {
  click(id::kPreview);
  ASSERT_TRUE(g_previewWindow);
  OptionsDialog options(*dialog);
  QComboBox& labels = *options.choices()[0];
  QComboBox& palette = *options.choices()[1];
  QCheckBox& autoFont = *options.flags()[0];
  ASSERT_FALSE(autoFont.isChecked());
  ASSERT_EQ(whitePixels(*g_state->image.bitmap), 0);

  const platform::Bitmap* thumbnailBefore = g_state->thumbnail.bitmap.get();
  labels.activated(1);
  EXPECT_EQ(g_state->fontColorAuto, 1);
  EXPECT_TRUE(autoFont.isChecked());
  EXPECT_GT(whitePixels(*g_state->image.bitmap), 0) << "white labels on the darker swatches";
  EXPECT_NE(g_state->thumbnail.bitmap.get(), thumbnailBefore);
  EXPECT_EQ(compareRegion(grabbed(*g_previewWindow), 0, 0, *g_state->image.bitmap), "");

  palette.activated(palette.findText("default"));
  EXPECT_TRUE(autoFont.isChecked()) << "the default preset keeps it on beside coordinates";
  labels.activated(0);
  EXPECT_TRUE(autoFont.isChecked()) << "Text leaves the box as it is";
  EXPECT_EQ(g_state->labels, pattern::CellLabels::Text);

  // Once the user sets the box, the labels and the presets leave it alone.
  autoFont.click();
  EXPECT_EQ(g_state->fontColorAuto, 0);
  labels.activated(1);
  EXPECT_FALSE(autoFont.isChecked());
  palette.activated(palette.findText("viridis"));
  EXPECT_FALSE(autoFont.isChecked());
  EXPECT_EQ(whitePixels(*g_state->image.bitmap), 0) << "black labels, as the box says";
  EXPECT_EQ(compareRegion(grabbed(*g_previewWindow), 0, 0, *g_state->image.bitmap), "");

  click(id::kResetAll);
  options.loadSettings();
  EXPECT_FALSE(autoFont.isChecked());
  labels.activated(1);
  EXPECT_TRUE(autoFont.isChecked()) << "after Reset All coordinates bring it again";
}

// A font colour among the start options is given, as it is to the renderer: coordinates chosen
// later leave the automatic font colour off.
TEST_F(DialogTest, AFontColourAtStartStaysWhenCoordinatesAreChosen) {
  const char* argv[] = {"parquetta", "--font-color", "#102030"};
  const StartArguments start = parseStartArguments(static_cast<int>(std::size(argv)), argv);
  ASSERT_EQ(start.error, "");
  applyStartOptions(start.options);
  ASSERT_EQ(applyBitmapSize(), 1);
  OptionsDialog options(*dialog);
  options.choices()[0]->activated(1);
  EXPECT_EQ(g_state->labels, pattern::CellLabels::Coordinates);
  EXPECT_EQ(g_state->fontColorAuto, 0);
  EXPECT_FALSE(options.flags()[0]->isChecked());
}

// The preset row sets this dialog's settings as --preset does, shows which preset they are, and
// "(none)" puts them back; the image is the renderer's for the same options.
TEST_F(DialogTest, APresetSetsTheOptionsAsTheRendererDoes) {
  OptionsDialog options(*dialog);
  QComboBox& preset = *options.choices()[4];
  EXPECT_EQ(preset.currentText(), "(none)");
  const int uv = preset.findText("uv (for UV checking)");
  ASSERT_EQ(uv, 1);
  preset.activated(uv);
  EXPECT_EQ(g_state->labels, pattern::CellLabels::Coordinates);
  EXPECT_EQ(g_state->origin, pattern::LabelOrigin::BottomLeft);
  EXPECT_EQ(g_state->grid.columns, 16);
  EXPECT_EQ(g_state->marks, pattern::CellMarks::CirclesAndOrientation);
  EXPECT_EQ(g_state->subdivide, 4);
  EXPECT_EQ(g_state->lineWidth, pattern::kAutoLineWidth);
  EXPECT_EQ(g_state->fontColorAuto, 1);
  EXPECT_TRUE(std::equal(std::begin(g_state->swatchColors), std::end(g_state->swatchColors),
                         std::begin(pattern::findPalettePreset("uv")->swatches)));
  EXPECT_EQ(preset.currentText(), "uv (for UV checking)");
  EXPECT_EQ(options.choices()[0]->currentText(), "Coordinates");
  EXPECT_EQ(options.sizes()[0]->text(), "16");
  EXPECT_EQ(options.choices()[3]->currentText(), "Circles and orientation");
  // Any change of its settings is no longer the preset.
  options.choices()[3]->activated(0);
  EXPECT_EQ(preset.currentText(), "(none)");
  preset.activated(0);
  EXPECT_EQ(g_state->labels, pattern::CellLabels::Text);
  EXPECT_EQ(g_state->grid.columns, 0);
  EXPECT_EQ(g_state->lineWidth, pattern::kDefaultLineWidth);
  EXPECT_EQ(g_state->swatchColors[0], app::kDefaultSwatchColors[0]);
}

// The grid rows: row 1 at the bottom, circles, cells or a cell size, the checker. Each change
// renders as a button does; one that the image's size cannot take is refused in a message and
// changes nothing; Apply at a size that the stored cells cannot divide is refused likewise; Reset
// All puts them all back.
TEST_F(AnsweredDialogTest, GridOptionsRenderOrAreRefusedWithTheReason) {
  OptionsDialog options(*dialog);
  QComboBox& origin = *options.choices()[2];
  QComboBox& marks = *options.choices()[3];
  QLineEdit& cells = *options.sizes()[0];
  QLineEdit& cellSize = *options.sizes()[1];
  QSpinBox& checker = *options.numbers()[0];
  EXPECT_EQ(cells.text(), "");
  EXPECT_EQ(checker.value(), 1);

  const auto renders = [&](const char* what, auto change) {
    const platform::Bitmap* before = g_state->image.bitmap.get();
    change();
    EXPECT_NE(g_state->image.bitmap.get(), before) << what << " re-renders";
    EXPECT_EQ(g_state->patternRendered, 1) << what;
    EXPECT_TRUE(messages.empty()) << what;
  };
  renders("origin", [&] { origin.activated(1); });
  EXPECT_EQ(g_state->origin, pattern::LabelOrigin::BottomLeft);
  renders("marks", [&] { marks.activated(1); });
  EXPECT_EQ(g_state->marks, pattern::CellMarks::Circles);
  renders("cells", [&] {
    cells.setText("16x8");
    cells.editingFinished();
  });
  EXPECT_EQ(g_state->grid.columns, 16);
  EXPECT_EQ(g_state->grid.rows, 8);
  EXPECT_EQ(pattern::patternCellGrid(512, 512, 1, 1, 8, requestedCellSize(*g_state, 512, 512)).columns, 16);
  renders("checker", [&] { checker.setValue(4); });
  EXPECT_EQ(g_state->subdivide, 4);

  struct Refusal {
    QLineEdit* row;
    const char* typed;
    const char* says;
  } refusals[] = {
      {&cellSize, "32", "The cells and the cell size say the same thing: give one of them.\nThe previous image is kept."},
      {&cells, "300", "A width of 512 pixels cannot be 300 columns of equal cells.\nThe previous image is kept."},
      {&cells, "16x500", "A height of 512 pixels cannot be 500 rows of equal cells.\nThe previous image is kept."},
      {&cells, "16x", "'16x' is not a number of columns C or CxR, each from 1 to 2147483647."},
      {&cellSize, "0", "'0' is not a cell size W or WxH, each from 1 to 2147483647."},
  };
  for (const Refusal& r : refusals) {
    const platform::Bitmap* before = g_state->image.bitmap.get();
    messages.clear();
    r.row->setText(r.typed);
    r.row->editingFinished();
    ASSERT_EQ(messages.size(), 1u) << r.typed;
    EXPECT_EQ(messages[0].first, r.says);
    EXPECT_EQ(messages[0].second, "Warning");
    EXPECT_EQ(g_state->image.bitmap.get(), before) << r.typed;
    EXPECT_EQ(g_state->grid.columns, 16) << r.typed;
    EXPECT_EQ(g_state->grid.cellWidth, 0) << r.typed;
    EXPECT_EQ(cells.text(), "16x8") << "the rows show the stored grid again";
    EXPECT_EQ(cellSize.text(), "");
  }
  messages.clear();

  // Apply at a size that 16 x 8 equal cells cannot make keeps the image and says why.
  const platform::Bitmap* before = g_state->image.bitmap.get();
  type(id::kWidth, "10");
  click(id::kApply);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, "A width of 10 pixels cannot be 16 columns of equal cells.\nThe previous image is kept.");
  EXPECT_EQ(g_state->image.bitmap.get(), before);
  messages.clear();

  renders("clearing the cells, then a cell size", [&] {
    cells.setText("");
    cells.editingFinished();
    cellSize.setText("20x30");
    cellSize.editingFinished();
  });
  EXPECT_EQ(g_state->grid.cellWidth, 20);
  EXPECT_EQ(g_state->grid.cellHeight, 30);
  EXPECT_EQ(g_state->grid.columns, 0);

  click(id::kResetAll);
  options.loadSettings();
  EXPECT_EQ(g_state->origin, pattern::LabelOrigin::TopLeft);
  EXPECT_EQ(g_state->marks, pattern::CellMarks::None);
  EXPECT_FALSE(g_state->grid.any());
  EXPECT_EQ(g_state->subdivide, 1);
  EXPECT_EQ(cellSize.text(), "");
  EXPECT_EQ(checker.value(), 1);
  EXPECT_EQ(marks.currentIndex(), 0);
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
      {{"--cells", "16", "--origin", "bottom-left", "--marks", "circles", "--subdivide", "4"}, 0, ""},
      {{"--cells", "16", "--cell-size", "8"}, 2, "options --cells and --cell-size say the same thing: give one"},
      {{"--cells", "300"}, 2, "option --cells: a width of 512 pixels cannot be 300 columns of equal cells"},
      {{"--repeat", "2", "--cell-size", "8"}, 2, "option --repeat cannot go with --cell-size: the cells are no longer runs of the text"},
      {{"--cell-size", "512"}, 1, "The pattern would be a single cell (a cell as large as the image)."},
      {{"--ppi", "300"}, 2, "option --ppi is for parquetta-render only (see --help)"},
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
  const char* argv[] = {"parquetta", "--width", "300", "--height", "200", "--text", "XY", "--no-lines",
                        "--cells", "6x4", "--origin", "bottom-left", "--marks", "circles", "--subdivide", "3"};
  const StartArguments start = parseStartArguments(static_cast<int>(std::size(argv)), argv);
  ASSERT_EQ(start.error, "");
  applyStartOptions(start.options);
  ASSERT_EQ(applyBitmapSize(), 1);
  loadControls(dialog.get());
  EXPECT_EQ(g_state->image.width, 300);
  EXPECT_EQ(shown(id::kText), "XY");
  EXPECT_EQ(g_state->drawLines, 0);
  EXPECT_EQ(g_state->grid.columns, 6);
  EXPECT_EQ(g_state->grid.rows, 4);
  EXPECT_EQ(requestedCellSize(*g_state, 300, 200).width, 50);
  EXPECT_EQ(g_state->origin, pattern::LabelOrigin::BottomLeft);
  EXPECT_EQ(g_state->marks, pattern::CellMarks::Circles);
  EXPECT_EQ(g_state->subdivide, 3);
  EXPECT_EQ(g_state->patternRendered, 1);
  click(id::kResetAll);
  EXPECT_EQ(g_state->image.width, 512);
  EXPECT_STREQ(g_state->text, "12345678");
  EXPECT_FALSE(g_state->grid.any());
}

}  // namespace

namespace {

// The keyboard stays with the Options dialog: Enter in a field applies it (or refuses it) and
// leaves the dialog open, Esc ends it, a change leaves an open preview behind it without the
// focus, and Tab goes through the rows as they stand on the screen.
TEST_F(AnsweredDialogTest, OptionsKeepTheKeyboard) {
  click(id::kPreview);
  ASSERT_TRUE(g_previewWindow);
  int closedBy = -1;
  std::vector<QString> order;
  std::vector<QPoint> places;
  bool previewActive = true;
  QTimer::singleShot(0, [&] {
    auto* options = dynamic_cast<OptionsDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(options, nullptr);
    QApplication::setActiveWindow(options);
    QLineEdit& cells = *options->sizes()[0];
    cells.setFocus();
    for (const char* typed : {"16x8", "16x", "8"}) {
      cells.setText(QString::fromLatin1(typed));
      QTest::keyClick(&cells, Qt::Key_Return);
      EXPECT_TRUE(options->isVisible()) << "Enter after " << typed << " keeps the dialog open";
    }
    previewActive = g_previewWindow->isActiveWindow();
    // Tab from the first control around to it again.
    QWidget* first = options->choices()[0];
    first->setFocus();
    QWidget* at = first;
    do {
      order.push_back(at->metaObject()->className());
      places.push_back(at->mapTo(options, QPoint(0, 0)));
      at = at->nextInFocusChain();
      while (at != first && (at->focusPolicy() & Qt::TabFocus) == 0) at = at->nextInFocusChain();
    } while (at != first && order.size() < 50);
    QTest::keyClick(options, Qt::Key_Escape);
    closedBy = options->isVisible() ? 0 : 1;
  });
  showOptionsDialog(*dialog);
  EXPECT_EQ(closedBy, 1) << "Esc ends the dialog";
  EXPECT_EQ(g_state->grid.columns, 8) << "each Enter applied its field; the refusal kept 16x8, then 8 came";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, "'16x' is not a number of columns C or CxR, each from 1 to 2147483647.");
  EXPECT_FALSE(previewActive) << "the preview followed without taking the focus";
  ASSERT_GE(places.size(), 8u);
  for (std::size_t i = 1; i < places.size(); ++i) {
    const bool below = places[i].y() > places[i - 1].y();
    const bool rightOnTheRow = places[i].y() == places[i - 1].y() && places[i].x() > places[i - 1].x();
    EXPECT_TRUE(below || rightOnTheRow) << "tab stop " << i << " (" << order[i].toStdString() << ") at "
                                        << places[i].x() << "," << places[i].y() << " after " << places[i - 1].x()
                                        << "," << places[i - 1].y();
  }
}

}  // namespace
