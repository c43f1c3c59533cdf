#include "ui/standard_dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QMessageBox>

#include "ui/message_box.h"

namespace ui {

namespace {

// Qt's save dialog takes any folder in a typed name; this one insists that the folder exists, and
// says so where the user typed it.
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
        QMessageBox::warning(this, windowTitle(),
                             tr("The folder %1 does not exist.\nCheck the path and try again.")
                                 .arg(chosen.absolutePath()));
        return;
      }
    }
    QFileDialog::accept();
  }
};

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
    const COLORREF c = kCustomColors[i];
    QColorDialog::setCustomColor(i, QColor(redOf(c), greenOf(c), blueOf(c)));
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
  dialog.setWindowModality(Qt::WindowModal);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.selectedFont();
}

std::optional<QString> runSaveFileDialog(QWidget* owner, const SaveDialogRequest& request, int& type) {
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
