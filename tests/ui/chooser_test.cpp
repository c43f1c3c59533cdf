// SPDX-License-Identifier: MIT
// The font and colour buttons: what the choosers open on, what a confirmed choice stores and
// re-renders, what a cancel leaves alone, and the real Qt colour and font dialogs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QGroupBox>
#include <cstring>

#include "pattern/renderer.h"
#include "tests/support/bitmap_difference.h"
#include "tests/support/pixels.h"
#include "tests/ui/pixels.h"
#include "tests/ui/standard_dialogs_fixture.h"
#include "ui/choosers.h"

using namespace platform;
using namespace pattern;
using namespace app;
using namespace ui;

namespace {

namespace id = res::id;

platform::BitmapHandle renderStored() {
  const AppState& s = *g_state;
  return renderPattern(s.fontFace, s.fontColor, s.drawText, s.lineColor, s.drawLines,
                       s.swatchColors, s.repeat, s.shift, s.textLength, s.text, s.image.width,
                       s.image.height);
}

using testsupport::firstDifference;
using testsupport::pixelAt;

platform::BitmapHandle copyOf(const platform::Bitmap& b) {
  platform::BitmapHandle copy = platform::Bitmap::create(b.width(), b.height());
  std::memcpy(copy->bits(), b.bits(), b.byteSize());
  return copy;
}

QColor qcolor(COLORREF c) { return QColor(redOf(c), greenOf(c), blueOf(c)); }

class ChooserTest : public AnsweredDialogTest {
 protected:
  // The colour settings in chip-table order, with their buttons.
  struct ColorButton {
    int buttonId;
    COLORREF AppState::*single;  // fontColor or lineColor; null for a swatch
    int swatch;
  };
  static constexpr ColorButton kButtons[] = {
      {211, &AppState::fontColor, -1}, {212, &AppState::lineColor, -1}, {301, nullptr, 0},
      {302, nullptr, 1}, {303, nullptr, 2}, {304, nullptr, 3}, {305, nullptr, 4},
      {306, nullptr, 5}, {307, nullptr, 6}, {308, nullptr, 7}};
  static COLORREF& setting(const ColorButton& b) {
    return b.single ? g_state->*b.single : g_state->swatchColors[b.swatch];
  }
};

TEST_F(ChooserTest, ConfirmedColourIsStoredAndReRenderedEvenWhenUnchanged) {
  for (int i = 0; i < kColorChipCount; ++i) {
    const ColorButton& b = kButtons[i];
    for (bool unchanged : {false, true}) {
      SCOPED_TRACE(testing::Message() << "button " << b.buttonId << (unchanged ? " unchanged" : ""));
      const COLORREF before = setting(b);
      const COLORREF chosen = unchanged ? before : rgb(static_cast<std::uint8_t>(20 + i), 140, 220);
      type(id::kText, "typed");
      const platform::Bitmap* oldImage = g_state->image.bitmap.get();
      colorAnswers.push_back(qcolor(chosen));
      click(b.buttonId);
      ASSERT_FALSE(colorsOpened.empty());
      EXPECT_EQ(colorsOpened.back(), qcolor(before));
      EXPECT_EQ(owners.back(), dialog.get());
      EXPECT_EQ(setting(b), chosen);
      EXPECT_EQ(pixelAt(*g_colorChips[i], 0, 0), chosen);
      EXPECT_EQ(shown(id::kText), "12345678");  // rewritten from the stored text
      EXPECT_STREQ(g_state->text, "12345678");
      EXPECT_NE(g_state->image.bitmap.get(), oldImage);  // rendered anew
      EXPECT_EQ(firstDifference(*g_state->image.bitmap, *renderStored()), "");
    }
  }
}

TEST_F(ChooserTest, CancelledColourChangesAndRepaintsNothing) {
  for (const ColorButton& b : kButtons) {
    SCOPED_TRACE(b.buttonId);
    const COLORREF before = setting(b);
    type(id::kText, "typed");
    type(id::kWidth, "300");
    const platform::Bitmap* image = g_state->image.bitmap.get();
    const platform::Bitmap* thumbnail = g_state->thumbnail.bitmap.get();
    const platform::Bitmap* chip = g_colorChips[1].get();
    click(b.buttonId);  // unanswered: cancelled
    EXPECT_EQ(setting(b), before);
    EXPECT_EQ(g_state->image.bitmap.get(), image);
    EXPECT_EQ(g_state->thumbnail.bitmap.get(), thumbnail);
    EXPECT_EQ(g_colorChips[1].get(), chip);
    EXPECT_EQ(shown(id::kText), "typed");
    EXPECT_EQ(shown(id::kWidth), "300");
    EXPECT_STREQ(g_state->text, "12345678");
    EXPECT_EQ(g_state->bitmapWidth, 512);
  }
  EXPECT_EQ(colorsOpened.size(), 10u);
}

TEST_F(ChooserTest, FontOpensOnTheStoredChoiceAndStoresTheNewOne) {
  type(id::kText, "AB");
  type(id::kWidth, "300");
  QFont choice(QStringLiteral("DejaVu Sans"));
  choice.setPointSize(12);
  choice.setStyleName(QStringLiteral("Oblique"));
  fontAnswers.push_back(choice);
  click(id::kFontChange);

  ASSERT_EQ(fontsOpened.size(), 1u);
  const QFont& opened = fontsOpened[0];
  // "Times New Roman" is not installed; the chooser opens on the face that draws it.
  EXPECT_EQ(opened.family(), "Liberation Serif");
  EXPECT_EQ(opened.weight(), QFont::Bold);
  EXPECT_EQ(opened.styleName(), "Bold");
  EXPECT_DOUBLE_EQ(opened.pointSizeF(), 48.0);  // -64 at 96 dots per inch
  EXPECT_EQ(owners.back(), dialog.get());

  EXPECT_STREQ(g_state->fontFace, "DejaVu Sans");
  EXPECT_EQ(g_state->fontHeight, -16);
  EXPECT_STREQ(g_state->fontStyle, "Oblique");
  ASSERT_TRUE(g_state->textFont);
  EXPECT_STREQ(g_state->textFont->description().faceName, "DejaVu Sans");
  EXPECT_EQ(g_state->textFont->description().height, -16);
  EXPECT_EQ(shown(id::kFontName), "DejaVu Sans");
  // The fields were read as Save... reads them: the typed text is used, the typed width stored.
  EXPECT_STREQ(g_state->text, "AB");
  EXPECT_EQ(g_state->bitmapWidth, 300);
  EXPECT_EQ(g_state->image.width, 512);
  EXPECT_EQ(firstDifference(*g_state->image.bitmap, *renderStored()), "");

  click(id::kFontChange);  // cancelled: opens on the last choice
  ASSERT_EQ(fontsOpened.size(), 2u);
  EXPECT_EQ(fontsOpened[1].family(), "DejaVu Sans");
  EXPECT_DOUBLE_EQ(fontsOpened[1].pointSizeF(), 12.0);
  EXPECT_EQ(fontsOpened[1].styleName(), "Oblique");
}

TEST_F(ChooserTest, CancelledFontKeepsTheFaceLeavesNoFontAndStillReadsTheFields) {
  ASSERT_TRUE(g_state->textFont);
  type(id::kText, "AB");
  type(id::kRepeat, "-2");
  type(id::kWidth, "300");
  click(id::kFontChange);  // cancelled
  EXPECT_FALSE(g_state->textFont);
  EXPECT_STREQ(g_state->fontFace, "Times New Roman");
  EXPECT_EQ(g_state->fontHeight, -64);
  EXPECT_STREQ(g_state->fontStyle, "Bold");
  EXPECT_STREQ(g_state->text, "AB");
  EXPECT_EQ(shown(id::kRepeat), "1");
  EXPECT_EQ(g_state->bitmapWidth, 300);
  EXPECT_EQ(g_state->image.width, 512);
  EXPECT_EQ(firstDifference(*g_state->image.bitmap, *renderStored()), "");
}

TEST_F(ChooserTest, OnlyTheFaceReachesTheImage) {
  const platform::BitmapHandle before = copyOf(*g_state->image.bitmap);
  // Another size and style of the face that draws "Times New Roman": the same image.
  QFont sameFace(QStringLiteral("Liberation Serif"));
  sameFace.setPointSize(20);
  sameFace.setItalic(true);
  sameFace.setStyleName(QStringLiteral("Italic"));
  fontAnswers.push_back(sameFace);
  click(id::kFontChange);
  EXPECT_EQ(g_state->fontHeight, -27);
  EXPECT_STREQ(g_state->fontStyle, "Italic");
  EXPECT_EQ(firstDifference(*g_state->image.bitmap, *before), "");

  // Another face with Draw text off: stored and shown, the image unchanged.
  dialog->button(id::kDrawText)->click();
  const platform::BitmapHandle withoutText = copyOf(*g_state->image.bitmap);
  fontAnswers.push_back(QFont(QStringLiteral("DejaVu Sans")));
  click(id::kFontChange);
  EXPECT_STREQ(g_state->fontFace, "DejaVu Sans");
  EXPECT_EQ(shown(id::kFontName), "DejaVu Sans");
  EXPECT_EQ(firstDifference(*g_state->image.bitmap, *withoutText), "");
  // So is a new font colour.
  colorAnswers.push_back(QColor(200, 0, 0));
  click(id::kFontColor);
  EXPECT_EQ(pixelAt(*g_colorChips[0], 0, 0), rgb(200, 0, 0));
  EXPECT_EQ(firstDifference(*g_state->image.bitmap, *withoutText), "");

  // With Draw text on the new face and colour show.
  dialog->button(id::kDrawText)->click();
  EXPECT_NE(firstDifference(*g_state->image.bitmap, *before), "");
  EXPECT_EQ(firstDifference(*g_state->image.bitmap, *renderStored()), "");
}

TEST_F(ChooserTest, FaceNamesAreStoredAsWindows1252Family) {
  struct Case {
    QString family;
    const char* stored;
    QString shown;
  } cases[] = {
      {QString::fromUtf8("Café Sans"), "Caf\xE9 Sans", QString::fromUtf8("Café Sans")},
      // No Windows-1252 byte: '?', as the dialog's fields store such characters.
      {QString::fromUtf8("字体 Serif"), "?? Serif", QStringLiteral("?? Serif")},
      // A family told apart by its foundry is stored without it.
      {QStringLiteral("C059 [urw]"), "C059", QStringLiteral("C059")},
      {QString(40, QChar('A')), "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", QString(31, QChar('A'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family.toStdString());
    fontAnswers.push_back(QFont(c.family));
    click(id::kFontChange);
    EXPECT_STREQ(g_state->fontFace, c.stored);
    EXPECT_EQ(shown(id::kFontName), c.shown);
  }
}

// Qt's own colour dialog: window-modal to the main dialog, on the stored colour, with the
// sixteen custom colours at every run, whatever the last run defined.
TEST_F(ChooserTest, RealColourDialogStartsEveryRunWithTheSameCustomColours) {
  ui::standardDialogs() = ui::realStandardDialogs();
  struct Seen {
    QColor current;
    std::vector<COLORREF> custom;
    bool windowModal = false, ownDialog = false;
    QWidget* parent = nullptr;
  };
  auto look = [](QColorDialog* d) {
    Seen seen{d->currentColor(), {}, d->windowModality() == Qt::WindowModal,
              d->testOption(QColorDialog::DontUseNativeDialog), d->parentWidget()};
    for (int i = 0; i < 16; ++i) {
      const QColor c = QColorDialog::customColor(i);
      seen.custom.push_back(rgb(static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                                static_cast<std::uint8_t>(c.blue())));
    }
    return seen;
  };
  const std::vector<COLORREF> table(std::begin(ui::kCustomColors), std::end(ui::kCustomColors));

  Seen first;
  auto answered = answerWhenShown<QColorDialog>([&](QColorDialog* d) {
    first = look(d);
    QColorDialog::setCustomColor(0, QColor(1, 2, 3));  // what "Add to Custom Colors" does
    d->setCurrentColor(QColor(10, 20, 30));
    d->accept();
  });
  click(304);
  EXPECT_TRUE(*answered);
  EXPECT_EQ(first.current, qcolor(0x00FF00));
  EXPECT_EQ(first.custom, table);
  EXPECT_TRUE(first.windowModal);
  EXPECT_TRUE(first.ownDialog);
  EXPECT_EQ(first.parent, dialog.get());
  EXPECT_EQ(g_state->swatchColors[3], rgb(10, 20, 30));

  Seen second;
  type(id::kText, "typed");
  answered = answerWhenShown<QColorDialog>([&](QColorDialog* d) {
    second = look(d);
    d->setCurrentColor(QColor(99, 99, 99));
    d->reject();
  });
  click(304);
  EXPECT_TRUE(*answered);
  EXPECT_EQ(second.current, qcolor(rgb(10, 20, 30)));
  EXPECT_EQ(second.custom, table);
  EXPECT_EQ(g_state->swatchColors[3], rgb(10, 20, 30));
  EXPECT_EQ(shown(id::kText), "typed");
}

// Qt's own font dialog, confirmed as it opens: scalable fonts, the stored face, size and style,
// and an image that does not change.
TEST_F(ChooserTest, RealFontDialogConfirmedAsItOpensKeepsTheImage) {
  ui::standardDialogs() = ui::realStandardDialogs();
  const platform::BitmapHandle before = copyOf(*g_state->image.bitmap);
  QFont current;
  bool scalableOnly = false, ownDialog = false, windowModal = false;
  QWidget* parent = nullptr;
  QStringList effectsOffered;
  QString sampleText;
  bool sampleFits = false;
  auto answered = answerWhenShown<QFontDialog>([&](QFontDialog* d) {
    // Strike-out, underline and the writing-system filter change nothing in the image.
    for (QCheckBox* box : d->findChildren<QCheckBox*>())
      if (box->isVisibleTo(d)) effectsOffered << box->text();
    for (QComboBox* combo : d->findChildren<QComboBox*>())
      if (combo->isVisibleTo(d)) effectsOffered << QStringLiteral("combo box");
    current = d->currentFont();
    scalableOnly = d->testOption(QFontDialog::ScalableFonts);
    ownDialog = d->testOption(QFontDialog::DontUseNativeDialog);
    windowModal = d->windowModality() == Qt::WindowModal;
    parent = d->parentWidget();
    // The Sample box shows the sample in the chosen font, tall enough to be read.
    for (QLineEdit* edit : d->findChildren<QLineEdit*>()) {
      if (!edit->isReadOnly() && edit->parentWidget() != nullptr &&
          qobject_cast<QGroupBox*>(edit->parentWidget()) != nullptr) {
        sampleText = edit->text();
        sampleFits = edit->isVisible() && edit->height() >= QFontMetrics(edit->font()).height();
      }
    }
    d->accept();
  });
  click(id::kFontChange);
  EXPECT_TRUE(*answered);
  EXPECT_FALSE(sampleText.isEmpty());
  EXPECT_TRUE(sampleFits);
  EXPECT_TRUE(effectsOffered.isEmpty()) << effectsOffered.join(", ").toStdString();
  EXPECT_TRUE(scalableOnly);
  EXPECT_TRUE(ownDialog);
  EXPECT_TRUE(windowModal);
  EXPECT_EQ(parent, dialog.get());
  EXPECT_EQ(current.family(), "Liberation Serif");
  EXPECT_EQ(current.weight(), QFont::Bold);
  EXPECT_EQ(current.pointSize(), 48);
  EXPECT_STREQ(g_state->fontFace, "Liberation Serif");
  EXPECT_EQ(g_state->fontHeight, -64);
  EXPECT_STREQ(g_state->fontStyle, "Bold");
  ASSERT_TRUE(g_state->textFont);
  EXPECT_EQ(firstDifference(*g_state->image.bitmap, *before), "");
}

}  // namespace
