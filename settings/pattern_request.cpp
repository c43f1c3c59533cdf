// SPDX-License-Identifier: MIT
#include "settings/pattern_request.h"

#include "output/bmp_writer.h"
#include "output/image_file.h"
#include "pattern/band_renderer.h"
#include "pattern/pattern_fit.h"
#include "pattern/cell_grid.h"
#include "pattern/cell_labels.h"
#include "pattern/palette.h"
#include "pattern/thumbnail.h"

#include <algorithm>

namespace settings {

// Turns parsed options into renderer settings, tile variants of them and the cell maps that
// describe the result. makePatternRequest comes first: it resets the settings, fills them and
// returns a message at the first check that fails. placeInTileSet then overwrites the swatches,
// font colours and tile of that same request, so it must follow, and a second fill undoes it. The
// cell map functions read a filled request and add the tile swatches when there is a set. Settings
// and maps hold pointers into the options, the request or the caller's vector, which must stay in
// place while they are used.
std::string makePatternRequest(const RenderOptions& options, PatternRequest& request, RenderInto into) {
  // An empty text counts as one character, so the cell count below is the repeat itself and not
  // zero.
  const int textLength = options.text.empty() ? 1 : static_cast<int>(options.text.size());
  pattern::PatternSettings& settings = request.settings;
  settings = pattern::PatternSettings{};
  settings.fontFace = options.fontFace.c_str();
  settings.fontColor = options.fontColor;
  settings.drawText = options.drawText ? 1 : 0;
  settings.lineColor = options.lineColor;
  settings.drawLines = options.drawLines ? 1 : 0;
  settings.lineWidth = lineWidthOf(options);
  settings.swatchColors = options.swatches;
  settings.repeat = options.repeat;
  settings.shift = options.shift;
  settings.textLength = textLength;
  settings.text = options.text.c_str();
  settings.width = options.width;
  settings.height = options.height;
  settings.dpi = options.dpi;
  // These are worked out even when a fixed font colour is used; the content below points at them
  // only with fontColorAuto, and otherwise gets null and leaves fontColor in force.
  for (int k = 0; k < pattern::kSwatchCount; ++k) request.fontColors[k] = pattern::contrastingFontColor(options.swatches[k]);
  settings.content = pattern::CellContent{options.labels, options.fontColorAuto ? request.fontColors : nullptr};
  settings.content.origin = options.origin;
  settings.content.marks = options.marks;
  settings.content.subdivide = options.subdivide;
  settings.cellSize = options.cellSize;
  settings.depth = options.depth;

  switch (pattern::checkPattern(settings)) {
    case pattern::PatternCheck::drawable:
      break;
    case pattern::PatternCheck::singleCell:
      // A positive cell width means the grid came from --cells or --cell-size, so the message
      // blames the cell's size and not the text and repeat.
      if (options.cellSize.width > 0)
        return "the pattern would be a single cell (a cell as large as the image); nothing written";
      return "the pattern would be a single cell (one character, repeat 1); nothing written";
    case pattern::PatternCheck::noCells:
    case pattern::PatternCheck::badParameters: {
      // Repeat may be as large as INT_MAX, so the cell count is worked out wider than int.
      const std::string cells = std::to_string(static_cast<long long>(options.repeat) * textLength);
      return "a " + std::to_string(options.width) + " x " + std::to_string(options.height) +
             " image is too small for " + cells + " x " + cells + " cells; nothing written";
    }
  }
  // The .bmp format's size fields end at 2^31 bytes of pixels; PNG, TIFF and OpenEXR stream
  // bands and take any size.
  if (into == RenderInto::File && options.outputFormat == output::ImageFormat::Bmp &&
      !output::bmpFits(options.width, options.height))
    return "a .bmp file cannot hold " + std::to_string(options.width) + " x " + std::to_string(options.height) +
           " pixels (PNG, TIFF and OpenEXR can); nothing written";
  // The thumbnail's sides are checked before anything is drawn, so a very long, thin image is
  // refused up front and not after its rendering. This holds for RenderInto::Memory too.
  if (!options.thumbnail.empty()) {
    const imaging::BitmapSize size = pattern::thumbnailSize(options.width, options.height);
    if (size.width < 1 || size.height < 1) return noThumbnailMessage(options);
  }
  return "";
}

namespace {

// The hue follows the tile's place in the set, counted row by row: with 4 tiles across, tile (1,
// 2) has index 2 * 4 + 1 = 9. placeInTileSet and tileSetSwatches both come through here, so the
// picture and the cell map agree on a tile's colours.
void tintFor(const RenderOptions& options, int u, int v, platform::COLORREF* swatches) {
  const platform::COLORREF hue = pattern::tileHue(v * options.tilesAcross + u);
  for (int k = 0; k < pattern::kSwatchCount; ++k) swatches[k] = pattern::tintedToward(options.swatches[k], hue);
}

}  // namespace

void placeInTileSet(const RenderOptions& options, PatternRequest& request, int u, int v) {
  tintFor(options, u, v, request.tileSwatches);
  // This rewrites the array that settings.content already points at when the font colour is
  // automatic, so the pointer needs no change. It has to follow tintFor, because contrast is
  // judged against the tinted swatches.
  for (int k = 0; k < pattern::kSwatchCount; ++k)
    request.fontColors[k] = pattern::contrastingFontColor(request.tileSwatches[k]);
  request.settings.swatchColors = request.tileSwatches;
  // The wide swatches start from the untinted options again, with the same hue index as tintFor;
  // starting from tileSwatches would tint them twice and carry the 8-bit rounding along.
  const platform::COLORREF hue = pattern::tileHue(v * options.tilesAcross + u);
  for (int k = 0; k < pattern::kSwatchCount; ++k)
    request.wideTileSwatches[k] = pattern::tintedTowardWide(options.swatches[k], hue);
  request.settings.wideSwatches = request.wideTileSwatches;
  // Tile (3, 1) gets 1001 + 3 + 10 = 1014. The step of 10 a row is fixed whatever tilesAcross is,
  // so numbers are distinct only while u stays below 10. A tilesDown of 0 counts as one row.
  request.settings.tile = {1001 + u + 10 * v, u, v, options.tilesAcross, std::max(options.tilesDown, 1)};
}

std::vector<platform::COLORREF> tileSetSwatches(const RenderOptions& options) {
  const int down = std::max(options.tilesDown, 1);
  // The cast comes first so that the whole product is worked out as std::size_t. With tilesAcross
  // 0 the vector is empty and the loops below write nothing.
  std::vector<platform::COLORREF> all(static_cast<std::size_t>(pattern::kSwatchCount) * options.tilesAcross * down);
  for (int v = 0; v < down; ++v)
    for (int u = 0; u < options.tilesAcross; ++u)
      tintFor(options, u, v, all.data() + static_cast<std::size_t>(pattern::kSwatchCount) * (v * options.tilesAcross + u));
  return all;
}

app::CellMapSpec cellMapOf(const RenderOptions& options, const PatternRequest& request) {
  // Coordinate labels too small to read are left out of the picture, and so out of the map.
  const bool labelsDrawn = options.drawText && (options.labels != pattern::CellLabels::Coordinates ||
                                                !pattern::fitPatternLabels(request.settings).tooSmall);
  // The grid is built from the request's text length, where an empty text is already 1, and is
  // then anchored at the chosen origin, so the map counts its cells from the same corner as the
  // labels.
  return app::CellMapSpec{pattern::anchorGrid(pattern::patternCellGrid(options.width, options.height, options.repeat,
                                                                         options.shift, request.settings.textLength,
                                                                         options.cellSize),
                                                 options.origin),
                             options.swatches, options.labels, labelsDrawn, options.text.c_str(), options.origin};
}

app::CellMapSpec setCellMapOf(const RenderOptions& options, const PatternRequest& request,
                              std::vector<platform::COLORREF>& swatches) {
  app::CellMapSpec spec = cellMapOf(options, request);
  // For a single image the caller's vector is left untouched and the map keeps the options' own
  // swatches.
  if (options.tilesAcross == 0) return spec;
  swatches = tileSetSwatches(options);
  spec.tilesAcross = options.tilesAcross;
  spec.tilesDown = std::max(options.tilesDown, 1);
  // The map keeps this bare pointer, so the caller must not resize or destroy the vector while the
  // map is in use.
  spec.tileSwatches = swatches.data();
  // The labels as drawn: with the tile's number, or without where it would not fit.
  PatternRequest first;
  // A separate request is made because the caller's is const and may not be placed in the set.
  // Tile (0, 0) stands for the whole set when deciding whether the number fits in the labels.
  makePatternRequest(options, first);
  placeInTileSet(options, first, 0, 0);
  spec.grid.tile.numberInLabels = pattern::patternLabelGrid(first.settings).tile.numberInLabels;
  return spec;
}

std::string noThumbnailMessage(const RenderOptions& options) {
  return "a " + std::to_string(options.width) + " x " + std::to_string(options.height) +
         " image has no thumbnail (a side would be 0 pixels); nothing written";
}

}  // namespace settings
