#include "ui/program_arguments.h"

#include <cerrno>
#include <cstring>

const char kProgramUsage[] =
    "Usage: parquetta [OPTION]...\n"
    "Open the Parquetta dialog: make a pattern image of coloured cells, each labelled with one\n"
    "character of a text, with optional grid lines; preview it at full size and save it as an\n"
    "uncompressed 24-bit .bmp file.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Every other argument goes to Qt (such as -platform offscreen or -display :1). The program\n"
    "needs a display: an X server named by DISPLAY, a Wayland compositor named by\n"
    "WAYLAND_DISPLAY, or a Qt platform that needs none (QT_QPA_PLATFORM). Every start begins\n"
    "from the built-in defaults; nothing is kept between runs and nothing is written but the\n"
    "files that Save... writes. The first save opens in the program's folder, or in the working\n"
    "directory when the program's folder cannot be written.\n"
    "\n"
    "Exit status:\n"
    "  0  the dialog was closed, or the start failed with a message on the screen\n"
    "  1  there is no display to open the window on, or the help or the version cannot be\n"
    "     written\n"
    "\n"
    "Examples:\n"
    "  parquetta\n"
    "      open the dialog on the desktop\n"
    "  parquetta -platform xcb -display :1\n"
    "      open it on the X server :1\n";

namespace {

int writeAll(const char* text, std::FILE* out, std::FILE* err) {
  if (std::fputs(text, out) >= 0 && std::fflush(out) == 0) return 0;
  std::fprintf(err, "parquetta: cannot write to standard output: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace

std::optional<int> answerInformationRequest(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return writeAll(kProgramUsage, out, err);
    if (std::strcmp(argv[i], "--version") == 0) return writeAll("parquetta 1.0\n", out, err);
  }
  return std::nullopt;
}
