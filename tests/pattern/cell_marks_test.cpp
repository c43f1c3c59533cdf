// SPDX-License-Identifier: MIT
// Cells apart from the text and what they show at their own pixels: the checker, the circle,
// labels left out when too small, and row 1 at the bottom.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "pattern/band_renderer.h"
#include "pattern/cell_labels.h"
#include "pattern/cell_marks.h"
#include "pattern/renderer.h"
#include "platform/draw.h"
#include "tests/support/bitmap_difference.h"
#include "tests/support/pixels.h"

using namespace platform;
using namespace imaging;
using namespace pattern;

namespace {

constexpr const COLORREF (&kSwatches)[8] = testsupport::kTestSwatches;
constexpr COLORREF kLine = rgb(7, 8, 9);

COLORREF pixelAt(const Bitmap& b, int x, int y) {
  const std::uint8_t* p = b.row(y) + 3 * x;
  return rgb(p[2], p[1], p[0]);
}

PatternSettings settings(int width, int height, const char* text, CellSize cell) {
  PatternSettings s;
  s.fontFace = "Times New Roman";
  s.drawText = 0;
  s.lineColor = kLine;
  s.drawLines = 0;
  s.swatchColors = kSwatches;
  s.shift = 1;
  s.textLength = static_cast<int>(std::strlen(text));
  s.text = text;
  s.width = width;
  s.height = height;
  s.cellSize = cell;
  return s;
}

std::string difference(const BitmapHandle& a, const BitmapHandle& b) {
  if (!a || !b) return "no image";
  return testsupport::firstDifference(*a, *b);
}

// The box of the pixels that are not `background`: left, top, right, bottom (past the end).
std::array<int, 4> inkBox(const Bitmap& b, COLORREF background) {
  std::array<int, 4> box{b.width(), b.height(), 0, 0};
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x)
      if (pixelAt(b, x, y) != background) {
        box[0] = std::min(box[0], x);
        box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x + 1);
        box[3] = std::max(box[3], y + 1);
      }
  return box;
}

TEST(GivenCellSize, TheTextsOwnSizeGivesTheSameCellsAndAnotherKeepsTheIndexRule) {
  // 512 with 8 characters makes cells of 64: given outright, the same swatches and lines (the
  // glyphs are drawn at the cell's own pixels instead of reduced from the tile).
  PatternSettings text = settings(512, 512, "12345678", {});
  text.drawLines = 1;
  PatternSettings given = text;
  given.cellSize = {64, 64};
  EXPECT_EQ(difference(renderPatternBitmap(given, 0), renderPatternBitmap(text, 0)), "");
  // 17 x 10 cells of 30 x 20 (the right column 10 wide), three characters, shift 1: cell (r, c)
  // shows index (r + c) mod 3 whatever the number of columns.
  const BitmapHandle odd = renderPatternBitmap(settings(500, 200, "abc", {30, 20}), 0);
  ASSERT_TRUE(odd);
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 17; ++c)
      EXPECT_EQ(pixelAt(*odd, std::min(c * 30 + 15, 499), r * 20 + 10), kSwatches[(r + c) % 3]) << r << ", " << c;
}

// A grid given apart from the text draws each glyph at the cell's own pixels: a 1024-pixel cell
// is smooth where the tile stretched 4 times repeats each pixel, and the glyph keeps the tile's
// place and size.
TEST(GivenCellSize, GlyphsAreDrawnAtTheCellsOwnPixels) {
  PatternSettings text = settings(2048, 2048, "12", {});
  text.drawText = 1;
  text.fontColor = rgb(255, 255, 255);
  PatternSettings given = text;
  given.cellSize = {1024, 1024};
  const BitmapHandle stretched = renderPatternBitmap(text, 0);
  const BitmapHandle smooth = renderPatternBitmap(given, 0);
  ASSERT_TRUE(stretched && smooth);
  int stairs = 0, steps = 0;
  for (int y = 0; y < 1024; y += 3)
    for (int x = 0; x < 1024; ++x)
      if (x % 4 != 3) {
        stairs += pixelAt(*stretched, x, y) != pixelAt(*stretched, x + 1, y);
        steps += pixelAt(*smooth, x, y) != pixelAt(*smooth, x + 1, y);
      }
  EXPECT_EQ(stairs, 0) << "the tile's pixels, repeated";
  EXPECT_GT(steps, 500) << "edges that change within every 4 pixels";
  // The first cell's glyph ("1") in both: the same box within the tile's stretch of 4 pixels
  // and the font's hinting at the tile's size.
  const auto firstCellBox = [](const Bitmap& b) {
    std::array<int, 4> box{1024, 1024, 0, 0};
    for (int y = 0; y < 1024; ++y)
      for (int x = 0; x < 1024; ++x)
        if (pixelAt(b, x, y) != kSwatches[0]) box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
    return box;
  };
  const auto box = firstCellBox(*stretched);
  const auto scaled = firstCellBox(*smooth);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(scaled[k], box[k], 16) << "ink box side " << k;
}

TEST(GivenCellSize, OneColumnOrOneRowIsAGridAndOnlyOneCellIsRefused) {
  const BitmapHandle column = renderPatternBitmap(settings(60, 50, "ab", {60, 10}), 0);
  ASSERT_TRUE(column);
  for (int r = 0; r < 5; ++r) EXPECT_EQ(pixelAt(*column, 30, r * 10 + 5), kSwatches[r % 2]) << r;
  EXPECT_EQ(checkPattern(settings(60, 50, "ab", {10, 50})), PatternCheck::drawable);
  EXPECT_EQ(checkPattern(settings(60, 50, "ab", {60, 50})), PatternCheck::singleCell);
  EXPECT_EQ(checkPattern(settings(60, 50, "ab", {100, 90})), PatternCheck::singleCell);
}

TEST(Subdivision, SquaresOfTheSwatchAndItsShadeMixedByAreaAtBoundaries) {
  const COLORREF swatch = rgb(0, 0, 200);
  const COLORREF shade = subdivisionShade(swatch);
  EXPECT_EQ(shade, rgb(64, 64, 214));  // a quarter of the way to white
  EXPECT_EQ(subdivisionShade(rgb(255, 255, 255)), rgb(204, 204, 204));  // too light: toward black
  BitmapHandle cell = createBlankBitmap(64, 48);
  fillSubdivided(*cell, 0, 0, {64, 48}, swatch, 4);  // squares of 16 x 12
  EXPECT_EQ(pixelAt(*cell, 0, 0), swatch);
  EXPECT_EQ(pixelAt(*cell, 15, 11), swatch);
  EXPECT_EQ(pixelAt(*cell, 16, 0), shade);
  EXPECT_EQ(pixelAt(*cell, 0, 12), shade);
  EXPECT_EQ(pixelAt(*cell, 16, 12), swatch);
  EXPECT_EQ(pixelAt(*cell, 63, 47), swatch);
  // Three across 64: the boundary at 21 1/3 crosses pixel 21, a third swatch, two thirds shade.
  fillSubdivided(*cell, 0, 0, {64, 48}, swatch, 3);
  EXPECT_EQ(pixelAt(*cell, 20, 0), swatch);
  EXPECT_EQ(pixelAt(*cell, 21, 0), rgb(43, 43, 209));
  EXPECT_EQ(pixelAt(*cell, 22, 0), shade);
}

// The pixels of `b` that differ from `background`, as a box: left, top, right, bottom (exclusive).

TEST(InscribedCircle, ACircleInEveryCellShapeSymmetricAndInsideTheLines) {
  struct Case {
    CellSize cell;
    MarkFrame frame;
  };
  // No lines, one-pixel lines, and wider ones (4 pixels: 2 inside each side; 3: 2 after, 1 before).
  for (const Case c : {Case{{64, 64}, {0, 0, 1}}, Case{{120, 60}, {0, 0, 1}}, Case{{37, 90}, {1, 0, 1}},
                       Case{{255, 256}, {1, 0, 1}}, Case{{128, 128}, {2, 2, 4}}, Case{{90, 61}, {2, 1, 3}}}) {
    const int inset = c.frame.before, stroke = c.frame.stroke;
    const std::string name = std::to_string(c.cell.width) + "x" + std::to_string(c.cell.height) + " frame " +
                             std::to_string(inset) + "/" + std::to_string(c.frame.after) + "/" + std::to_string(stroke);
    BitmapHandle cell = createBlankBitmap(c.cell.width, c.cell.height);
    fillRect(*cell, {0, 0, c.cell.width, c.cell.height}, rgb(255, 255, 255));
    drawInscribedCircle(*cell, 0, 0, c.cell, c.frame, rgb(0, 0, 0));
    // The ink spans the inscribed square of the area inside the lines, centred in it.
    const int w = c.cell.width - inset - c.frame.after, h = c.cell.height - inset - c.frame.after;
    const int side = std::min(w, h);
    const std::array<int, 4> box = inkBox(*cell, rgb(255, 255, 255));
    // On an axis whose area's centre falls mid-pixel, the ink straddles one more pixel.
    EXPECT_EQ(box[2] - box[0], side + (w - side) % 2) << name;
    EXPECT_EQ(box[3] - box[1], side + (h - side) % 2) << name;
    EXPECT_GE(box[0], inset) << name;
    EXPECT_GE(box[1], inset) << name;
    EXPECT_LE(box[2], c.cell.width - c.frame.after) << name;
    EXPECT_LE(box[3], c.cell.height - c.frame.after) << name;
    // A circle: the same under a mirror across either axis and, in a square area, a transpose.
    for (int y = inset; y < inset + h; ++y)
      for (int x = inset; x < inset + w; ++x) {
        const int mx = inset + w - 1 - (x - inset), my = inset + h - 1 - (y - inset);
        ASSERT_EQ(pixelAt(*cell, x, y), pixelAt(*cell, mx, y)) << name << " at " << x << ", " << y;
        ASSERT_EQ(pixelAt(*cell, x, y), pixelAt(*cell, x, my)) << name << " at " << x << ", " << y;
        if (w == h) {
          ASSERT_EQ(pixelAt(*cell, x, y), pixelAt(*cell, y, x)) << name << " at " << x << ", " << y;
        }
      }
    // The stroke's width: along the middle row, the ink adds up to about that on either side.
    double ink = 0;
    const int middle = inset + h / 2;
    for (int x = inset; x < inset + w / 2; ++x) ink += (255 - (pixelAt(*cell, x, middle) & 0xFF)) / 255.0;
    EXPECT_NEAR(ink, stroke, 0.25) << name;
  }
}

TEST(CellMarks, EachCellIsTheSwatchCheckerAndCircleAtItsOwnPixels) {
  // 5 x 4 cells of 50 x 40 (the right column 30 wide, the bottom row 20 high), four indices.
  PatternSettings s = settings(230, 140, "wxyz", {50, 40});
  s.content.marks = CellMarks::Circles;
  s.content.subdivide = 3;
  s.drawLines = 1;
  for (const CellMarks marks : {CellMarks::Circles, CellMarks::Orientation, CellMarks::CirclesAndOrientation}) {
    s.content.marks = marks;
    const std::string name = "marks " + std::to_string(static_cast<int>(marks));
    const BitmapHandle got = renderPatternBitmap(s, 0);
    ASSERT_TRUE(got) << name;
    BitmapHandle want = createBlankBitmap(230, 140);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 5; ++c) {
        fillSubdivided(*want, c * 50, r * 40, {50, 40}, kSwatches[(r + c) % 4], 3);
        drawCellMarks(*want, c * 50, r * 40, {50, 40}, marks, markFrame(true, 1), LabelOrigin::TopLeft, kLine);
      }
    for (int y = 0; y < 140; ++y)
      for (int x = 0; x < 230; ++x)
        if (x % 50 == 0 || y % 40 == 0) std::memcpy(want->row(y) + 3 * x, "\x09\x08\x07", 3);
    EXPECT_EQ(difference(got, want), "") << name;
    // The same with every thread count and band height.
    for (const int threads : {1, 3}) {
      BitmapHandle banded = createBlankBitmap(230, 140);
      auto none = [](const imaging::Band&) { return true; };
      ASSERT_EQ(renderPatternInto(s, *banded, 7, threads, none), 1);
      EXPECT_EQ(difference(banded, want), "") << name << ", " << threads << " threads";
    }
  }
}

// The ink of `b` (pixels not `background`) inside `box`, as rows of 0 and 1.
std::vector<std::vector<int>> inkShape(const Bitmap& b, const std::array<int, 4>& box, COLORREF background) {
  std::vector<std::vector<int>> shape;
  for (int y = box[1]; y < box[3]; ++y) {
    shape.emplace_back();
    for (int x = box[0]; x < box[2]; ++x) shape.back().push_back(pixelAt(b, x, y) != background ? 1 : 0);
  }
  return shape;
}

// The shape under one of the seven mirrors and rotations of a square (k 1 to 7).
std::vector<std::vector<int>> transformed(const std::vector<std::vector<int>>& shape, int k) {
  const int h = static_cast<int>(shape.size()), w = static_cast<int>(shape[0].size());
  const bool swap = k >= 4;  // a transpose first
  std::vector<std::vector<int>> out(static_cast<std::size_t>(swap ? w : h), std::vector<int>(static_cast<std::size_t>(swap ? h : w)));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int ox = swap ? y : x, oy = swap ? x : y;
      const int ow = swap ? h : w, oh = swap ? w : h;
      if (k & 1) ox = ow - 1 - ox;
      if (k & 2) oy = oh - 1 - oy;
      out[static_cast<std::size_t>(oy)][static_cast<std::size_t>(ox)] = shape[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
    }
  return out;
}

TEST(OrientationMark, NoMirrorOrRotationMapsItOntoItselfAndItKeepsClearOfTheCircle) {
  struct Case {
    CellSize cell;
    MarkFrame frame;
    LabelOrigin origin;
  };
  for (const Case c : {Case{{96, 96}, {1, 0, 1}, LabelOrigin::BottomLeft}, Case{{256, 200}, {2, 2, 4}, LabelOrigin::BottomLeft},
                       Case{{64, 64}, {0, 0, 1}, LabelOrigin::TopLeft}, Case{{512, 512}, {4, 4, 8}, LabelOrigin::TopLeft}}) {
    const std::string name = std::to_string(c.cell.width) + "x" + std::to_string(c.cell.height) + " stroke " +
                             std::to_string(c.frame.stroke) + (c.origin == LabelOrigin::TopLeft ? " top" : " bottom");
    const COLORREF white = rgb(255, 255, 255);
    BitmapHandle mark = createBlankBitmap(c.cell.width, c.cell.height);
    fillRect(*mark, {0, 0, c.cell.width, c.cell.height}, white);
    BitmapHandle circle = createBlankBitmap(c.cell.width, c.cell.height);
    fillRect(*circle, {0, 0, c.cell.width, c.cell.height}, white);
    drawOrientationMark(*mark, 0, 0, c.cell, c.frame, c.origin, rgb(0, 0, 0));
    drawInscribedCircle(*circle, 0, 0, c.cell, c.frame, rgb(0, 0, 0));
    const std::array<int, 4> box = inkBox(*mark, white);
    ASSERT_LT(box[0], box[2]) << name << ": no ink";
    // In the corner of row 1's side, inside the lines, the circle's pixels untouched.
    EXPECT_GE(box[0], c.frame.before) << name;
    EXPECT_LE(box[2], c.cell.width / 3) << name;
    if (c.origin == LabelOrigin::BottomLeft) {
      EXPECT_LE(box[3], c.cell.height - c.frame.after) << name;
      EXPECT_GE(box[1], c.cell.height * 2 / 3) << name;
    } else {
      EXPECT_GE(box[1], c.frame.before) << name;
      EXPECT_LE(box[3], c.cell.height / 3) << name;
    }
    for (int y = 0; y < c.cell.height; ++y)
      for (int x = 0; x < c.cell.width; ++x)
        ASSERT_FALSE(pixelAt(*mark, x, y) != white && pixelAt(*circle, x, y) != white) << name << " at " << x << ", " << y;
    // Its shape differs from each of its mirrors and rotations in many pixels.
    const auto shape = inkShape(*mark, box, white);
    int inked = 0;
    for (const auto& row : shape)
      for (const int v : row) inked += v;
    for (int k = 1; k < 8; ++k) {
      const auto other = transformed(shape, k);
      if (other.size() != shape.size() || other[0].size() != shape[0].size()) continue;  // another box: not itself
      int differing = 0;
      for (std::size_t y = 0; y < shape.size(); ++y)
        for (std::size_t x = 0; x < shape[0].size(); ++x) differing += shape[y][x] != other[y][x];
      EXPECT_GT(differing, inked / 4) << name << ", transform " << k;
    }
  }
}

TEST(CoordinateLabels, TooSmallToReadTheyAreLeftOutAndThePatternIsThePlainOne) {
  for (const CellSize cell : {CellSize{1, 1}, CellSize{9, 9}, CellSize{30, 4}}) {
    PatternSettings plain = settings(300, 200, "12345678", cell);
    plain.drawLines = 1;
    PatternSettings labelled = plain;
    labelled.drawText = 1;
    labelled.content.labels = CellLabels::Coordinates;
    EXPECT_TRUE(fitPatternLabels(labelled).tooSmall) << cell.width << "x" << cell.height;
    EXPECT_EQ(difference(renderPatternBitmap(labelled, 0), renderPatternBitmap(plain, 0)), "")
        << cell.width << "x" << cell.height;
  }
}

TEST(CoordinateLabels, BottomLeftPutsRowOneAtTheBottom) {
  // One character: every cell on the same swatch, so a cell is its label alone. 3 x 4 cells.
  PatternSettings top = settings(240, 200, "q", {80, 50});
  top.drawText = 1;
  top.content.labels = CellLabels::Coordinates;
  top.content.fontColors = nullptr;
  PatternSettings bottom = top;
  bottom.content.origin = LabelOrigin::BottomLeft;
  const BitmapHandle a = renderPatternBitmap(top, 0);
  const BitmapHandle b = renderPatternBitmap(bottom, 0);
  ASSERT_TRUE(a && b);
  // Cell row r of one is cell row 3 - r of the other.
  for (int r = 0; r < 4; ++r)
    for (int y = 0; y < 50; ++y)
      ASSERT_EQ(std::memcmp(a->row(r * 50 + y), b->row((3 - r) * 50 + y), 3 * 240), 0) << "row " << r << " line " << y;
  EXPECT_NE(difference(a, b), "");
}

}  // namespace
