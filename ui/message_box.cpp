// SPDX-License-Identifier: MIT
#include "ui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace ui {

namespace {

QPointer<QWidget>& fallbackOwner() {
  static QPointer<QWidget> owner;
  return owner;
}

}  // namespace

QWidget* messageOwner() {
  if (QWidget* focus = QApplication::focusWidget()) return focus->window();
  return fallbackOwner().data();
}

void setMessageOwner(QWidget* window) { fallbackOwner() = window; }

void showWarningMessage(const char* text, const char* title) {
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(title), QString::fromUtf8(text),
                  QMessageBox::Ok, messageOwner());
  // A box with no owner would default to blocking every window of the program.
  box.setWindowModality(Qt::WindowModal);
  box.exec();
}

}  // namespace ui
