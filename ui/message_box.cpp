#include "ui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace ui {

void showWarningMessage(const char* text, const char* title) {
  QWidget* focus = QApplication::focusWidget();
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(title), QString::fromUtf8(text),
                  QMessageBox::Ok, focus ? focus->window() : nullptr);
  box.exec();
}

}  // namespace ui
