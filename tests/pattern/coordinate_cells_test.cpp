// SPDX-License-Identifier: MIT
// What cells show beyond the plain pattern: per-swatch font colours and coordinate labels. The
// default content must be the plain pattern byte for byte; coordinate cells must be the plain
// per-cell drawing whatever the number of workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>
#include <string>

#include "pattern/band_renderer.h"
#include "pattern/cell_labels.h"
#include "pattern/coordinate_cells.h"
#include "pattern/renderer.h"
#include "platform/draw.h"
#include "platform/font.h"
#include "tests/support/allocation_sweep.h"
#include "tests/support/bitmap_difference.h"
#include "tests/support/pixels.h"

using namespace platform;
using namespace imaging;
using namespace pattern;

namespace {

constexpr const COLORREF (&kSwatches)[8] = testsupport::kTestSwatches;
constexpr COLORREF kFontColors[8] = {rgb(255, 255, 255), rgb(1, 2, 3),     rgb(255, 0, 255), rgb(10, 10, 10),
                                     rgb(250, 0, 0),     rgb(0, 0, 0),     rgb(0, 255, 0),   rgb(30, 60, 90)};

// Empty when both exist and hold the same bytes, else what differs.
std::string differenceOf(const Bitmap* actual, const Bitmap* expected) {
  if (actual == nullptr || expected == nullptr) return actual == expected ? "" : "one of them is no image";
  return testsupport::firstDifference(*actual, *expected);
}

struct Params {
  int width, height, repeat, shift;
  const char* text;
  int drawText, drawLines;
};

std::string nameOf(const Params& p) {
  return std::to_string(p.width) + "x" + std::to_string(p.height) + " r" + std::to_string(p.repeat) + " s" +
         std::to_string(p.shift) + " '" + p.text + "' text " + std::to_string(p.drawText) + " lines " +
         std::to_string(p.drawLines);
}

const Params kParams[] = {
    {512, 512, 1, 1, "12345678", 1, 1},
    {500, 300, 2, 2, "abc", 1, 1},      // partial edge cells on both axes
    {300, 200, 1, 1, "ABCDEFGHIJ", 1, 0},  // indices past the eighth swatch
    {1024, 1024, 1, 0, "xy", 1, 1},     // cells larger than the tile: labels at their own pixels
    {64, 40, 3, 1, "12", 0, 1},
};

BitmapHandle render(const Params& p, COLORREF fontColor, const CellContent& content) {
  return renderPattern("Times New Roman", fontColor, p.drawText, rgb(7, 8, 9), p.drawLines, kSwatches, p.repeat,
                       p.shift, static_cast<int>(std::strlen(p.text)), p.text, p.width, p.height, content);
}

TEST(CellContent, DefaultContentAndOneColourEverywhereAreThePlainPattern) {
  const COLORREF same[8] = {rgb(9, 99, 199), rgb(9, 99, 199), rgb(9, 99, 199), rgb(9, 99, 199),
                            rgb(9, 99, 199), rgb(9, 99, 199), rgb(9, 99, 199), rgb(9, 99, 199)};
  for (const Params& p : kParams) {
    const BitmapHandle plain =
        renderPattern("Times New Roman", rgb(9, 99, 199), p.drawText, rgb(7, 8, 9), p.drawLines, kSwatches, p.repeat,
                      p.shift, static_cast<int>(std::strlen(p.text)), p.text, p.width, p.height);
    ASSERT_TRUE(plain) << nameOf(p);
    EXPECT_EQ(differenceOf(render(p, rgb(9, 99, 199), CellContent{}).get(), plain.get()), "") << nameOf(p);
    EXPECT_EQ(differenceOf(render(p, 0, CellContent{CellLabels::Text, same}).get(), plain.get()), "") << nameOf(p);
  }
}

TEST(CellContent, EachSwatchDrawsItsLabelInItsOwnFontColour) {
  // 2048 x 2048 with 8 characters: cells of exactly the tile, so fully covered glyph pixels keep
  // the exact font colour. Cell (row 0, column k) lies on swatch k.
  const Params p{2048, 2048, 1, 1, "HHHHHHHH", 1, 0};
  const BitmapHandle image = render(p, 0, CellContent{CellLabels::Text, kFontColors});
  ASSERT_TRUE(image);
  for (int k = 0; k < 8; ++k) {
    int own = 0, others = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        const std::uint8_t* px = image->row(y) + 3 * (256 * k + x);
        const COLORREF c = rgb(px[2], px[1], px[0]);
        for (int j = 0; j < 8; ++j)
          if (c == kFontColors[j] && c != kSwatches[k]) (j == k ? own : others)++;
      }
    EXPECT_GT(own, 500) << "swatch " << k + 1;
    EXPECT_EQ(others, 0) << "swatch " << k + 1;
  }
}

// The plain way: every cell filled and its label drawn at the grid's one size, one by one.
BitmapHandle referenceCoordinates(const Params& p) {
  const int length = static_cast<int>(std::strlen(p.text));
  const CellGrid grid = patternCellGrid(p.width, p.height, p.repeat, p.shift, length);
  BitmapHandle image = createBlankBitmap(p.width, p.height);
  auto font = platform::Font::create(glyphFontDescription("Times New Roman"));
  if (!image || !font) return nullptr;
  const GridLabelSize size = fitGridLabels(font.get(), grid);
  if (size.em64 < 1) return nullptr;
  int rowStart = 0;
  for (int r = 0; r < grid.rows; ++r) {
    int index = rowStart;
    for (int c = 0; c < grid.columns; ++c) {
      const int swatch = std::min(index, 7);
      const int x = c * grid.cell.width, y = r * grid.cell.height;
      platform::fillRect(*image, {x, y, grid.cell.width, grid.cell.height}, kSwatches[swatch]);
      if (!drawCellLabel(*image, *font, size.em64, coordinateLabel(c, r).view(), x, y, grid.cell, kFontColors[swatch]))
        return nullptr;
      index = index + 1 == length ? 0 : index + 1;
    }
    rowStart = rowStart + p.shift >= length ? 0 : rowStart + p.shift;
  }
  return image;
}

TEST(CoordinateRows, RowsAskedForByManyThreadsInAnyOrderAreTheWholeImagesRows) {
  for (const Params& p : kParams) {
    if (p.drawText == 0) continue;
    CoordinateCellsSpec spec = coordinateCellsSpec(
        patternCellGrid(p.width, p.height, p.repeat, p.shift, static_cast<int>(std::strlen(p.text))), kSwatches,
        kFontColors, "Times New Roman");
    auto font = platform::Font::create(glyphFontDescription("Times New Roman"));
    ASSERT_TRUE(font);
    spec.labelEm64 = fitGridLabels(font.get(), spec.grid).em64;
    const BitmapHandle expected = referenceCoordinates(p);
    ASSERT_TRUE(expected) << nameOf(p);
    // Strips of every cell row's rows as the budget gives them (here the whole row), and strips
    // of a few rows, which cut glyphs across strips.
    for (const auto& [threads, stripRows] : {std::pair{1, 0}, {3, 0}, {8, 0}, {1, 5}, {3, 1}, {8, 7}}) {
      const std::string name = nameOf(p) + " threads " + std::to_string(threads) + " strips of " + std::to_string(stripRows);
      auto rows = CoordinateRows::create(spec, threads, 0, stripRows);
      ASSERT_TRUE(rows) << name;
      BitmapHandle image = createBlankBitmap(p.width, p.height);
      ASSERT_TRUE(image);
      // Thread t takes rows t, t + threads, ... bottom to top, so that cell rows are shared
      // between threads and asked for from their last row first.
      std::atomic<int> missing{0};
      std::vector<std::thread> team;
      for (int t = 0; t < threads; ++t)
        team.emplace_back([&, t] {
          for (int y = p.height - 1 - t; y >= 0; y -= threads) {
            const std::uint8_t* row = rows->row(y);
            if (row == nullptr) {
              ++missing;
              continue;
            }
            std::memcpy(image->row(y), row, 3 * static_cast<std::size_t>(p.width));
            rows->release(y);
          }
        });
      for (std::thread& t : team) t.join();
      EXPECT_EQ(missing, 0) << name;
      EXPECT_EQ(differenceOf(image.get(), expected.get()), "") << name;
    }
  }
}

// Every picture row of `spec`'s cells (3 or 6 bytes a pixel), asked for by `threads` threads as
// above, from rows drawn in strips of at most `stripRows` rows with `heldRows` of them had
// beforehand. Empty when a row is missing.
std::vector<std::uint8_t> coordinateRowsOf(const CoordinateCellsSpec& spec, int threads, int heldRows, int stripRows) {
  const std::size_t rowBytes = (spec.depth == SampleDepth::Sixteen ? 6 : 3) * static_cast<std::size_t>(spec.grid.width);
  auto rows = CoordinateRows::create(spec, threads, heldRows, stripRows);
  if (!rows) return {};
  std::vector<std::uint8_t> bytes(rowBytes * spec.grid.height);
  std::atomic<int> missing{0};
  std::vector<std::thread> team;
  for (int t = 0; t < threads; ++t)
    team.emplace_back([&, t] {
      for (int y = spec.grid.height - 1 - t; y >= 0; y -= threads) {
        const std::uint8_t* row = rows->row(y);
        if (row == nullptr) {
          ++missing;
          continue;
        }
        std::memcpy(bytes.data() + rowBytes * y, row, rowBytes);
        rows->release(y);
      }
    });
  for (std::thread& t : team) t.join();
  if (missing != 0) bytes.clear();
  return bytes;
}

TEST(CoordinateRows, StripsOfAFewRowsAreTheWholeCellRowsDrawing) {
  // Glyphs, circles, arrows and the checker cut across strips must join exactly as when each
  // cell row is drawn whole, with or without strips had beforehand; a grid anchored at the bottom
  // cuts its top cell row, so its strips start inside a cell.
  struct Case {
    Params params;
    LabelOrigin origin;
    CellMarks marks;
    int subdivide;
  };
  const Case cases[] = {
      {{500, 310, 2, 2, "abc", 1, 1}, LabelOrigin::BottomLeft, CellMarks::CirclesAndOrientation, 3},
      {{1024, 1024, 1, 0, "xy", 1, 1}, LabelOrigin::TopLeft, CellMarks::Circles, 1},
      {{300, 200, 1, 1, "ABCDEFGHIJ", 1, 0}, LabelOrigin::TopLeft, CellMarks::Orientation, 2},
      // Glyphs too large for the font's run cache to keep them all whole: those cut by a strip
      // are rasterised only where they show.
      {{4096, 2048, 1, 1, "ab", 1, 0}, LabelOrigin::TopLeft, CellMarks::None, 1},
  };
  auto font = platform::Font::create(glyphFontDescription("Times New Roman"));
  ASSERT_TRUE(font);
  for (const Case& c : cases)
    for (const SampleDepth depth : {SampleDepth::Eight, SampleDepth::Sixteen}) {
      const Params& p = c.params;
      CoordinateCellsSpec spec = coordinateCellsSpec(
          anchorGrid(patternCellGrid(p.width, p.height, p.repeat, p.shift, static_cast<int>(std::strlen(p.text))), c.origin),
          kSwatches, kFontColors, "Times New Roman");
      spec.labelEm64 = fitGridLabels(font.get(), spec.grid).em64;
      spec.origin = c.origin;
      spec.marks = c.marks;
      spec.subdivide = c.subdivide;
      spec.lineColor = rgb(7, 8, 9);
      spec.drawLines = p.drawLines == 1;
      spec.lineWidth = 2;
      spec.depth = depth;
      const std::string name = nameOf(p) + (depth == SampleDepth::Sixteen ? " 16 bits" : " 8 bits");
      ASSERT_GT(spec.labelEm64, 0) << name;
      if (c.origin == LabelOrigin::BottomLeft) {
        ASSERT_GT(spec.grid.lead, 0) << name << ": the top cell row is whole";
      }
      const std::vector<std::uint8_t> whole = coordinateRowsOf(spec, 1, 0, spec.grid.cell.height);
      ASSERT_FALSE(whole.empty()) << name;
      for (const auto& [threads, heldRows, stripRows] : {std::tuple{1, 0, 1}, {3, 0, 4}, {8, 20, 7}, {2, 5, 3}, {4, 400, 158}}) {
        const std::vector<std::uint8_t> got = coordinateRowsOf(spec, threads, heldRows, stripRows);
        const std::string where = name + " threads " + std::to_string(threads) + " strips of " + std::to_string(stripRows);
        ASSERT_EQ(got.size(), whole.size()) << where;
        const auto at = std::mismatch(got.begin(), got.end(), whole.begin()).first - got.begin();
        EXPECT_EQ(at, static_cast<long>(got.size())) << where << ": first difference in row "
                                                     << at / static_cast<long>(got.size() / spec.grid.height);
      }
    }
}

TEST(CoordinateCells, AFailedAllocationGivesNoImageOrTheRightOne) {
  // Workers share the counted allocations in no fixed order, so whichever allocation fails the
  // result must be no image or exactly the image of a run without failures.
  const Params p{150, 100, 1, 1, "abc", 1, 1};
  CellContent content{CellLabels::Coordinates, kFontColors};
  content.subdivide = 2;  // the checker's shares are counted allocations too
  const BitmapHandle expected = render(p, 0, content);
  ASSERT_TRUE(expected);
  const std::uint64_t count = testsupport::countAllocations([&] { render(p, 0, content); });
  ASSERT_GT(count, 10u);
  int failed = 0;
  for (const testsupport::Injection& injection : testsupport::injectionsFor(count)) {
    BitmapHandle got;
    {
      const testsupport::ArmedFailure armed(injection);
      got = render(p, 0, content);
    }
    if (!got) ++failed;
    else EXPECT_EQ(differenceOf(got.get(), expected.get()), "") << injection.name() << " gave a wrong picture";
  }
  EXPECT_GT(failed, 0) << "no injected failure reached the result";
}

// The plain whole image: every cell drawn in turn, then the grid lines over it all.
BitmapHandle referenceWithLines(const Params& p) {
  BitmapHandle image = referenceCoordinates(p);
  if (!image || p.drawLines != 1) return image;
  const CellSize cell = patternCellSize(p.width, p.height, p.repeat, static_cast<int>(std::strlen(p.text)));
  for (int y = 0; y <= p.height; y += cell.height) platform::drawLine(*image, 0, y, p.width, y, rgb(7, 8, 9));
  for (int x = 0; x <= p.width; x += cell.width) platform::drawLine(*image, x, 0, x, p.height, rgb(7, 8, 9));
  return image;
}

PatternSettings specOf(const Params& p, const CellContent& content) {
  PatternSettings spec;
  spec.fontFace = "Times New Roman";
  spec.drawText = p.drawText;
  spec.lineColor = rgb(7, 8, 9);
  spec.drawLines = p.drawLines;
  spec.swatchColors = kSwatches;
  spec.repeat = p.repeat;
  spec.shift = p.shift;
  spec.textLength = static_cast<int>(std::strlen(p.text));
  spec.text = p.text;
  spec.width = p.width;
  spec.height = p.height;
  spec.content = content;
  return spec;
}

TEST(CoordinateCells, BandsAndPiecesOfAnyHeightAndThreadCountAreThePlainImage) {
  const CellContent content{CellLabels::Coordinates, kFontColors};
  for (const Params& p : kParams) {
    if (p.drawText == 0) continue;
    const BitmapHandle expected = referenceWithLines(p);
    ASSERT_TRUE(expected) << nameOf(p);
    const PatternSettings spec = specOf(p, content);
    for (const int threads : {1, 2, 9})
      for (const int bandRows : {1, 7, 64, p.height}) {
        const std::string name = nameOf(p) + " threads " + std::to_string(threads) + " bands " + std::to_string(bandRows);
        BitmapHandle got = createBlankBitmap(p.width, p.height);
        ASSERT_TRUE(got);
        int nextTop = 0;
        auto take = [&](const Band& band) {
          if (band.top != nextTop) return false;  // out of order
          for (int y = band.top; y < band.top + band.rows; ++y) std::memcpy(got->row(y), band.row(y), got->stride());
          nextTop += band.rows;
          return true;
        };
        ASSERT_EQ(renderPatternBands(spec, bandRows, threads, take), 1) << name;
        EXPECT_EQ(nextTop, p.height) << name;
        EXPECT_EQ(differenceOf(got.get(), expected.get()), "") << name;
      }
    // Rows in pieces of 100 bytes: pixels [left, left + columns) at a time.
    BitmapHandle got = createBlankBitmap(p.width, p.height);
    ASSERT_TRUE(got);
    auto takePiece = [&](const Band& piece) {
      std::memcpy(got->row(piece.top) + 3 * static_cast<std::size_t>(piece.left), piece.bits,
                  3 * static_cast<std::size_t>(piece.columns));
      return true;
    };
    ASSERT_EQ(renderPatternPieces(spec, 100, takePiece), 1) << nameOf(p);
    EXPECT_EQ(differenceOf(got.get(), expected.get()), "") << nameOf(p) << " in pieces";
  }
}

// At 16 bits alike, on three threads: a failed allocation anywhere gives no image or the samples
// of a run without failures (and those round to the 8-bit image).
TEST(CoordinateCells, AFailedAllocationAtSixteenBitsGivesNoImageOrTheRightOne) {
  const Params p{150, 100, 1, 1, "abc", 1, 1};
  CellContent content{CellLabels::Coordinates, kFontColors};
  content.marks = CellMarks::CirclesAndOrientation;
  content.subdivide = 2;
  PatternSettings spec = specOf(p, content);
  const std::size_t rowSamples = 3 * static_cast<std::size_t>(p.width);
  std::vector<std::uint8_t> bytes(rowSamples * p.height);
  auto takeBytes = [&](const Band& band) {
    for (int y = band.top; y < band.top + band.rows; ++y) std::memcpy(bytes.data() + rowSamples * y, band.row(y), rowSamples);
    return true;
  };
  ASSERT_EQ(renderPatternBands(spec, 9, 3, takeBytes), 1);
  spec.depth = SampleDepth::Sixteen;
  auto render16 = [&](std::vector<std::uint16_t>& samples) {
    samples.assign(rowSamples * p.height, 0);
    auto take = [&](const Band& band) {
      for (int y = band.top; y < band.top + band.rows; ++y)
        std::memcpy(samples.data() + rowSamples * y, band.row(y), 2 * rowSamples);
      return true;
    };
    return renderPatternBands(spec, 9, 3, take);
  };
  std::vector<std::uint16_t> expected;
  ASSERT_EQ(render16(expected), 1);
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ((expected[i] + 128) / 257, bytes[i]) << "sample " << i;
  std::vector<std::uint16_t> scratch;
  const std::uint64_t count = testsupport::countAllocations([&] { render16(scratch); });
  ASSERT_GT(count, 10u);
  int failed = 0;
  for (const testsupport::Injection& injection : testsupport::injectionsFor(count)) {
    std::vector<std::uint16_t> got;
    int done = 0;
    {
      const testsupport::ArmedFailure armed(injection);
      done = render16(got);
    }
    if (done != 1) ++failed;
    else EXPECT_TRUE(got == expected) << injection.name() << " gave a wrong picture";
  }
  EXPECT_GT(failed, 0) << "no injected failure reached the result";
}

TEST(CoordinateCells, GeometryAndSwatchesAreThoseOfTheText) {
  for (const Params& p : kParams) {
    const CellContent coordinates{CellLabels::Coordinates, kFontColors};
    const BitmapHandle labelled = render(p, 0, coordinates);
    Params plainParams = p;
    plainParams.drawText = 0;
    const BitmapHandle plain = render(plainParams, 0, CellContent{});
    ASSERT_TRUE(labelled && plain) << nameOf(p);
    if (p.drawText == 0) {
      // Nothing to label: the plain swatches, byte for byte.
      EXPECT_EQ(differenceOf(labelled.get(), plain.get()), "") << nameOf(p);
      continue;
    }
    // The label's ink keeps off the tile's margin, so a cell's outer ring of pixels is its
    // swatch exactly as in the unlabelled pattern, and the grid lines lie where they lay.
    const CellSize cell = patternCellSize(p.width, p.height, p.repeat, static_cast<int>(std::strlen(p.text)));
    const int ringX = cell.width * kLabelMargin / kTileSize, ringY = cell.height * kLabelMargin / kTileSize;
    int compared = 0, differing = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        const int cx = x % cell.width, cy = y % cell.height;
        const bool ring = cx < ringX || cy < ringY || cx >= cell.width - ringX || cy >= cell.height - ringY;
        if (!ring) continue;
        ++compared;
        if (std::memcmp(labelled->row(y) + 3 * x, plain->row(y) + 3 * x, 3) != 0) ++differing;
      }
    EXPECT_GT(compared, 0) << nameOf(p);
    EXPECT_EQ(differing, 0) << nameOf(p);
    EXPECT_NE(differenceOf(labelled.get(), plain.get()), "") << nameOf(p) << ": no label drawn";
  }
}

}  // namespace
