// SPDX-License-Identifier: MIT
#include "ui/program_arguments.h"

#include <cerrno>
#include <cstring>
#include <iterator>

#include "app/document.h"
#include "res/home_address.h"
#include "res/version.h"

namespace ui {

// Sorts the command line into requests for information, Qt's arguments and the program's own start
// options. answerInformationRequest looks for the help and version options and writes the text
// itself. parseStartArguments has argumentsBesideQt drop what belongs to Qt, hands the rest to the
// settings parser, and checks the resulting pattern only if parsing succeeded. Failures come back
// as an error text and an exit status in StartArguments; nothing is printed for them here.
const char kHomeAddress[] = PARQUETTA_HOME_ADDRESS;

// Written with fputs, not as a printf format, so a percent sign needs no doubling. The footer
// macro is joined on by literal concatenation and must therefore expand to a string literal.
const char kProgramUsage[] =
    "Usage: parquetta [OPTION]...\n"
    "Open the Parquetta dialog: make a pattern image of coloured cells, each\n"
    "labelled with one character of a text or with its coordinates, with optional\n"
    "grid lines; preview it at full size and save it as a .bmp, .png, TIFF or\n"
    "OpenEXR file, as parquetta-render writes them.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "The settings of parquetta-render set the dialog's first state, with the same\n"
    "names, values and defaults: --width, --height, --text, --repeat, --shift,\n"
    "--font, --font-color, --line-color, --swatches, --palette, --labels, --origin,\n"
    "--cells, --cell-size, --marks, --subdivide, --no-text and --no-lines (see\n"
    "parquetta-render --help). Its file options (-o, --thumbnail, --cell-map,\n"
    "--format, --dpi, --ppi, --color-tag) are not taken. Reset All goes back to the\n"
    "built-in defaults.\n"
    "\n"
    "Every other argument goes to Qt (such as -platform offscreen or -display :1);\n"
    "anything else is refused. The program needs a display: an X server named by\n"
    "DISPLAY, a Wayland compositor named by WAYLAND_DISPLAY, or a Qt platform that\n"
    "needs none (QT_QPA_PLATFORM). Nothing is kept between runs and nothing is\n"
    "written but the files that Save... writes. The first save opens in the\n"
    "program's folder, or in the working directory when the program's folder cannot\n"
    "be written. Save... writes .bmp, .png, .tif or .exr, by the name's extension or\n"
    "the type chosen, and with \"Save the cell map\" in Options... (right-click the\n"
    "dialog, or Ctrl+O) also the cell map beside the image, as NAME.json.\n"
    "\n"
    "The glyphs are sized at the screen's logical resolution, which is 96 dpi under\n"
    "desktop scaling (Xft.dpi 144 scales the dialog, not the image):\n"
    "parquetta-render --dpi 96, its default, makes the same image.\n"
    "\n"
    "Exit status:\n"
    "  0  the dialog was closed, or the start failed with a message on the screen\n"
    "  1  there is no display to open the window on, the start options give no\n"
    "     pattern (a single cell, cells less than a pixel wide or high, an image too\n"
    "     large), or the help or the version cannot be written\n"
    "  2  bad arguments: an unknown or ambiguous option, a missing or bad value, or\n"
    "     a file option of parquetta-render\n"
    "\n"
    "Examples:\n"
    "  parquetta\n"
    "      open the dialog on the desktop\n"
    "  parquetta --width 2048 --height 1024 --labels coordinates --palette okabe-ito\n"
    "      start with a 2048 x 1024 image of coordinate labels on colour-blind-safe\n"
    "      swatches\n"
    "  parquetta -platform xcb -display :1\n"
    "      open it on the X server :1\n"
    "\n" PARQUETTA_HELP_FOOTER;

namespace {

int writeAll(const char* text, std::FILE* out, std::FILE* err) {
  // fputs may do no more than fill the stream's buffer; the flush makes a failure such as a full
  // disk show up while the status can still report it.
  if (std::fputs(text, out) >= 0 && std::fflush(out) == 0) return 0;
  std::fprintf(err, "parquetta: cannot write to standard output: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace

std::optional<int> answerInformationRequest(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return writeAll(kProgramUsage, out, err);
    if (std::strcmp(argv[i], "--version") == 0)
      return writeAll(PARQUETTA_VERSION_TEXT("parquetta"), out, err);
  }
  // Empty is not the same as 0: a 0 means that the text was written and the program is to exit, so
  // callers must test for a value, not for zero.
  return std::nullopt;
}

namespace {

// Qt's command-line options (QGuiApplication, QApplication and the xcb platform), without dash.
struct QtOption {
  const char* name;
  // Whether the option uses up the following argument when it carries no '='. A wrong true here
  // would swallow one of the program's own options: with reverse as false, "-reverse --width 64"
  // keeps both "--width" and "64".
  bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},    {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},    {"qwindowtitle", true},  {"geometry", true},
    {"title", true},       {"icon", true},               {"session", true},       {"display", true},
    {"name", true},        {"visual", true},             {"style", true},         {"stylesheet", true},
    {"qmljsdebugger", true}, {"dialogs", true},          {"reverse", false},      {"testability", false},
    {"widgetcount", false}, {"nograb", false},           {"dograb", false},       {"sync", false},
    {"cmap", false},
};

}  // namespace

std::vector<std::string> argumentsBesideQt(int argc, const char* const* argv) {
  std::vector<std::string> ours;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // From "--" on, everything is passed over unexamined, the "--" included, even words that match
    // a Qt option.
    if (argument == "--") {
      ours.insert(ours.end(), argv + i, argv + argc);
      break;
    }
    // rfind with position 0 can only match at the start, so this is a prefix test; two dashes are
    // tried first because one dash would match them as well.
    const std::size_t dashes = argument.rfind("--", 0) == 0 ? 2 : argument.rfind('-', 0) == 0 ? 1 : 0;
    // The name between the dashes and any '='. For "--platform=xcb" dashes is 2 and '=' is at 10,
    // so 8 characters from index 2 give "platform"; without '=' the rest of the argument is taken.
    const std::string word = argument.substr(dashes, argument.find('=') == std::string::npos
                                                          ? std::string::npos
                                                          : argument.find('=') - dashes);
    const QtOption* qt = nullptr;
    // A word without a dash is never looked up, so the value in "--text title" stays although
    // "title" is also a Qt option.
    if (dashes > 0)
      for (const QtOption& option : kQtOptions)
        if (word == option.name) qt = &option;
    if (qt == nullptr) {
      ours.push_back(argument);
      continue;
    }
    // Steps onto the value, and the loop's own increment then passes it: "-platform offscreen
    // --width 64" leaves "--width" and "64". With '=' the value is in the same argument, and an
    // option that comes last has none to skip.
    if (qt->takesValue && argument.find('=') == std::string::npos && i + 1 < argc) ++i;  // its value
  }
  return ours;
}

StartArguments parseStartArguments(int argc, const char* const* argv) {
  StartArguments start;
  const settings::ParsedOptions parsed = settings::parseStartOptions(argumentsBesideQt(argc, argv));
  start.options = parsed.options;
  if (!parsed.error.empty()) {
    start.error = parsed.error;
    start.status = 2;
    return start;
  }
  const settings::RenderOptions& o = start.options;
  // Positional: columns, rows, cell width, cell height, the same order in which applyStartOptions
  // fills the state's grid.
  const pattern::GridRequest grid{o.cellColumns, o.cellRows, o.givenCellWidth, o.givenCellHeight};
  const app::ImageFault fault = app::checkImage(o.width, o.height, o.repeat, o.shift, o.text.c_str(), grid);
  if (fault != app::ImageFault::none) {
    const std::string message = app::imageFaultMessage(fault, o.width, o.height, o.repeat, o.text.c_str(), grid);
    // Keeps the first line only, since error is to be one line; without a newline find gives npos
    // and substr keeps the whole message.
    start.error = message.substr(0, message.find('\n'));
    start.status = 1;
  }
  return start;
}

}  // namespace ui
