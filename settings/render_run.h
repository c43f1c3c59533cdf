// SPDX-License-Identifier: MIT
#pragma once
// The command-line renderer's run: the pattern of the options, streamed in bands through one
// fan-out to the image's sink (its format's row in output/image_file.h) and the thumbnail's,
// then the files put in place together.
#include <cstdio>
#include <functional>
#include <string>

#include "settings/render_options.h"

namespace settings {

// What a host that runs the renderer in its own process sees of a run, and may do.
struct RunHooks {
  // Called between bands, on the thread that runs the render, with the fraction of the image's
  // rows done (0 to 1). False stops the run: nothing is put in place, no line is written, and
  // the run returns kRunStopped.
  std::function<bool(double)> betweenBands;
  // Filled by a run that failed: the errno of a file that could not be written (0 when none was
  // the cause), that file's name as given, the reason as the line words it, and whether memory
  // ran out.
  int error = 0;
  std::string file;
  std::string reason;
  bool outOfMemory = false;
};
constexpr int kRunStopped = -1;

// For a pattern that could not be drawn: true when memory ran out, false when no face can be had
// (a face is sought again; one that fails for want of memory counts as memory).
bool outOfMemoryNotFont(const RenderOptions& options);

// What to say of a pattern that could not be drawn, after the program's name: that the font
// libraries could not be loaded, when they could not, else that there is no usable font or
// memory ran out.
std::string notDrawnMessage();

// Renders and writes the files. Exit status: 0 done, 1 the pattern could not be drawn or a file
// could not be written (one line on `err` saying why, no pattern file left behind). Between
// bands it shows the progress line (settings/progress_line.h) as the options ask.
int runRender(const RenderOptions& options, std::FILE* err, RunHooks* hooks = nullptr);

// The whole program: parse, then --help, --version or the render. Status 2 for bad arguments,
// 1 when the help or the version cannot be written to `out`.
int renderMain(int argc, const char* const* argv, std::FILE* out, std::FILE* err, RunHooks* hooks = nullptr);

}  // namespace settings
