// SPDX-License-Identifier: MIT
#include "pattern/band_renderer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/bitmaps.h"
#include "pattern/renderer.h"
#include "pattern/thumbnail.h"
#include "tests/support/bitmap_difference.h"
#include "tests/support/pixels.h"
#include "tests/support/reference_pattern.h"

using namespace platform;
using namespace imaging;
using namespace pattern;

namespace {

using testsupport::firstDifference;

// A reference to the shared array, not a copy. Its type fixes the length at eight, so a test table
// of another size would not compile here.
constexpr const COLORREF (&kSwatches)[8] = testsupport::kTestSwatches;

// One row of a test table. `text` owns the characters that the settings built by specOf point
// into, so a Params must live as long as those settings. `why` reaches only the failure messages.
struct Params {
  int width, height;
  std::string text;
  int repeat, shift, drawText, drawLines;
  const char* why;
};

// 255 characters: every byte from 1 up, so that high Windows-1252 letters and controls occur.
std::string longText() {
  // The counter is an int because a signed char could not reach 255. Zero is left out, so the text
  // holds no terminator before its end.
  std::string text;
  for (int c = 1; c <= 255; ++c) text += static_cast<char>(c);
  return text;
}

// Turns a table row into settings with a fixed font and fixed colours, so that two renders of one
// row differ only in what the test itself changes. Depth, cell size and content keep their
// defaults; tests that need others set them on the result.
PatternSettings specOf(const Params& p) {
  PatternSettings spec;
  spec.fontFace = "Times New Roman";
  spec.fontColor = rgb(10, 20, 30);
  spec.drawText = p.drawText;
  spec.lineColor = rgb(255, 255, 255);
  spec.drawLines = p.drawLines;
  spec.swatchColors = kSwatches;
  spec.repeat = p.repeat;
  spec.shift = p.shift;
  spec.textLength = static_cast<int>(p.text.size());
  // Borrowed, not copied: the pointer is good only while `p.text` is alive and unchanged. Passing
  // a temporary Params and keeping the result would leave it dangling.
  spec.text = p.text.c_str();
  spec.width = p.width;
  spec.height = p.height;
  return spec;
}

// Names a run in failure messages. Checks made before any render pass 0 for threads and rows, so
// "0 threads" in a message points at the reference image or the setup rather than at a band run.
std::string describe(const Params& p, int threads, int bandRows, std::size_t copyOrigin = 0) {
  std::ostringstream out;
  out << p.width << "x" << p.height << " " << p.text.size() << " chars repeat " << p.repeat << " shift " << p.shift
      << " text " << (p.drawText ? "on" : "off") << " lines " << (p.drawLines ? "on" : "off") << " (" << p.why
      << "), " << threads << " threads, bands of " << bandRows << " rows, copy origin " << copyOrigin;
  return out.str();
}

// Whether band memory lies where a copy to `copyOrigin` runs fastest.
bool placedFor(const Band& band, std::size_t copyOrigin) {
  // A piece is copied to a place inside its row, so the origin moves on by the bytes left of it:
  // at 3 bytes a pixel, a piece with left 100 starts 300 bytes further. It also counts as one row,
  // where a whole band passes its own row count.
  const std::size_t phase = band.isPiece()
                                ? bandCopyPhase(copyOrigin + band.pixelBytes() * static_cast<std::size_t>(band.left),
                                                band.imageHeight, band.top, 1, band.stride)
                                : bandCopyPhase(copyOrigin, band.imageHeight, band.top, band.rows, band.stride);
  // Only the address modulo kCopyAlignment matters, so any block of memory with the right
  // remainder passes.
  return reinterpret_cast<std::uintptr_t>(band.bits) % kCopyAlignment == phase;
}

// Built on the first call and kept until the program ends, so settings made from these rows never
// outlive the text they point to.
const std::vector<Params>& parameterSets() {
  // Cells per side are the text length times the repeat, and the cell size follows by whole
  // division: 1030 x 700 with "AB" and repeat 1 gives 2 cells a side of 515 x 350, and 2048 x 1024
  // with eight characters gives 256 x 128.
  static const std::vector<Params> sets = {
      {512, 512, "12345678", 1, 1, 1, 1, "the default"},
      {500, 333, "xyz", 1, 1, 1, 1, "clipped right and bottom cells; the last band cut by the bottom edge"},
      {203, 157, "ABCDEFGHIJ", 2, 3, 1, 1, "more than eight characters, shift 3"},
      {98, 60, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvw", 1, 1, 1, 1, "cells 1 pixel wide"},
      {1030, 700, "AB", 1, 1, 1, 1, "cells of 515 x 350: the tile stretched both ways"},
      {300, 1100, "AB", 1, 0, 1, 1, "cells of 150 x 550: taller than the tile, narrower"},
      {60, 40, "", 2, 1, 1, 1, "empty text"},
      {510, 765, longText(), 1, 7, 1, 1, "a 255-character text"},
      {2048, 1024, "12345678", 1, 1, 1, 0, "cells of exactly the tile"},
      {161, 121, "ABCDEFGH", 2, INT_MAX, 0, 1, "no text, the largest shift"},
      {2600, 300, "abcd", 2, 1, 1, 1, "a thumbnail reduced in stripes of columns"},
      {150, 100, "ABCD", 1, 1, 1, 1, "a thumbnail enlarged"},
      {64, 16, "ABCDEFGH", 1, 1, 1, 1, "cells 8 x 2, a few bands at most"},
  };
  return sets;
}

// What the sinks saw: the bands in order, collected into a bitmap, and the thumbnail.
struct Collected {
  // Null when the render did not return 1, which is how a failed render reaches the test.
  BitmapHandle image;
  BitmapHandle thumbnail;
  std::string bandFault;  // empty when every band came in order with the promised shape
  // Counts the calls to the sink; while a band is being checked it is also that band's index in
  // the fault text.
  int bands = 0;
};

// Runs one render with a sink that checks each band, copies its rows into a bitmap and passes it
// on to the thumbnail builder. Faults are recorded rather than asserted, so the caller can report
// them together with the name of the run.
Collected collect(const PatternSettings& spec, int bandRows, int threads, std::size_t copyOrigin) {
  Collected c;
  c.image = createBlankBitmap(spec.width, spec.height);
  ThumbnailBuilder thumbnail(threads);
  const bool thumbnailed = thumbnail.begin(c.thumbnail, {spec.width, spec.height});
  // The row at which the next band has to start. It carries over from call to call, so a gap, an
  // overlap or a swapped order shows up as a wrong top.
  int nextTop = 0;
  // The sink changes `nextTop` and `c` without a lock, so it relies on being called for one band
  // at a time, whatever the number of render threads.
  auto take = [&](const Band& band) {
    // The last band is cut by the bottom edge: 333 rows in bands of 64 give five full bands up to
    // row 320 and a last one of 13.
    const int expectedRows = std::min(bandRows, spec.height - nextTop);
    // Only the first fault is kept, because `nextTop` follows the band actually received and later
    // messages would merely be consequences. The stride must equal the bitmap's, since the copy
    // below moves whole strides.
    if (c.bandFault.empty() && (band.top != nextTop || band.rows != expectedRows || band.width != spec.width ||
                                band.imageHeight != spec.height || band.stride != c.image->stride()))
      c.bandFault = "band " + std::to_string(c.bands) + " has top " + std::to_string(band.top) + " and " +
                    std::to_string(band.rows) + " rows, expected " + std::to_string(nextTop) + " and " +
                    std::to_string(expectedRows);
    if (c.bandFault.empty() && !placedFor(band, copyOrigin))
      c.bandFault = "band " + std::to_string(c.bands) + " is not placed for its copy";
    // Copies the full stride, so the padding bytes at the end of a row come from the band as well.
    for (int y = band.top; y < band.top + band.rows; ++y) std::memcpy(c.image->row(y), band.row(y), band.stride);
    if (thumbnailed) thumbnail.take(band);
    nextTop = band.top + band.rows;
    ++c.bands;
    return true;
  };
  // Anything but 1 counts as failure and drops the image, even if some bands had already been
  // copied into it.
  if (renderPatternBands(spec, bandRows, threads, take, copyOrigin) != 1) c.image.reset();
  // Catches a render that reports success but stops early: each band it handed out may have been
  // right, yet the rows do not reach the bottom.
  if (nextTop != spec.height && c.bandFault.empty()) c.bandFault = "bands end at row " + std::to_string(nextTop);
  // The builder is finished only after the last band; if that fails, the thumbnail is dropped so
  // that the test stops at its null check.
  if (thumbnailed && !thumbnail.finish()) c.thumbnail.reset();
  return c;
}

// The whole table: image and thumbnail bytes against the plain whole-image path, for every
// parameter set, thread count and band height, with bands placed for copies to odd origins
// (a band that did not fit its slot so placed would spoil its neighbour's rows).
TEST(RenderPatternBands, EveryBandHeightAndThreadCountGivesTheWholeImageBytes) {
  // Pairs a thread count with a copy origin, so the two vary together and the table grows by three
  // runs instead of nine.
  struct Run {
    int threads;
    std::size_t copyOrigin;
  };
  for (const Params& p : parameterSets()) {
    const PatternSettings spec = specOf(p);
    // The references depend on neither threads nor bands, so they are made once per set and serve
    // its twelve runs.
    const BitmapHandle expected = testsupport::referencePattern(spec);
    ASSERT_TRUE(expected) << describe(p, 0, 0);
    const BitmapHandle expectedThumbnail = testsupport::referenceThumbnail(*expected);
    ASSERT_TRUE(expectedThumbnail) << describe(p, 0, 0);
    for (const Run run : {Run{1, 0}, Run{2, 61}, Run{7, 37}})
      for (int bandRows : {1, 7, 64, p.height}) {
        const int threads = run.threads;
        const std::string name = describe(p, threads, bandRows, run.copyOrigin);
        const Collected c = collect(spec, bandRows, threads, run.copyOrigin);
        // An ASSERT, since the comparison below dereferences the image; the same holds for the
        // thumbnail.
        ASSERT_TRUE(c.image) << name << ": no image";
        EXPECT_EQ(c.bandFault, "") << name;
        // Division rounded up: 333 rows in bands of 64 give (333 + 63) / 64 = 6. A height below
        // the band height gives 1.
        EXPECT_EQ(c.bands, (p.height + bandRows - 1) / bandRows) << name;
        EXPECT_EQ(firstDifference(*c.image, *expected), "") << name << ": image";
        ASSERT_TRUE(c.thumbnail) << name << ": no thumbnail";
        EXPECT_EQ(firstDifference(*c.thumbnail, *expectedThumbnail), "") << name << ": thumbnail";
      }
  }
}

// The document's path: bands composed in the bitmap itself, and the whole-bitmap wrapper.
TEST(RenderPatternBands, ComposingInPlaceGivesTheSameBytes) {
  for (const Params& p : parameterSets()) {
    const PatternSettings spec = specOf(p);
    const BitmapHandle expected = testsupport::referencePattern(spec);
    ASSERT_TRUE(expected) << describe(p, 0, 0);
    // A band height of p.height + 5 asks for more rows than the image has; the single band must
    // then end at the bottom edge, which the check of `nextTop` confirms.
    for (int threads : {1, 7})
      for (int bandRows : {7, p.height + 5}) {
        const std::string name = describe(p, threads, bandRows);
        BitmapHandle target = createBlankBitmap(p.width, p.height);
        ASSERT_TRUE(target);
        int nextTop = 0;
        std::string fault;
        // Comparing the row addresses shows that the band is the bitmap's own memory and not a
        // copy. Comparing the bytes inside the sink, not just after the render, catches rows that
        // are completed only later.
        auto take = [&](const Band& band) {
          // A band handed out is final: its rows already hold their pixels.
          for (int y = band.top; y < band.top + band.rows && fault.empty(); ++y)
            if (band.row(y) != target->row(y) || std::memcmp(band.row(y), expected->row(y), band.stride) != 0)
              fault = "row " + std::to_string(y) + " not final when handed out";
          if (band.top != nextTop) fault = "band at " + std::to_string(band.top) + " out of order";
          nextTop = band.top + band.rows;
          return true;
        };
        ASSERT_EQ(renderPatternInto(spec, *target, bandRows, threads, take), 1) << name;
        EXPECT_EQ(fault, "") << name;
        EXPECT_EQ(nextTop, p.height) << name;
        EXPECT_EQ(firstDifference(*target, *expected), "") << name;
      }
    // The wrapper makes its own bitmap and takes no sink, so only its result can be compared.
    const BitmapHandle whole = renderPatternBitmap(spec, 3);
    ASSERT_TRUE(whole) << describe(p, 3, 0);
    EXPECT_EQ(firstDifference(*whole, *expected), "") << describe(p, 3, 0) << ": renderPatternBitmap";
  }
}

// Rows too wide to hold come in pieces: put together, they are the whole image.
TEST(RenderPatternPieces, PiecesOfRowsGiveTheWholeImageBytes) {
  for (const Params& p : parameterSets()) {
    const PatternSettings spec = specOf(p);
    const BitmapHandle expected = testsupport::referencePattern(spec);
    ASSERT_TRUE(expected) << describe(p, 0, 0);
    // The sizes reach both ends: 1 byte is less than a pixel, so pieces must still advance; 300
    // bytes are 100 pixels of 3 bytes; 4096 bytes hold a whole row of the narrower images.
    for (std::size_t pieceBytes : {std::size_t{1}, std::size_t{300}, std::size_t{4096}}) {
      const std::size_t copyOrigin = pieceBytes == 300 ? 54 : 0;
      const std::string name = describe(p, 1, 1, copyOrigin) + ", pieces of " + std::to_string(pieceBytes) + " bytes";
      BitmapHandle image = createBlankBitmap(p.width, p.height);
      std::memset(image->bits(), 0xEE, image->byteSize());  // padding must be written too
      // The position expected of the next piece: left to right within a row, then on to the row
      // below.
      int nextTop = 0, nextLeft = 0;
      std::string fault;
      auto take = [&](const Band& piece) {
        if (fault.empty() && (!piece.isPiece() || piece.top != nextTop || piece.left != nextLeft || piece.rows != 1))
          fault = "piece at " + std::to_string(piece.left) + "," + std::to_string(piece.top) + " out of order";
        if (fault.empty() && !placedFor(piece, copyOrigin))
          fault = "piece at " + std::to_string(piece.left) + "," + std::to_string(piece.top) + " not placed for its copy";
        // The destination is found from the piece's own top and left, while the length is its
        // byteSize(), so any padding that arrives with a piece is copied too.
        std::memcpy(image->row(piece.top) + 3 * static_cast<std::size_t>(piece.left), piece.bits, piece.byteSize());
        nextLeft = piece.left + piece.columns;
        // A row ends only when the pieces meet the width exactly. Pieces running past it would
        // never reset `nextLeft`, and the next piece or the final row count would show the fault.
        if (nextLeft == p.width) {
          nextLeft = 0;
          ++nextTop;
        }
        return true;
      };
      ASSERT_EQ(renderPatternPieces(spec, pieceBytes, take, copyOrigin), 1) << name;
      EXPECT_EQ(fault, "") << name;
      EXPECT_EQ(nextTop, p.height) << name;
      EXPECT_EQ(firstDifference(*image, *expected), "") << name;
    }
  }
}

// Picture row y of a 16-bit band (or piece) as samples.
void readSamples(const Band& band, int y, std::vector<std::uint16_t>& image) {
  // The sample vector is packed, with no padding between rows, unlike a band, whose rows lie a
  // stride apart. For width 203, a piece with left 10 in row 2 goes to sample 2 * 609 + 30 = 1248.
  const std::size_t rowSamples = 3 * static_cast<std::size_t>(band.width);
  const std::size_t columns = band.isPiece() ? static_cast<std::size_t>(band.columns) : static_cast<std::size_t>(band.width);
  // A piece holds a single row and its bits start at its first pixel, so it is read from there; a
  // band is asked for the row by its number in the picture.
  const std::uint8_t* from = band.isPiece() ? band.bits : band.row(y);
  std::memcpy(image.data() + static_cast<std::size_t>(y) * rowSamples + 3 * static_cast<std::size_t>(band.left), from,
              6 * columns);
}

// At 16 bits every sample is its mean rounded to 16 bits (stretched cells and grid lines 257
// times their bytes), for any band height, thread count or pieces of rows; where the bytes of the
// 8-bit image round a mean, the 16-bit value stays within half a byte of them. The thumbnail of
// 16-bit bands reduces their nearest bytes.
TEST(RenderPatternBands, SixteenBitBandsHoldTheMeansRoundedTo16Bits) {
  const Params sets[] = {
      {203, 157, "ABCDEFGHIJ", 2, 3, 1, 1, "more than eight characters, shift 3"},
      {98, 60, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvw", 1, 1, 1, 1, "cells 1 pixel wide"},
      {1030, 700, "AB", 1, 1, 1, 1, "cells of 515 x 350: the tile stretched both ways"},
      {300, 1100, "AB", 1, 0, 1, 1, "cells of 150 x 550: taller than the tile, narrower"},
      {161, 121, "ABCDEFGH", 2, INT_MAX, 0, 1, "no text, the largest shift"},
      {64, 16, "ABCDEFGH", 1, 1, 1, 0, "cells 8 x 2, no lines"},
  };
  // Taken by reference on purpose: the check on glyph edges below recognises the first set by its
  // address, which a copy would not have.
  for (const Params& p : sets) {
    PatternSettings spec = specOf(p);
    spec.depth = SampleDepth::Sixteen;
    const std::vector<std::uint16_t> expected = testsupport::referencePattern16(spec);
    ASSERT_FALSE(expected.empty()) << describe(p, 0, 0);
    const BitmapHandle bytes = testsupport::referencePattern(specOf(p));
    ASSERT_TRUE(bytes) << describe(p, 0, 0);
    // Counts samples that no byte could express exactly, that is, those that differ from 257 times
    // their 8-bit value.
    int finer = 0;
    for (int y = 0; y < p.height; ++y)
      for (int i = 0; i < 3 * p.width; ++i) {
        const int v16 = expected[static_cast<std::size_t>(y) * 3 * p.width + i], v8 = bytes->row(y)[i];
        // Neighbouring bytes lie 257 apart, so the nearest one is at most 128 away: 385 is 128
        // above 257 * 1, and 386 is 128 below 257 * 2.
        ASSERT_LE(std::abs(v16 - 257 * v8), 128) << describe(p, 0, 0) << ": row " << y << " sample " << i;
        finer += v16 != 257 * v8;
      }
    // Reduced glyphs have edges whose averages fall between bytes (stretched cells do not).
    if (&p == &sets[0]) {
      EXPECT_GT(finer, 100) << describe(p, 0, 0) << ": the glyphs' edges keep their averages";
    }
    // The thumbnail of the nearest bytes.
    const BitmapHandle nearest = createBlankBitmap(p.width, p.height);
    // Since 257 is odd, no sample lies halfway between two bytes, and the rounding direction of
    // lround never matters.
    for (int y = 0; y < p.height; ++y)
      for (int i = 0; i < 3 * p.width; ++i)
        nearest->row(y)[i] = static_cast<std::uint8_t>(std::lround(expected[static_cast<std::size_t>(y) * 3 * p.width + i] / 257.0));
    const BitmapHandle expectedThumbnail = testsupport::referenceThumbnail(*nearest);

    for (int threads : {1, 3})
      for (int bandRows : {1, 7, p.height}) {
        const std::string name = describe(p, threads, bandRows) + ", 16 bits";
        // Filled with a pattern so that samples no band wrote do not pass for black ones.
        std::vector<std::uint16_t> image(expected.size(), 0xEEEE);
        std::string fault;
        ThumbnailBuilder thumbnail(threads);
        BitmapHandle small;
        // The builder is told the depth up front, as the bands it takes will hold two bytes a
        // sample.
        ASSERT_TRUE(thumbnail.begin(small, {p.width, p.height, SampleDepth::Sixteen})) << name;
        auto take = [&](const Band& band) {
          if (band.depth != SampleDepth::Sixteen || band.stride != bandStride(p.width, SampleDepth::Sixteen))
            fault = "a band of depth " + std::to_string(static_cast<int>(band.depth)) + ", stride " + std::to_string(band.stride);
          for (int y = band.top; y < band.top + band.rows; ++y) {
            readSamples(band, y, image);
            // Six bytes a pixel end the picture data, at byte 1218 for width 203; whatever is left
            // up to the stride must be zero.
            for (std::size_t b = 6 * static_cast<std::size_t>(p.width); b < band.stride; ++b)
              if (band.row(y)[b] != 0) fault = "padding of row " + std::to_string(y) + " not zero";
          }
          // Passes on the builder's answer, so a band it refuses ends the render and fails the
          // check on its result.
          return thumbnail.take(band);
        };
        ASSERT_EQ(renderPatternBands(spec, bandRows, threads, take), 1) << name;
        EXPECT_EQ(fault, "") << name;
        EXPECT_TRUE(image == expected) << name;
        ASSERT_TRUE(thumbnail.finish()) << name;
        EXPECT_EQ(firstDifference(*small, *expectedThumbnail), "") << name << ": thumbnail";
      }
    std::vector<std::uint16_t> pieces(expected.size(), 0xEEEE);
    auto takePiece = [&](const Band& piece) {
      // At 6 bytes a pixel, 301 bytes hold 50 whole pixels with one byte over, so a wider piece
      // breaks the budget. Returning false makes the render return 0, which the assertion below
      // reports.
      if (!piece.isPiece() || piece.depth != SampleDepth::Sixteen || piece.columns > 50) return false;
      readSamples(piece, piece.top, pieces);
      return true;
    };
    ASSERT_EQ(renderPatternPieces(spec, 301, takePiece), 1) << describe(p, 1, 1) << ", 16-bit pieces of 301 bytes";
    EXPECT_TRUE(pieces == expected) << describe(p, 1, 1) << ", 16-bit pieces";
  }
}

// Every 8-bit sample is its 16-bit one rounded: v8 = round(v16 / 257), halves up, over a table of
// settings (the text's grid reduced and stretched, a given grid with glyphs at the cells' own
// pixels, wide lines, a grid anchored at the bottom, marks, the checker, coordinate labels), and
// rows handed out in pieces are the same samples.
TEST(RenderPatternBands, EightBitsAreTheSixteenBitSamplesRounded) {
  // Adds to Params the settings that specOf leaves at their defaults. The last three members have
  // defaults of their own, so rows without marks, checker or coordinates can stop at the origin.
  struct Row {
    Params p;
    // An empty size leaves the grid to the text and repeat; a given one sets the cells directly.
    CellSize cell;
    int lineWidth;
    LabelOrigin origin;
    CellMarks marks = CellMarks::None;
    int subdivide = 1;
    CellLabels labels = CellLabels::Text;
  };
  const Row rows[] = {
      {{203, 157, "ABCDEFGHIJ", 2, 3, 1, 1, "reduced cells, shift 3"}, {}, 1, LabelOrigin::TopLeft},
      {{1030, 700, "AB", 1, 1, 1, 1, "the tile stretched"}, {}, 1, LabelOrigin::TopLeft},
      {{500, 300, "xyz", 1, 1, 1, 1, "given cells of 70 x 45, wide lines"}, {70, 45}, 3, LabelOrigin::BottomLeft},
      {{1100, 620, "Qg", 1, 1, 1, 1, "given cells of 600, glyphs at their pixels"}, {600, 600}, 4, LabelOrigin::BottomLeft},
      {{333, 222, "12345678", 1, 1, 0, 1, "given cells, no text"}, {40, 40}, 2, LabelOrigin::TopLeft},
      {{301, 203, "ABCDEFG", 2, 1, 1, 1, "circles and the checker on the text's grid"}, {}, 1, LabelOrigin::TopLeft,
       CellMarks::Circles, 3},
      {{1030, 700, "AB", 1, 1, 1, 1, "both marks in cells larger than the tile"}, {}, 3, LabelOrigin::BottomLeft,
       CellMarks::CirclesAndOrientation},
      {{400, 300, "A", 1, 0, 1, 1, "coordinates, checker and marks, wide lines"}, {57, 61}, 4, LabelOrigin::BottomLeft,
       CellMarks::CirclesAndOrientation, 2, CellLabels::Coordinates},
  };
  for (const Row& r : rows) {
    // One settings object serves all three renders of a row, and only its depth changes between
    // them, so any difference in the samples comes from the depth or from the cutting into pieces.
    PatternSettings spec = specOf(r.p);
    spec.cellSize = r.cell;
    spec.lineWidth = r.lineWidth;
    spec.content.origin = r.origin;
    spec.content.marks = r.marks;
    spec.content.subdivide = r.subdivide;
    spec.content.labels = r.labels;
    const std::string name = describe(r.p, 0, 0);
    std::vector<std::uint16_t> wide(3 * static_cast<std::size_t>(r.p.width) * r.p.height);
    std::vector<std::uint8_t> bytes(wide.size());
    auto takeWide = [&](const Band& band) {
      for (int y = band.top; y < band.top + band.rows; ++y) readSamples(band, y, wide);
      return true;
    };
    // Copies the picture bytes without the padding, so that index i means the same sample here as
    // in `wide`.
    auto takeBytes = [&](const Band& band) {
      const std::size_t rowBytes = 3 * static_cast<std::size_t>(r.p.width);
      for (int y = band.top; y < band.top + band.rows; ++y) std::memcpy(bytes.data() + rowBytes * y, band.row(y), rowBytes);
      return true;
    };
    spec.depth = SampleDepth::Sixteen;
    ASSERT_EQ(renderPatternBands(spec, 13, 0, takeWide), 1) << name;
    std::vector<std::uint16_t> pieces(wide.size(), 0xEEEE);
    // The sample is stored before the check, but a piece of the wrong kind still returns false and
    // so fails the render.
    auto takePiece = [&](const Band& piece) {
      readSamples(piece, piece.top, pieces);
      return piece.isPiece() && piece.depth == SampleDepth::Sixteen;
    };
    ASSERT_EQ(renderPatternPieces(spec, 301, takePiece), 1) << name << ", pieces";
    EXPECT_TRUE(pieces == wide) << name << ", pieces";
    spec.depth = SampleDepth::Eight;
    ASSERT_EQ(renderPatternBands(spec, 13, 0, takeBytes), 1) << name;
    int between = 0;
    for (std::size_t i = 0; i < wide.size(); ++i) {
      // Rounds to nearest in whole numbers: 385 gives 1027 / 514 = 1, 386 gives 1029 / 514 = 2,
      // and the largest sample, 65535, gives 255.
      ASSERT_EQ(bytes[i], (2 * wide[i] + 257) / 514) << name << ": sample " << i << " of " << wide[i];
      // A sample that is a multiple of 257 is just a byte widened; the others carry detail that 8
      // bits would lose.
      between += wide[i] % 257 != 0;
    }
    // Glyphs reduced from the tile or drawn at the cell keep edges between bytes; a stretched
    // tile repeats its bytes.
    if (r.p.drawText == 1 && &r != &rows[1]) {
      EXPECT_GT(between, 50) << name << ": the glyphs' edges keep more than bytes";
    }
  }
}

// A bitmap holds bytes: 16 bits are not drawn into one, and nothing is handed out.
TEST(RenderPatternBands, SixteenBitsAreNotDrawnIntoABitmap) {
  const Params p{120, 90, "ABCDEF", 1, 1, 1, 1, "refused at 16 bits"};
  PatternSettings plain = specOf(p);
  plain.depth = SampleDepth::Sixteen;
  BitmapHandle target = createBlankBitmap(p.width, p.height);
  int handed = 0;
  // Accepts whatever it is given and counts it, so a count of 0 means that the sink was not
  // called, not that it refused.
  auto take = [&](const Band&) { return ++handed > 0; };
  EXPECT_EQ(renderPatternInto(plain, *target, 7, 2, take), 0);
  EXPECT_EQ(handed, 0);
}

TEST(RenderPatternBands, ARefusedBandEndsTheRenderWithNoBandAfterIt) {
  const Params p{300, 200, "ABCDEFGH", 1, 1, 1, 1, "refusal"};  // outlive the settings that point into them
  const PatternSettings spec = specOf(p);
  // 200 rows in bands of 8 make 25 bands, so the refused indexes are the first, one near the start
  // and the last. Even when the last band is refused, with every row already drawn, the render
  // must return 0.
  for (int threads : {1, 2, 7})
    for (int refuseAt : {0, 3, 24}) {
      int handed = 0;
      // False for the one band whose index is `refuseAt`. A band after it would be accepted and
      // counted, so the exact count below exposes bands that other threads had ready and still
      // handed out.
      auto take = [&](const Band&) { return handed++ != refuseAt; };
      EXPECT_EQ(renderPatternBands(spec, 8, threads, take), 0) << threads << " threads";
      EXPECT_EQ(handed, refuseAt + 1) << threads << " threads, refused band " << refuseAt;
    }
}

TEST(RenderPatternBands, PatternsWithoutAGridHandOutNothing) {
  struct Case {
    Params p;
    PatternCheck check;
  };
  // Each row fails for one reason. Eight characters on 5 rows give 5 / 8 = 0 rows a cell. Empty
  // text with repeat 1 makes a single cell, as one character does, whereas with repeat 2 it is
  // drawn in the main table.
  const Case cases[] = {
      {{64, 64, "A", 1, 1, 1, 1, "one character, repeat 1"}, PatternCheck::singleCell},
      {{64, 64, "", 1, 1, 1, 1, "empty text, repeat 1"}, PatternCheck::singleCell},
      {{100, 5, "ABCDEFGH", 1, 1, 1, 1, "cells 0 high"}, PatternCheck::noCells},
      {{0, 64, "ABCDEFGH", 1, 1, 1, 1, "no width"}, PatternCheck::badParameters},
      {{64, 64, "ABCDEFGH", 0, 1, 1, 1, "repeat 0"}, PatternCheck::badParameters},
      {{64, 64, "ABCDEFGH", 1, -1, 1, 1, "negative shift"}, PatternCheck::badParameters},
  };
  for (const Case& c : cases) {
    const PatternSettings spec = specOf(c.p);
    // The check and the render have to agree: whatever checkPattern rejects must also return 0
    // from the renderer without a call to the sink.
    EXPECT_EQ(checkPattern(spec), c.check) << c.p.why;
    int handed = 0;
    auto take = [&](const Band&) { return ++handed > 0; };
    EXPECT_EQ(renderPatternBands(spec, 7, 2, take), 0) << c.p.why;
    EXPECT_EQ(handed, 0) << c.p.why;
  }
  // The counterpart to the cases above: with the same size and text as several of them and valid
  // numbers, the pattern is accepted, so their refusals come from the field that was changed.
  const Params drawable{64, 64, "ABCDEFGH", 1, 1, 1, 1, "drawable"};
  EXPECT_EQ(checkPattern(specOf(drawable)), PatternCheck::drawable);
}

// The result is the budget divided by the stride, then held between one row and the image height.
// In the last case a row takes at least 300000 bytes against a budget of 1024, so the division
// gives 0 and the lower limit makes it 1.
TEST(BandRowsFor, KeepsABandNearTheByteBudgetAndAtLeastOneRow) {
  EXPECT_EQ(bandRowsFor(512, 512, 1536 * 10), 10);   // stride 1536
  EXPECT_EQ(bandRowsFor(512, 4, 1536 * 10), 4);      // no more than the image
  EXPECT_EQ(bandRowsFor(100000, 10, 1024), 1);       // a row larger than the budget
}

}  // namespace
