// SPDX-License-Identifier: MIT
// Grid lines of any width, centred on the cell edges, and a grid anchored at the bottom edge
// (texture v = 0), in every way cells are drawn.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "imaging/bitmaps.h"
#include "pattern/band_renderer.h"
#include "pattern/cell_grid.h"
#include "pattern/renderer.h"
#include "tests/support/bitmap_difference.h"
#include "tests/support/pixels.h"

using namespace platform;
using namespace pattern;

namespace {

constexpr const COLORREF (&kSwatches)[8] = testsupport::kTestSwatches;
constexpr COLORREF kLine = rgb(7, 8, 9);

enum class Mode { Text, Checker, Coordinates, Circles };

const char* nameOf(Mode mode) {
  switch (mode) {
    case Mode::Text: return "text";
    case Mode::Checker: return "checker";
    case Mode::Coordinates: return "coordinates";
    case Mode::Circles: break;
  }
  return "circles";
}

// 230 x `height` in cells of 50 x 40: the right column 30 wide, the last row partial unless the
// height divides.
PatternSettings settingsOf(Mode mode, int height, int lineWidth, LabelOrigin origin) {
  PatternSettings s;
  s.fontFace = "Times New Roman";
  s.fontColor = rgb(250, 250, 250);
  s.drawText = 1;
  s.lineColor = kLine;
  s.drawLines = 1;
  s.lineWidth = lineWidth;
  s.swatchColors = kSwatches;
  s.shift = 1;
  s.textLength = 4;
  s.text = "wxyz";
  s.width = 230;
  s.height = height;
  s.cellSize = {50, 40};
  s.content.origin = origin;
  if (mode == Mode::Checker || mode == Mode::Coordinates) s.content.subdivide = 3;
  if (mode == Mode::Coordinates) s.content.labels = CellLabels::Coordinates;
  if (mode == Mode::Circles) s.content.marks = CellMarks::CirclesAndOrientation;
  return s;
}

std::string difference(const BitmapHandle& got, const BitmapHandle& want) {
  if (!got || !want) return "no image";
  return testsupport::firstDifference(*got, *want);
}

TEST(GridLines, EachLineLiesCentredOnItsCellEdgeOverTheCellsWithoutLines) {
  for (const Mode mode : {Mode::Text, Mode::Checker, Mode::Coordinates})
    for (const LabelOrigin origin : {LabelOrigin::TopLeft, LabelOrigin::BottomLeft})
      for (const int width : {1, 2, 3, 4, 9}) {
        const std::string name = std::string(nameOf(mode)) + (origin == LabelOrigin::TopLeft ? " top" : " bottom") +
                                 " lines " + std::to_string(width);
        PatternSettings s = settingsOf(mode, 140, width, origin);
        const BitmapHandle got = renderPatternBitmap(s, 0);
        s.drawLines = 0;
        BitmapHandle want = renderPatternBitmap(s, 1);
        ASSERT_TRUE(got && want) << name;
        // Rows count from the top cell edge, 20 rows above the image when anchored at the bottom.
        const int lead = origin == LabelOrigin::BottomLeft ? 20 : 0;
        const auto onLine = [width](int at, int side) { return (at % side + width / 2) % side < width; };
        for (int y = 0; y < 140; ++y)
          for (int x = 0; x < 230; ++x)
            if (onLine(x, 50) || onLine(y + lead, 40)) std::memcpy(want->row(y) + 3 * x, "\x09\x08\x07", 3);
        EXPECT_EQ(difference(got, want), "") << name;
        // The same composed in bands on one thread, and in pieces of rows.
        s.drawLines = 1;
        EXPECT_EQ(difference(renderPatternBitmap(s, 1), want), "") << name << ", one thread";
        BitmapHandle pieces = imaging::createBlankBitmap(230, 140);
        auto take = [&](const imaging::Band& band) {
          std::memcpy(pieces->row(band.top) + 3 * static_cast<std::size_t>(band.left), band.bits,
                      3 * static_cast<std::size_t>(band.columns));
          return true;
        };
        ASSERT_EQ(renderPatternPieces(s, 3 * 17, take), 1) << name;
        EXPECT_EQ(difference(pieces, want), "") << name << ", pieces of 17 pixels";
      }
}

TEST(GridOrigin, ABottomAnchoredGridIsTheTallerWholeGridCutAtTheTop) {
  // 140 rows of 40-pixel cells: row 1 whole at the bottom, the top row 20 high, which is the
  // 160-row image (whole rows, nothing to anchor) less its top 20 rows, lines and labels alike.
  for (const Mode mode : {Mode::Text, Mode::Checker, Mode::Coordinates, Mode::Circles})
    for (const int width : {1, 3}) {
      const std::string name = std::string(nameOf(mode)) + " lines " + std::to_string(width);
      const BitmapHandle got = renderPatternBitmap(settingsOf(mode, 140, width, LabelOrigin::BottomLeft), 0);
      const BitmapHandle tall = renderPatternBitmap(settingsOf(mode, 160, width, LabelOrigin::BottomLeft), 0);
      ASSERT_TRUE(got && tall) << name;
      EXPECT_EQ(testsupport::regionDifference(*tall, 0, 20, *got), "") << name;
      // Whole rows from the top: the top-left grid, as before (but for what follows the origin: the
      // labels' numbers and the orientation mark's corner).
      const BitmapHandle even = renderPatternBitmap(settingsOf(mode, 160, width, LabelOrigin::TopLeft), 0);
      const BitmapHandle evenBottom = renderPatternBitmap(settingsOf(mode, 160, width, LabelOrigin::BottomLeft), 0);
      if (mode == Mode::Text || mode == Mode::Checker) {
        EXPECT_EQ(difference(even, evenBottom), "") << name;
      }
    }
}

TEST(GridOrigin, AnchoredRowsAndTheirBounds) {
  struct Case {
    int height, cell;
    LabelOrigin origin;
    int lead;
  };
  for (const Case c : {Case{600, 143, LabelOrigin::BottomLeft, 115}, Case{600, 143, LabelOrigin::TopLeft, 0},
                       Case{572, 143, LabelOrigin::BottomLeft, 0}, Case{100, 143, LabelOrigin::BottomLeft, 43}}) {
    const CellGrid grid = anchorGrid(patternCellGrid(1000, c.height, 1, 1, 8, {143, c.cell}), c.origin);
    const std::string name = std::to_string(c.height) + " rows";
    EXPECT_EQ(grid.lead, c.lead) << name;
    EXPECT_EQ(grid.rows, (c.height + c.cell - 1) / c.cell) << name;
    // The last row ends at the bottom edge; the first begins at or above the top.
    EXPECT_EQ(grid.cellTop(grid.rows - 1) + c.cell >= c.height, true) << name;
    if (c.origin == LabelOrigin::BottomLeft) {
      EXPECT_EQ(grid.cellTop(grid.rows - 1) + c.cell, c.height) << name;
    }
    EXPECT_EQ(grid.cellTop(0), -c.lead) << name;
    EXPECT_EQ(grid.cellRowOf(0), 0) << name;
    EXPECT_EQ(grid.cellRowOf(c.height - 1), grid.rows - 1) << name;
  }
}

TEST(LineWidthFor, AutoIsAPixelPer1024OfTheShorterSideWithinHalfACell) {
  struct Case {
    int requested;
    bool gridGiven;
    int width, height, cell;
    int pixels;
  };
  const Case cases[] = {
      {kDefaultLineWidth, false, 4096, 4096, 256, 1},  // the text's grid keeps its one-pixel lines
      {kDefaultLineWidth, true, 4096, 4096, 256, 4},   // a given grid scales them
      {kAutoLineWidth, false, 1024, 1024, 64, 1},
      {kAutoLineWidth, false, 1535, 4000, 64, 1},
      {kAutoLineWidth, false, 1536, 4000, 64, 2},
      {kAutoLineWidth, false, 8192, 8192, 512, 8},
      {kAutoLineWidth, false, 100, 100, 10, 1},
      {kAutoLineWidth, false, 8192, 8192, 6, 3},       // kept to half a cell
      {kAutoLineWidth, false, 8192, 8192, 1, 1},
      {5, false, 8192, 8192, 6, 5},                    // given outright: as given (the options refuse more)
  };
  for (const Case& c : cases)
    EXPECT_EQ(lineWidthFor(c.requested, c.gridGiven, c.width, c.height, {c.cell, c.cell}), c.pixels)
        << c.requested << " " << c.width << "x" << c.height << " cells of " << c.cell;
}

}  // namespace
