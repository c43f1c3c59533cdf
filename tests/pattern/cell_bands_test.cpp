// SPDX-License-Identifier: MIT
// Cells too large to keep whole are drawn into each band, only the rows and columns the band
// holds: every band height, piece width and thread count gives the bytes of the cells kept whole.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/band.h"
#include "pattern/band_plan.h"
#include "tests/support/allocation_sweep.h"
#include "tests/support/pixels.h"

using namespace platform;
using namespace pattern;

namespace {

struct Case {
  int width, height;
  const char* text;
  CellSize cell;  // {0, 0}: the text's own cells
  CellMarks marks;
  int subdivide;
  bool drawText;
  int lineWidth;  // 0: no grid lines
  imaging::SampleDepth depth;
  const char* why;
};

PatternSettings settingsOf(const Case& c) {
  PatternSettings s;
  s.fontFace = "Times New Roman";
  s.fontColor = rgb(250, 240, 10);
  s.drawText = c.drawText ? 1 : 0;
  s.lineColor = rgb(7, 8, 9);
  s.drawLines = c.lineWidth > 0 ? 1 : 0;
  s.lineWidth = c.lineWidth > 0 ? c.lineWidth : 1;
  s.swatchColors = testsupport::kTestSwatches;
  s.shift = 1;
  s.textLength = static_cast<int>(std::strlen(c.text));
  s.text = c.text;
  s.width = c.width;
  s.height = c.height;
  s.cellSize = c.cell;
  s.content.marks = c.marks;
  s.content.subdivide = c.subdivide;
  s.content.origin = LabelOrigin::BottomLeft;
  s.depth = c.depth;
  return s;
}

std::string describe(const Case& c) {
  std::ostringstream out;
  out << c.width << "x" << c.height << " \"" << c.text << "\" cells " << c.cell.width << "x" << c.cell.height
      << (c.depth == imaging::SampleDepth::Sixteen ? " at 16 bits" : "") << " (" << c.why << ")";
  return out.str();
}

// The whole picture composed from `plan` in bands of `bandRows` rows, bottom-up rows as bands
// lie, band after band on `threads` threads at once (each its own bands).
std::vector<std::uint8_t> composed(const bands::Plan& plan, int bandRows, int threads) {
  std::vector<std::uint8_t> image(plan.stride * static_cast<std::size_t>(plan.height), 0xA5);
  const int count = (plan.height + bandRows - 1) / bandRows;
  auto work = [&](int first) {
    for (int band = first; band < count; band += threads) {
      const int top = band * bandRows, rows = std::min(bandRows, plan.height - top);
      bands::composeBand(plan, top, rows, image.data() + static_cast<std::size_t>(plan.height - top - rows) * plan.stride);
    }
  };
  std::vector<std::thread> team;
  for (int t = 1; t < threads; ++t) team.emplace_back(work, t);
  work(0);
  for (std::thread& t : team) t.join();
  return image;
}

// The picture as pieces of `pieceBytes` at most, collected into the same layout.
std::vector<std::uint8_t> pieced(const bands::Plan& plan, std::size_t pieceBytes) {
  std::vector<std::uint8_t> image(plan.stride * static_cast<std::size_t>(plan.height), 0x5A);
  auto take = [&](const imaging::Band& piece) {
    const std::size_t bytes = piece.pixelBytes();
    std::memcpy(image.data() + static_cast<std::size_t>(plan.height - 1 - piece.top) * plan.stride + bytes * piece.left,
                piece.bits, bytes * piece.columns);
    return true;
  };
  const int ok = bands::runPlanPieces(plan, pieceBytes, 0, take);
  if (ok != 1) image.clear();
  return image;
}

// The first row that differs, or empty.
std::string firstDifferentRow(const bands::Plan& plan, const std::vector<std::uint8_t>& a,
                              const std::vector<std::uint8_t>& b, std::size_t rowBytes) {
  if (a.size() != b.size()) return "no picture";
  for (int y = 0; y < plan.height; ++y) {
    const std::size_t at = static_cast<std::size_t>(plan.height - 1 - y) * plan.stride;
    if (std::memcmp(a.data() + at, b.data() + at, rowBytes) != 0) return "row " + std::to_string(y);
  }
  return "";
}

TEST(CellsDrawnIntoBands, EveryBandHeightPieceWidthAndThreadCountGivesTheWholeCellsBytes) {
  using imaging::SampleDepth;
  const CellMarks both = CellMarks::CirclesAndOrientation;
  const std::vector<Case> cases = {
      {180, 150, "AgQ", {60, 50}, CellMarks::None, 1, true, 1, SampleDepth::Eight,
       "glyphs of a given grid at the cell's pixels"},
      {180, 150, "AgQ", {60, 50}, CellMarks::None, 1, true, 1, SampleDepth::Sixteen, "the same at 16 bits"},
      {197, 163, "WXYZ", {41, 37}, both, 5, true, 3, SampleDepth::Eight,
       "marks and a checker of 5 split mid-pixel, wide lines, clipped edge cells"},
      {197, 163, "WXYZ", {41, 37}, both, 5, true, 3, SampleDepth::Sixteen, "the same at 16 bits"},
      {600, 310, "AB", {}, CellMarks::Circles, 3, true, 1, SampleDepth::Eight,
       "the text's own cells larger than the tile: the glyph stretched from it"},
      {120, 90, "abcdefgh", {}, CellMarks::Orientation, 1, true, 0, SampleDepth::Sixteen,
       "the text's own cells smaller than the tile: the glyph reduced from it"},
      {7, 40000, "AB", {7, 20000}, CellMarks::Circles, 1, true, 1, SampleDepth::Eight,
       "cells taller than a face can be sized to: the tile's glyph stretched"},
      {300, 40, "ABC", {100, 40}, both, 2, false, 2, SampleDepth::Eight, "no glyphs, one row of cells"},
      {4800, 1700, "WQg", {1600, 1600}, CellMarks::None, 1, true, 1, SampleDepth::Eight,
       "glyphs too large for a font to keep: each band's part rendered on its own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c));
    const PatternSettings spec = settingsOf(c);
    bands::Plan whole, drawn;
    ASSERT_TRUE(bands::preparePlan(spec, whole));
    ASSERT_TRUE(bands::preparePlan(spec, drawn, 0));
    ASSERT_FALSE(whole.drawsBands);
    ASSERT_TRUE(drawn.drawsBands);
    ASSERT_TRUE(bands::makeTextCellPainters(drawn, 3));
    const std::size_t rowBytes = static_cast<std::size_t>(spec.width) * (c.depth == SampleDepth::Sixteen ? 6 : 3);
    const std::vector<std::uint8_t> expected = composed(whole, spec.height, 1);
    // Band heights that cut cells anywhere: a row at a time, a prime, about a cell, all at once.
    for (int bandRows : {1, 7, c.cell.height > 0 ? c.cell.height - 1 : 33, spec.height}) {
      SCOPED_TRACE("bands of " + std::to_string(bandRows) + " rows");
      EXPECT_EQ(firstDifferentRow(drawn, expected, composed(drawn, bandRows, 3), rowBytes), "");
      if (drawn.failed) break;
    }
    // Pieces that cut cells and glyphs across: 13 pixels, and a little over a cell.
    const std::size_t pixel = c.depth == SampleDepth::Sixteen ? 6 : 3;
    const bool large = static_cast<long long>(spec.width) * spec.height > 1000000;
    for (std::size_t pieceBytes : {large ? 4001 * pixel : 13 * pixel, (spec.width / 3 + 5) * pixel})
      EXPECT_EQ(firstDifferentRow(drawn, pieced(whole, pieceBytes), pieced(drawn, pieceBytes), rowBytes), "")
          << "pieces of " << pieceBytes << " bytes";
  }
}

TEST(CellsDrawnIntoBands, AFailedAllocationGivesNoPictureOrTheRightOne) {
  // Painters draw on three threads at once, so whichever counted allocation fails (a glyph's
  // raster, a tile, a stretched coverage), the plan must fail or give the bytes of a run
  // without failures.
  const Case cases[] = {
      {197, 163, "WXYZ", {41, 37}, CellMarks::CirclesAndOrientation, 5, true, 3, imaging::SampleDepth::Eight,
       "glyphs at the cells' pixels, a checker"},
      {600, 310, "AB", {}, CellMarks::Circles, 1, true, 1, imaging::SampleDepth::Sixteen, "glyphs stretched from the tile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c));
    const PatternSettings spec = settingsOf(c);
    const std::size_t rowBytes = static_cast<std::size_t>(spec.width) * (c.depth == imaging::SampleDepth::Sixteen ? 6 : 3);
    // The picture in bands of 11 rows, or nothing when a part could not be had.
    auto render = [&](std::vector<std::uint8_t>& image) {
      bands::Plan plan;
      if (!bands::preparePlan(spec, plan, 0) || !plan.drawsBands || !bands::makeTextCellPainters(plan, 3)) return false;
      image = composed(plan, 11, 3);
      return !plan.failed;
    };
    std::vector<std::uint8_t> expected;
    ASSERT_TRUE(render(expected));
    const std::uint64_t count = testsupport::countAllocations([&] {
      std::vector<std::uint8_t> image;
      render(image);
    });
    ASSERT_GT(count, 5u);
    int failed = 0;
    for (const testsupport::Injection& injection : testsupport::injectionsFor(count)) {
      std::vector<std::uint8_t> got;
      bool drawn = false;
      {
        const testsupport::ArmedFailure armed(injection);
        drawn = render(got);
      }
      if (!drawn) {
        ++failed;
        continue;
      }
      bands::Plan geometry;
      ASSERT_TRUE(bands::preparePlan(spec, geometry, 0));
      EXPECT_EQ(firstDifferentRow(geometry, expected, got, rowBytes), "") << injection.name() << " gave a wrong picture";
    }
    EXPECT_GT(failed, 0) << "no injected failure reached the result";
  }
}

}  // namespace
