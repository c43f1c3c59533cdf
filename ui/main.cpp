// SPDX-License-Identifier: MIT
// The desktop program: the pattern dialog and its preview window.
#include <QApplication>
#include <cstdio>

#include "app/quoted.h"
#include "imaging/thread_team.h"
#include "platform/font.h"
#include "res/version.h"

#include "ui/display_check.h"
#include "ui/program.h"
#include "ui/program_arguments.h"

int main(int argc, char** argv) {
  // Answered before Qt starts, so that they work without a display.
  if (const std::optional<int> status = ui::answerInformationRequest(argc, argv, stdout, stderr))
    return *status;
  const ui::StartArguments start = ui::parseStartArguments(argc, argv);
  if (!start.error.empty()) {
    std::fprintf(stderr, "parquetta: %s\n", start.error.c_str());
    return start.status;
  }
  const ui::DisplaySetting display = ui::currentDisplaySetting(argc, argv);
  if (const std::string reason = ui::missingDisplayReason(display); !reason.empty()) {
    std::fprintf(stderr, "parquetta: cannot open a window: %s\n", reason.c_str());
    return 1;
  }
  if (const char* ignored = imaging::ignoredThreadSetting())
    std::fprintf(stderr, "parquetta: PARQUETTA_THREADS=%s is not a whole number from 1 to 256; ignored\n",
                 app::quoted(ignored).c_str());
  // Before Qt starts fontconfig, so that Qt's fonts come from the same configuration.
  platform::prepareFontconfig();
  ui::PlatformStartGuard guard(display);
  QApplication application(argc, argv);
  guard.release();
  QApplication::setApplicationName(QStringLiteral("Parquetta"));
  QApplication::setApplicationVersion(QStringLiteral(PARQUETTA_VERSION));
  return ui::runProgram(&start.options);
}
