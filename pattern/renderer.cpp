#include "pattern/renderer.h"

#include <algorithm>
#include <cstring>

#include "imaging/resampler.h"
#include "platform/draw.h"
#include "platform/font.h"
#include "platform/screen.h"

namespace {

std::unique_ptr<platform::Font> makeGlyphFont(const char* fontFace) {
  platform::FontDescription description;
  description.height = -platform::mulDiv(kGlyphPoints, platform::screenDpiY(), 72);
  description.weight = 700;
  description.charSet = platform::kAnsiCharset;
  description.outPrecision = platform::kOutTrueTypePrecision;
  description.clipPrecision = platform::kClipDefaultPrecision;
  description.quality = platform::kAntialiasedQuality;
  description.pitchAndFamily = platform::kDefaultPitch | platform::kFamilyRoman;
  std::strncpy(description.faceName, fontFace, sizeof description.faceName - 1);
  return platform::Font::create(description);
}

// The tile reduced to the cell: area averaging up to the tile's own size, the plain stretch
// beyond it.
BitmapHandle reduceTile(const Bitmap& tile, CellSize cell) {
  if (cell.width <= kTileSize && cell.height <= kTileSize)
    return resampleBitmap(&tile, cell.width, cell.height);
  BitmapHandle stretched = createBlankBitmap(cell.width, cell.height);
  stretchCopyBitmap(&tile, stretched.get());
  return stretched;
}

}  // namespace

CellSize patternCellSize(int width, int height, int repeat, int textLength) {
  if (textLength == 0) textLength = 1;
  const double q = 1.0 / textLength;
  return CellSize{static_cast<int>((static_cast<double>(width) / repeat) * q),
                  static_cast<int>((static_cast<double>(height) / repeat) * q)};
}

bool isDrawableCellSize(CellSize cell, int width, int height) {
  return cell.width >= 1 && cell.height >= 1 && cell.width != width && cell.height != height;
}

BitmapHandle renderPattern(const char* fontFace, COLORREF fontColor, int drawText,
                           COLORREF lineColor, int drawLines, const COLORREF* swatchColors,
                           int repeat, int shift, int textLength, const char* text, int width,
                           int height) {
  if (repeat < 1 || shift < 0 || textLength < 0 || swatchColors == nullptr || text == nullptr)
    return nullptr;
  BitmapHandle output = createBlankBitmap(width, height);
  if (!output) return nullptr;
  const int W = output->width();
  const int H = output->height();

  if (textLength == 0) textLength = 1;
  const CellSize cell = patternCellSize(W, H, repeat, textLength);
  if (!isDrawableCellSize(cell, W, H)) return nullptr;

  BitmapHandle tile = createBlankBitmap(kTileSize, kTileSize);
  if (!tile) return nullptr;
  std::unique_ptr<platform::Font> font;
  if (drawText == 1) {
    font = makeGlyphFont(fontFace != nullptr ? fontFace : "");
    if (!font) return nullptr;
  }

  const platform::Rect wholeTile{0, 0, kTileSize, kTileSize};
  int rowStart = 0;
  for (int y = 0; y < H; y += cell.height) {
    int cellIndex = rowStart;
    for (int x = 0; x < W; x += cell.width) {
      platform::fillRect(*tile, wholeTile, swatchColors[std::min(cellIndex, kSwatchCount - 1)]);
      if (drawText == 1)
        platform::drawText(*tile, *font, kGlyphX, kGlyphY, text + cellIndex, 1, fontColor);
      BitmapHandle reduced = reduceTile(*tile, cell);
      if (!reduced) return nullptr;  // a hole in the grid would be a wrong picture
      platform::copyBitmap(*reduced, *output, x, y);
      cellIndex = cellIndex + 1 == textLength ? 0 : cellIndex + 1;
    }
    // Not a remainder: with 8 characters and shift 3 the rows start at 0, 3, 6, 0, 3, 6, ...
    rowStart = static_cast<long long>(rowStart) + shift >= textLength ? 0 : rowStart + shift;
  }

  if (drawLines == 1) {
    for (long long y = 0; y <= H; y += cell.height)
      platform::drawLine(*output, 0, static_cast<int>(y), W, static_cast<int>(y), lineColor);
    for (long long x = 0; x <= W; x += cell.width)
      platform::drawLine(*output, static_cast<int>(x), 0, static_cast<int>(x), H, lineColor);
  }
  return output;
}
