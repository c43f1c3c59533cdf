// SPDX-License-Identifier: MIT
// Save... from the main dialog: the fields it reads, the file it writes, how chosen paths reach
// the writer, and the real save dialog and message box.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "pattern/renderer.h"
#include "tests/support/built_program.h"
#include "tests/support/files.h"
#include "tests/support/program_run.h"
#include "tests/support/pillow_reader.h"
#include "tests/support/png_readers.h"
#include "tests/ui/standard_dialogs_fixture.h"

using namespace platform;
using namespace pattern;
using namespace app;
using namespace ui;

namespace {

using testsupport::differenceFrom;
using testsupport::readWithPillow;
using testsupport::pngcheckComplaint;
using testsupport::readWithLibpng;

namespace fs = std::filesystem;
namespace id = res::id;

class SaveTest : public AnsweredDialogTest {
 protected:
  void SetUp() override {
    AnsweredDialogTest::SetUp();
    scratch_.emplace();
    ASSERT_FALSE(scratch_->path().empty());
    folder = fs::canonical(scratch_->path()).string();
  }
  void TearDown() override {
    AnsweredDialogTest::TearDown();
    scratch_.reset();
  }
  std::string folder;

 private:
  std::optional<testsupport::TempFolder> scratch_;
};

// Types `text` into the save dialog's name field as a user does. selectFile is no stand-in for
// that: it leaves a name field that has the focus as it is.
void typeName(QFileDialog* d, const std::string& text) {
  auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  name->setText(QString::fromStdString(text));
}

TEST_F(SaveTest, SaveAfterTypingANewWidthWritesTheOldSizeWithTheTypedText) {
  type(id::kWidth, "300");
  type(id::kText, "AB");
  saveAnswers.push_back(QString::fromStdString(folder + "/typed.bmp"));
  click(id::kSave);

  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(g_state->bitmapWidth, 300);
  EXPECT_EQ(shown(id::kWidth), "300");
  EXPECT_STREQ(g_state->text, "AB");
  ASSERT_EQ(g_state->image.width, 512);
  ASSERT_EQ(owners.size(), 1u);
  EXPECT_EQ(owners[0], dialog.get());
  const AppState& s = *g_state;
  platform::BitmapHandle expected =
      renderPattern(s.fontFace, s.fontColor, s.drawText, s.lineColor, s.drawLines, s.swatchColors,
                    s.repeat, s.shift, s.textLength, s.text, 512, 512);
  ASSERT_TRUE(expected);
  EXPECT_EQ(differenceFrom(readWithPillow(folder + "/typed.bmp"), *expected), "");

  // Apply takes the stored width; the next save opens where this one went.
  click(id::kApply);
  EXPECT_EQ(g_state->image.width, 300);
  click(id::kSave);  // cancelled
  ASSERT_EQ(saveFoldersOpened.size(), 2u);
  EXPECT_EQ(saveFoldersOpened[1], folder + "/");
}

// Save... and Preview with nothing changed since the last render keep the image that is there,
// drawing no second one beside it, and every format is written with the renderer's bytes; a
// typed value still renders anew.
TEST_F(SaveTest, SaveAndPreviewDrawNoSecondImageWhenNothingChanged) {
  std::string why;
  const fs::path renderer = testsupport::builtProgram("parquetta-render", why);
  if (renderer.empty()) GTEST_SKIP() << why;
  type(id::kText, "ABC");
  click(id::kApply);
  const platform::Bitmap* drawn = g_state->image.bitmap.get();
  ASSERT_EQ(documentIsCurrent(), 1);
  for (const char* extension : {".bmp", ".png", ".tif", ".exr"}) {
    const std::string saved = folder + "/saved" + extension;
    const std::string rendered = folder + "/rendered" + extension;
    saveAnswers.push_back(QString::fromStdString(saved));
    click(id::kSave);
    EXPECT_TRUE(messages.empty()) << extension;
    EXPECT_EQ(g_state->image.bitmap.get(), drawn) << extension << ": Save drew the image again";
    testsupport::ProgramLaunch launch;
    launch.program = renderer;
    launch.args = {"--dpi", "96", "--text", "ABC", "-o", rendered};
    const testsupport::ProgramRun run = testsupport::runProgram(launch);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(testsupport::readBytes(saved) == testsupport::readBytes(rendered)) << extension;
  }
  click(id::kPreview);
  EXPECT_EQ(g_state->image.bitmap.get(), drawn) << "Preview drew the image again";
  type(id::kRepeat, "2");
  click(id::kPreview);
  EXPECT_NE(g_state->image.bitmap.get(), drawn) << "a typed repeat renders";
  EXPECT_EQ(g_state->repeat, 2);
  EXPECT_EQ(documentIsCurrent(), 1);
}

// The chosen path reaches the writer as UTF-8 bytes; 256 bytes or more do not fit its field.
TEST_F(SaveTest, ChosenPathsOfUpTo255BytesAreWritten) {
  const std::string prefix = folder + "/";
  struct Case {
    const char* name;
    QString path;
    bool written;
  } cases[] = {
      {"255 bytes", QString::fromStdString(prefix + std::string(255 - prefix.size(), 'n')), true},
      {"256 bytes", QString::fromStdString(prefix + std::string(256 - prefix.size(), 'n')), false},
      // Fewer than 256 characters, more than 255 bytes.
      {"two-byte characters",
       QString::fromStdString(prefix) + QString(static_cast<qsizetype>((256 - prefix.size()) / 2 + 1), QChar(0xE9)),
       false},
      {"non-ASCII name that fits", QString::fromStdString(prefix) + QString::fromUtf8("mosaïque.bmp"), true},
  };
  ASSERT_LT(cases[2].path.size(), 256);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    const std::string saveDirectory = g_state->saveDirectory;
    const std::string lastSavePath = g_state->lastSavePath;
    saveAnswers.push_back(c.path);
    click(id::kSave);
    const std::string bytes = c.path.toStdString();
    if (c.written) {
      EXPECT_TRUE(messages.empty());
      EXPECT_EQ(differenceFrom(readWithPillow(bytes), *g_state->image.bitmap), "");
      EXPECT_EQ(g_state->lastSavePath, bytes);
      EXPECT_EQ(g_state->saveDirectory, prefix);
    } else {
      const std::vector<std::pair<std::string, std::string>> expected = {
          {"There was an error saving the file.", "Error"}};
      EXPECT_EQ(messages, expected);
      EXPECT_FALSE(fs::exists(bytes));
      EXPECT_EQ(g_state->lastSavePath, lastSavePath);
      EXPECT_EQ(g_state->saveDirectory, saveDirectory);
    }
  }
}

// Qt's own save dialog, answered here: its settings, a name typed without extension, a folder
// that does not exist, and the message box of a failed write.
TEST_F(SaveTest, RealSaveDialogWritesTheTypedNameAndRefusesAMissingFolder) {
  ui::standardDialogs() = ui::realStandardDialogs();
  copyField(g_state->saveDirectory, sizeof g_state->saveDirectory, (folder + "/").c_str());

  struct Seen {
    QString title, directory, nameField, defaultSuffix, selectedFilter;
    QStringList filters;
    bool saveMode = false, ownDialog = false, windowModal = false;
    QWidget* parent = nullptr;
  } seen;
  auto shown = answerWhenShown<QFileDialog>([&](QFileDialog* d) {
    seen.title = d->windowTitle();
    seen.directory = d->directory().absolutePath();
    seen.filters = d->nameFilters();
    seen.defaultSuffix = d->defaultSuffix();
    seen.selectedFilter = d->selectedNameFilter();
    seen.saveMode = d->acceptMode() == QFileDialog::AcceptSave;
    seen.ownDialog = d->testOption(QFileDialog::DontUseNativeDialog);
    seen.windowModal = d->windowModality() == Qt::WindowModal;
    seen.parent = d->parentWidget();
    if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
      seen.nameField = name->text();
      name->setText(QStringLiteral("tiles"));
    }
    static_cast<QDialog*>(d)->accept();  // through the dialog, as its Save button does
  });
  click(id::kSave);
  EXPECT_TRUE(*shown);
  EXPECT_EQ(seen.title, "Save File");
  EXPECT_EQ(seen.directory, QString::fromStdString(folder));
  EXPECT_EQ(seen.nameField, "Untitled");
  EXPECT_EQ(seen.filters, (QStringList{"Bitmap files (*.bmp)", "PNG images (*.png)", "TIFF images (*.tif *.tiff)",
                                       "OpenEXR images (*.exr)"}));
  EXPECT_EQ(seen.selectedFilter, "Bitmap files (*.bmp)");
  EXPECT_EQ(seen.defaultSuffix, "bmp");
  EXPECT_TRUE(seen.saveMode);
  EXPECT_TRUE(seen.ownDialog);
  EXPECT_TRUE(seen.windowModal);
  EXPECT_EQ(seen.parent, dialog.get());
  EXPECT_EQ(differenceFrom(readWithPillow(folder + "/tiles.bmp"), *g_state->image.bitmap), "");
  EXPECT_EQ(g_state->lastSavePath, folder + "/tiles.bmp");

  // A name in a folder that does not exist is refused in the dialog, which stays open.
  QString refusal;
  bool stayedOpen = false;
  shown = answerWhenShown<QFileDialog>([&](QFileDialog* d) {
    answerWhenShown<QMessageBox>([&](QMessageBox* box) {
      refusal = box->text();
      box->accept();
    });
    typeName(d, folder + "/missing/tiles");
    static_cast<QDialog*>(d)->accept();
    stayedOpen = d->isVisible();
    d->reject();
  });
  click(id::kSave);
  EXPECT_TRUE(*shown);
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(refusal.contains("does not exist")) << refusal.toStdString();
  EXPECT_FALSE(fs::exists(folder + "/missing"));
  EXPECT_EQ(g_state->lastSavePath, folder + "/tiles.bmp");

  // An existing file is replaced only after a window-modal question, answered No here.
  QString question;
  bool questionWindowModal = false;
  shown = answerWhenShown<QFileDialog>([&](QFileDialog* d) {
    answerWhenShown<QMessageBox>([&](QMessageBox* box) {
      question = box->text();
      questionWindowModal = box->windowModality() == Qt::WindowModal;
      box->button(QMessageBox::No)->click();
    });
    typeName(d, folder + "/tiles.bmp");
    static_cast<QDialog*>(d)->accept();
    stayedOpen = d->isVisible();
    d->reject();
  });
  const auto writtenAt = fs::last_write_time(folder + "/tiles.bmp");
  click(id::kSave);
  EXPECT_TRUE(*shown);
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(question, "tiles.bmp already exists.\nDo you want to replace it?");
  EXPECT_TRUE(questionWindowModal);
  EXPECT_EQ(fs::last_write_time(folder + "/tiles.bmp"), writtenAt);
}

// Typing a folder of devices into the name field makes the dialog list and complete its
// entries; none of them may be opened to guess its type (as root, reading /proc/kmsg blocks).
TEST_F(SaveTest, TypingProcIntoTheNameFieldDoesNotHang) {
  ui::standardDialogs() = ui::realStandardDialogs();
  bool listed = false;
  auto shown = answerWhenShown<QFileDialog>([&](QFileDialog* d) {
    auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->clear();
    for (const char* typed : {"/pro", "c", "/", "k"}) {
      QTest::keyClicks(name, QString::fromLatin1(typed));
      QTest::qWait(150);  // the completer and the listing run from the event loop
    }
    d->setDirectory(QStringLiteral("/proc"));
    QTest::qWait(300);
    listed = true;
    d->reject();
  });
  click(id::kSave);
  EXPECT_TRUE(*shown);
  EXPECT_TRUE(listed);
}

// Choosing "PNG images" in the type list, as a user does with the keyboard, and typing a name
// without extension writes a .png file; a typed .bmp name keeps its format.
TEST_F(SaveTest, RealSaveDialogWritesPngWhenThatTypeIsChosen) {
  ui::standardDialogs() = ui::realStandardDialogs();
  copyField(g_state->saveDirectory, sizeof g_state->saveDirectory, (folder + "/").c_str());
  struct Case {
    const char* typed;
    const char* written;  // the file that must appear
    const char* format;   // as Pillow names it
  };
  const Case cases[] = {
      {"tiles", "tiles.png", "PNG"},
      {"other.bmp", "other.bmp", "BMP"},
  };
  for (const Case& c : cases) {
    QString chosenFilter;
    auto shown = answerWhenShown<QFileDialog>([&](QFileDialog* d) {
      auto* types = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (types == nullptr || name == nullptr) {
        d->reject();
        return;
      }
      QTest::keyClick(types, Qt::Key_Down);
      chosenFilter = d->selectedNameFilter();
      name->setText(QString::fromUtf8(c.typed));
      static_cast<QDialog*>(d)->accept();
    });
    click(id::kSave);
    EXPECT_TRUE(*shown) << c.typed;
    EXPECT_EQ(chosenFilter, "PNG images (*.png)") << c.typed;
    EXPECT_EQ(differenceFrom(readWithPillow(folder + "/" + c.written), *g_state->image.bitmap, c.format), "")
        << c.typed;
    if (std::string(c.format) == "PNG") {
      EXPECT_EQ(differenceFrom(readWithLibpng(folder + "/" + c.written), *g_state->image.bitmap, "PNG"), "");
      EXPECT_EQ(pngcheckComplaint(folder + "/" + c.written), "");
    }
    EXPECT_EQ(g_state->lastSavePath, folder + "/" + c.written) << c.typed;
  }
}

TEST_F(SaveTest, AFailedWriteShowsTheWarningOwnedByTheFocusWindow) {
  ui::StandardDialogs& d = ui::standardDialogs();
  d.showMessage = ui::realStandardDialogs().showMessage;
  saveAnswers.push_back(QStringLiteral("/dev/full"));
  QApplication::setActiveWindow(dialog.get());
  dialog->button(id::kSave)->setFocus();

  struct Seen {
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget* parent = nullptr;
  } seen;
  auto shown = answerWhenShown<QMessageBox>([&](QMessageBox* box) {
    seen = {box->text(), box->windowTitle(), box->icon(), box->standardButtons(), box->parentWidget()};
    box->button(QMessageBox::Ok)->click();
  });
  const std::string saveDirectory = g_state->saveDirectory;
  click(id::kSave);
  EXPECT_TRUE(*shown);
  EXPECT_EQ(seen.text, "There was an error writing the file.\n/dev/full: No space left on device");
  EXPECT_EQ(seen.title, "Warning");
  EXPECT_EQ(seen.icon, QMessageBox::Warning);
  EXPECT_EQ(seen.buttons, QMessageBox::Ok);
  EXPECT_EQ(seen.parent, dialog.get());
  EXPECT_EQ(g_state->saveDirectory, saveDirectory);
}

// Right after the save dialog closes no window has the focus: the write error then belongs to
// the main dialog, window-modal, and the preview window still takes input and closes.
TEST_F(SaveTest, AMessageBlocksOnlyItsOwnerAndThePreviewStaysUsable) {
  ui::standardDialogs().showMessage = ui::realStandardDialogs().showMessage;
  click(id::kPreview);
  ASSERT_TRUE(g_previewWindow);
  QPointer<PreviewWindow> preview = g_previewWindow.data();
  saveAnswers.push_back(QStringLiteral("/dev/full"));
  if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
  QApplication::setActiveWindow(nullptr);

  struct Seen {
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* parent = nullptr;
    bool previewBlocked = true, dialogBlocked = false, previewClosed = false;
  } seen;
  auto shown = answerWhenShown<QMessageBox>([&](QMessageBox* box) {
    seen.modality = box->windowModality();
    seen.parent = box->parentWidget();
    // Input reaches a window unless a modal window blocks it; a click that arrives tells.
    int previewPresses = 0;
    int dialogPresses = 0;
    struct Counter : QObject {
      int& count;
      Counter(int& c) : count(c) {}
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress) ++count;
        return false;
      }
    } previewCounter(previewPresses), dialogCounter(dialogPresses);
    preview->installEventFilter(&previewCounter);
    dialog->installEventFilter(&dialogCounter);
    QTest::mouseClick(preview->windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    preview->removeEventFilter(&previewCounter);
    dialog->removeEventFilter(&dialogCounter);
    seen.previewBlocked = previewPresses == 0;
    seen.dialogBlocked = dialogPresses == 0;
    preview->close();
    seen.previewClosed = g_previewWindowOpen == 0;
    box->button(QMessageBox::Ok)->click();
  });
  click(id::kSave);
  EXPECT_TRUE(*shown);
  EXPECT_EQ(seen.modality, Qt::WindowModal);
  EXPECT_EQ(seen.parent, dialog.get());
  EXPECT_FALSE(seen.previewBlocked);
  EXPECT_TRUE(seen.dialogBlocked);
  EXPECT_TRUE(seen.previewClosed);
}

}  // namespace
