// SPDX-License-Identifier: MIT
// Text above ASCII: the renderer hands each Windows-1252 byte to the glyph layer as it is, so a
// cell of "é€" is the tile with the glyph of that one byte, reduced, and not some other character.
#include <gtest/gtest.h>

#include <string>

#include "imaging/resampler.h"
#include "pattern/renderer.h"
#include "platform/codepage.h"
#include "platform/draw.h"
#include "platform/font.h"
#include "platform/screen.h"
#include "tests/support/bitmap_difference.h"
#include "tests/support/pixels.h"

using namespace platform;
using namespace imaging;
using namespace pattern;

namespace {

constexpr const COLORREF (&kSwatches)[8] = testsupport::kTestSwatches;
constexpr COLORREF kInk = rgb(255, 255, 255);

// One cell drawn the plain way: the swatch over the whole tile, the one byte at the glyph
// position in the renderer's font, then the tile reduced to the cell.
BitmapHandle referenceCell(int index, char byte, CellSize cell) {
  auto font = platform::Font::create(glyphFontDescription("Times New Roman"));
  BitmapHandle tile = createBlankBitmap(kTileSize, kTileSize);
  if (!font || !tile) return nullptr;
  platform::fillRect(*tile, {0, 0, kTileSize, kTileSize}, kSwatches[index]);
  if (!platform::drawText(*tile, *font, kGlyphX, kGlyphY, &byte, 1, kInk)) return nullptr;
  return resampleBitmap(tile.get(), cell.width, cell.height);
}

using testsupport::regionDifference;

TEST(RenderPatternText, HighBytesDrawTheirOwnWindows1252Characters) {
  // "é€" as the dialog and the command line store it.
  const auto stored = platform::utf8ToWindows1252("\xC3\xA9\xE2\x82\xAC");
  ASSERT_TRUE(stored);
  ASSERT_EQ(*stored, "\xE9\x80");
  const BitmapHandle image = renderPattern("Times New Roman", kInk, 1, 0, 0, kSwatches, 2, 1, 2, stored->c_str(), 256, 256);
  ASSERT_TRUE(image);
  const CellSize cell = patternCellSize(256, 256, 2, 2);
  ASSERT_EQ(cell.width, 64);
  struct Case {
    const char* name;
    int index;
    char byte;
  };
  for (const Case& c : {Case{"é", 0, '\xE9'}, Case{"€", 1, '\x80'}}) {
    const BitmapHandle expected = referenceCell(c.index, c.byte, cell);
    ASSERT_TRUE(expected) << c.name;
    EXPECT_EQ(regionDifference(*image, c.index * cell.width, 0, *expected), "") << c.name << " is not its own glyph";
    // The same cell with a stand-in character ('?' or the plain letter) would be another picture.
    for (const char other : {'?', 'e', 'E', 'C'}) {
      const BitmapHandle wrong = referenceCell(c.index, other, cell);
      ASSERT_TRUE(wrong);
      EXPECT_NE(regionDifference(*image, c.index * cell.width, 0, *wrong), "") << c.name << " drew '" << other << "'";
    }
  }
}

}  // namespace
