#include "app/document.h"

#include <cassert>

#include "app/app_state.h"
#include "pattern/renderer.h"
#include "pattern/thumbnail.h"

namespace {

// Swaps in a new image only once it exists, so a failure keeps the previous one.
int replaceImage(int width, int height) {
  PixelImage fresh;
  if (!fresh.create(width, height, 24)) return 0;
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
  BitmapHandle pattern = renderPattern(s.fontFace, s.fontColor, s.drawText == 1 ? 1 : 0,
                                       s.lineColor, s.drawLines == 1 ? 1 : 0, s.swatchColors,
                                       s.repeat, s.shift, s.textLength, s.text, s.image.width,
                                       s.image.height);
  s.patternRendered = pattern ? 1 : 0;
  if (pattern) {
    s.image.releaseBitmap();
    s.image.bitmap = std::move(pattern);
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
  g_state->thumbnail.bitmap = makeThumbnail(*g_state->image.bitmap);
  return 1;
}
