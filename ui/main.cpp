// The desktop program: the pattern dialog and its preview window.
#include <QApplication>
#include <cstdio>

#include "ui/display_check.h"
#include "ui/program.h"
#include "ui/program_arguments.h"

int main(int argc, char** argv) {
  // Answered before Qt starts, so that they work without a display.
  if (const std::optional<int> status = answerInformationRequest(argc, argv, stdout, stderr)) return *status;
  const DisplaySetting display = currentDisplaySetting(argc, argv);
  if (const std::string reason = missingDisplayReason(display); !reason.empty()) {
    std::fprintf(stderr, "parquetta: cannot open a window: %s\n", reason.c_str());
    return 1;
  }
  PlatformStartGuard guard(display);
  QApplication application(argc, argv);
  guard.release();
  QApplication::setApplicationName(QStringLiteral("Parquetta"));
  QApplication::setApplicationVersion(QStringLiteral("1.0"));
  return runProgram();
}
