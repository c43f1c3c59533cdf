// The desktop program: the pattern dialog and its preview window.
#include <QApplication>

#include "ui/program.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Parquetta"));
  QApplication::setApplicationVersion(QStringLiteral("1.0"));
  return runProgram();
}
