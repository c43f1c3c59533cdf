// SPDX-License-Identifier: MIT
#include "ui/standard_dialogs.h"

#include <QColorDialog>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>

#include "ui/message_box.h"

namespace ui {

namespace {

// A question or warning of the save dialog, window-modal to it like every other message.
QMessageBox::StandardButton askInDialog(QWidget* dialog, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) {
  QMessageBox box(QMessageBox::Warning, dialog->windowTitle(), text, buttons, dialog);
  box.setDefaultButton(defaultButton);
  box.setWindowModality(Qt::WindowModal);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

// Icons and type names from a file's kind and name alone. Qt's own provider asks the MIME
// database, which reads a file's first bytes when its name says nothing, and reading a device
// such as /proc/kmsg never returns.
class NameOnlyIconProvider : public QFileIconProvider {
 public:
  QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
  QIcon icon(const QFileInfo& info) const override {
    if (info.isRoot()) return QFileIconProvider::icon(Drive);
    return QFileIconProvider::icon(info.isDir() ? Folder : File);
  }
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QStringLiteral("Folder");
    return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
  }
};

// Qt's save dialog takes any folder in a typed name; this one insists that the folder exists, and
// says so where the user typed it. It also asks before a file is replaced itself, so that the
// question is window-modal like every other message.
class SaveFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  // The extension added to a name typed without one, for each name filter in order.
  QStringList extensions;

 protected:
  void accept() override {
    // The name is completed with the extension of the type chosen at the moment of saving.
    const qsizetype type = nameFilters().indexOf(selectedNameFilter());
    if (type >= 0 && type < extensions.size()) setDefaultSuffix(extensions.at(type));
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) {
      const QFileInfo chosen(files.first());
      // A typed folder name is for the dialog to open, which it does itself.
      if (!chosen.isDir() && !QFileInfo(chosen.absolutePath()).isDir()) {
        askInDialog(this,
                    tr("The folder %1 does not exist.\nCheck the path and try again.")
                        .arg(chosen.absolutePath()),
                    QMessageBox::Ok, QMessageBox::Ok);
        return;
      }
      if (!chosen.isDir() && chosen.exists() &&
          askInDialog(this, tr("%1 already exists.\nDo you want to replace it?").arg(chosen.fileName()),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    }
    QFileDialog::accept();
  }
};

// Room for the font dialog's sample at the sizes it lists, up to 72 points at 96 dpi.
constexpr int kFontSampleHeight = 150;

// The font dialog's effects (strike-out, underline) and its writing-system filter: nothing of
// them reaches the image, so the chooser does not offer them.
void hideFontEffects(QFontDialog& dialog) {
  for (QGroupBox* group : dialog.findChildren<QGroupBox*>())
    if (!group->findChildren<QCheckBox*>().isEmpty()) group->hide();
  for (QComboBox* combo : dialog.findChildren<QComboBox*>()) combo->hide();
  for (QLabel* label : dialog.findChildren<QLabel*>())
    if (qobject_cast<QComboBox*>(label->buddy()) != nullptr) label->hide();
  // The Sample box took its height from the rows of the boxes hidden above; on its own it
  // would shrink below one line of the sample, which then shows nothing.
  for (QGroupBox* group : dialog.findChildren<QGroupBox*>()) {
    if (group->isHidden() || group->findChildren<QLineEdit*>().isEmpty()) continue;
    group->setMinimumHeight(kFontSampleHeight);
    for (QLineEdit* sample : group->findChildren<QLineEdit*>())
      sample->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
}

}  // namespace

StandardDialogs realStandardDialogs() {
  return {runColorDialog, runFontDialog, runSaveFileDialog, showWarningMessage};
}

StandardDialogs& standardDialogs() {
  static StandardDialogs dialogs = realStandardDialogs();
  return dialogs;
}

std::optional<QColor> runColorDialog(QWidget* owner, const QColor& initial) {
  // Qt keeps custom colours for the whole process; setting all of them before each run drops
  // whatever the last run defined.
  for (int i = 0; i < 16; ++i) {
    const platform::COLORREF c = kCustomColors[i];
    QColorDialog::setCustomColor(
        i, QColor(platform::redOf(c), platform::greenOf(c), platform::blueOf(c)));
  }
  QColorDialog dialog(initial, owner);
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  dialog.setWindowModality(Qt::WindowModal);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.selectedColor();
}

std::optional<QFont> runFontDialog(QWidget* owner, const QFont& initial) {
  QFontDialog dialog(initial, owner);
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  dialog.setOption(QFontDialog::ScalableFonts);
  hideFontEffects(dialog);
  dialog.setWindowModality(Qt::WindowModal);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.selectedFont();
}

std::optional<QString> runSaveFileDialog(QWidget* owner, const app::SaveDialogRequest& request,
                                         int& type) {
  NameOnlyIconProvider icons;  // outlives the dialog that uses it
  QStringList filters;
  SaveFileDialog dialog(owner, QString::fromUtf8(request.title),
                        QString::fromUtf8(request.initialDirectory));
  for (int i = 0; i < request.typeCount; ++i) {
    filters << QString::fromUtf8(request.types[i].filter);
    dialog.extensions << QString::fromUtf8(request.types[i].extension);
  }
  dialog.setNameFilters(filters);  // the first one is selected
  // Qt's own dialog on every desktop, so that the folder check above always applies.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);  // asked by accept() above
  dialog.setIconProvider(&icons);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!dialog.extensions.isEmpty()) dialog.setDefaultSuffix(dialog.extensions.first());
  dialog.selectFile(QString::fromUtf8(request.proposedName));
  dialog.setWindowModality(Qt::WindowModal);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  type = std::max(0, static_cast<int>(filters.indexOf(dialog.selectedNameFilter())));
  return files.first();
}

}  // namespace ui
