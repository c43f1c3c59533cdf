// SPDX-License-Identifier: MIT
#include "platform/draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/allocation_sweep.h"
#include "tests/support/pixels.h"

namespace platform {
namespace {

using Rows = std::vector<std::string>;

// One letter a colour, so that a picture reads in the source. Asymmetric colours catch swapped
// channels.
struct Ink {
  // Must not be '?', which picture() uses for a colour that is not in the palette.
  char letter;
  COLORREF color;
};
// The colours must differ from each other, or picture() could not name them. '.' is zero, the
// colour of a new bitmap, and the bits of 'r' and 'g' do not overlap, so the reducing tests can
// AND them to '.'.
constexpr Ink kPalette[] = {
    {'.', rgb(0, 0, 0)},       {'r', rgb(200, 10, 0)}, {'g', rgb(0, 180, 30)}, {'b', rgb(5, 0, 220)},
    {'y', rgb(250, 240, 7)},   {'w', rgb(255, 255, 255)},
};

COLORREF colorOf(char letter) {
  for (const Ink& ink : kPalette)
    if (ink.letter == letter) return ink.color;
  // The failure is recorded without ending the test, and black is returned so that the caller can
  // finish its picture.
  ADD_FAILURE() << "no colour for '" << letter << "'";
  return 0;
}

using testsupport::pixelAt;

// Reads a bitmap back as letters, top row first, the inverse of makePicture. A colour outside the
// palette becomes '?', so a blended or damaged pixel cannot match an expected picture.
Rows picture(const Bitmap& bitmap) {
  Rows rows;
  for (int y = 0; y < bitmap.height(); ++y) {
    std::string row;
    for (int x = 0; x < bitmap.width(); ++x) {
      char letter = '?';
      for (const Ink& ink : kPalette)
        if (ink.color == pixelAt(bitmap, x, y)) letter = ink.letter;
      row += letter;
    }
    rows.push_back(row);
  }
  return rows;
}

// The first row sets the width, so there must be at least one row and each must be as long as the
// first. Pixels are set through fillRect, which the Fill tests check byte by byte.
BitmapHandle makePicture(const Rows& rows) {
  BitmapHandle bitmap = Bitmap::create(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < bitmap->height(); ++y)
    for (int x = 0; x < bitmap->width(); ++x) fillRect(*bitmap, Rect{x, y, 1, 1}, colorOf(rows[y][x]));
  return bitmap;
}

BitmapHandle filled(int width, int height, COLORREF color) {
  BitmapHandle bitmap = Bitmap::create(width, height);
  fillRect(*bitmap, Rect{0, 0, width, height}, color);
  return bitmap;
}

TEST(Fill, SetsExactlyTheColourInBlueGreenRedOrder) {
  BitmapHandle bitmap = Bitmap::create(5, 2);  // one padding byte a row
  // A COLORREF holds blue in its third byte and red in its lowest: 0x00123456 is blue 0x12, green
  // 0x34, red 0x56.
  fillRect(*bitmap, Rect{0, 0, 5, 2}, 0x00123456);
  for (int y = 0; y < 2; ++y) {
    const std::uint8_t* row = bitmap->row(y);
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(row[3 * x], 0x12);      // blue
      EXPECT_EQ(row[3 * x + 1], 0x34);  // green
      EXPECT_EQ(row[3 * x + 2], 0x56);  // red
    }
    // Five pixels fill bytes 0 to 14 of a 16-byte row, so byte 15 is the padding.
    EXPECT_EQ(row[15], 0) << "padding stays zero";
  }
}

TEST(Fill, ClipsToTheBitmap) {
  BitmapHandle bitmap = filled(6, 5, colorOf('b'));
  // A Rect is x, y, width, height. This one spans columns -2 to 1 and rows 3 to 7, of which
  // columns 0 and 1 of rows 3 and 4 remain.
  fillRect(*bitmap, Rect{-2, 3, 4, 5}, colorOf('r'));
  // Rows -1 and 0, columns 4 to 12: only the last two pixels of the top row remain.
  fillRect(*bitmap, Rect{4, -1, 9, 2}, colorOf('g'));
  fillRect(*bitmap, Rect{6, 0, 3, 3}, colorOf('y'));   // right of the bitmap
  fillRect(*bitmap, Rect{0, -3, 6, 3}, colorOf('y'));  // above it
  fillRect(*bitmap, Rect{2, 2, 0, 2}, colorOf('y'));   // empty
  EXPECT_EQ(picture(*bitmap), (Rows{
                                  "bbbbgg",
                                  "bbbbbb",
                                  "bbbbbb",
                                  "rrbbbb",
                                  "rrbbbb",
                              }));
}

TEST(Copy, CopiesUnchangedAndClipsPartialCells) {
  const BitmapHandle source = makePicture({
      "rgb",
      "yw.",
  });
  BitmapHandle target = filled(6, 5, colorOf('b'));
  copyBitmap(*source, *target, 0, 0);
  copyBitmap(*source, *target, 4, 4);    // only the top-left 2 x 1 fits
  // The column holds 'b' over '.'. The 'b' lands on a blue background and cannot be seen, so the
  // '.' in row 3 is what shows this copy.
  copyBitmap(*source, *target, -2, 2);   // only the right column
  copyBitmap(*source, *target, 10, 10);  // nothing
  EXPECT_EQ(picture(*target), (Rows{
                                  "rgbbbb",
                                  "yw.bbb",
                                  "bbbbbb",
                                  ".bbbbb",
                                  "bbbbrg",
                              }));
}

TEST(CopyRows, CopiesWholeRowsAsABlock) {
  BitmapHandle target = makePicture({
      "rgbyw",
      "ywrgb",
      "bbbbb",
      ".....",
      "rrrrr",
  });
  // Rows 0 and 1 go to rows 3 and 4 in the same order, and row 2 between them keeps its pixels.
  copyRows(*target, 0, 3, 2);
  EXPECT_EQ(picture(*target), (Rows{
                                  "rgbyw",
                                  "ywrgb",
                                  "bbbbb",
                                  "rgbyw",
                                  "ywrgb",
                              }));
}

TEST(RepeatAlongRows, RepeatsThePeriodUpToTheEdgeOnlyInTheGivenRows) {
  BitmapHandle target = makePicture({
      "rgy....",
      "ywb....",
      "rgy....",
  });
  // Rows 0 and 1 with a period of 3 in a width of 7: one full repeat fills columns 3 to 5 and a
  // cut one fills column 6. Row 2 starts with the same period but is outside the range.
  repeatAlongRows(*target, 0, 2, 3);
  EXPECT_EQ(picture(*target), (Rows{
                                  "rgyrgyr",
                                  "ywbywby",
                                  "rgy....",
                              }));
  repeatAlongRows(*target, 2, 1, 7);  // a period of the whole width changes nothing
  EXPECT_EQ(picture(*target)[2], "rgy....");
}

TEST(Stretch, EnlargingRepeatsEachPixel) {
  const BitmapHandle source = makePicture({
      "rg",
      "bw",
  });
  BitmapHandle target = Bitmap::create(4, 4);
  // Target column d reads source column d * 2 / 4, which gives 0, 0, 1, 1. Rows go the same way.
  stretchBitmap(*source, Rect{0, 0, 2, 2}, *target, Rect{0, 0, 4, 4});
  EXPECT_EQ(picture(*target), (Rows{
                                  "rrgg",
                                  "rrgg",
                                  "bbww",
                                  "bbww",
                              }));
}

TEST(Stretch, EnlargingByAFractionSpreadsPixelsEvenly) {
  const BitmapHandle source = makePicture({"rgb"});
  BitmapHandle target = Bitmap::create(5, 1);
  // For d from 0 to 4 this gives 0, 0, 1, 1, 2, so the last pixel is the one that is not doubled.
  stretchBitmap(*source, Rect{0, 0, 3, 1}, *target, Rect{0, 0, 5, 1});  // d * 3 / 5
  EXPECT_EQ(picture(*target), (Rows{"rrggb"}));
}

TEST(Stretch, ReducingCombinesWithBitwiseAnd) {
  BitmapHandle source = Bitmap::create(2, 1);
  fillRect(*source, Rect{0, 0, 1, 1}, rgb(0xF0, 0x0F, 0xFF));
  fillRect(*source, Rect{1, 0, 1, 1}, rgb(0x3C, 0xFF, 0x81));
  BitmapHandle target = Bitmap::create(1, 1);
  stretchBitmap(*source, Rect{0, 0, 2, 1}, *target, Rect{0, 0, 1, 1});
  // Channel by channel: F0 & 3C = 30, 0F & FF = 0F, FF & 81 = 81. An average or a picked pixel
  // would give other values.
  EXPECT_EQ(pixelAt(*target, 0, 0), rgb(0x30, 0x0F, 0x81));
}

TEST(Stretch, ReducingAndsEachGroupOfSourcePixels) {
  // y & w = y, r & g = ., w & w = w: pairs of columns and pairs of rows fall together.
  const BitmapHandle source = makePicture({
      "ywrw",
      "wwgw",
      "wwww",
      "wwyw",
  });
  BitmapHandle target = Bitmap::create(2, 2);
  // Each target pixel ANDs a 2 x 2 block. The top right block holds r, w, g, w and turns black,
  // and the bottom right one holds a single y among whites and turns y.
  stretchBitmap(*source, Rect{0, 0, 4, 4}, *target, Rect{0, 0, 2, 2});
  EXPECT_EQ(picture(*target), (Rows{
                                  "y.",
                                  "wy",
                              }));
}

TEST(Stretch, MixedAxesReduceOneAndRepeatTheOther) {
  const BitmapHandle wide = makePicture({"ywgw"});
  BitmapHandle tall = Bitmap::create(2, 3);
  // The columns fall together in pairs, y & w = y and g & w = g, while the single source row is
  // repeated three times.
  stretchBitmap(*wide, Rect{0, 0, 4, 1}, *tall, Rect{0, 0, 2, 3});
  EXPECT_EQ(picture(*tall), (Rows{"yg", "yg", "yg"}));

  const BitmapHandle column = makePicture({"y", "w", "r", "r"});
  BitmapHandle row = Bitmap::create(3, 2);
  // The other way round: the rows pair up as y & w = y and r & r = r, and the single column is
  // repeated.
  stretchBitmap(*column, Rect{0, 0, 1, 4}, *row, Rect{0, 0, 3, 2});
  EXPECT_EQ(picture(*row), (Rows{"yyy", "rrr"}));
}

TEST(Stretch, ClipsTheTargetAndReadsOnlyTheSourceRectangle) {
  const BitmapHandle source = makePicture({
      "..rg",
      "..bw",
  });
  BitmapHandle target = filled(3, 3, colorOf('y'));
  // The mapping starts at the unclipped corner. Visible columns 0 and 1 are 2 and 3 of the
  // stretched picture, so both read source column 3, and visible rows 1 and 2 read source row 0:
  // the 'g'. The dots lie outside the source rectangle and must not show up.
  stretchBitmap(*source, Rect{2, 0, 2, 2}, *target, Rect{-2, 1, 4, 4});
  EXPECT_EQ(picture(*target), (Rows{
                                  "yyy",
                                  "ggy",
                                  "ggy",
                              }));
}

// A reduced axis needs scratch memory; without it the stretch reports failure and leaves the
// target as it was, rather than a target that looks stretched but is not. An enlargement needs
// none and cannot fail.
TEST(Stretch, ReportsScratchMemoryItCannotHaveAndLeavesTheTarget) {
  const BitmapHandle source = makePicture({
      "ywrw",
      "wwgw",
      "wwww",
  });
  struct Case {
    const char* name;
    int width, height;
    std::uint64_t allocations;
  };
  // The sizes are relative to the 4 x 3 source. Reducing both axes still takes a single
  // allocation.
  const Case cases[] = {
      {"both axes reduced", 2, 2, 1},
      {"width reduced", 2, 6, 1},
      {"height reduced", 8, 1, 1},
      {"enlarged", 8, 6, 0},
      {"same size", 4, 3, 0},
  };
  for (const Case& c : cases) {
    BitmapHandle target = filled(c.width, c.height, colorOf('b'));
    const Rows before = picture(*target);
    // The first pass runs with nothing armed, to count the allocations and to get the picture a
    // successful stretch gives.
    const std::uint64_t counted = testsupport::countAllocations([&] {
      EXPECT_TRUE(stretchBitmap(*source, Rect{0, 0, 4, 3}, *target, Rect{0, 0, c.width, c.height})) << c.name;
    });
    EXPECT_EQ(counted, c.allocations) << c.name;
    const Rows stretched = picture(*target);
    // The two pictures must differ, or the last check of the loop could not tell a stretched
    // target from an untouched one.
    EXPECT_NE(stretched, before) << c.name;

    // Puts the target back to the state saved in `before`.
    fillRect(*target, Rect{0, 0, c.width, c.height}, colorOf('b'));
    // Armed only after the target exists, since creating a bitmap allocates too and would use up
    // the failure.
    testsupport::ArmedFailure armed({1, FailureSpan::kOne});
    const bool done = stretchBitmap(*source, Rect{0, 0, 4, 3}, *target, Rect{0, 0, c.width, c.height});
    // A case that allocates nothing must succeed even while a failure is armed.
    EXPECT_EQ(done, c.allocations == 0) << c.name;
    EXPECT_EQ(picture(*target), done ? stretched : before) << c.name;
  }
}

// Every target pixel computed on its own from the mapping that stretchBitmap documents.
TEST(Stretch, MatchesAPerPixelReferenceOverManySizesAndClips) {
  const int sizes[] = {1, 2, 3, 5, 7, 8, 13};
  for (int sw : sizes)
    for (int sh : sizes)
      for (int tw : sizes)
        for (int th : sizes)
          for (int offset : {0, -2, 3}) {
            // The source has a margin of one column on each side and one row above the rectangle
            // read. Its bytes vary with position, so reading a pixel too far changes the result.
            auto source = Bitmap::create(sw + 2, sh + 1);
            for (int y = 0; y < sh + 1; ++y)
              for (int x = 0; x < (sw + 2) * 3; ++x)
                source->row(y)[x] = static_cast<std::uint8_t>((x * 37 + y * 101 + x * y * 13) ^ 0x5A);
            // Both bitmaps start as zero and the loops below fill only the part of `expected`
            // under the target rectangle, so a stray write by stretchBitmap outside it shows up as
            // well. Offset -2 clips at the left and top, and offset 3 clips at the right and
            // bottom for sizes above 6.
            auto target = Bitmap::create(9, 9);
            auto expected = Bitmap::create(9, 9);
            const Rect from{1, 1, sw, sh};
            const Rect to{offset, offset, tw, th};
            stretchBitmap(*source, from, *target, to);
            for (int ty = std::max(0, offset); ty < std::min(9, offset + th); ++ty)
              for (int tx = std::max(0, offset); tx < std::min(9, offset + tw); ++tx) {
                // Positions count from the unclipped corner of the target rectangle, so clipping
                // must not shift the mapping.
                const long long dx = tx - offset, dy = ty - offset;
                const int x0 = static_cast<int>(dx * sw / tw);
                // A reduced axis takes the source range from d * s / t up to (d + 1) * s / t. From
                // 5 to 3 the ranges are [0, 1), [1, 3) and [3, 5): each source pixel belongs to
                // exactly one, and none is empty because s > t. An axis that is not reduced takes
                // one pixel.
                const int x1 = sw > tw ? static_cast<int>((dx + 1) * sw / tw) : x0 + 1;
                const int y0 = static_cast<int>(dy * sh / th);
                const int y1 = sh > th ? static_cast<int>((dy + 1) * sh / th) : y0 + 1;
                for (int k = 0; k < 3; ++k) {
                  // All bits set leaves the first ANDed value unchanged, so a single source pixel
                  // comes through as it is.
                  std::uint8_t v = 0xFF;
                  for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) v &= source->row(1 + y)[3 * (1 + x) + k];
                  expected->row(ty)[3 * tx + k] = v;
                }
              }
            // 27 bytes are the nine pixels of a row, without its padding byte.
            for (int y = 0; y < 9; ++y)
              ASSERT_EQ(std::memcmp(target->row(y), expected->row(y), 27), 0)
                  << sw << "x" << sh << " -> " << tw << "x" << th << " at " << offset << ", row " << y;
          }
}

TEST(Line, HorizontalExcludesTheEndPointInEitherDirection) {
  BitmapHandle bitmap = filled(6, 3, colorOf('.'));
  // Sets columns 1, 2 and 3. The backwards line below starts at 4 and stops before 1, so it sets
  // 4, 3 and 2.
  drawLine(*bitmap, 1, 0, 4, 0, colorOf('r'));
  drawLine(*bitmap, 4, 1, 1, 1, colorOf('g'));  // backwards: (1, 4]
  drawLine(*bitmap, 2, 2, 2, 2, colorOf('w'));  // no length, no pixel
  EXPECT_EQ(picture(*bitmap), (Rows{
                                  ".rrr..",
                                  "..ggg.",
                                  "......",
                              }));
}

TEST(Line, VerticalAndDiagonalExcludeTheEndPoint) {
  BitmapHandle bitmap = filled(5, 5, colorOf('.'));
  drawLine(*bitmap, 0, 0, 0, 3, colorOf('r'));
  drawLine(*bitmap, 4, 4, 4, 1, colorOf('g'));  // backwards: (1, 4]
  // Sets (1, 0), (2, 1) and (3, 2). The end point (4, 3) is already green, so it would turn white
  // if the line included it.
  drawLine(*bitmap, 1, 0, 4, 3, colorOf('w'));
  EXPECT_EQ(picture(*bitmap), (Rows{
                                  "rw...",
                                  "r.w..",
                                  "r..wg",
                                  "....g",
                                  "....g",
                              }));
}

TEST(Line, IsClippedAndALineOnTheEdgeSetsNothing) {
  BitmapHandle bitmap = filled(4, 3, colorOf('.'));
  // Of columns -5 to 1 only 0 and 1 are inside.
  drawLine(*bitmap, -5, 1, 2, 1, colorOf('r'));
  drawLine(*bitmap, 3, -9, 3, 99, colorOf('g'));
  drawLine(*bitmap, 0, 3, 4, 3, colorOf('w'));  // y = height
  drawLine(*bitmap, 4, 0, 4, 3, colorOf('w'));  // x = width
  // Steps through (-3, -1), (-2, 0), (-1, 1) and (0, 2) and ends before (1, 3), so just one pixel
  // is inside.
  drawLine(*bitmap, -3, -1, 1, 3, colorOf('y'));  // diagonal entering at the left edge
  EXPECT_EQ(picture(*bitmap), (Rows{
                                  "...g",
                                  "rr.g",
                                  "y..g",
                              }));
}

TEST(Line, ExtremeEndsNeitherOverflowNorLoseTheRow) {
  BitmapHandle bitmap = filled(4, 3, colorOf('.'));
  // The distance between the ends is 2^32 - 1, which does not fit a 32-bit int, so the length
  // cannot be computed in that type.
  drawLine(*bitmap, INT_MIN, 0, INT_MAX, 0, colorOf('r'));
  drawLine(*bitmap, INT_MAX, 1, INT_MIN, 1, colorOf('g'));
  // Drawn last, so its white replaces column 1 of both rows. The excluded end points of all three
  // lines lie far outside the bitmap and leave no gap in it.
  drawLine(*bitmap, 1, INT_MAX, 1, INT_MIN, colorOf('w'));
  EXPECT_EQ(picture(*bitmap), (Rows{
                                  "rwrr",
                                  "gwgg",
                                  ".w..",
                              }));
}

}  // namespace
}  // namespace platform
