// SPDX-License-Identifier: MIT
#pragma once
// What a parsed command line asks the band renderer to draw, for every front end that renders
// from the renderer's options (the renderer's own run, the Python module).
#include <string>
#include <vector>

#include "settings/render_options.h"
#include "app/cell_map.h"
#include "pattern/pattern_settings.h"
#include "pattern/renderer.h"

namespace settings {

// The settings of one render. It points into the RenderOptions it was made from, which must
// outlive it, and into its own font colours, so it is neither copied nor moved.
struct PatternRequest {
  pattern::PatternSettings settings;
  platform::COLORREF fontColors[pattern::kSwatchCount] = {};
  platform::COLORREF tileSwatches[pattern::kSwatchCount] = {};  // a tile's own (placeInTileSet)
  pattern::WideColor wideTileSwatches[pattern::kSwatchCount] = {};  // the same at 16 bits

  PatternRequest() = default;
  PatternRequest(const PatternRequest&) = delete;
  PatternRequest& operator=(const PatternRequest&) = delete;
};

// Fills `request` from `options` and checks that the pattern can be drawn, the image made and,
// when options.thumbnail names a file, the thumbnail made. Reads no process-wide state, so
// requests may be made and rendered from several threads at once.
// Returns "" when it can; otherwise the renderer's one-line message (without the program's name)
// saying why nothing is written.
// `into` Memory leaves out the limits of the image's file format (the .bmp's 2^31 bytes), for a
// host that renders into memory of its own.
enum class RenderInto { File, Memory };
std::string makePatternRequest(const RenderOptions& options, PatternRequest& request, RenderInto into = RenderInto::File);

// Makes the request tile (u, v) of the options' tile set: its number, its labels continued
// across the set, and its swatches tinted toward the tile's own hue (pattern::tileHue, in the
// order of the numbers), with the font colours that contrast with them.
void placeInTileSet(const RenderOptions& options, PatternRequest& request, int u, int v);

// The swatches of every tile of the options' set, eight a tile in the order of their numbers.
std::vector<platform::COLORREF> tileSetSwatches(const RenderOptions& options);

// The cell map of the request's pattern, as the renderer writes it with --cell-map. Points into
// `options`, which must outlive it.
app::CellMapSpec cellMapOf(const RenderOptions& options, const PatternRequest& request);

// The cell map of the options' whole tile set (their own cell map when they make one image):
// every tile's cells, with the labels as drawn; `swatches` keeps the tiles' swatches that the
// map points into.
app::CellMapSpec setCellMapOf(const RenderOptions& options, const PatternRequest& request,
                              std::vector<platform::COLORREF>& swatches);

// The renderer's message for an image whose thumbnail would have a side of 0 pixels.
std::string noThumbnailMessage(const RenderOptions& options);

}  // namespace settings
