// SPDX-License-Identifier: MIT
#include "pattern/tile.h"

#include <cstring>

#include "imaging/bitmaps.h"
#include "imaging/resampler.h"
#include "platform/muldiv.h"
#include "platform/screen.h"

namespace pattern {

// Turns a finished master tile into a cell's bitmap and describes the font for its glyph. A cell
// of at most 256 on both axes is resampled, while one larger on either axis, such as 300 x 100, is
// stretched onto a blank bitmap.
platform::BitmapHandle reduceTile(const platform::Bitmap& tile, CellSize cell) {
  if (cell.width <= kTileSize && cell.height <= kTileSize)
    return imaging::resampleBitmap(&tile, cell.width, cell.height);
  platform::BitmapHandle stretched = imaging::createBlankBitmap(cell.width, cell.height);
  if (!imaging::stretchCopyBitmap(&tile, stretched.get())) return nullptr;
  return stretched;
}

platform::FontDescription glyphFontDescription(const char* fontFace, int dpi) {
  platform::FontDescription description;
  // Negative, so that it sets the em height, not the character cell's: 192 points at 144 DPI give
  // -384.
  description.height = -platform::mulDiv(kGlyphPoints, dpi >= 1 ? dpi : platform::screenDpiY(), 72);
  description.weight = 700;
  description.charSet = platform::kAnsiCharset;
  description.outPrecision = platform::kOutTrueTypePrecision;
  description.clipPrecision = platform::kClipDefaultPrecision;
  description.quality = platform::kAntialiasedQuality;
  description.pitchAndFamily = platform::kDefaultPitch | platform::kFamilyRoman;
  // Stops one byte short of the array: a longer name is cut and the last byte keeps its initial
  // value.
  std::strncpy(description.faceName, fontFace, sizeof description.faceName - 1);
  return description;
}

}  // namespace pattern
