#include "pattern/renderer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/resampler.h"
#include "platform/allocation.h"
#include "platform/draw.h"
#include "platform/font.h"
#include "platform/muldiv.h"
#include "platform/screen.h"

namespace {

// The tile reduced to the cell: area averaging up to the tile's own size, the plain stretch
// beyond it. Null when either cannot be done.
BitmapHandle reduceTile(const Bitmap& tile, CellSize cell) {
  if (cell.width <= kTileSize && cell.height <= kTileSize)
    return resampleBitmap(&tile, cell.width, cell.height);
  BitmapHandle stretched = createBlankBitmap(cell.width, cell.height);
  if (!stretchCopyBitmap(&tile, stretched.get())) return nullptr;
  return stretched;
}

}  // namespace

platform::FontDescription glyphFontDescription(const char* fontFace) {
  platform::FontDescription description;
  description.height = -platform::mulDiv(kGlyphPoints, platform::screenDpiY(), 72);
  description.weight = 700;
  description.charSet = platform::kAnsiCharset;
  description.outPrecision = platform::kOutTrueTypePrecision;
  description.clipPrecision = platform::kClipDefaultPrecision;
  description.quality = platform::kAntialiasedQuality;
  description.pitchAndFamily = platform::kDefaultPitch | platform::kFamilyRoman;
  std::strncpy(description.faceName, fontFace, sizeof description.faceName - 1);
  return description;
}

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
  if (textLength == 0) textLength = 1;
  // Refused before the output exists: making and populating a large bitmap only to drop it
  // would cost its whole size in memory and time.
  const CellSize cell = patternCellSize(width, height, repeat, textLength);
  if (!isDrawableCellSize(cell, width, height)) return nullptr;

  BitmapHandle output = createBlankBitmap(width, height);
  if (!output) return nullptr;
  // Every pixel of the output is written below.
  output->populate();
  const int W = output->width();
  const int H = output->height();

  BitmapHandle tile = createBlankBitmap(kTileSize, kTileSize);
  if (!tile) return nullptr;
  std::unique_ptr<platform::Font> font;
  if (drawText == 1) {
    font = platform::Font::create(glyphFontDescription(fontFace != nullptr ? fontFace : ""));
    if (!font) return nullptr;
  }

  // A cell depends only on its index and the cell size, so each index is drawn and reduced the
  // first time it is needed and copied wherever else it falls. Edge cells are the top-left parts
  // of full cells, which the clipped copy gives.
  std::unique_ptr<BitmapHandle[]> cells = platform::makeArray<BitmapHandle>(static_cast<std::size_t>(textLength));
  // For each row start, the first band of cell rows that began with it, or -1.
  std::unique_ptr<int[]> firstBand = platform::makeArray<int>(static_cast<std::size_t>(textLength));
  if (!cells || !firstBand) return nullptr;
  std::fill_n(firstBand.get(), textLength, -1);

  const platform::Rect wholeTile{0, 0, kTileSize, kTileSize};
  // Null when the cell cannot be drawn whole: a glyph that cannot be rasterised or a reduction
  // without memory.
  auto cellFor = [&](int index) -> const Bitmap* {
    BitmapHandle& cached = cells[static_cast<std::size_t>(index)];
    if (!cached) {
      platform::fillRect(*tile, wholeTile, swatchColors[std::min(index, kSwatchCount - 1)]);
      if (drawText == 1 && !platform::drawText(*tile, *font, kGlyphX, kGlyphY, text + index, 1, fontColor))
        return nullptr;
      cached = reduceTile(*tile, cell);
    }
    return cached.get();
  };

  // One run of the text across: the pixels of a band repeat with this period.
  const long long period = static_cast<long long>(textLength) * cell.width;
  int rowStart = 0;
  for (int y = 0; y < H; y += cell.height) {
    const int rows = std::min(cell.height, H - y);
    int& earlier = firstBand[static_cast<std::size_t>(rowStart)];
    if (earlier >= 0) {
      // Lines are drawn only after all cells, so a band with the same row start is the same pixels.
      platform::copyRows(*output, earlier, y, rows);
    } else {
      earlier = y;
      int cellIndex = rowStart;
      for (int x = 0; x < W && x < period; x += cell.width) {
        const Bitmap* reduced = cellFor(cellIndex);
        if (reduced == nullptr) return nullptr;  // a hole in the grid would be a wrong picture
        platform::copyBitmap(*reduced, *output, x, y);
        cellIndex = cellIndex + 1 == textLength ? 0 : cellIndex + 1;
      }
      if (period < W) platform::repeatAlongRows(*output, y, rows, static_cast<int>(period));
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
