#pragma once
// The desktop program's own arguments: --help (or -h) and --version, answered without a window.
// Every other argument is left to Qt (-platform, -display, ...).
#include <cstdio>
#include <optional>

extern const char kProgramUsage[];

// When argv holds --help, -h or --version (the first of them counts), writes the help or the
// version to `out` and gives the exit status: 0, or 1 with one line on `err` when `out` cannot
// be written. Empty when the program is to run.
std::optional<int> answerInformationRequest(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
