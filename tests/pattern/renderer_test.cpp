// SPDX-License-Identifier: MIT
#include "pattern/renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/resampler.h"
#include "platform/draw.h"
#include "platform/font.h"
#include "platform/screen.h"
#include "tests/support/allocation_sweep.h"
#include "tests/support/bitmap_difference.h"
#include "tests/support/pixels.h"

using namespace platform;
using namespace imaging;
using namespace pattern;

namespace {

// Eight easily told apart swatches; the line colour is none of them.
constexpr const COLORREF (&kSwatches)[8] = testsupport::kTestSwatches;
constexpr COLORREF kLine = rgb(255, 255, 255);

using testsupport::firstDifference;
using testsupport::pixelAt;

// One character per pixel: 'L' for the line colour, the swatch number 0-7, '?' otherwise.
std::vector<std::string> swatchMap(const Bitmap& bitmap) {
  std::vector<std::string> rows;
  for (int y = 0; y < bitmap.height(); ++y) {
    std::string row;
    for (int x = 0; x < bitmap.width(); ++x) {
      const COLORREF c = pixelAt(bitmap, x, y);
      char symbol = '?';
      if (c == kLine) symbol = 'L';
      for (int i = 0; i < 8; ++i)
        if (c == kSwatches[i]) symbol = static_cast<char>('0' + i);
      row += symbol;
    }
    rows.push_back(row);
  }
  return rows;
}

struct Plain {
  int width;
  int height;
  const char* text;
  int repeat = 1;
  int shift = 1;
  int drawLines = 0;
  int drawText = 0;
};

BitmapHandle render(const Plain& p, const char* face = "Times New Roman") {
  return renderPattern(face, rgb(0, 0, 0), p.drawText, kLine, p.drawLines, kSwatches, p.repeat,
                       p.shift, static_cast<int>(std::strlen(p.text)), p.text, p.width, p.height);
}

// The swatch number of each cell's top-left pixel, one string per cell row.
std::vector<std::string> cellIndices(const Bitmap& bitmap, CellSize cell) {
  const auto map = swatchMap(bitmap);
  std::vector<std::string> rows;
  for (int y = 0; y < bitmap.height(); y += cell.height) {
    std::string row;
    for (int x = 0; x < bitmap.width(); x += cell.width) row += map[y][x];
    rows.push_back(row);
  }
  return rows;
}

TEST(PatternCellSize, IsTheProductOfTwoRoundedQuotients) {
  struct Case { int side, repeat, textLength, expected; };
  const Case cases[] = {
      {512, 1, 8, 64}, {512, 2, 8, 32}, {500, 1, 3, 166}, {2048, 1, 8, 256}, {1024, 1, 2, 512},
      {98, 1, 49, 1},   // (98 / 1) * (1 / 49) lies just below 2
      {49, 1, 49, 0},   // and 49 * (1 / 49) just below 1
      {10, 1, 0, 10},   // an empty text counts as one character
      {7, 1, 8, 0},
  };
  for (const Case& c : cases) {
    const CellSize cell = patternCellSize(c.side, c.side, c.repeat, c.textLength);
    EXPECT_EQ(cell.width, c.expected) << c.side << " px, repeat " << c.repeat << ", " << c.textLength << " chars";
    EXPECT_EQ(cell.height, c.expected) << c.side << " px, repeat " << c.repeat << ", " << c.textLength << " chars";
  }
}

TEST(RenderPattern, CellsRowsLinesAndClippedEdgesFollowTheIndexSequence) {
  // 14 x 11 with 3 characters: cells 4 x 3, the right column 2 wide and the bottom row 2 high
  // (its first pixel row is a line). Rows start at 0, 1, 2, 0.
  const auto bitmap = render({14, 11, "abc", 1, 1, /*drawLines=*/1});
  ASSERT_TRUE(bitmap);
  const std::vector<std::string> expected = {
      "LLLLLLLLLLLLLL",
      "L000L111L222L0",
      "L000L111L222L0",
      "LLLLLLLLLLLLLL",
      "L111L222L000L1",
      "L111L222L000L1",
      "LLLLLLLLLLLLLL",
      "L222L000L111L2",
      "L222L000L111L2",
      "LLLLLLLLLLLLLL",
      "L000L111L222L0",
  };
  EXPECT_EQ(swatchMap(*bitmap), expected);
}

TEST(RenderPattern, RowStartsMoveOnByShiftWithoutWrappingAround) {
  struct Case { int shift; std::vector<std::string> rows; };
  // 16 x 16, 8 characters: cells 2 x 2, 8 x 8 of them. Index 7 is swatch 7.
  const Case cases[] = {
      {1, {"01234567", "12345670", "23456701", "34567012", "45670123", "56701234", "67012345", "70123456"}},
      // No remainder: 0, 3, 6, then 6 + 3 >= 8 starts again at 0, never at 1.
      {3, {"01234567", "34567012", "67012345", "01234567", "34567012", "67012345", "01234567", "34567012"}},
      {0, std::vector<std::string>(8, "01234567")},
      {8, std::vector<std::string>(8, "01234567")},
      {2147483647, std::vector<std::string>(8, "01234567")},
  };
  for (const Case& c : cases) {
    const auto bitmap = render({16, 16, "ABCDEFGH", 1, c.shift});
    ASSERT_TRUE(bitmap) << "shift " << c.shift;
    EXPECT_EQ(cellIndices(*bitmap, {2, 2}), c.rows) << "shift " << c.shift;
  }
}

TEST(RenderPattern, IndicesFromSevenUpShareTheEighthSwatch) {
  const auto bitmap = render({20, 20, "ABCDEFGHIJ"});  // cells 2 x 2
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(cellIndices(*bitmap, {2, 2})[0], "0123456777");
}

TEST(RenderPattern, RepeatTwoRepeatsTheRuns) {
  const auto bitmap = render({32, 32, "ABCDEFGH", /*repeat=*/2});  // cells 2 x 2, 16 x 16
  ASSERT_TRUE(bitmap);
  const auto rows = cellIndices(*bitmap, {2, 2});
  ASSERT_EQ(rows.size(), 16u);
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(rows[r + 8], rows[r]) << "row " << r;
    EXPECT_EQ(rows[r].substr(8), rows[r].substr(0, 8)) << "row " << r;
  }
}

TEST(RenderPattern, RefusesASingleCellOrCellsOfNoSize) {
  EXPECT_FALSE(render({64, 64, "A"}));
  EXPECT_FALSE(render({64, 64, ""}));                                  // empty counts as one
  EXPECT_FALSE(render({49, 100, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvw"}));  // 49 chars
  EXPECT_FALSE(render({100, 5, "ABCDEFGH"}));                          // 5 / 8 rows is 0
  EXPECT_FALSE(render({0, 64, "ABCDEFGH"}));                           // no image
}

TEST(RenderPattern, EmptyTextWithRepeatTwoGivesFourPlainCellsOfTheFirstSwatch) {
  const auto bitmap = render({10, 6, "", /*repeat=*/2, 1, /*drawLines=*/0, /*drawText=*/1});
  ASSERT_TRUE(bitmap);
  for (const std::string& row : swatchMap(*bitmap)) EXPECT_EQ(row, "0000000000");
}

TEST(RenderPattern, NinetyEightPixelsWithFortyNineCharactersMakesCellsOnePixelWide) {
  const std::string text = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvw";
  ASSERT_EQ(text.size(), 49u);
  const auto bitmap = render({98, 98, text.c_str()});
  ASSERT_TRUE(bitmap);
  const auto map = swatchMap(*bitmap);
  // One pixel per index, so the text runs twice across; indices from 7 up share swatch 7.
  EXPECT_EQ(map[0].substr(0, 9), "012345677");
  EXPECT_EQ(map[0].substr(49, 3), "012");
  EXPECT_EQ(map[1].substr(0, 3), "123");
}

TEST(RenderPattern, LinesOnlyWhenExactlyOneAndTheLastRowAndColumnStayClear) {
  const auto lined = render({512, 512, "12345678", 1, 1, /*drawLines=*/1});
  ASSERT_TRUE(lined);
  const auto map = swatchMap(*lined);
  for (int i = 0; i < 512; ++i) {
    const bool onLine = i % 64 == 0;
    EXPECT_EQ(map[i][5] == 'L', onLine) << "row " << i;
    EXPECT_EQ(map[5][i] == 'L', onLine) << "column " << i;
  }
  EXPECT_EQ(map[511].find('L') % 64, 0u);  // only the vertical lines cross the last row

  const auto plain = render({512, 512, "12345678", 1, 1, /*drawLines=*/0});
  ASSERT_TRUE(plain);
  for (const std::string& row : swatchMap(*plain)) EXPECT_EQ(row.find('L'), std::string::npos);
}

TEST(RenderPattern, DefaultCellsAreSixtyFourSquareOnDiagonalsWithAntialiasedGlyphs) {
  const auto bitmap = renderPattern("Times New Roman", rgb(0, 0, 0), 1, kLine, 0, kSwatches, 1, 1, 8,
                                    "12345678", 512, 512);
  ASSERT_TRUE(bitmap);
  auto cellPixels = [&](int cx, int cy) {
    std::vector<COLORREF> pixels;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) pixels.push_back(pixelAt(*bitmap, cx * 64 + x, cy * 64 + y));
    return pixels;
  };
  // Equal indices give equal cells: index (r + c) mod 8 runs along the diagonals.
  for (int r = 0; r < 7; ++r)
    for (int c = 1; c < 8; ++c)
      EXPECT_EQ(cellPixels(c, r), cellPixels(c - 1, r + 1)) << "cell " << c << "," << r;

  // Row 1 starts with character '2' on swatch 1; its cell holds black ink and edge pixels that
  // are neither the ink nor the swatch.
  const auto cell = cellPixels(0, 1);
  int ink = 0, edge = 0, swatch = 0;
  for (COLORREF c : cell) {
    if (c == rgb(0, 0, 0)) ++ink;
    else if (c == kSwatches[1]) ++swatch;
    else ++edge;
  }
  EXPECT_GT(ink, 50);
  EXPECT_GT(edge, 20);
  EXPECT_GT(swatch, 64 * 64 / 3);
  EXPECT_EQ(pixelAt(*bitmap, 1, 64 + 1), kSwatches[1]);  // the tile's top-left corner has no ink
}

TEST(RenderPattern, WithoutTextEveryCellIsItsPlainSwatch) {
  const auto bitmap = render({64, 64, "12345678", 1, 1, 0, /*drawText=*/0});
  ASSERT_TRUE(bitmap);
  for (const std::string& row : swatchMap(*bitmap)) EXPECT_EQ(row.find('?'), std::string::npos);
}

// The tile as the renderer draws it, through the plain layer operations.
BitmapHandle referenceTile(int index, const char* text) {
  BitmapHandle tile = createBlankBitmap(256, 256);
  platform::fillRect(*tile, {0, 0, 256, 256}, kSwatches[std::min(index, 7)]);
  auto font = platform::Font::create(glyphFontDescription("Times New Roman"));
  if (!font || !platform::drawText(*tile, *font, 64, -16, text + index, 1, rgb(0, 0, 0))) return nullptr;
  return tile;
}

TEST(RenderPattern, CellsOfTileSizeAreTheTileAndLargerCellsRepeatItsPixels) {
  const auto exact = renderPattern("Times New Roman", 0, 1, kLine, 0, kSwatches, 1, 1, 8, "12345678", 2048, 2048);
  ASSERT_TRUE(exact);
  const auto tile = referenceTile(0, "12345678");
  ASSERT_TRUE(tile);
  for (int y = 0; y < 256; ++y)
    ASSERT_EQ(std::memcmp(exact->row(y), tile->row(y), 256 * 3), 0) << "tile row " << y;

  const auto large = renderPattern("Times New Roman", 0, 1, kLine, 0, kSwatches, 1, 1, 2, "AB", 1024, 1024);
  ASSERT_TRUE(large);
  const auto tileB = referenceTile(1, "AB");
  ASSERT_TRUE(tileB);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x)
      ASSERT_EQ(pixelAt(*large, 512 + x, y), pixelAt(*tileB, x / 2, y / 2)) << x << "," << y;
}

struct Params {
  int width, height;
  std::string text;
  int repeat, shift, drawText, drawLines;
};

std::string describe(const Params& p) {
  std::ostringstream out;
  out << p.width << "x" << p.height << " text \"" << p.text << "\" repeat " << p.repeat << " shift " << p.shift
      << " text " << (p.drawText ? "on" : "off") << " lines " << (p.drawLines ? "on" : "off");
  return out.str();
}

// The pattern drawn the slow, obvious way: every cell afresh on the tile, reduced and copied,
// then the lines.
BitmapHandle referencePattern(const Params& p) {
  BitmapHandle output = createBlankBitmap(p.width, p.height);
  const int textLength = p.text.empty() ? 1 : static_cast<int>(p.text.size());
  const CellSize cell = patternCellSize(p.width, p.height, p.repeat, textLength);
  BitmapHandle tile = createBlankBitmap(256, 256);
  auto font = platform::Font::create(glyphFontDescription("Times New Roman"));
  if (!output || !tile || !font) return nullptr;
  int rowStart = 0;
  for (int y = 0; y < p.height; y += cell.height) {
    int index = rowStart;
    for (int x = 0; x < p.width; x += cell.width) {
      platform::fillRect(*tile, {0, 0, 256, 256}, kSwatches[std::min(index, 7)]);
      if (p.drawText && !platform::drawText(*tile, *font, 64, -16, p.text.c_str() + index, 1, rgb(0, 0, 0)))
        return nullptr;
      BitmapHandle reduced;
      if (cell.width <= 256 && cell.height <= 256) {
        reduced = resampleBitmap(tile.get(), cell.width, cell.height);
      } else {
        reduced = createBlankBitmap(cell.width, cell.height);
        if (!stretchCopyBitmap(tile.get(), reduced.get())) return nullptr;
      }
      if (!reduced) return nullptr;
      platform::copyBitmap(*reduced, *output, x, y);
      index = (index + 1) % textLength;
    }
    rowStart = static_cast<long long>(rowStart) + p.shift >= textLength ? 0 : rowStart + p.shift;
  }
  if (p.drawLines) {
    for (int y = 0; y <= p.height; y += cell.height) platform::drawLine(*output, 0, y, p.width, y, kLine);
    for (int x = 0; x <= p.width; x += cell.width) platform::drawLine(*output, x, 0, x, p.height, kLine);
  }
  return output;
}

TEST(RenderPattern, EqualsEveryCellDrawnAndReducedOnItsOwn) {
  const std::string letters49 = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvw";
  const Params cases[] = {
      {512, 512, "12345678", 1, 1, 1, 1},      // the default: 64 x 64 cells
      {500, 333, "xyz", 1, 1, 1, 1},           // clipped right and bottom edge cells
      {500, 333, "xyz", 2, 1, 1, 0},
      {203, 157, "ABCDEFGHIJ", 2, 3, 1, 1},    // more than eight characters, shift 3
      {160, 120, "ABCDEFGH", 1, 0, 1, 1},      // every row starts at 0
      {160, 120, "ABCDEFGH", 3, 8, 1, 0},      // a shift of textLength
      {161, 121, "ABCDEFGH", 2, 2147483647, 0, 1},
      {130, 90, "Q", 3, 1, 1, 1},              // one character repeated: every cell the same
      {60, 40, "", 2, 1, 1, 1},                // empty text: plain first swatch
      {98, 60, letters49, 1, 1, 1, 1},         // cells 1 pixel wide and high
      {90, 33, "aab", 1, 2, 1, 0},             // one glyph on two indices
      {2048, 1024, "12345678", 1, 1, 1, 1},    // cells of exactly 256 x 256
      {1030, 700, "AB", 1, 1, 1, 1},           // cells of 515 x 350: the tile stretched
      {1024, 1024, "AB", 1, 0, 0, 1},
      {700, 300, "mnopqrstuvwx", 1, 5, 1, 1},  // a row holds fewer cells than the text
  };
  for (const Params& p : cases) {
    const BitmapHandle expected = referencePattern(p);
    ASSERT_TRUE(expected) << describe(p);
    const BitmapHandle actual =
        renderPattern("Times New Roman", rgb(0, 0, 0), p.drawText, kLine, p.drawLines, kSwatches, p.repeat, p.shift,
                      static_cast<int>(p.text.size()), p.text.c_str(), p.width, p.height);
    ASSERT_TRUE(actual) << describe(p);
    EXPECT_EQ(firstDifference(*actual, *expected), "") << describe(p);
  }
}

// Whichever allocation of a render fails (the output, the tile, the cell tables, a reduced or
// stretched cell and its scratch memory, a glyph raster), the render gives no bitmap: never one
// with black or missing cells.
TEST(RenderPattern, AnAllocationThatFailsGivesNoPatternNeverAWrongOne) {
  const Params cases[] = {
      {64, 48, "AB", 1, 1, 1, 1},         // reduced cells with glyphs
      {100, 70, "12345678", 2, 3, 1, 1},  // repeated bands and runs
      {1030, 700, "AB", 1, 1, 1, 1},      // stretched cells
      {1030, 200, "AB", 1, 1, 1, 1},      // cells stretched across and reduced down
  };
  for (const Params& p : cases) {
    const auto render = [&] {
      return renderPattern("Times New Roman", rgb(0, 0, 0), p.drawText, kLine, p.drawLines, kSwatches, p.repeat,
                           p.shift, static_cast<int>(p.text.size()), p.text.c_str(), p.width, p.height);
    };
    const BitmapHandle expected = render();
    ASSERT_TRUE(expected) << describe(p);
    const std::uint64_t count = testsupport::countAllocations([&] { ASSERT_TRUE(render()) << describe(p); });
    EXPECT_GE(count, 8u) << describe(p);
    int failed = 0;
    for (const testsupport::Injection& injection : testsupport::injectionsFor(count)) {
      BitmapHandle actual;
      {
        testsupport::ArmedFailure armed(injection);
        actual = render();
      }
      if (!actual) {
        ++failed;
        continue;
      }
      EXPECT_EQ(firstDifference(*actual, *expected), "") << describe(p) << ", " << injection.name();
    }
    EXPECT_GT(failed, 0) << describe(p);
  }
}

// A single cell or cells of no size are refused before anything is allocated: an image of
// 20000 x 20000 with a one-character text used to make and pre-fault 1.1 GB before refusing.
TEST(RenderPattern, RefusesBeforeTakingAnyMemory) {
  const Plain refused[] = {
      {20000, 20000, "A"},
      {20000, 20000, ""},
      {64, 64, "A"},
      {100, 5, "ABCDEFGH"},
      {0, 64, "ABCDEFGH"},
      {-3, 64, "ABCDEFGH"},
      {2147483647, 2147483647, "A", 1, 1, 0, 1},
  };
  for (const Plain& p : refused) {
    BitmapHandle result;
    const std::uint64_t count = testsupport::countAllocations([&] { result = render(p); });
    EXPECT_FALSE(result) << p.width << " x " << p.height << " \"" << p.text << "\"";
    EXPECT_EQ(count, 0u) << p.width << " x " << p.height << " \"" << p.text << "\"";
  }
}

TEST(RenderPattern, AHigherResolutionDrawsLargerGlyphs) {
  auto inkAt = [](int dpi) {
    platform::setScreenDpiY(dpi);
    const auto bitmap = renderPattern("Times New Roman", 0, 1, kLine, 0, kSwatches, 1, 1, 2, "II", 256, 256);
    platform::setScreenDpiY(96);
    int ink = 0;
    for (int y = 0; bitmap && y < 128; ++y)
      for (int x = 0; x < 128; ++x) ink += pixelAt(*bitmap, x, y) == rgb(0, 0, 0);
    return ink;
  };
  const int at96 = inkAt(96);
  const int at120 = inkAt(120);
  EXPECT_GT(at96, 0);
  EXPECT_GT(at120, at96);
}

}  // namespace
