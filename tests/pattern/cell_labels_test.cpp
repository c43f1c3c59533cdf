// SPDX-License-Identifier: MIT
// Coordinate labels: their names, their one size for a grid, and how they are placed in a cell.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pattern/cell_labels.h"
#include "pattern/renderer.h"
#include "platform/draw.h"
#include "platform/font.h"

using namespace platform;
using namespace imaging;
using namespace pattern;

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

class GridLabels : public ::testing::Test {
 protected:
  void SetUp() override {
    font_ = platform::Font::create(glyphFontDescription("Times New Roman"));
    ASSERT_TRUE(font_);
  }
  // One cell of `cell` with `label` at `em64`, and the pixels its ink touched.
  Box draw(CellSize cell, std::string_view label, long long em64) {
    tile_ = createBlankBitmap(cell.width, cell.height);
    platform::fillRect(*tile_, {0, 0, cell.width, cell.height}, kSwatch);
    EXPECT_TRUE(drawCellLabel(*tile_, *font_, em64, label, 0, 0, cell, kInk)) << label;
    return inkOf(*tile_);
  }
  std::unique_ptr<platform::Font> font_;
  BitmapHandle tile_;
};

CellGrid gridOf(int columns, int rows, CellSize cell) {
  return patternCellGrid(columns * cell.width, rows * cell.height, 1, 1, 1, cell);
}

TEST_F(GridLabels, OneSizeAtWhichEveryLabelKeepsTheMarginAndNoLargerOne) {
  struct Case {
    int columns, rows;
    CellSize cell;
  };
  // Narrow and wide letters, one to three of them, numbers of one to three digits, square and
  // oblong cells, below and above the tile's size.
  const Case cases[] = {{9, 9, {256, 256}}, {30, 12, {128, 128}}, {27, 101, {200, 90}}, {4, 3, {1024, 1024}},
                        {703, 2, {64, 64}}};
  for (const Case& c : cases) {
    const CellGrid grid = gridOf(c.columns, c.rows, c.cell);
    const GridLabelSize size = fitGridLabels(font_.get(), grid);
    const std::string name = std::to_string(c.columns) + " x " + std::to_string(c.rows) + " of " +
                             std::to_string(c.cell.width) + " x " + std::to_string(c.cell.height);
    ASSERT_GT(size.em64, 0) << name;
    const long long roomW = 64LL * c.cell.width - 2LL * 64 * c.cell.width * kLabelMargin / kTileSize;
    const long long roomH = 64LL * c.cell.height - 2LL * 64 * c.cell.height * kLabelMargin / kTileSize;
    // Every label of the grid fits at the size; at 2 % more one of them does not.
    bool larger = true;
    const long long more = size.em64 + std::max(2LL, size.em64 / 50);
    for (int column = 0; column < c.columns; ++column)
      for (int row = 0; row < c.rows; ++row) {
        const CoordinateLabel label = coordinateLabel(column, row);
        InkBox ink;
        ASSERT_TRUE(measureTextInk(*font_, size.em64, label.text, label.length, ink));
        EXPECT_LE(ink.right - ink.left, roomW) << name << " " << label.view();
        EXPECT_LE(ink.bottom - ink.top, roomH) << name << " " << label.view();
        ASSERT_TRUE(measureTextInk(*font_, more, label.text, label.length, ink));
        larger = larger && ink.right - ink.left <= roomW && ink.bottom - ink.top <= roomH;
      }
    EXPECT_FALSE(larger) << name << ": a larger size fits every label";
  }
}

TEST_F(GridLabels, DrawnCentredInsideTheMarginAtTheOneSize) {
  const CellSize cell{200, 120};
  const CellGrid grid = gridOf(40, 15, cell);
  const GridLabelSize size = fitGridLabels(font_.get(), grid);
  ASSERT_GT(size.em64, 0);
  const int marginX = cell.width * kLabelMargin / kTileSize, marginY = cell.height * kLabelMargin / kTileSize;
  int heightOfI1 = 0, heightOfAN15 = 0;
  for (const char* label : {"A1", "I1", "W9", "AN15", "AM10"}) {
    const Box ink = draw(cell, label, size.em64);
    ASSERT_FALSE(ink.empty()) << label;
    EXPECT_GE(ink.left, marginX) << label;
    EXPECT_GE(ink.top, marginY) << label;
    EXPECT_LE(ink.right, cell.width - marginX) << label;
    EXPECT_LE(ink.bottom, cell.height - marginY) << label;
    EXPECT_LE(std::abs(ink.left - (cell.width - ink.right)), 1) << label;
    EXPECT_LE(std::abs(ink.top - (cell.height - ink.bottom)), 1) << label;
    if (std::string_view(label) == "I1") heightOfI1 = ink.bottom - ink.top;
    if (std::string_view(label) == "AN15") heightOfAN15 = ink.bottom - ink.top;
  }
  // One size: the short label is no taller than the long one (capitals and digits alike).
  EXPECT_LE(std::abs(heightOfI1 - heightOfAN15), 1);
}

TEST_F(GridLabels, CellsTooLowForReadableLabelsAreFoundWithoutAFont) {
  // The room is 208/256 of the side: 9 pixels leave 7.3, 10 leave 8.1.
  EXPECT_FALSE(labelsCanBeReadable(9));
  EXPECT_TRUE(labelsCanBeReadable(10));
  const GridLabelSize none = fitGridLabels(nullptr, gridOf(100, 100, {9, 9}));
  EXPECT_TRUE(none.tooSmall);
  EXPECT_EQ(none.em64, 0);
  // Long labels in narrow cells come out too low even where the height would allow them.
  const GridLabelSize narrow = fitGridLabels(font_.get(), gridOf(800, 1000, {24, 40}));
  EXPECT_TRUE(narrow.tooSmall);
  EXPECT_LT(narrow.inkHeight, kMinLabelInkPixels);
  const GridLabelSize readable = fitGridLabels(font_.get(), gridOf(16, 16, {32, 32}));
  EXPECT_FALSE(readable.tooSmall);
  EXPECT_GE(readable.inkHeight, kMinLabelInkPixels);
}

TEST(GridLabel, RowOneAtTheTopOrTheBottom) {
  const CellGrid grid = patternCellGrid(300, 200, 1, 1, 1, CellSize{100, 50});  // 3 x 4 cells
  EXPECT_EQ(std::string(gridLabel(grid, LabelOrigin::TopLeft, 0, 0).view()), "A1");
  EXPECT_EQ(std::string(gridLabel(grid, LabelOrigin::BottomLeft, 0, 0).view()), "A4");
  EXPECT_EQ(std::string(gridLabel(grid, LabelOrigin::BottomLeft, 2, 3).view()), "C1");
  EXPECT_EQ(std::string(gridLabel(grid, LabelOrigin::TopLeft, 2, 3).view()), "C4");
}

TEST_F(GridLabels, TheFontsOwnSizeIsKept) {
  // A glyph first rasterised after labels were fitted is the glyph of a font that fitted none.
  auto glyph = [](platform::Font& font) {
    BitmapHandle tile = createBlankBitmap(kTileSize, kTileSize);
    EXPECT_TRUE(platform::drawText(*tile, font, kGlyphX, kGlyphY, "Q", 1, kInk));
    return tile;
  };
  draw({256, 256}, "ZZ99", 64 * 90);
  draw({64, 64}, "A1", 64 * 30);
  auto fresh = platform::Font::create(glyphFontDescription("Times New Roman"));
  ASSERT_TRUE(fresh);
  const BitmapHandle expected = glyph(*fresh);
  const BitmapHandle got = glyph(*font_);
  EXPECT_EQ(0, std::memcmp(expected->bits(), got->bits(), expected->byteSize()));
}

}  // namespace
