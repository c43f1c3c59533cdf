// SPDX-License-Identifier: MIT
// The main dialog's layout, keyboard and commands, seen through the state, the fields, the panel
// and the preview window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QTimer>
#include <QPushButton>
#include <QTest>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pattern/renderer.h"
#include "pattern/thumbnail.h"
#include "tests/ui/dialog_fixture.h"
#include "tests/ui/standard_dialogs_fixture.h"
#include "tests/support/bitmap_difference.h"
#include "tests/support/pixels.h"
#include "tests/ui/pixels.h"
#include "ui/dialog_units.h"

using namespace platform;
using namespace imaging;
using namespace pattern;
using namespace app;
using namespace ui;

namespace {

namespace id = res::id;

// The image that renderPattern gives for the stored settings at this size.
platform::BitmapHandle renderStored(int width, int height) {
  // Reads the state at the moment of the call, so a test calls it after the command under test.
  // Labels, origin, marks and the like are not passed on, so it suits tests that leave those at
  // their defaults.
  const AppState& s = *g_state;
  return renderPattern(s.fontFace, s.fontColor, s.drawText, s.lineColor, s.drawLines,
                       s.swatchColors, s.repeat, s.shift, s.textLength, s.text, width, height);
}

using testsupport::firstDifference;
using testsupport::pixelAt;

TEST_F(DialogTest, ControlsSitWhereTheTemplatePutsThem) {
  EXPECT_EQ(dialog->size(), QSize(536, 497));
  for (const res::ControlTemplate& c : res::mainDialogTemplate().controls) {
    // Controls without an id of their own share kNone and cannot be looked up one by one.
    if (c.id == id::kNone) continue;
    QWidget* widget = dialog->control(c.id);
    ASSERT_NE(widget, nullptr) << c.id;
    EXPECT_EQ(widget->geometry(),
              QRect(ui::dialogUnitsToPixelsX(c.x), ui::dialogUnitsToPixelsY(c.y),
                    ui::dialogUnitsToPixelsX(c.width), ui::dialogUnitsToPixelsY(c.height)))
        << c.id;
  }
  auto* panel = dynamic_cast<QFrame*>(dialog->control(id::kPreviewPanel));
  ASSERT_NE(panel, nullptr);
  // The panel is 180 x 146 with its frame; one pixel of edge on each side leaves 178 x 144,
  // starting at (1, 1).
  EXPECT_EQ(panel->contentsRect(), QRect(1, 1, 178, 144));
}

TEST_F(DialogTest, TabOrderIsTheTemplatesAndFocusStartsOnSave) {
  EXPECT_EQ(dialog->focusWidget(), dialog->control(id::kSave));
  std::vector<QWidget*> expected;
  // The template's order is the tab order, so the expected list is built from it and not written
  // out a second time.
  for (const res::ControlTemplate& c : res::mainDialogTemplate().controls)
    if (res::isTabStop(c.kind)) expected.push_back(dialog->control(c.id));
  std::vector<QWidget*> walked;
  QWidget* w = expected.front();
  // The focus chain is a ring that also holds widgets Tab skips, so the walk filters by focus
  // policy and ends on coming back to its start. The size check lets one widget too many in, which
  // makes the comparison fail, and then stops.
  do {
    if (w->focusPolicy() & Qt::TabFocus) walked.push_back(w);
    w = w->nextInFocusChain();
  } while (w != expected.front() && walked.size() <= expected.size());
  EXPECT_EQ(walked, expected);
}

// In a QDialog push buttons are auto-default unless told otherwise, and Enter in a line edit would
// then press one of them. Hence each button is checked for both flags before the keys are sent.
TEST_F(DialogTest, EnterInAFieldDoesNothing) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
    EXPECT_FALSE(button->autoDefault());
    EXPECT_FALSE(button->isDefault());
  }
  type(id::kWidth, "100");
  dialog->field(id::kWidth)->setFocus();
  QTest::keyClick(dialog->field(id::kWidth), Qt::Key_Return);
  QTest::keyClick(dialog->field(id::kWidth), Qt::Key_Enter);
  EXPECT_TRUE(dialog->isVisible());
  // The state still has the starting width, so neither key made a command read the field.
  EXPECT_EQ(g_state->bitmapWidth, 512);
  EXPECT_EQ(shown(id::kWidth), "100");
}

// QPushButton itself takes Enter as a press when it is a default or auto-default button, and the
// test above demands that none is. This test holds the other half of the rule: Enter still works
// on the button that has the focus.
TEST_F(DialogTest, EnterOnAFocusedPushButtonPressesIt) {
  type(id::kWidth, "300");
  type(id::kHeight, "200");
  dialog->button(id::kApply)->setFocus();
  QTest::keyClick(dialog->button(id::kApply), Qt::Key_Return);
  EXPECT_EQ(g_state->image.width, 300);
  EXPECT_EQ(g_state->image.height, 200);

  dialog->button(id::kResetAll)->setFocus();
  // The keypad's Enter arrives as a key of its own with the keypad modifier set, so both must be
  // accepted.
  QTest::keyClick(dialog->button(id::kResetAll), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(g_state->image.width, 512);
  EXPECT_EQ(shown(id::kWidth), "512");
}

// The keys beyond Tab: each mnemonic takes the focus to its control (a label's to the control it
// names) or presses its button, Alt with any other letter types nothing into a field, Ctrl+S
// saves, F1 shows the keys, Ctrl+Q quits. The captions read as the template's.
TEST_F(AnsweredDialogTest, MnemonicsAndShortcuts) {
  // QApplication::focusWidget() gives the focus widget of the active window, so without this the
  // key clicks below might have no target.
  QApplication::setActiveWindow(dialog.get());
  dialog->field(id::kWidth)->setFocus();
  // Alt+W comes last because the width field has the focus at the start: tried first, it would
  // pass without moving anything. It also leaves the focus in that field for Alt+Z.
  struct Focus { Qt::Key key; int control; } focusKeys[] = {
      {Qt::Key_H, id::kHeight}, {Qt::Key_X, id::kText}, {Qt::Key_E, id::kRepeat}, {Qt::Key_F, id::kShift},
      {Qt::Key_1, 301},         {Qt::Key_8, 308},       {Qt::Key_O, id::kFontColor}, {Qt::Key_I, id::kLineColor},
      {Qt::Key_W, id::kWidth},
  };
  for (const Focus& f : focusKeys) {
    // The key goes to whichever control the previous round reached, so the mnemonics are tried
    // from fields and from buttons alike.
    QTest::keyClick(QApplication::focusWidget(), f.key, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), dialog->control(f.control)) << "Alt+" << QKeySequence(f.key).toString().toStdString();
  }
  QTest::keyClick(dialog->field(id::kWidth), Qt::Key_Z, Qt::AltModifier);
  EXPECT_EQ(shown(id::kWidth), "512") << "Alt+Z typed into the field";

  // A button's mnemonic presses it as a click that shows: once its animation is over.
  QTest::keyClick(dialog->field(id::kWidth), Qt::Key_L, Qt::AltModifier);
  // The wait runs the event loop, without which the animated press would not finish and the state
  // would still be unchanged.
  QTest::qWait(300);
  EXPECT_EQ(g_state->drawLines, 0) << "Alt+L toggles Draw lines";
  type(id::kWidth, "300");
  type(id::kHeight, "200");
  QTest::keyClick(dialog->field(id::kWidth), Qt::Key_A, Qt::AltModifier);
  QTest::qWait(300);
  EXPECT_EQ(g_state->image.width, 300) << "Alt+A applies";
  EXPECT_EQ(dialog->button(id::kApply)->text(), "&Apply");

  QTest::keyClick(dialog.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(saveFoldersOpened.size(), 1u) << "Ctrl+S opens the save dialog";

  QString helpShown;
  // The help is modal, so the key click below does not return until it is closed. The reader is
  // therefore queued first and runs inside the help's own event loop, where it collects the title
  // and labels and closes the window. If no help came up, the text stays empty and the checks
  // fail.
  QTimer::singleShot(0, [&] {
    if (QWidget* help = QApplication::activeModalWidget()) {
      helpShown = help->windowTitle();
      for (QLabel* label : help->findChildren<QLabel*>()) helpShown += "\n" + label->text();
      help->close();
    }
  });
  QTest::keyClick(dialog.get(), Qt::Key_F1);
  EXPECT_TRUE(helpShown.startsWith("Parquetta Help")) << helpShown.toStdString();
  EXPECT_TRUE(helpShown.contains("Ctrl+S") && helpShown.contains("README.md")) << helpShown.toStdString();

  // The main dialog is made active again after the modal help, since a shortcut is matched against
  // the active window.
  QApplication::setActiveWindow(dialog.get());
  QTest::keyClick(dialog.get(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), id::kQuit);
}

TEST_F(DialogTest, ShowsTheProgramsIcon) {
  const QList<QSize> sizes = dialog->windowIcon().availableSizes();
  EXPECT_TRUE(sizes.contains(QSize(16, 16)));
  EXPECT_TRUE(sizes.contains(QSize(32, 32)));
}

TEST_F(DialogTest, EscapeAndTheCloseBoxEndTheDialogAsQuit) {
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), id::kQuit);

  // Clears the result of the previous way out, so that each of the three has to set kQuit itself.
  dialog->setResult(0);
  dialog->show();
  dialog->close();  // what the close box asks for
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), id::kQuit);

  dialog->setResult(0);
  dialog->show();
  click(id::kQuit);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), id::kQuit);
}

TEST_F(DialogTest, ApplyRebuildsAtTheTypedSize) {
  type(id::kWidth, "300");
  type(id::kHeight, "200");
  type(id::kText, "XY");
  click(id::kApply);
  EXPECT_EQ(g_state->image.width, 300);
  EXPECT_EQ(g_state->image.height, 200);
  ASSERT_TRUE(g_state->image.bitmap);
  EXPECT_STREQ(g_state->text, "XY");
  // Rendered apart from the command, from the stored settings, so a match shows that Apply used
  // the stored values at the typed size.
  platform::BitmapHandle expected = renderStored(300, 200);
  ASSERT_TRUE(expected);
  // An empty string means no difference; otherwise the text goes into the failure message.
  EXPECT_EQ(firstDifference(*g_state->image.bitmap, *expected), "");
  const BitmapSize thumb = thumbnailSize(300, 200);
  ASSERT_TRUE(g_state->thumbnail.bitmap);
  EXPECT_EQ(g_state->thumbnail.bitmap->width(), thumb.width);
  EXPECT_EQ(g_state->thumbnail.bitmap->height(), thumb.height);
  EXPECT_EQ(shown(id::kCount), "2");
}

// Apply that cannot make the image says why and keeps the image; the fields are stored and
// shown as every Apply stores and shows them.
TEST_F(AnsweredDialogTest, ApplyThatCannotMakeTheImageSaysWhyAndKeepsTheOldOne) {
  struct Case {
    const char* width;
    const char* height;
    const char* text;
    const char* repeat;
    const char* says;
  };
  // The cell count is the text's length times the repeat: "12345678" once gives 8 x 8 cells, and
  // so does "AB" with repeat 4. An image 7 pixels wide would need cells narrower than a pixel. "Q"
  // with repeat 1 leaves one cell whatever the size.
  const Case cases[] = {
      {"30000", "30000", "12345678", "1", "Cannot make an image of 30000 x 30000 pixels: it is larger than a bitmap can hold"},
      {"5", "5", "12345678", "1", "A 5 x 5 image is too small for 8 x 8 cells"},
      {"7", "640", "AB", "4", "A 7 x 640 image is too small for 8 x 8 cells"},
      {"300", "200", "Q", "1", "The pattern would be a single cell (one character, repeat 1)."},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.width) + " x " + c.height + " " + c.text + " repeat " + c.repeat;
    // The address stands for the image's identity: an Apply that fails must leave this very bitmap
    // in the state, not an equal copy.
    const platform::Bitmap* image = g_state->image.bitmap.get();
    messages.clear();
    type(id::kWidth, c.width);
    type(id::kHeight, c.height);
    type(id::kText, c.text);
    type(id::kRepeat, c.repeat);
    click(id::kApply);
    ASSERT_EQ(messages.size(), 1u) << name;
    // rfind with position 0 can match only at the start, so this checks the beginning of the
    // message and leaves the rest open.
    EXPECT_EQ(messages[0].first.rfind(c.says, 0), 0u) << name << ": " << messages[0].first;
    EXPECT_NE(messages[0].first.find("\nThe previous image is kept."), std::string::npos) << name;
    EXPECT_EQ(messages[0].second, "Warning") << name;
    EXPECT_EQ(g_state->bitmapWidth, std::atoi(c.width)) << name;
    EXPECT_EQ(g_state->repeat, std::atoi(c.repeat)) << name;
    EXPECT_STREQ(g_state->text, c.text) << name;
    EXPECT_EQ(g_state->image.bitmap.get(), image) << name;
    EXPECT_EQ(g_state->image.width, 512) << name;
    EXPECT_EQ(g_state->patternRendered, 1) << name << ": no render was tried";
    EXPECT_EQ(shown(id::kWidth), c.width) << name;
  }
  // Preview and Save read the same fields at the image's size and refuse them the same way.
  messages.clear();
  // The typed size goes back to the image's own, so that only the cells are at fault: 8 characters
  // times repeat 100 make 800 cells across 512 pixels.
  type(id::kWidth, "512");
  type(id::kHeight, "512");
  type(id::kText, "12345678");
  type(id::kRepeat, "100");
  click(id::kPreview);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first.rfind("A 512 x 512 image is too small for 800 x 800 cells", 0), 0u) << messages[0].first;
  EXPECT_EQ(g_previewWindowOpen, 0);

  // A later command renders with the stored settings, which give no pattern: it says so too.
  messages.clear();
  // The check box does not read the fields; it meets the repeat of 100 that the refused Preview
  // has already stored.
  click(id::kDrawLines);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first.rfind("A 512 x 512 image is too small for 800 x 800 cells", 0), 0u) << messages[0].first;
}

// On Linux ru_maxrss is in KiB and is a high-water mark that does not fall again, so memory taken
// and freed within a command still shows in the difference of two readings.
long peakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Sizes that no bitmap can have are refused by arithmetic before any memory is asked for: the
// same image, thumbnail and pixels stay, the typed size is stored and shown, and the process's
// peak resident size does not grow by an image's worth.
TEST_F(AnsweredDialogTest, ApplyOfSizesPastTheBitmapLimitKeepsEverythingButTheTypedValues) {
  struct Case {
    const char* width;
    const char* height;
  };
  // At three bytes a pixel these sizes break the arithmetic in different places. 2147483647 x 1
  // overflows 32 bits within a single row, while 46341 x 46341 has 2 147 488 281 pixels, past
  // INT_MAX even before the bytes are counted.
  const Case cases[] = {
      {"100000", "100000"},
      {"2147483647", "1"},
      {"1", "2147483647"},
      {"46341", "46341"},
      {"26756", "26756"},  // 2 147 650 608 bytes: just past 2^31 - 55
      {"65536", "21846"},  // 4 295 098 368 bytes, which wraps to 131 072 in 32 bits
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.width) + " x " + c.height;
    const platform::Bitmap* image = g_state->image.bitmap.get();
    const platform::Bitmap* thumbnail = g_state->thumbnail.bitmap.get();
    // A copy of the bytes, because the same address would not reveal that the bitmap had been
    // overwritten in place.
    const std::vector<std::uint8_t> pixels(image->bits(), image->bits() + image->byteSize());
    const long peakBefore = peakResidentKb();
    type(id::kWidth, c.width);
    type(id::kHeight, c.height);
    type(id::kText, "XYZ");
    click(id::kApply);
    EXPECT_EQ(g_state->bitmapWidth, std::atoi(c.width)) << name;
    EXPECT_EQ(g_state->bitmapHeight, std::atoi(c.height)) << name;
    EXPECT_EQ(shown(id::kWidth), c.width) << name;
    EXPECT_EQ(shown(id::kHeight), c.height) << name;
    EXPECT_STREQ(g_state->text, "XYZ") << name << ": the pattern fields are still read";
    EXPECT_EQ(messages.size(), 1u) << name;
    // Emptied in each round, so that the count of one message holds for each case alone.
    messages.clear();
    EXPECT_EQ(g_state->hasImage, 1) << name;
    EXPECT_EQ(g_state->image.width, 512) << name;
    EXPECT_EQ(g_state->image.height, 512) << name;
    EXPECT_EQ(g_state->image.bitmap.get(), image) << name;
    EXPECT_EQ(g_state->thumbnail.bitmap.get(), thumbnail) << name;
    ASSERT_TRUE(g_state->image.bitmap) << name;
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), g_state->image.bitmap->bits())) << name;
    // The limit is 64 MiB. The size that wraps to 131 072 bytes would stay below it if it were
    // allocated, so that case rests on the message and the address checks above.
    EXPECT_LT(peakResidentKb() - peakBefore, 64 * 1024) << name << ": KiB of peak resident growth";
  }
}

TEST_F(DialogTest, PreviewStoresTheTypedSizeButKeepsTheImageSize) {
  type(id::kWidth, "300");
  type(id::kText, "AB");
  click(id::kPreview);
  EXPECT_EQ(g_state->bitmapWidth, 300);
  EXPECT_EQ(shown(id::kWidth), "300");
  EXPECT_EQ(g_state->image.width, 512);
  EXPECT_STREQ(g_state->text, "AB");
  // Rendered at 512 x 512 and not at the typed 300: Preview takes the new text but works at the
  // size of the existing image.
  platform::BitmapHandle expected = renderStored(512, 512);
  ASSERT_TRUE(expected);
  EXPECT_EQ(firstDifference(*g_state->image.bitmap, *expected), "");
  ASSERT_EQ(g_previewWindowOpen, 1);
  EXPECT_EQ(g_previewWindow->size(), QSize(512, 512));

  click(id::kApply);  // the stored width takes effect now
  EXPECT_EQ(g_state->image.width, 300);
}

TEST_F(DialogTest, CheckBoxesRenderWithTheStoredTextAndKeepTheTypedOne) {
  type(id::kText, "QQ");
  type(id::kWidth, "300");
  // Draw lines is on by default, so this click turns it off. The command renders from the state
  // and reads no field, which is why "QQ" and "300" must stay typed but not stored.
  dialog->button(id::kDrawLines)->click();
  EXPECT_EQ(g_state->drawLines, 0);
  EXPECT_STREQ(g_state->text, "12345678");
  EXPECT_EQ(g_state->image.width, 512);
  EXPECT_EQ(shown(id::kText), "QQ");
  EXPECT_EQ(shown(id::kWidth), "300");
  platform::BitmapHandle expected = renderStored(512, 512);
  ASSERT_TRUE(expected);
  EXPECT_EQ(firstDifference(*g_state->image.bitmap, *expected), "");

  dialog->button(id::kDrawText)->click();
  EXPECT_EQ(g_state->drawText, 0);
  // Rendered anew because the helper reads the state: the expected image now has neither lines nor
  // text.
  expected = renderStored(512, 512);
  EXPECT_EQ(firstDifference(*g_state->image.bitmap, *expected), "");
  EXPECT_EQ(shown(id::kText), "QQ");

  dialog->button(id::kDrawLines)->click();
  EXPECT_EQ(g_state->drawLines, 1);
}

TEST_F(DialogTest, ResetAllDiscardsTypedValuesAndRestoresDefaults) {
  type(id::kWidth, "300");
  type(id::kText, "AB");
  // Apply and the check box change the stored settings, and the values typed after them are never
  // stored. Reset All has to undo both kinds.
  click(id::kApply);
  dialog->button(id::kDrawLines)->click();
  type(id::kWidth, "123");
  type(id::kRepeat, "4");
  type(id::kText, "typed");
  click(id::kResetAll);
  EXPECT_EQ(g_state->image.width, 512);
  EXPECT_EQ(g_state->bitmapWidth, 512);
  EXPECT_STREQ(g_state->text, "12345678");
  EXPECT_EQ(g_state->repeat, 1);
  EXPECT_EQ(g_state->drawLines, 1);
  EXPECT_EQ(shown(id::kWidth), "512");
  EXPECT_EQ(shown(id::kRepeat), "1");
  EXPECT_EQ(shown(id::kText), "12345678");
  EXPECT_EQ(shown(id::kCount), "8");
  EXPECT_EQ(shown(id::kFontName), "Times New Roman");
  EXPECT_TRUE(dynamic_cast<QCheckBox*>(dialog->control(id::kDrawLines))->isChecked());
}

TEST_F(DialogTest, ColourButtonsShowTheirChips) {
  // The order is that of g_colorChips: font, lines, then the eight swatches, so swatch n is chip n
  // + 2. The button ids below follow the same order.
  const COLORREF colors[kColorChipCount] = {
      g_state->fontColor,       g_state->lineColor,       g_state->swatchColors[0],
      g_state->swatchColors[1], g_state->swatchColors[2], g_state->swatchColors[3],
      g_state->swatchColors[4], g_state->swatchColors[5], g_state->swatchColors[6],
      g_state->swatchColors[7]};
  const int buttons[kColorChipCount] = {211, 212, 301, 302, 303, 304, 305, 306, 307, 308};
  for (int i = 0; i < kColorChipCount; ++i) {
    ASSERT_TRUE(g_colorChips[i]) << i;
    EXPECT_EQ(g_colorChips[i]->width(), 49);
    EXPECT_EQ(g_colorChips[i]->height(), 13);
    // The last pixel of a 49 x 13 chip, so a fill that stops short of the right or lower edge is
    // noticed. The icon is checked at the opposite corner.
    EXPECT_EQ(pixelAt(*g_colorChips[i], 48, 12), colors[i]) << i;
    QAbstractButton* button = dialog->button(buttons[i]);
    EXPECT_TRUE(button->text().isEmpty());
    const QImage icon = button->icon().pixmap(QSize(49, 13)).toImage();
    ASSERT_EQ(icon.size(), QSize(49, 13));
    EXPECT_EQ(pixelOf(icon, 0, 0), colors[i]) << i;
  }
  // A reload renews every chip. (The new chip may reuse the old one's address, so only its colour
  // and the button's tell.)
  g_state->swatchColors[0] = 0x123456;
  loadControls(dialog.get());
  // Chip 2 belongs to swatch 0 and to button 301. The three bytes of the new colour differ, so
  // exchanged red and blue would show.
  ASSERT_TRUE(g_colorChips[2]);
  EXPECT_EQ(pixelAt(*g_colorChips[2], 0, 0), COLORREF{0x123456});
  EXPECT_EQ(pixelOf(dialog->button(301)->icon().pixmap(QSize(49, 13)).toImage(), 0, 0), COLORREF{0x123456});
  EXPECT_EQ(loadControls(nullptr), 0);
}

TEST(CenterWindow, CentresTruncatingAndKeepsOnScreen) {
  // The origin is overStart + (overSize - size) / 2, then held within the screen. (1281 - 536) / 2
  // = 372.5 gives 372. In the last row 100 + 20 / 2 = 110 would end at 290 on a screen of 250, so
  // it becomes 250 - 180 = 70.
  struct Case { int overStart, overSize, size, screen, expected; } cases[] = {
      {0, 1280, 536, 1280, 372},  // fits
      {0, 1281, 536, 1281, 372},  // the half pixel truncates
      {0, 1024, 497, 1024, 263},
      {0, 400, 536, 400, 0},      // larger than the screen: top-left
      {100, 200, 180, 250, 70},   // pushed back onto the screen
  };
  for (const Case& c : cases)
    EXPECT_EQ(centeredOrigin(c.overStart, c.overSize, c.size, c.screen), c.expected)
        << c.overStart << " " << c.overSize << " " << c.size << " " << c.screen;
  // Null windows are answered with 0, as loadControls answers a null dialog.
  EXPECT_EQ(centerWindow(nullptr, nullptr), 0);
}

}  // namespace
