// SPDX-License-Identifier: MIT
#include "ui/main_dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QShortcut>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app_state.h"
#include "app/document.h"
#include "imaging/bitmaps.h"
#include "platform/codepage.h"
#include "res/dialog_template.h"
#include "ui/ansi_text.h"
#include "ui/bitmap_image.h"
#include "ui/busy_cursor.h"
#include "ui/choosers.h"
#include "ui/dialog_keys.h"
#include "ui/dialog_units.h"
#include "ui/field_rules.h"
#include "ui/message_box.h"
#include "ui/options_dialog.h"
#include "ui/preview_panel.h"
#include "ui/preview_window.h"
#include "ui/save_file.h"
#include "ui/standard_dialogs.h"

namespace ui {

platform::BitmapHandle g_colorChips[kColorChipCount];

namespace {

namespace id = res::id;

// The colour buttons in chip-table order.
constexpr int kChipButtons[kColorChipCount] = {id::kFontColor, id::kLineColor, 301, 302, 303,
                                               304,           305,           306, 307, 308};

// What a screen reader calls each colour button, before its colour.
constexpr const char* kChipNames[kColorChipCount] = {"Font color", "Line color", "Swatch 1", "Swatch 2", "Swatch 3",
                                                     "Swatch 4",   "Swatch 5",   "Swatch 6", "Swatch 7", "Swatch 8"};

constexpr const char* kChipDescriptions[kColorChipCount] = {
    "Choose the colour of the characters", "Choose the colour of the grid lines", "Choose the colour of swatch 1",
    "Choose the colour of swatch 2",       "Choose the colour of swatch 3",       "Choose the colour of swatch 4",
    "Choose the colour of swatch 5",       "Choose the colour of swatch 6",       "Choose the colour of swatch 7",
    "Choose the colour of swatch 8"};

// What a screen reader says of each field besides its name.
struct FieldDescription {
  int id;
  const char* name;  // for the one field without a label of its own
  const char* description;
};
constexpr FieldDescription kFieldDescriptions[] = {
    {id::kFontName, "Font", "The face that the characters are drawn in; Change... chooses another"},
    {id::kWidth, nullptr, "Image width in pixels, used by Apply; empty, 0 or less gives 256"},
    {id::kHeight, nullptr, "Image height in pixels, used by Apply; empty, 0 or less gives 256"},
    {id::kText, nullptr, "The characters of the cells, at most 255"},
    {id::kRepeat, nullptr, "Runs of the text across and down the image; below 1 gives 1"},
    {id::kShift, nullptr, "Cells each row starts further on; empty gives 1, below 0 gives 0"},
    {id::kCount, nullptr, "The number of characters in the stored text"},
};

int chipIndexOfButton(int buttonId) {
  for (int i = 0; i < kColorChipCount; ++i)
    if (kChipButtons[i] == buttonId) return i;
  return -1;
}

QString number(int value) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%d", value);
  return QString::fromLatin1(buffer);
}

// The field's text as the program stores text: Windows-1252 bytes, at most 255.
std::string readField(MainDialog* dialog, int fieldId) {
  QLineEdit* edit = dialog->field(fieldId);
  if (edit == nullptr) return {};
  return toWindows1252(edit->text());
}

void setFieldText(MainDialog* dialog, int fieldId, const QString& text) {
  if (QLineEdit* edit = dialog->field(fieldId)) edit->setText(text);
}

void setChecked(MainDialog* dialog, int boxId, int state) {
  if (auto* box = dynamic_cast<QCheckBox*>(dialog->control(boxId))) box->setChecked(state == 1);
}

int checkState(MainDialog* dialog, int boxId) {
  auto* box = dynamic_cast<QCheckBox*>(dialog->control(boxId));
  return box != nullptr && box->isChecked() ? 1 : 0;
}

// A push button that Enter presses while it has the focus, as Space does. No button is the
// dialog's default one, so Enter in a field presses nothing.
class CommandButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
      click();
      return;
    }
    QPushButton::keyPressEvent(event);
  }
};

// A field that leaves Alt with a letter to the dialog's mnemonics instead of typing the letter.
class FieldEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->modifiers() & Qt::AltModifier) && !(event->modifiers() & Qt::ControlModifier)) {
      event->ignore();
      return;
    }
    QLineEdit::keyPressEvent(event);
  }
};

QWidget* makeControl(const res::ControlTemplate& c, QWidget* parent) {
  const QString text = QString::fromLatin1(c.text);
  switch (c.kind) {
    case res::ControlKind::PushButton:
    case res::ControlKind::ColorButton: {
      auto* button = new CommandButton(parent);
      // No push button acts as the default one, so Enter in a field does nothing.
      button->setAutoDefault(false);
      button->setDefault(false);
      if (c.kind == res::ControlKind::PushButton) {
        button->setText(captionWithMnemonic(c.text));
        if (c.id == id::kFontChange) button->setAccessibleDescription(QStringLiteral("Choose the font face"));
      } else {
        button->setAccessibleName(text);  // it shows its chip instead of the text
        button->setIconSize(QSize(kColorChipWidth, kColorChipHeight));
      }
      return button;
    }
    case res::ControlKind::CheckBox: {
      auto* box = new QCheckBox(captionWithMnemonic(c.text), parent);
      // The template's 45 units leave room for the label only with a narrow gap after the box.
      box->setStyleSheet(QStringLiteral("QCheckBox { spacing: 3px; }"));
      return box;
    }
    case res::ControlKind::GroupBox: {
      auto* box = new QGroupBox(text, parent);
      // A group box only frames; clicks go through to the controls it surrounds.
      box->setAttribute(Qt::WA_TransparentForMouseEvents);
      return box;
    }
    case res::ControlKind::LabelRight:
    case res::ControlKind::LabelLeft: {
      auto* label = new QLabel(captionWithMnemonic(c.text), parent);
      label->setAlignment(Qt::AlignTop | (c.kind == res::ControlKind::LabelRight ? Qt::AlignRight
                                                                                 : Qt::AlignLeft));
      return label;
    }
    case res::ControlKind::OwnerDrawPanel: {
      auto* panel = new PreviewPanel(
          parent,
          []() -> const platform::Bitmap* {
            if (app::g_state == nullptr || !app::g_state->hasImage) return nullptr;
            return app::g_state->thumbnail.bitmap.get();
          },
          []() -> const platform::Bitmap* {
            // Only an image whose thumbnail shows is drawn: no thumbnail, no picture.
            if (app::g_state == nullptr || !app::g_state->hasImage || !app::g_state->thumbnail.bitmap) return nullptr;
            return app::g_state->image.bitmap.get();
          });
      panel->setAccessibleName(QStringLiteral("Thumbnail"));
      return panel;
    }
    case res::ControlKind::Edit:
    case res::ControlKind::ReadOnlyEdit: {
      auto* edit = new FieldEdit(parent);
      edit->setReadOnly(c.kind == res::ControlKind::ReadOnlyEdit);
      for (const FieldDescription& d : kFieldDescriptions) {
        if (d.id != c.id) continue;
        if (d.name != nullptr) edit->setAccessibleName(QString::fromLatin1(d.name));
        edit->setAccessibleDescription(QString::fromLatin1(d.description));
      }
      return edit;
    }
  }
  return nullptr;
}

// The template's label widths were measured in a narrower face; a label whose text would be cut
// grows away from its alignment edge, so "Count:" keeps its colon.
void fitLabelText(QLabel& label) {
  const int needed = label.sizeHint().width();
  const QRect r = label.geometry();
  if (needed <= r.width()) return;
  if (label.alignment() & Qt::AlignRight)
    label.setGeometry(r.right() + 1 - needed, r.y(), needed, r.height());
  else
    label.setGeometry(r.x(), r.y(), needed, r.height());
}

// Which size the read fields are checked at: the one typed (Apply) or the image's own.
enum class CheckedSize { Requested, Current };

// Reads every field into the state and shows the stored values, as every reading does. When the
// pattern that they give cannot be made at the checked size, says why and returns 0: the caller
// then leaves the image as it is.
int readCheckedFields(MainDialog* dialog, CheckedSize size) {
  app::AppState& s = *app::g_state;
  readBitmapSize(dialog);
  readPatternOptions(dialog);
  loadControls(dialog);
  const int width = size == CheckedSize::Requested ? s.bitmapWidth : s.image.width;
  const int height = size == CheckedSize::Requested ? s.bitmapHeight : s.image.height;
  // A side of 0 is a field that holds no number: Apply then changes no image, as it always has.
  if (width == 0 || height == 0) return 1;
  const app::ImageFault fault = app::checkImage(width, height, s.repeat, s.shift, s.text, s.grid);
  if (fault == app::ImageFault::none) return 1;
  const std::string message = app::imageFaultMessage(fault, width, height, s.repeat, s.text, s.grid);
  standardDialogs().showMessage(message.c_str(), "Warning");
  return 0;
}

void reportFault(app::ImageFault fault) {
  const app::AppState& s = *app::g_state;
  const std::string message = app::imageFaultMessage(fault, s.bitmapWidth, s.bitmapHeight, s.repeat, s.text, s.grid);
  standardDialogs().showMessage(message.c_str(), "Warning");
}

}  // namespace

MainDialog::MainDialog() : QDialog(nullptr) {
  const res::DialogTemplate& t = res::mainDialogTemplate();
  setWindowTitle(QString::fromLatin1(t.caption));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  // Window modality with no parent blocks no other window: the preview window stays usable
  // while this dialog runs its own loop.
  setWindowModality(Qt::WindowModal);
  setWindowIcon(programIcon());
  // Messages shown while no window has the focus (as right after the save dialog closes)
  // belong to this dialog.
  setMessageOwner(this);
  QFont font;
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  font.setPointSize(t.fontPointSize);
  setFont(font);
  setFixedSize(dialogUnitsToPixelsX(t.width), dialogUnitsToPixelsY(t.height));
  buildControls();

  loadControls(this);
  drawPreviewPanel(this);
  // The keyboard's way to the Options dialog; the menu key opens the context menu as well.
  auto* options = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
  connect(options, &QShortcut::activated, this, [this] { showOptionsDialog(*this); });
  const struct {
    QKeySequence keys;
    int command;
  } commandKeys[] = {{QKeySequence(Qt::CTRL | Qt::Key_S), id::kSave}, {QKeySequence(Qt::CTRL | Qt::Key_Q), id::kQuit}};
  for (const auto& k : commandKeys) {
    auto* shortcut = new QShortcut(k.keys, this);
    connect(shortcut, &QShortcut::activated, this, [this, command = k.command] { mainDialogProc(*this, command); });
  }
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, [this] { showKeysHelp(this); });
  centerWindow(this, QGuiApplication::primaryScreen());
  if (QWidget* first = control(id::kSave)) first->setFocus(Qt::OtherFocusReason);
}

void MainDialog::buildControls() {
  QWidget* previous = nullptr;
  QLabel* label = nullptr;  // the label just made, whose control comes next in the template
  for (const res::ControlTemplate& c : res::mainDialogTemplate().controls) {
    QWidget* widget = makeControl(c, this);
    if (label != nullptr) {
      // The label names its control for its mnemonic and for a screen reader.
      label->setBuddy(widget);
      if (widget->accessibleName().isEmpty()) {
        QString name = label->text().remove(QLatin1Char('&'));
        if (name.endsWith(QLatin1Char(':'))) name.chop(1);
        widget->setAccessibleName(name);
      }
      label = nullptr;
    }
    if (c.kind == res::ControlKind::LabelLeft || c.kind == res::ControlKind::LabelRight)
      label = static_cast<QLabel*>(widget);
    widget->setGeometry(dialogUnitsToPixelsX(c.x), dialogUnitsToPixelsY(c.y),
                        dialogUnitsToPixelsX(c.width), dialogUnitsToPixelsY(c.height));
    if (c.kind == res::ControlKind::GroupBox) widget->lower();  // behind what it frames
    if (auto* label = dynamic_cast<QLabel*>(widget)) fitLabelText(*label);
    if (res::isTabStop(c.kind)) {
      widget->setFocusPolicy(Qt::StrongFocus);
      if (previous != nullptr) QWidget::setTabOrder(previous, widget);
      previous = widget;
    } else {
      widget->setFocusPolicy(Qt::NoFocus);
    }
    if (c.id != id::kNone) {
      controls_.insert(c.id, widget);
      if (auto* button = dynamic_cast<QAbstractButton*>(widget))
        connect(button, &QAbstractButton::clicked, this, [this, commandId = c.id] { mainDialogProc(*this, commandId); });
    }
  }
}

QLineEdit* MainDialog::field(int fieldId) const { return dynamic_cast<QLineEdit*>(control(fieldId)); }

QAbstractButton* MainDialog::button(int buttonId) const {
  return dynamic_cast<QAbstractButton*>(control(buttonId));
}

void MainDialog::reject() { mainDialogProc(*this, id::kQuit); }

void MainDialog::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* options = menu.addAction(QString::fromUtf8(kOptionsTitle));
  options->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  bool chosen = false;
  connect(options, &QAction::triggered, this, [&chosen] { chosen = true; });
  menu.exec(event->globalPos());
  // Opened once the menu is gone, so that the dialog does not run inside the menu's loop.
  if (chosen) showOptionsDialog(*this);
}

int mainDialogProc(MainDialog& dialog, int commandId) {
  switch (commandId) {
    case id::kQuit:
      dialog.done(commandId);
      return 1;
    case id::kResetAll: {
      BusyCursor busy;
      app::resetAll();
      loadControls(&dialog);
      showChangedImage(&dialog);
      return 1;
    }
    case id::kPreview: {
      BusyCursor busy;
      // Nothing changed since the last render leaves the image as it is: no second copy.
      if (!syncFromControls(&dialog, Render::WhenChanged)) return 1;
      showPreviewWindow();
      return 1;
    }
    case id::kApply: {
      BusyCursor busy;
      if (!readCheckedFields(&dialog, CheckedSize::Requested)) return 1;
      const app::AppState& s = *app::g_state;
      if (!app::applyBitmapSize() && s.bitmapWidth != 0 && s.bitmapHeight != 0) {
        reportFault(app::ImageFault::outOfMemory);
        return 1;
      }
      showChangedImage(&dialog);
      return 1;
    }
    case id::kDrawLines:
    case id::kDrawText: {
      BusyCursor busy;
      const int state = checkState(&dialog, commandId);
      (commandId == id::kDrawLines ? app::g_state->drawLines : app::g_state->drawText) = state;
      app::refreshDocument();
      showChangedImage(&dialog);
      return 1;
    }
    case id::kSave: {
      {
        BusyCursor busy;
        if (!syncFromControls(&dialog, Render::WhenChanged)) return 1;
        resizePreviewWindow();
      }
      saveImageAs(&dialog);
      return 1;
    }
    case id::kFontChange: {
      app::g_state->releaseTextFont();
      app::g_state->textFont = chooseTextFont(&dialog);
      // A cancelled chooser still reads and renders the fields, as Save... does without saving.
      BusyCursor busy;
      if (!syncFromControls(&dialog)) {
        // The fields were refused; the face may still have changed.
        app::refreshDocument();
        showChangedImage(&dialog);
        return 1;
      }
      resizePreviewWindow();
      return 1;
    }
    case id::kFontColor:
      changeColorSetting(&dialog, app::g_state->fontColor);
      return 1;
    case id::kLineColor:
      changeColorSetting(&dialog, app::g_state->lineColor);
      return 1;
    case 301: case 302: case 303: case 304: case 305: case 306: case 307: case 308:
      changeSwatchColor(&dialog, commandId - id::kSwatch1);
      return 1;
    default:
      return 0;
  }
}

int loadControls(MainDialog* dialog) {
  if (dialog == nullptr) return 0;
  const app::AppState& s = *app::g_state;
  setFieldText(dialog, id::kFontName, fromWindows1252(s.fontFace));
  setFieldText(dialog, id::kRepeat, number(s.repeat));
  setFieldText(dialog, id::kShift, number(s.shift));
  setFieldText(dialog, id::kText, fromWindows1252(s.text));
  setFieldText(dialog, id::kCount, number(static_cast<int>(std::strlen(s.text))));
  setFieldText(dialog, id::kWidth, number(s.bitmapWidth));
  setFieldText(dialog, id::kHeight, number(s.bitmapHeight));

  for (int buttonId : kChipButtons) clearButtonImage(dialog, buttonId);
  const platform::COLORREF colors[kColorChipCount] = {
      s.fontColor,       s.lineColor,       s.swatchColors[0], s.swatchColors[1], s.swatchColors[2],
      s.swatchColors[3], s.swatchColors[4], s.swatchColors[5], s.swatchColors[6], s.swatchColors[7]};
  for (int i = 0; i < kColorChipCount; ++i) {
    g_colorChips[i] = imaging::createColorChip(colors[i], kColorChipWidth, kColorChipHeight);
    setButtonImage(dialog, kChipButtons[i], g_colorChips[i].get());
    if (QAbstractButton* button = dialog->button(kChipButtons[i])) {
      const QString name = QString::fromLatin1(kChipNames[i]);
      button->setAccessibleName(name + QLatin1Char(' ') + colorName(colors[i]));
      button->setAccessibleDescription(QString::fromLatin1(kChipDescriptions[i]));
    }
  }

  setChecked(dialog, id::kDrawLines, s.drawLines);
  setChecked(dialog, id::kDrawText, s.drawText);
  return 1;
}

int readBitmapSize(MainDialog* dialog) {
  app::g_state->bitmapWidth = bitmapSideFromField(readField(dialog, id::kWidth));
  app::g_state->bitmapHeight = bitmapSideFromField(readField(dialog, id::kHeight));
  return 1;
}

void readPatternOptions(MainDialog* dialog) {
  app::AppState& s = *app::g_state;
  const int repeat = repeatFromField(readField(dialog, id::kRepeat));
  const int shift = shiftFromField(readField(dialog, id::kShift));
  const std::string text = readField(dialog, id::kText);
  app::copyField(s.text, sizeof s.text, text.c_str());
  const int length = static_cast<int>(std::strlen(s.text));
  s.textLength = length == 0 ? 1 : length;
  s.repeat = repeat;
  s.shift = shift;
}

int syncFromControls(MainDialog* dialog, Render render) {
  if (!readCheckedFields(dialog, CheckedSize::Current)) return 0;
  if (render == Render::WhenChanged)
    app::refreshChangedDocument();
  else
    app::refreshDocument();
  drawPreviewPanel(dialog);
  if (!app::g_state->patternRendered) {
    reportUndrawnPattern();
    return 0;
  }
  return 1;
}

void drawPreviewPanel(MainDialog* dialog) {
  if (app::g_state == nullptr || dialog == nullptr) return;
  QWidget* panel = dialog->control(id::kPreviewPanel);
  if (panel == nullptr) return;
  const app::AppState& s = *app::g_state;
  panel->setAccessibleDescription(
      s.hasImage ? QStringLiteral("The pattern image, %1 x %2 pixels, reduced to fit").arg(s.image.width).arg(s.image.height)
                 : QStringLiteral("No image"));
  if (auto* preview = dynamic_cast<PreviewPanel*>(panel)) preview->imageChanged();
  panel->repaint();
}

void showChangedImage(MainDialog* dialog, PreviewFocus focus) {
  drawPreviewPanel(dialog);
  resizePreviewWindow(focus);
  if (app::g_state != nullptr && app::g_state->hasImage && !app::g_state->patternRendered) reportUndrawnPattern();
}

void MainDialog::settingsChanged() {
  loadControls(this);
  app::refreshDocument();
  // The preview follows, but the keyboard stays in the Options dialog.
  showChangedImage(this, PreviewFocus::Keep);
}

void reportUndrawnPattern() {
  const app::AppState& s = *app::g_state;
  // The stored settings may be what cannot be drawn at the image's size; else it is the render.
  const app::ImageFault fault = app::checkImage(s.image.width, s.image.height, s.repeat, s.shift, s.text, s.grid);
  const std::string message = app::imageFaultMessage(fault == app::ImageFault::none ? app::ImageFault::notDrawn : fault,
                                                     s.image.width, s.image.height, s.repeat, s.text, s.grid);
  standardDialogs().showMessage(message.c_str(), "Warning");
}

int changeColorSetting(MainDialog* dialog, platform::COLORREF& setting) {
  platform::COLORREF value = setting;
  if (!pickColor(dialog, value)) return 0;
  setting = value;
  BusyCursor busy;
  loadControls(dialog);
  app::refreshDocument();
  showChangedImage(dialog);
  return 1;
}

int changeSwatchColor(MainDialog* dialog, int index) {
  assert(index >= 0 && index < 8);
  changeColorSetting(dialog, app::g_state->swatchColors[index]);
  return 1;
}

int centeredOrigin(int overStart, int overSize, int size, int screenSize) {
  int origin = overStart + (overSize - size) / 2;
  if (origin < 0) {
    origin = 0;
  } else if (origin + size > screenSize) {
    origin = screenSize - size;
  }
  return origin;
}

int centerWindow(QWidget* window, QScreen* over) {
  if (window == nullptr || over == nullptr) return 0;
  const QRect frame = window->frameGeometry();
  const QRect screen = over->geometry();
  const int x = centeredOrigin(screen.x(), screen.width(), frame.width(), screen.width());
  const int y = centeredOrigin(screen.y(), screen.height(), frame.height(), screen.height());
  window->move(x, y);
  return 1;
}

void clearButtonImage(MainDialog* dialog, int buttonId) {
  if (dialog == nullptr) return;
  if (QAbstractButton* button = dialog->button(buttonId)) button->setIcon(QIcon());
  if (const int index = chipIndexOfButton(buttonId); index >= 0) g_colorChips[index].reset();
}

void setButtonImage(MainDialog* dialog, int buttonId, const platform::Bitmap* bitmap) {
  if (dialog == nullptr) return;
  QAbstractButton* button = dialog->button(buttonId);
  if (button == nullptr) return;
  button->setIcon(bitmap ? QIcon(QPixmap::fromImage(toQImage(*bitmap))) : QIcon());
}

void releaseColorChips() {
  for (platform::BitmapHandle& chip : g_colorChips) chip.reset();
}

}  // namespace ui
