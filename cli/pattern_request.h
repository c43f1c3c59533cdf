#pragma once
// What a parsed command line asks the band renderer to draw, for every front end that renders
// from the renderer's options (the renderer's own run, the Python module).
#include <string>

#include "cli/render_options.h"
#include "pattern/pattern_settings.h"
#include "pattern/renderer.h"

namespace cli {

// The settings of one render. It points into the RenderOptions it was made from, which must
// outlive it, and into its own font colours, so it is neither copied nor moved.
struct PatternRequest {
  pattern::PatternSettings settings;
  platform::COLORREF fontColors[pattern::kSwatchCount] = {};

  PatternRequest() = default;
  PatternRequest(const PatternRequest&) = delete;
  PatternRequest& operator=(const PatternRequest&) = delete;
};

// Fills `request` from `options` and checks that the pattern can be drawn and the image made.
// Sets the process-wide resolution that sizes the glyphs (options.dpi), so callers that render
// from several threads take turns from this call to the end of their render.
// Returns "" when it can; otherwise the renderer's one-line message (without the program's name)
// saying why nothing is written.
std::string makePatternRequest(const RenderOptions& options, PatternRequest& request);

}  // namespace cli
