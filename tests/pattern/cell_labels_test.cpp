// Coordinate labels: their names, and how they are fitted on the master tile.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pattern/cell_labels.h"
#include "pattern/renderer.h"
#include "platform/draw.h"
#include "platform/font.h"

namespace {

TEST(CoordinateLabel, ColumnLettersThenRowNumberFromOne) {
  struct Case {
    int column;
    int row;
    const char* label;
  };
  const Case cases[] = {
      {0, 0, "A1"},        {1, 0, "B1"},          {25, 0, "Z1"},         {26, 0, "AA1"},
      {27, 9, "AB10"},     {51, 0, "AZ1"},        {52, 0, "BA1"},        {701, 98, "ZZ99"},
      {702, 99, "AAA100"}, {16383, 1048575, "XFD1048576"},
      {INT_MAX - 1, INT_MAX - 1, "FXSHRXW2147483647"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::string(coordinateLabel(c.column, c.row).view()), c.label) << c.column << ", " << c.row;
}

constexpr COLORREF kSwatch = rgb(20, 120, 220);
constexpr COLORREF kInk = rgb(255, 255, 0);

struct Box {
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;  // right and bottom exclusive
  bool empty() const { return right <= left; }
};

// The pixels that differ from the swatch.
Box inkOf(const Bitmap& tile) {
  Box box;
  for (int y = 0; y < tile.height(); ++y)
    for (int x = 0; x < tile.width(); ++x) {
      const std::uint8_t* p = tile.row(y) + 3 * x;
      if (rgb(p[2], p[1], p[0]) == kSwatch) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x + 1);
      box.bottom = std::max(box.bottom, y + 1);
    }
  return box;
}

class TileLabel : public ::testing::Test {
 protected:
  void SetUp() override {
    font_ = platform::Font::create(glyphFontDescription("Times New Roman"));
    ASSERT_TRUE(font_);
    tile_ = createBlankBitmap(kTileSize, kTileSize);
    ASSERT_TRUE(tile_);
  }
  Box draw(std::string_view label) {
    platform::fillRect(*tile_, {0, 0, kTileSize, kTileSize}, kSwatch);
    EXPECT_TRUE(drawTileLabel(*tile_, *font_, label, kInk)) << label;
    return inkOf(*tile_);
  }
  std::unique_ptr<platform::Font> font_;
  BitmapHandle tile_;
};

TEST_F(TileLabel, LargestSizeInsideTheMarginAndCentred) {
  constexpr int kRoom = kTileSize - 2 * kLabelMargin;
  for (const char* label : {"A1", "H8", "W1", "I1", "AA10", "ZZ99", "XFD1048576", "FXSHRXW2147483647"}) {
    const Box ink = draw(label);
    ASSERT_FALSE(ink.empty()) << label;
    EXPECT_GE(ink.left, kLabelMargin) << label;
    EXPECT_GE(ink.top, kLabelMargin) << label;
    EXPECT_LE(ink.right, kTileSize - kLabelMargin) << label;
    EXPECT_LE(ink.bottom, kTileSize - kLabelMargin) << label;
    // The largest size: the ink spans the room along one axis, to within a pixel of antialiasing.
    const int width = ink.right - ink.left;
    const int height = ink.bottom - ink.top;
    EXPECT_GE(std::max(width, height), kRoom - 2) << label << ": " << width << " x " << height;
    // Centred: the blank left on opposite sides differs by at most the rounding of the middle.
    EXPECT_LE(std::abs(ink.left - (kTileSize - ink.right)), 1) << label;
    EXPECT_LE(std::abs(ink.top - (kTileSize - ink.bottom)), 1) << label;
  }
}

TEST_F(TileLabel, EachLabelGetsItsOwnSize) {
  // Wider labels are fitted by their width and so come out lower; "A1" is fitted by its height.
  const Box two = draw("A1");
  const Box four = draw("AA10");
  const Box ten = draw("XFD1048576");
  EXPECT_GT(two.bottom - two.top, four.bottom - four.top);
  EXPECT_GT(four.bottom - four.top, ten.bottom - ten.top);
  // A narrow letter of the same length is drawn larger than a wide one.
  const Box narrow = draw("I1");
  const Box wide = draw("W1");
  EXPECT_GT(narrow.bottom - narrow.top, wide.bottom - wide.top);
}

TEST_F(TileLabel, OnlyGlyphPixelsChangeAndAnEmptyLabelDrawsNothing) {
  EXPECT_TRUE(draw("").empty());
  draw("B7");
  // The glyph is antialiased over the swatch: edge pixels lie between the two colours.
  bool full = false, partial = false;
  for (int y = 0; y < kTileSize; ++y)
    for (int x = 0; x < kTileSize; ++x) {
      const std::uint8_t* p = tile_->row(y) + 3 * x;
      const COLORREF c = rgb(p[2], p[1], p[0]);
      full = full || c == kInk;
      partial = partial || (c != kInk && c != kSwatch);
    }
  EXPECT_TRUE(full);
  EXPECT_TRUE(partial);
}

TEST_F(TileLabel, TheFontsOwnSizeIsKept) {
  // A glyph first rasterised after labels were fitted is the glyph of a font that fitted none.
  auto glyph = [](platform::Font& font) {
    BitmapHandle tile = createBlankBitmap(kTileSize, kTileSize);
    EXPECT_TRUE(platform::drawText(*tile, font, kGlyphX, kGlyphY, "Q", 1, kInk));
    return tile;
  };
  draw("ZZ99");
  draw("A1");
  auto fresh = platform::Font::create(glyphFontDescription("Times New Roman"));
  ASSERT_TRUE(fresh);
  const BitmapHandle expected = glyph(*fresh);
  const BitmapHandle got = glyph(*font_);
  EXPECT_EQ(0, std::memcmp(expected->bits(), got->bits(), expected->byteSize()));
}

}  // namespace
