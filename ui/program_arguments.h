// SPDX-License-Identifier: MIT
#pragma once
// The desktop program's own arguments: --help (or -h) and --version, answered without a window,
// and the start options, which take the command-line renderer's names for the settings
// (--width, --text, --palette, --labels, ...) to set the dialog's first state. Qt's own arguments
// (-platform, -display, ...) are left to Qt.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "settings/render_options.h"

namespace ui {

extern const char kProgramUsage[];

// The program's home address, shown in the dialog's caption and by --version.
extern const char kHomeAddress[];

// When argv holds --help, -h or --version (the first of them counts), writes the help or the
// version to `out` and gives the exit status: 0, or 1 with one line on `err` when `out` cannot
// be written. Empty when the program is to run.
std::optional<int> answerInformationRequest(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// The arguments of argv that are not Qt's, in order: Qt's options (with one dash or two, their
// values as the next argument or after '=') are taken out.
std::vector<std::string> argumentsBesideQt(int argc, const char* const* argv);

struct StartArguments {
  settings::RenderOptions options;
  std::string error;  // one line without the program's name; empty when the start can go on
  int status = 0;     // the exit status that goes with the error: 2 bad arguments, 1 no pattern
};

// The start options of argv: the renderer's rows, Qt's arguments left aside, and the pattern
// that they give checked as the renderer checks it.
StartArguments parseStartArguments(int argc, const char* const* argv);

}  // namespace ui
