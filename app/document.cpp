// SPDX-License-Identifier: MIT
#include "app/document.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <iterator>
#include <string>
#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "imaging/band_sink.h"
#include "imaging/bitmap_sink.h"
#include "imaging/thread_team.h"
#include "platform/bitmap.h"
#include "platform/screen.h"
#include "pattern/band_renderer.h"
#include "pattern/palette.h"
#include "pattern/renderer.h"
#include "pattern/thumbnail.h"

namespace app {

namespace {

// Everything that the pattern of a render depends on. Rendering is deterministic, so an image
// drawn from equal inputs is byte for byte the one already held.
struct DrawnFrom {
  std::string fontFace;
  std::string text;
  std::array<platform::COLORREF, 8> swatches{};
  std::array<int, 19> values{};

  bool operator==(const DrawnFrom&) const = default;
};

DrawnFrom drawnFrom(const AppState& s, int width, int height) {
  DrawnFrom d;
  d.fontFace = s.fontFace;
  d.text = s.text;
  std::copy(std::begin(s.swatchColors), std::end(s.swatchColors), d.swatches.begin());
  d.values = {width,
              height,
              static_cast<int>(s.fontColor),
              s.drawText,
              static_cast<int>(s.lineColor),
              s.drawLines,
              s.repeat,
              s.shift,
              s.textLength,
              static_cast<int>(s.labels),
              s.fontColorAuto,
              static_cast<int>(s.origin),
              static_cast<int>(s.marks),
              s.subdivide,
              s.grid.columns,
              s.grid.rows,
              s.grid.cellWidth,
              s.grid.cellHeight,
              platform::screenDpiY()};
  return d;
}

// What the image's bitmap was drawn from, for the bitmap that it was drawn into.
struct DrawnImage {
  const platform::Bitmap* bitmap = nullptr;
  DrawnFrom from;
};
DrawnImage g_drawn;

// A pattern drawn at some size, with the thumbnail reduced from its bands when that could be had.
struct RenderedPattern {
  platform::BitmapHandle bitmap;  // null: nothing came out
  platform::BitmapHandle thumbnail;
};

// Every setting read here is also one of drawnFrom's.
pattern::PatternSettings documentSettings(const AppState& s, int width, int height,
                                          platform::COLORREF (&fontColors)[pattern::kSwatchCount]) {
  pattern::PatternSettings spec;
  spec.fontFace = s.fontFace;
  spec.fontColor = s.fontColor;
  spec.drawText = s.drawText == 1 ? 1 : 0;
  spec.lineColor = s.lineColor;
  spec.drawLines = s.drawLines == 1 ? 1 : 0;
  spec.swatchColors = s.swatchColors;
  spec.repeat = s.repeat;
  spec.shift = s.shift;
  spec.textLength = s.textLength;
  spec.text = s.text;
  spec.width = width;
  spec.height = height;
  spec.cellSize = requestedCellSize(s, width, height);
  spec.lineWidth = pattern::lineWidthFor(s.lineWidth, s.grid.any(), width, height,
                                         pattern::cellSizeFor(width, height, s.repeat, s.textLength, spec.cellSize));
  // With the options at their defaults this is the plain pattern, byte for byte.
  for (int k = 0; k < pattern::kSwatchCount; ++k) fontColors[k] = pattern::contrastingFontColor(s.swatchColors[k]);
  spec.content.labels = s.labels;
  spec.content.fontColors = s.fontColorAuto == 1 ? fontColors : nullptr;
  spec.content.origin = s.origin;
  spec.content.marks = s.marks;
  spec.content.subdivide = s.subdivide;
  return spec;
}

// Draws the state's pattern at width x height into a bitmap of its own; nothing that the state
// holds changes. The pattern is composed straight into that bitmap, band by band on every core,
// and each band is reduced into the thumbnail as soon as it is final. A thumbnail that cannot be
// had here is made from the bitmap later.
RenderedPattern renderPatternAt(const AppState& s, int width, int height) {
  RenderedPattern result;
  if (s.grid.any() && pattern::resolveGridRequest(width, height, s.grid).fault != pattern::GridFault::none)
    return result;
  platform::COLORREF fontColors[pattern::kSwatchCount];
  const pattern::PatternSettings spec = documentSettings(s, width, height, fontColors);
  platform::BitmapHandle bitmap = pattern::newPatternBitmap(spec);
  if (!bitmap) return result;
  platform::BitmapHandle thumbnail;
  imaging::BitmapSink bitmapSink;
  // Composed in place by the workers, the bitmap's bands leave the calling thread free for the
  // reduction: it gets the general count, not the one for beside a writer.
  pattern::ThumbnailBuilder thumbnailBuilder(imaging::threadCount());
  const imaging::SinkRef sinks[] = {{bitmapSink, *bitmap}, {thumbnailBuilder, thumbnail}};
  const imaging::ImageSize size{spec.width, spec.height};
  imaging::BandFanOut both(sinks, 2);
  imaging::BandFanOut bitmapOnly(sinks, 1);
  const bool reduced = both.begin(size);
  imaging::BandFanOut& fanOut = reduced ? both : bitmapOnly;
  if (!reduced && !bitmapOnly.begin(size)) return result;
  auto take = [&](const imaging::Band& band) { return fanOut.take(band); };
  const int bandRows = pattern::bandRowsFor(spec.width, spec.height, pattern::kBitmapBandBytes);
  if (pattern::renderPatternInto(spec, *bitmap, bandRows, 0, take) != 1 || !fanOut.finish())
    return result;
  result.bitmap = std::move(bitmap);
  if (reduced) result.thumbnail = std::move(thumbnail);
  return result;
}

// Makes `rendered` the image's bitmap, its thumbnail waiting for buildThumbnail.
void takeRendered(AppState& s, RenderedPattern& rendered) {
  s.image.releaseBitmap();
  s.image.bitmap = std::move(rendered.bitmap);
  g_drawn = {s.image.bitmap.get(), drawnFrom(s, s.image.width, s.image.height)};
  // The render reduced the thumbnail from its bands as they were made, which spares a second
  // pass over the whole image: buildThumbnail takes it.
  s.renderedThumbnail = std::move(rendered.thumbnail);
}

enum class Rebuilt {
  replaced,  // the image is the new one (black only when there was none before and no pattern came out)
  kept,      // no pattern came out, and the previous image stays as it was
};

// Makes `fresh` (a new, blank image record) the image once the state's pattern is drawn at its
// size. The previous image stays until then: a failure on the way (no memory, no usable font)
// leaves it as it was, pixel for pixel, and only the very first image falls back to a black one.
// The blank record's buffer and bitmap are zero pages until written, so holding them beside the
// previous image costs no memory until the pattern takes the bitmap's place.
Rebuilt rebuildImage(imaging::PixelImage fresh) {
  AppState& s = *g_state;
  RenderedPattern rendered = renderPatternAt(s, fresh.width, fresh.height);
  s.patternRendered = rendered.bitmap ? 1 : 0;
  if (!rendered.bitmap && s.hasImage == 1) return Rebuilt::kept;
  s.renderedThumbnail.reset();
  s.image.clear();
  s.thumbnail.clear();
  s.image = std::move(fresh);
  s.hasImage = 1;
  if (rendered.bitmap) takeRendered(s, rendered);
  return Rebuilt::replaced;
}

}  // namespace

pattern::CellSize requestedCellSize(const AppState& state, int width, int height) {
  return pattern::resolveGridRequest(width, height, state.grid).cellSize;
}

int resetAll() {
  assert(g_state != nullptr);
  AppState& s = *g_state;
  s.bitmapWidth = kDefaultBitmapSize;
  s.bitmapHeight = kDefaultBitmapSize;
  imaging::PixelImage fresh;
  if (!fresh.create(kDefaultBitmapSize, kDefaultBitmapSize, 24)) return 0;
  // The settings are the defaults from here on, whether or not their image can be drawn.
  s.setPatternDefaults();
  s.lineColor = 0;
  s.drawLines = 1;
  s.setFontDefaults();
  s.setOptionDefaults();
  if (rebuildImage(std::move(fresh)) == Rebuilt::replaced) buildThumbnail();
  return 1;
}

int applyBitmapSize() {
  assert(g_state != nullptr);
  if (g_state->bitmapWidth == 0 || g_state->bitmapHeight == 0) return 0;
  imaging::PixelImage fresh;
  if (!fresh.create(g_state->bitmapWidth, g_state->bitmapHeight, 24)) return 0;
  if (rebuildImage(std::move(fresh)) == Rebuilt::replaced) buildThumbnail();
  return 1;
}

int renderDocument() {
  assert(g_state != nullptr);
  AppState& s = *g_state;
  if (!s.image.pixels) return 0;
  s.renderedThumbnail.reset();
  RenderedPattern rendered = renderPatternAt(s, s.image.width, s.image.height);
  s.patternRendered = rendered.bitmap ? 1 : 0;
  if (rendered.bitmap) takeRendered(s, rendered);
  return 1;
}

int refreshDocument() {
  renderDocument();
  return buildThumbnail();
}

int documentIsCurrent() {
  if (g_state == nullptr || !g_state->image.bitmap || g_state->patternRendered != 1 || !g_state->thumbnail.bitmap)
    return 0;
  const AppState& s = *g_state;
  return g_drawn.bitmap == s.image.bitmap.get() && g_drawn.from == drawnFrom(s, s.image.width, s.image.height) ? 1 : 0;
}

int refreshChangedDocument() {
  if (documentIsCurrent()) return 1;
  return refreshDocument();
}

int buildThumbnail() {
  if (g_state == nullptr || !g_state->image.bitmap) return 0;
  g_state->thumbnail.clear();
  if (g_state->renderedThumbnail)
    g_state->thumbnail.bitmap = std::move(g_state->renderedThumbnail);
  else
    g_state->thumbnail.bitmap =
        pattern::makeThumbnail(*g_state->image.bitmap, imaging::threadCount());
  return 1;
}

ImageFault checkImage(int width, int height, int repeat, int shift, const char* text, const pattern::GridRequest& grid) {
  // The bitmap's limit, which the .bmp file's size fields share.
  if (width < 1 || height < 1 ||
      platform::strideForWidth(static_cast<std::size_t>(width)) > platform::kMaxBitmapBytes / static_cast<std::size_t>(height))
    return ImageFault::tooLarge;
  const int length = static_cast<int>(std::strlen(text));
  pattern::PatternSettings spec;
  spec.swatchColors = kDefaultSwatchColors;
  spec.repeat = repeat;
  spec.shift = shift;
  spec.textLength = length == 0 ? 1 : length;
  spec.text = text;
  spec.width = width;
  spec.height = height;
  const pattern::GridResolution cells = pattern::resolveGridRequest(width, height, grid);
  switch (cells.fault) {
    case pattern::GridFault::none:
      break;
    case pattern::GridFault::bothGiven:
      return ImageFault::gridBothGiven;
    case pattern::GridFault::columns:
      return ImageFault::gridColumns;
    case pattern::GridFault::rows:
      return ImageFault::gridRows;
  }
  spec.cellSize = cells.cellSize;
  switch (pattern::checkPattern(spec)) {
    case pattern::PatternCheck::drawable:
      return ImageFault::none;
    case pattern::PatternCheck::singleCell:
      return ImageFault::singleCell;
    case pattern::PatternCheck::noCells:
    case pattern::PatternCheck::badParameters:
      return ImageFault::noCells;
  }
  return ImageFault::noCells;
}

std::string imageFaultMessage(ImageFault fault, int width, int height, int repeat, const char* text,
                              const pattern::GridRequest& grid) {
  const int length = static_cast<int>(std::strlen(text));
  // Repeat may be as large as INT_MAX, so the cell count is worked out wider than int.
  const long long cells = static_cast<long long>(repeat) * (length == 0 ? 1 : length);
  char line[256];
  switch (fault) {
    case ImageFault::none:
      return {};
    case ImageFault::tooLarge:
      std::snprintf(line, sizeof line,
                    "Cannot make an image of %d x %d pixels: it is larger than a bitmap can hold "
                    "(at most %zu bytes of pixels).",
                    width, height, platform::kMaxBitmapBytes);
      break;
    case ImageFault::noCells:
      std::snprintf(line, sizeof line,
                    "A %d x %d image is too small for %lld x %lld cells: a cell would be less than "
                    "a pixel wide or high.",
                    width, height, cells, cells);
      break;
    case ImageFault::singleCell:
      std::snprintf(line, sizeof line, "The pattern would be a single cell (%s).",
                    grid.any() ? "a cell as large as the image" : "one character, repeat 1");
      break;
    case ImageFault::gridBothGiven:
      std::snprintf(line, sizeof line, "The cells and the cell size say the same thing: give one of them.");
      break;
    case ImageFault::gridColumns:
      std::snprintf(line, sizeof line, "A width of %d pixels cannot be %d columns of equal cells.", width, grid.columns);
      break;
    case ImageFault::gridRows:
      std::snprintf(line, sizeof line, "A height of %d pixels cannot be %d rows of equal cells.", height, grid.rows);
      break;
    case ImageFault::outOfMemory:
      std::snprintf(line, sizeof line, "Cannot make an image of %d x %d pixels: out of memory.", width, height);
      break;
    case ImageFault::notDrawn:
      std::snprintf(line, sizeof line, "The pattern could not be drawn (no usable font or out of memory).");
      break;
  }
  return std::string(line) + "\nThe previous image is kept.";
}

}  // namespace app
