#include "app/document.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "imaging/band_sink.h"
#include "imaging/bitmap_sink.h"
#include "imaging/thread_team.h"
#include "platform/bitmap.h"
#include "pattern/band_renderer.h"
#include "pattern/palette.h"
#include "pattern/renderer.h"
#include "pattern/thumbnail.h"

namespace app {

namespace {

// The render reduces the thumbnail from its bands as they are made, which spares a second pass
// over the whole image; buildThumbnail takes it from here when it belongs to the image's
// current bitmap, and otherwise reduces that bitmap itself.
struct PendingThumbnail {
  const AppState* state = nullptr;
  const platform::Bitmap* image = nullptr;
  platform::BitmapHandle thumbnail;
  void clear() {
    state = nullptr;
    image = nullptr;
    thumbnail.reset();
  }
};
PendingThumbnail g_pending;

// Swaps in a new image only once it exists, so a failure keeps the previous one.
int replaceImage(int width, int height) {
  imaging::PixelImage fresh;
  if (!fresh.create(width, height, 24)) return 0;
  g_pending.clear();
  g_state->image.clear();
  g_state->thumbnail.clear();
  g_state->image = std::move(fresh);
  g_state->hasImage = 1;
  return 1;
}

}  // namespace

int resetAll() {
  assert(g_state != nullptr);
  g_state->bitmapWidth = kDefaultBitmapSize;
  g_state->bitmapHeight = kDefaultBitmapSize;
  if (!replaceImage(kDefaultBitmapSize, kDefaultBitmapSize)) return 0;
  g_state->setPatternDefaults();
  g_state->lineColor = 0;
  g_state->drawLines = 1;
  g_state->setFontDefaults();
  g_state->setOptionDefaults();
  renderDocument();
  buildThumbnail();
  return 1;
}

int applyBitmapSize() {
  assert(g_state != nullptr);
  if (g_state->bitmapWidth == 0 || g_state->bitmapHeight == 0) return 0;
  if (!replaceImage(g_state->bitmapWidth, g_state->bitmapHeight)) return 0;
  renderDocument();
  buildThumbnail();
  return 1;
}

int renderDocument() {
  assert(g_state != nullptr);
  AppState& s = *g_state;
  if (!s.image.pixels) return 0;
  g_pending.clear();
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
  spec.width = s.image.width;
  spec.height = s.image.height;
  // With the options at their defaults this is the plain pattern, byte for byte.
  platform::COLORREF fontColors[pattern::kSwatchCount];
  for (int k = 0; k < pattern::kSwatchCount; ++k) fontColors[k] = pattern::contrastingFontColor(s.swatchColors[k]);
  spec.content = pattern::CellContent{s.labels, s.fontColorAuto == 1 ? fontColors : nullptr};

  // The pattern is composed straight into the new bitmap, band by band on every core, and each
  // band is reduced into the thumbnail as soon as it is final. A thumbnail that cannot be had
  // here is made from the bitmap later.
  platform::BitmapHandle pattern = pattern::newPatternBitmap(spec);
  bool rendered = false;
  bool reduced = false;
  platform::BitmapHandle thumbnail;
  if (pattern) {
    imaging::BitmapSink bitmapSink;
    pattern::ThumbnailBuilder thumbnailBuilder;
    const imaging::SinkRef sinks[] = {{bitmapSink, *pattern}, {thumbnailBuilder, thumbnail}};
    const imaging::ImageSize size{spec.width, spec.height};
    imaging::BandFanOut both(sinks, 2);
    imaging::BandFanOut bitmapOnly(sinks, 1);
    reduced = both.begin(size);
    imaging::BandFanOut& fanOut = reduced ? both : bitmapOnly;
    if (reduced || bitmapOnly.begin(size)) {
      auto take = [&](const imaging::Band& band) { return fanOut.take(band); };
      const int bandRows = pattern::bandRowsFor(spec.width, spec.height, pattern::kBitmapBandBytes);
      rendered = pattern::renderPatternInto(spec, *pattern, bandRows, imaging::threadCount(), take) == 1 &&
                 fanOut.finish();
    }
  }
  s.patternRendered = rendered ? 1 : 0;
  if (rendered) {
    s.image.releaseBitmap();
    s.image.bitmap = std::move(pattern);
    if (reduced && thumbnail) {
      g_pending.thumbnail = std::move(thumbnail);
      g_pending.state = &s;
      g_pending.image = s.image.bitmap.get();
    }
  }
  return 1;
}

int refreshDocument() {
  renderDocument();
  return buildThumbnail();
}

int buildThumbnail() {
  if (g_state == nullptr || !g_state->image.bitmap) return 0;
  g_state->thumbnail.clear();
  if (g_pending.state == g_state && g_pending.image == g_state->image.bitmap.get() && g_pending.thumbnail)
    g_state->thumbnail.bitmap = std::move(g_pending.thumbnail);
  else
    g_state->thumbnail.bitmap =
        pattern::makeThumbnail(*g_state->image.bitmap, imaging::threadCount());
  g_pending.clear();
  return 1;
}

ImageFault checkImage(int width, int height, int repeat, int shift, const char* text) {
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

std::string imageFaultMessage(ImageFault fault, int width, int height, int repeat, const char* text) {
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
      std::snprintf(line, sizeof line, "The pattern would be a single cell (one character, repeat 1).");
      break;
    case ImageFault::outOfMemory:
      std::snprintf(line, sizeof line, "Cannot make an image of %d x %d pixels: out of memory.", width, height);
      break;
    case ImageFault::notDrawn:
      std::snprintf(line, sizeof line, "The pattern could not be drawn (no usable font or out of memory).");
      break;
  }
  // A render that gave nothing has already taken the place of the image that was there.
  if (fault == ImageFault::notDrawn) return line;
  return std::string(line) + "\nThe previous image is kept.";
}

}  // namespace app
