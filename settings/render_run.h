#pragma once
// The command-line renderer's run: the pattern of the options, streamed in bands through one
// fan-out to the image's sink (its format's row in output/image_file.h) and the thumbnail's,
// then the files put in place together.
#include <cstdio>

#include "settings/render_options.h"

namespace settings {

// Renders and writes the files. Exit status: 0 done, 1 the pattern could not be drawn or a file
// could not be written (one line on `err` saying why, no pattern file left behind).
int runRender(const RenderOptions& options, std::FILE* err);

// The whole program: parse, then --help, --version or the render. Status 2 for bad arguments,
// 1 when the help or the version cannot be written to `out`.
int renderMain(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace settings
