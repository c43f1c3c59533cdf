// SPDX-License-Identifier: MIT
#pragma once
// Shows the busy pointer for as long as the guard lives, so that a long render of a large image
// does not look like a hung program.
#include <QApplication>
#include <QCursor>

namespace ui {

class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace ui
