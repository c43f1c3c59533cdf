#include "pattern/band_renderer.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/bitmaps.h"
#include "imaging/ordered_hand_off.h"
#include "imaging/resampler.h"
#include "imaging/thread_team.h"
#include "pattern/cell_grid.h"
#include "pattern/cell_labels.h"
#include "pattern/cell_marks.h"
#include "pattern/coordinate_cells.h"
#include "pattern/tile.h"
#include "platform/allocation.h"
#include "platform/draw.h"
#include "platform/font.h"

namespace pattern {

namespace {

// Bands that workers composing in place may finish ahead of the one being handed out.
constexpr long long kInPlaceAhead = 1024;
// The most memory a ring of bands takes.
constexpr std::size_t kRingBytes = std::size_t{32} << 20;
// Rows of more bytes than this are handed out in pieces of this many bytes at most.
constexpr std::size_t kPieceBytes = std::size_t{8} << 20;
// What a helper allocates as it draws labels (glyph rasters, the malloc heap it grows), beyond
// what is had before it starts.
constexpr std::size_t kHelperDrawingBytes = std::size_t{1} << 20;

// Everything a worker needs to compose any row: read-only once prepared, so workers share it.
//
// A cell depends only on its index and the cell size. Cells up to the tile's size are kept as
// reduced; a larger cell is the tile stretched without averaging, which on an enlarged axis only
// repeats tile pixels, so it is kept as its "core" (the stretch applied on the reduced axes,
// the tile's 256 pixels on the enlarged ones) and enlarged row by row as rows are composed: the
// cores of all cells together stay within a few tiles' memory at any image size.
struct Plan {
  int width = 0;
  int height = 0;
  CellSize cell;
  int textLength = 1;
  CellGrid grid;                 // for the row starts
  bool drawLines = false;
  int lineBefore = 1;            // line pixels inside a cell after its top or left edge
  int lineAfter = 0;             // line pixels inside a cell before its bottom or right edge
  imaging::SampleDepth depth = imaging::SampleDepth::Eight;
  std::uint8_t line[6] = {};     // the line colour as one pixel at the depth: blue, green, red
  int copyWidth = 0;             // pixels of a row composed cell by cell; the rest repeats them
  int coreWidth = 0;
  int coreHeight = 0;
  std::size_t coreBytes = 0;     // one cell's core: coreHeight rows of coreWidth pixels at the depth
  platform::Block<std::uint8_t> cores;  // textLength cores, index order
  std::unique_ptr<long long[]> runs;  // stretched cell wider than the tile: where tile column s starts, s = 0..256
  bool stretchedRows = false;         // the core holds the tile's rows of a cell higher than it
  std::size_t stride = 0;
  // Coordinate labels: every cell is distinct, so rows come from the cells of their cell row,
  // drawn on first use, instead of from per-index cores. Set when the first row fails.
  std::unique_ptr<CoordinateRows> coordinates;
  bool drawsCells = false;       // coordinate labels: `coordinates` made by makeCoordinateRows
  bool glyphsAtCell = false;     // glyphs drawn at the cell's own size, not reduced from the tile
  CoordinateCellsSpec cells;
  mutable std::atomic<bool> failed{false};

  int rowStart(long long cellRow) const noexcept { return rowStartOf(grid, cellRow); }
  // Whether a cell's row or column `at` (from its top or left, of `side`) lies on a grid line.
  bool onLine(int at, int side) const noexcept { return drawLines && (at < lineBefore || at >= side - lineAfter); }
  int coreRow(int rowInCell) const noexcept {
    return stretchedRows
               ? static_cast<int>(static_cast<long long>(rowInCell) * kTileSize / cell.height)
               : rowInCell;
  }
};

// `count` copies of one pixel of kPixelBytes bytes (3 at 8 bits, 6 at 16), each copy doubling
// the part already filled.
template <std::size_t kPixelBytes>
void fillRun(std::uint8_t* out, const std::uint8_t* pixel, std::size_t count) noexcept;

// The grid line's columns of the cell whose left is at `cellX` within pixels [left, end) of a row
// that `out` holds from `left`.
template <std::size_t kPixelBytes>
void paintLineColumns(const Plan& p, long long cellX, long long left, long long end, std::uint8_t* out) noexcept {
  const long long spans[2][2] = {{cellX, cellX + p.lineBefore}, {cellX + p.cell.width - p.lineAfter, cellX + p.cell.width}};
  for (const auto& span : spans) {
    const long long a = std::max(span[0], left), b = std::min(span[1], end);
    if (a < b) fillRun<kPixelBytes>(out + kPixelBytes * (a - left), p.line, static_cast<std::size_t>(b - a));
  }
}

template <std::size_t kPixelBytes>
void fillRun(std::uint8_t* out, const std::uint8_t* pixel, std::size_t count) noexcept {
  if constexpr (kPixelBytes == 3) {
    platform::fillPixels(out, pixel, count);
  } else {
    if (count == 0) return;
    std::memcpy(out, pixel, kPixelBytes);
    for (std::size_t done = 1; done < count;) {
      const std::size_t step = std::min(done, count - done);
      std::memcpy(out + kPixelBytes * done, out, kPixelBytes * step);
      done += step;
    }
  }
}

// Pixels [left, left + count) of picture row y of a coordinate-labelled pattern, the grid lines
// included; the row is released once its last pixel is composed.
void composeCoordinatePiece(const Plan& p, int y, int left, int count, std::uint8_t* out) noexcept {
  const int rowInCell = static_cast<int>((y + p.grid.lead) % p.cell.height);
  if (p.onLine(rowInCell, p.cell.height)) {
    platform::fillPixels(out, p.line, static_cast<std::size_t>(count));
  } else {
    const std::uint8_t* cells = p.coordinates->row(y);
    if (cells == nullptr) {
      p.failed = true;  // a hole in the grid would be a wrong picture
      std::memset(out, 0, 3 * static_cast<std::size_t>(count));
    } else {
      std::memcpy(out, cells + 3 * static_cast<std::size_t>(left), 3 * static_cast<std::size_t>(count));
    }
    if (p.drawLines && p.lineBefore == 1 && p.lineAfter == 0) {
      const long long first = (static_cast<long long>(left) + p.cell.width - 1) / p.cell.width * p.cell.width;
      for (long long x = first; x < left + count; x += p.cell.width) std::memcpy(out + 3 * (x - left), p.line, 3);
    } else if (p.drawLines) {
      const long long end = static_cast<long long>(left) + count;
      for (long long cellX = left / p.cell.width * p.cell.width; cellX < end; cellX += p.cell.width)
        paintLineColumns<3>(p, cellX, left, end, out);
    }
  }
  if (left + count == p.width) p.coordinates->release(y);
}

// Picture row y, the grid lines included, into `out` (stride bytes, padding zeroed), at the
// plan's depth: kPixelBytes is 3 at 8 bits, 6 at 16.
template <std::size_t kPixelBytes>
void composeRow(const Plan& p, int y, std::uint8_t* out) noexcept {
  constexpr std::size_t PB = kPixelBytes;
  if constexpr (PB == 3) {
    if (p.coordinates) {
      composeCoordinatePiece(p, y, 0, p.width, out);
      std::memset(out + 3 * static_cast<std::size_t>(p.width), 0, p.stride - 3 * static_cast<std::size_t>(p.width));
      return;
    }
  }
  const int cellRow = p.grid.cellRowOf(y);
  const int rowInCell = static_cast<int>(y + p.grid.lead - static_cast<long long>(cellRow) * p.cell.height);
  const std::size_t rowBytes = PB * static_cast<std::size_t>(p.width);
  const std::size_t copyBytes = PB * static_cast<std::size_t>(p.copyWidth);
  if (p.onLine(rowInCell, p.cell.height)) {
    // Every cell's top row is a line from the left edge to the right.
    fillRun<PB>(out, p.line, static_cast<std::size_t>(p.copyWidth));
  } else {
    const std::size_t coreOffset = static_cast<std::size_t>(p.coreRow(rowInCell)) * PB * p.coreWidth;
    int index = p.rowStart(cellRow);
    for (int x = 0; x < p.copyWidth; x += p.cell.width) {
      const int n = std::min(p.cell.width, p.copyWidth - x);
      const std::uint8_t* from = p.cores.get() + static_cast<std::size_t>(index) * p.coreBytes + coreOffset;
      std::uint8_t* to = out + PB * static_cast<std::size_t>(x);
      if (p.runs) {
        // Tile column s covers the cell columns [runs[s], runs[s + 1]).
        for (int s = 0; s < kTileSize && p.runs[s] < n; ++s)
          fillRun<PB>(to + PB * p.runs[s], from + PB * s,
                      static_cast<std::size_t>(std::min<long long>(p.runs[s + 1], n) - p.runs[s]));
      } else {
        std::memcpy(to, from, PB * static_cast<std::size_t>(n));
      }
      // Every cell's left column is a line from the top edge to the bottom (and, for wider
      // lines, its right columns too).
      if (p.drawLines) {
        if (p.lineBefore == 1 && p.lineAfter == 0)
          std::memcpy(to, p.line, PB);
        else
          paintLineColumns<PB>(p, 0, 0, n, to);
      }
      index = index + 1 == p.textLength ? 0 : index + 1;
    }
  }
  // One run of the text across is the row's period, lines included (it is a whole number of
  // cells): the rest of the row repeats it, each copy doubling the part in place.
  for (std::size_t done = copyBytes; done < rowBytes;) {
    const std::size_t n = std::min(done, rowBytes - done);
    std::memcpy(out + done, out, n);
    done += n;
  }
  std::memset(out + rowBytes, 0, p.stride - rowBytes);
}

// Pixels [left, left + count) of picture row y into `out`, cell by cell (no repetition of a
// composed part, which may lie outside the piece), and the row's padding when the piece ends it.
template <std::size_t kPixelBytes>
void composePiece(const Plan& p, int y, int left, int count, std::uint8_t* out) noexcept {
  constexpr std::size_t PB = kPixelBytes;
  if constexpr (PB == 3) {
    if (p.coordinates) {
      composeCoordinatePiece(p, y, left, count, out);
      if (left + count == p.width)
        std::memset(out + 3 * static_cast<std::size_t>(count), 0, p.stride - 3 * static_cast<std::size_t>(p.width));
      return;
    }
  }
  const int cellRow = p.grid.cellRowOf(y);
  const int rowInCell = static_cast<int>(y + p.grid.lead - static_cast<long long>(cellRow) * p.cell.height);
  const int end = left + count;
  if (p.onLine(rowInCell, p.cell.height)) {
    fillRun<PB>(out, p.line, static_cast<std::size_t>(count));
  } else {
    const std::size_t coreOffset = static_cast<std::size_t>(p.coreRow(rowInCell)) * PB * p.coreWidth;
    const long long first = left / p.cell.width;
    int index = static_cast<int>((p.rowStart(cellRow) + first) % p.textLength);
    for (long long cellX = first * p.cell.width; cellX < end; cellX += p.cell.width) {
      const int from = static_cast<int>(std::max<long long>(cellX, left) - cellX);  // inside the cell
      const int to = static_cast<int>(std::min<long long>(cellX + p.cell.width, end) - cellX);
      const std::uint8_t* core = p.cores.get() + static_cast<std::size_t>(index) * p.coreBytes + coreOffset;
      std::uint8_t* at = out + PB * static_cast<std::size_t>(cellX + from - left);
      if (p.runs) {
        for (int s = 0; s < kTileSize && p.runs[s] < to; ++s) {
          const long long a = std::max<long long>(p.runs[s], from);
          const long long b = std::min<long long>(p.runs[s + 1], to);
          if (a < b) fillRun<PB>(at + PB * (a - from), core + PB * s, static_cast<std::size_t>(b - a));
        }
      } else {
        std::memcpy(at, core + PB * static_cast<std::size_t>(from), PB * static_cast<std::size_t>(to - from));
      }
      if (p.drawLines) paintLineColumns<PB>(p, 0, from, to, at);
      index = index + 1 == p.textLength ? 0 : index + 1;
    }
  }
  if (end == p.width) std::memset(out + PB * static_cast<std::size_t>(count), 0, p.stride - PB * static_cast<std::size_t>(p.width));
}

// Rows wider than a piece are handed out in pieces of one row, left to right, so that memory
// stays a piece deep at any width; each piece placed for its copy to `copyOrigin`
// (imaging::kCopyAlignment).
template <std::size_t kPixelBytes>
int runPieces(const Plan& p, std::size_t pieceBytes, std::size_t copyOrigin, TakeBand take) {
  const int pieceWidth = static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(pieceBytes / kPixelBytes, 1), INT_MAX));
  platform::Block<std::uint8_t> buffer(static_cast<std::uint8_t*>(
      platform::allocateBlock(kPixelBytes * static_cast<std::size_t>(pieceWidth) + 4 + imaging::kCopyAlignment)));
  if (!buffer) return 0;
  for (int y = 0; y < p.height; ++y)
    for (long long left = 0; left < p.width; left += pieceWidth) {
      const int count = static_cast<int>(std::min<long long>(pieceWidth, p.width - left));
      const std::size_t phase =
          imaging::bandCopyPhase(copyOrigin + kPixelBytes * static_cast<std::size_t>(left), p.height, y, 1, p.stride);
      std::uint8_t* bits = buffer.get() + (phase - reinterpret_cast<std::uintptr_t>(buffer.get())) % imaging::kCopyAlignment;
      composePiece<kPixelBytes>(p, y, static_cast<int>(left), count, bits);
      if (p.failed) return 0;
      imaging::Band piece;
      piece.width = p.width;
      piece.imageHeight = p.height;
      piece.top = y;
      piece.rows = 1;
      piece.stride = p.stride;
      piece.bits = bits;
      piece.left = static_cast<int>(left);
      piece.columns = count;
      piece.depth = p.depth;
      if (!take(piece)) return 0;
    }
  return 1;
}

// Picture rows [top, top + rows) into band memory laid out bottom-up.
void composeBand(const Plan& p, int top, int rows, std::uint8_t* bits) noexcept {
  const auto compose = p.depth == imaging::SampleDepth::Sixteen ? composeRow<6> : composeRow<3>;
  for (int y = top; y < top + rows; ++y)
    compose(p, y, bits + static_cast<std::size_t>(top + rows - 1 - y) * p.stride);
}

// The pieces at the plan's depth.
int runPlanPieces(const Plan& p, std::size_t pieceBytes, std::size_t copyOrigin, TakeBand take) {
  return p.depth == imaging::SampleDepth::Sixteen ? runPieces<6>(p, pieceBytes, copyOrigin, take)
                                                  : runPieces<3>(p, pieceBytes, copyOrigin, take);
}

// The tile reduced to the cell's core (see Plan), written as packed top-down rows of 16-bit
// samples: the reduction's means rounded to 16 bits, or a stretched byte b as 257 * b.
bool makeWideCore(const platform::Bitmap& tile, const Plan& p, std::uint8_t* core) {
  const std::size_t rowSamples = 3 * static_cast<std::size_t>(p.coreWidth);
  if (p.cell.width <= kTileSize && p.cell.height <= kTileSize) {
    imaging::WideRaster reduced;
    if (!imaging::resampleBitmapWide(&tile, p.cell.width, p.cell.height, reduced)) return false;
    const platform::Block<std::uint16_t> owned(reduced.samples);
    if (reduced.width != static_cast<std::uint32_t>(p.coreWidth) || reduced.height != static_cast<std::uint32_t>(p.coreHeight))
      return false;
    std::memcpy(core, reduced.samples, rowSamples * p.coreHeight * sizeof(std::uint16_t));
    return true;
  }
  const platform::BitmapHandle stretched = imaging::createBlankBitmap(p.coreWidth, p.coreHeight);
  if (!stretched || imaging::stretchCopyBitmap(&tile, stretched.get()) != 1) return false;
  for (int y = 0; y < p.coreHeight; ++y) {
    const std::uint8_t* from = stretched->row(y);
    std::uint8_t* to = core + static_cast<std::size_t>(y) * rowSamples * sizeof(std::uint16_t);
    for (std::size_t i = 0; i < rowSamples; ++i) {
      const std::uint16_t v = static_cast<std::uint16_t>(from[i] * 257);
      std::memcpy(to + 2 * i, &v, 2);
    }
  }
  return true;
}

// The tile reduced to the cell's core (see Plan), written as packed top-down rows.
bool makeCore(const platform::Bitmap& tile, const Plan& p, std::uint8_t* core) {
  if (p.depth == imaging::SampleDepth::Sixteen) return makeWideCore(tile, p, core);
  platform::BitmapHandle reduced;
  if (p.cell.width <= kTileSize && p.cell.height <= kTileSize) {
    reduced = imaging::resampleBitmap(&tile, p.cell.width, p.cell.height);
  } else {
    reduced = imaging::createBlankBitmap(p.coreWidth, p.coreHeight);
    if (imaging::stretchCopyBitmap(&tile, reduced.get()) != 1) return false;
  }
  if (!reduced || reduced->width() != p.coreWidth || reduced->height() != p.coreHeight) return false;
  const std::size_t span = 3 * static_cast<std::size_t>(p.coreWidth);
  for (int y = 0; y < p.coreHeight; ++y) std::memcpy(core + static_cast<std::size_t>(y) * span, reduced->row(y), span);
  return true;
}

// The glyph of the tile drawn at the cell's own pixels instead: the tile's em, pen and baseline
// scaled by the cell's height (the pen's x by its width), so it is smooth at any size. 0 when the
// em would be past what a face can be sized to; the tile's reduction then stands in.
long long cellGlyphEm64(const platform::Font& font, CellSize cell) noexcept {
  const long long em64 = 64LL * font.emHeight() * cell.height / kTileSize;
  return em64 >= 1 && em64 <= 64LL * 16384 ? em64 : 0;
}

// The glyph of `index` as coverage at the cell's size (green 0 none to 255 full): drawn at the
// cell's own pixels when the grid is given apart from the text, else reduced from the tile.
platform::BitmapHandle glyphCoverage(const PatternSettings& spec, const Plan& p, int index, platform::Font& font) {
  // White on black is the glyph's coverage, whatever the swatch under it.
  if (const long long em64 = p.glyphsAtCell ? cellGlyphEm64(font, p.cell) : 0; em64 > 0) {
    platform::BitmapHandle coverage = imaging::createBlankBitmap(p.cell.width, p.cell.height);
    const long long x64 = 64LL * kGlyphX * p.cell.width / kTileSize;
    const long long baseline64 = 64LL * (kGlyphY + font.ascent()) * p.cell.height / kTileSize;
    if (!coverage || !platform::drawTextAtSize(*coverage, font, em64, x64, baseline64, spec.text + index, 1, 0xFFFFFF))
      return nullptr;
    return coverage;
  }
  const platform::BitmapHandle tile = imaging::createBlankBitmap(kTileSize, kTileSize);
  if (!tile || !platform::drawText(*tile, font, kGlyphX, kGlyphY, spec.text + index, 1, 0xFFFFFF)) return nullptr;
  return reduceTile(*tile, p.cell);
}

// A 16-bit core of the swatch with the glyph blended over it by its coverage: each sample
// (swatch * 257 * (255 - a) + ink * 257 * a) / 255 rounded, which rounds (/ 257) to the byte
// that blendCoverage gives at 8 bits.
void writeWideGlyphCore(const Plan& p, platform::COLORREF swatch, platform::COLORREF ink,
                        const platform::Bitmap* coverage, std::uint8_t* core) noexcept {
  const unsigned base[3] = {platform::blueOf(swatch), platform::greenOf(swatch), platform::redOf(swatch)};
  const unsigned over[3] = {platform::blueOf(ink), platform::greenOf(ink), platform::redOf(ink)};
  for (int y = 0; y < p.coreHeight; ++y) {
    const std::uint8_t* cover = coverage != nullptr ? coverage->row(y) : nullptr;
    std::uint8_t* out = core + static_cast<std::size_t>(y) * 6 * static_cast<std::size_t>(p.coreWidth);
    for (int x = 0; x < p.coreWidth; ++x) {
      const unsigned a = cover != nullptr ? cover[3 * static_cast<std::size_t>(x) + 1] : 0;
      for (int c = 0; c < 3; ++c) {
        const auto v = static_cast<std::uint16_t>((257 * (base[c] * (255 - a) + over[c] * a) + 127) / 255);
        std::memcpy(out + 6 * static_cast<std::size_t>(x) + 2 * c, &v, 2);
      }
    }
  }
}

// The cell of `index` at its own pixels, as packed top-down rows: its swatch (or checker), its
// glyph as coverage blended in its font colour, and its marks.
bool makeCellCore(const PatternSettings& spec, const Plan& p, int index, platform::Font* font,
                  const platform::COLORREF* fontColors, std::uint8_t* core) {
  const int swatch = std::min(index, kSwatchCount - 1);
  platform::BitmapHandle coverage;
  if (font != nullptr && !(coverage = glyphCoverage(spec, p, index, *font))) return false;
  if (p.depth == imaging::SampleDepth::Sixteen) {
    // Only a plain swatch and its glyph come this way at 16 bits (sixteenBitsDrawable).
    writeWideGlyphCore(p, spec.swatchColors[swatch], fontColors[swatch], coverage.get(), core);
    return true;
  }
  const platform::BitmapHandle cell = imaging::createBlankBitmap(p.cell.width, p.cell.height);
  if (!cell) return false;
  fillSubdivided(*cell, 0, 0, p.cell, spec.swatchColors[swatch], spec.content.subdivide);
  if (coverage) blendCoverage(*cell, 0, 0, *coverage, fontColors[swatch]);
  drawCellMarks(*cell, 0, 0, p.cell, spec.content.marks, markFrame(p.drawLines, spec.lineWidth), spec.content.origin,
                spec.lineColor);
  const std::size_t span = 3 * static_cast<std::size_t>(p.coreWidth);
  for (int y = 0; y < p.coreHeight; ++y) std::memcpy(core + static_cast<std::size_t>(y) * span, cell->row(y), span);
  return true;
}

// Draws and reduces every cell: with the text's own cell size all indices occur in every row,
// since a row holds at least repeat x textLength cells; with a given size some may not, and
// cells kept whole are drawn only for the indices that occur. With coordinate labels the cells
// are drawn later, by the threads that compose their rows (makeCoordinateRows).
bool preparePlan(const PatternSettings& spec, Plan& p) {
  p.width = spec.width;
  p.height = spec.height;
  p.textLength = spec.textLength == 0 ? 1 : spec.textLength;
  p.grid = patternGridOf(spec);
  p.cell = p.grid.cell;
  p.drawLines = spec.drawLines == 1;
  const int lineWidth = std::max(spec.lineWidth, 1);
  p.lineBefore = (lineWidth + 1) / 2;
  p.lineAfter = lineWidth / 2;
  p.depth = spec.depth;
  const std::uint8_t line[3] = {platform::blueOf(spec.lineColor), platform::greenOf(spec.lineColor),
                                platform::redOf(spec.lineColor)};
  for (int k = 0; k < 3; ++k) {
    if (p.depth == imaging::SampleDepth::Sixteen) {
      const std::uint16_t wide = static_cast<std::uint16_t>(line[k] * 257);
      std::memcpy(p.line + 2 * k, &wide, 2);
    } else {
      p.line[k] = line[k];
    }
  }
  const long long period = static_cast<long long>(p.textLength) * p.cell.width;
  p.copyWidth = static_cast<int>(std::min<long long>(period, spec.width));
  p.stride = imaging::bandStride(static_cast<std::size_t>(spec.width), p.depth);
  // Cells drawn at their own pixels blend in bytes: they have no 16-bit form.
  if (p.depth == imaging::SampleDepth::Sixteen && !sixteenBitsDrawable(spec)) return false;

  // A cell's label is drawn in the font colour of its swatch.
  platform::COLORREF fontColors[kSwatchCount];
  for (int k = 0; k < kSwatchCount; ++k)
    fontColors[k] = spec.content.fontColors != nullptr ? spec.content.fontColors[k] : spec.fontColor;
  // Coordinate labels too small to read are left out: the cells are then those of the text with
  // no glyphs, a handful drawn once, whatever the number of cells.
  bool drawText = spec.drawText == 1;
  if (spec.content.labels == CellLabels::Coordinates && drawText) {
    const GridLabelSize labelSize = fitPatternLabels(spec);
    p.grid = patternLabelGrid(spec);
    if (labelSize.tooSmall) {
      drawText = false;
    } else {
      if (labelSize.em64 < 1) return false;
      p.copyWidth = p.width;
      CoordinateCellsSpec cells = coordinateCellsSpec(p.grid, spec.swatchColors, fontColors, spec.fontFace);
      cells.dpi = spec.dpi;
      cells.labelEm64 = labelSize.em64;
      cells.origin = spec.content.origin;
      cells.subdivide = spec.content.subdivide;
      cells.marks = spec.content.marks;
      cells.lineColor = spec.lineColor;
      cells.lineWidth = lineWidth;
      cells.drawLines = p.drawLines;
      p.cells = cells;
      p.drawsCells = true;
      return true;
    }
  }

  // Cells with marks, and glyphs of a grid given apart from the text, are kept whole at their own
  // pixels; the text's own cells as reduced or stretched from the tile.
  p.glyphsAtCell = drawText && (spec.cellSize.width != 0 || spec.cellSize.height != 0);
  const bool atCellResolution = spec.content.drawsAtCellResolution() || p.glyphsAtCell;
  const bool stretched = !atCellResolution && (p.cell.width > kTileSize || p.cell.height > kTileSize);
  p.stretchedRows = stretched && p.cell.height > kTileSize;
  p.coreWidth = stretched ? std::min(p.cell.width, kTileSize) : p.cell.width;
  p.coreHeight = stretched ? std::min(p.cell.height, kTileSize) : p.cell.height;
  p.coreBytes = 3 * imaging::sampleBytesOf(p.depth) * static_cast<std::size_t>(p.coreWidth) *
                static_cast<std::size_t>(p.coreHeight);
  p.cores.reset(static_cast<std::uint8_t*>(platform::allocateBlock(p.coreBytes * static_cast<std::size_t>(p.textLength))));
  if (!p.cores) return false;
  if (stretched && p.cell.width > kTileSize) {
    // An enlarged cell column d shows tile column d * 256 / cellWidth.
    p.runs = platform::makeArray<long long>(kTileSize + 1);
    if (!p.runs) return false;
    for (long long s = 0; s <= kTileSize; ++s) p.runs[s] = (s * p.cell.width + kTileSize - 1) / kTileSize;
  }

  platform::BitmapHandle tile = imaging::createBlankBitmap(kTileSize, kTileSize);
  if (!tile) return false;
  std::unique_ptr<platform::Font> font;
  if (drawText) {
    font = platform::Font::create(glyphFontDescription(spec.fontFace != nullptr ? spec.fontFace : "", spec.dpi));
    if (!font) return false;
  }
  if (atCellResolution) {
    // Whole cells can be large and few: only the indices that occur are drawn (with fewer
    // columns than characters, not every index does). Row starts repeat with their period.
    const CellGrid& grid = p.grid;
    std::unique_ptr<bool[]> used = platform::makeArray<bool>(static_cast<std::size_t>(p.textLength));
    if (!used) return false;
    const int rows = std::min(grid.rows, rowStartPeriod(grid));
    const int columns = std::min(grid.columns, p.textLength);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) used[static_cast<std::size_t>(cellIndexInRow(grid, p.rowStart(r), c))] = true;
    for (int index = 0; index < p.textLength; ++index)
      if (used[static_cast<std::size_t>(index)] &&
          !makeCellCore(spec, p, index, font.get(), fontColors,
                        p.cores.get() + static_cast<std::size_t>(index) * p.coreBytes))
        return false;
    return true;
  }
  const platform::Rect wholeTile{0, 0, kTileSize, kTileSize};
  for (int index = 0; index < p.textLength; ++index) {
    const int swatch = std::min(index, kSwatchCount - 1);
    platform::fillRect(*tile, wholeTile, spec.swatchColors[swatch]);
    // A glyph that cannot be drawn whole, or a hole in the grid, would be a wrong picture: no
    // cell, no pattern.
    if (drawText &&
        !platform::drawText(*tile, *font, kGlyphX, kGlyphY, spec.text + index, 1, fontColors[swatch]))
      return false;
    if (!makeCore(*tile, p, p.cores.get() + static_cast<std::size_t>(index) * p.coreBytes)) return false;
  }
  return true;
}

// The cells of a coordinate-labelled plan, for `concurrency` threads drawing at once, with
// `strips` cell rows' memory taken now (CoordinateRows::create).
bool makeCoordinateRows(Plan& p, int concurrency, int strips) {
  p.coordinates.reset();  // what an attempt for more threads took goes first
  p.coordinates = CoordinateRows::create(p.cells, concurrency, strips);
  return p.coordinates != nullptr;
}

// Where bands are composed: a ring of slots, or the rows of a target bitmap. A slot holds a
// band and the room to place it for its copy to `copyOrigin` (imaging::kCopyAlignment).
struct Storage {
  platform::Bitmap* target = nullptr;
  std::uint8_t* ring = nullptr;
  std::size_t slotBytes = 0;
  int slots = 1;
  std::size_t copyOrigin = 0;

  std::uint8_t* bandBits(const Plan& p, long long band, int top, int rows) const noexcept {
    if (target != nullptr) return target->bits() + static_cast<std::size_t>(p.height - top - rows) * p.stride;
    std::uint8_t* slot = ring + static_cast<std::size_t>(band % slots) * slotBytes;
    const std::size_t phase = imaging::bandCopyPhase(copyOrigin, p.height, top, rows, p.stride);
    return slot + (phase - reinterpret_cast<std::uintptr_t>(slot)) % imaging::kCopyAlignment;
  }
};

int runBands(const PatternSettings& spec, platform::Bitmap* target, int bandRows, int threads, std::size_t copyOrigin,
             TakeBand take) {
  if (checkPattern(spec) != PatternCheck::drawable || bandRows < 1) return 0;
  if (target != nullptr && (target->width() != spec.width || target->height() != spec.height ||
                            spec.depth != imaging::SampleDepth::Eight))
    return 0;
  Plan plan;
  if (!preparePlan(spec, plan)) return 0;
  // Cells drawn afresh (coordinate labels) pay on every processor. Rows of cells drawn once are
  // only copied: for a stream, on the calling thread, which hands them on anyway; in place, with
  // no one thread to wait for, shared out as any work.
  const imaging::Work kind = plan.drawsCells ? imaging::Work::Drawing
                             : target == nullptr ? imaging::Work::Copying
                                                 : imaging::Work::Any;
  threads = imaging::threadCount(threads, kind);

  const int height = spec.height;
  bandRows = std::min(bandRows, height);
  const long long bandCount = (static_cast<long long>(height) + bandRows - 1) / bandRows;
  const auto bandTop = [&](long long band) { return static_cast<int>(band * bandRows); };
  const auto bandHeight = [&](long long band) {
    return static_cast<int>(std::min<long long>(bandRows, height - band * bandRows));
  };
  const auto bandAt = [&](const std::uint8_t* bits, long long band) {
    imaging::Band b;
    b.width = spec.width;
    b.imageHeight = height;
    b.top = bandTop(band);
    b.rows = bandHeight(band);
    b.stride = plan.stride;
    b.bits = bits;
    b.depth = plan.depth;
    return b;
  };

  if (target == nullptr && plan.stride > kPieceBytes) {
    if (plan.drawsCells && !makeCoordinateRows(plan, 1, 0)) return 0;
    return runPlanPieces(plan, kPieceBytes, copyOrigin, take);
  }

  threads = static_cast<int>(std::max<long long>(1, std::min<long long>(threads, bandCount)));
  Storage storage;
  storage.target = target;
  storage.slotBytes =
      static_cast<std::size_t>(bandRows) * plan.stride + (target != nullptr ? 0 : imaging::kCopyAlignment);
  storage.copyOrigin = copyOrigin;
  platform::Block<std::uint8_t> ring;
  // The calling thread hands out; the team's helpers compose, each part one worker's loop.
  // When the system gives fewer threads than asked for, those it gave do the work; with none,
  // the calling thread composes too. What the workers need is had before the first band: when
  // memory for that many cannot be had, fewer go on, down to one, and the run fails only when
  // one cannot.
  for (;;) {
    // Enough slots that workers rarely wait for the taker, and no more. Composing in place needs
    // no memory per slot: the workers may run as far ahead of the taker as they can.
    // A ring stays within kRingBytes, but has at least two slots so that composing and handing
    // out overlap; bands of rows so wide that two break the budget are composed one at a time.
    long long wanted = target != nullptr ? kInPlaceAhead : 2LL * threads;
    if (target == nullptr) {
      wanted = std::min<long long>(wanted, static_cast<long long>(kRingBytes / std::max<std::size_t>(storage.slotBytes, 1)));
      // Coordinate cells are drawn a cell row at a time, into strips of that row's whole width:
      // a window of bands within one cell's height needs two strips at once, a longer one more.
      if (plan.drawsCells) wanted = std::min<long long>(wanted, std::max<long long>(2, plan.cell.height / bandRows));
      if (wanted < 2) threads = 1;
    }
    storage.slots = threads == 1 ? 1 : static_cast<int>(std::max<long long>(2, std::min<long long>(wanted, bandCount)));
    bool ready = true;
    if (target == nullptr) {
      if (storage.slotBytes > SIZE_MAX / static_cast<std::size_t>(storage.slots)) return 0;
      ring.reset(static_cast<std::uint8_t*>(platform::allocateBlock(storage.slotBytes * static_cast<std::size_t>(storage.slots))));
      ready = static_cast<bool>(ring);
      storage.ring = ring.get();
    }
    if (ready && plan.drawsCells) {
      // The cell rows in use lie within the bands between the one handed out next and the
      // furthest a worker may compose, all of them at once when composing in place.
      const long long window = static_cast<long long>(storage.slots) * bandRows;
      const int strips = target != nullptr ? 0
                                           : static_cast<int>(std::min<long long>(
                                                 plan.grid.rows, (window + plan.cell.height - 1) / plan.cell.height + 1));
      // The calling thread composes too when no worker can be started.
      ready = makeCoordinateRows(plan, threads + 1, strips);
    }
    // The helpers' stacks and what drawing their labels allocates come out of the same address
    // space, after this: room for them too, or fewer helpers.
    if (ready && threads > 1 && !platform::addressRoomForThreads(threads, kHelperDrawingBytes)) ready = false;
    if (ready) break;
    ring.reset();
    if (threads == 1) return 0;
    threads = std::max(1, threads / 2);
  }
  // Started after the memory: a thread's stack, kept by the system for the next thread once it
  // ends, would otherwise hold on to what a smaller attempt needs.
  imaging::ThreadTeam team;
  const int helpers = threads == 1 ? 0 : team.start(threads) - 1;

  // Without helpers the calling thread composes each band and hands it out.
  if (helpers == 0) {
    for (long long band = 0; band < bandCount; ++band) {
      std::uint8_t* bits = storage.bandBits(plan, band, bandTop(band), bandHeight(band));
      composeBand(plan, bandTop(band), bandHeight(band), bits);
      if (plan.failed || !take(bandAt(bits, band))) return 0;
    }
    return 1;
  }

  // The bands in flight between the workers that compose them and the calling thread that hands
  // them out in order: a worker runs at most `slots` bands ahead of the last band taken.
  imaging::OrderedHandOff flow;
  if (!flow.prepare(storage.slots, imaging::OrderedHandOff::Release::byConsumer)) return 0;
  flow.offer(bandCount);
  auto worker = [&](int) noexcept {
    for (long long band; (band = flow.claim(bandCount)) >= 0;) {
      std::uint8_t* bits = storage.bandBits(plan, band, bandTop(band), bandHeight(band));
      composeBand(plan, bandTop(band), bandHeight(band), bits);
      flow.finish(band, !plan.failed);
    }
  };

  bool allTaken = false;
  auto handOut = [&]() noexcept {
    for (long long band = 0; band < bandCount; ++band) {
      if (!flow.await(band)) break;
      const std::uint8_t* bits = storage.bandBits(plan, band, bandTop(band), bandHeight(band));
      if (plan.failed || !take(bandAt(bits, band))) break;
      flow.release(band);
      allTaken = band + 1 == bandCount;
    }
    // Workers still waiting for a free slot, or asked to compose past a refusal, stop here.
    flow.stop();
  };
  team.run(helpers, worker, handOut);
  return allTaken ? 1 : 0;
}

}  // namespace

PatternCheck checkPattern(const PatternSettings& spec) {
  if (spec.repeat < 1 || spec.shift < 0 || spec.textLength < 0 || spec.swatchColors == nullptr ||
      spec.text == nullptr || spec.width < 1 || spec.height < 1)
    return PatternCheck::badParameters;
  const CellSize cell = cellSizeFor(spec.width, spec.height, spec.repeat, spec.textLength, spec.cellSize);
  if (spec.content.subdivide < 1) return PatternCheck::badParameters;
  if (cell.width < 1 || cell.height < 1) return PatternCheck::noCells;
  // Cells given outright make one column or one row as well as a grid; only one cell is none.
  if (spec.cellSize.width != 0 || spec.cellSize.height != 0)
    return cell.width >= spec.width && cell.height >= spec.height ? PatternCheck::singleCell : PatternCheck::drawable;
  if (!isDrawableCellSize(cell, spec.width, spec.height)) return PatternCheck::singleCell;
  return PatternCheck::drawable;
}

CellGrid patternGridOf(const PatternSettings& spec) noexcept {
  CellGrid grid = anchorGrid(patternCellGrid(spec.width, spec.height, spec.repeat, spec.shift,
                                             spec.textLength == 0 ? 1 : spec.textLength, spec.cellSize),
                             spec.content.origin);
  grid.tile = spec.tile;
  return grid;
}

CellGrid patternLabelGrid(const PatternSettings& spec) {
  CellGrid grid = patternGridOf(spec);
  if (grid.tile.number == 0 || !labelsCanBeReadable(grid.cell.height)) return grid;
  const std::unique_ptr<platform::Font> font =
      platform::Font::create(glyphFontDescription(spec.fontFace != nullptr ? spec.fontFace : "", spec.dpi));
  if (fitGridLabels(font.get(), grid).tooSmall) grid.tile.numberInLabels = false;
  return grid;
}

GridLabelSize fitPatternLabels(const PatternSettings& spec) {
  CellGrid grid = patternGridOf(spec);
  if (!labelsCanBeReadable(grid.cell.height)) return fitGridLabels(nullptr, grid);
  const std::unique_ptr<platform::Font> font =
      platform::Font::create(glyphFontDescription(spec.fontFace != nullptr ? spec.fontFace : "", spec.dpi));
  GridLabelSize size = fitGridLabels(font.get(), grid);
  // A tile's number before labels that it would make too small is left out.
  if (size.tooSmall && grid.tile.number > 0) {
    grid.tile.numberInLabels = false;
    size = fitGridLabels(font.get(), grid);
  }
  return size;
}

int renderPatternBands(const PatternSettings& spec, int bandRows, int threads, TakeBand take, std::size_t copyOrigin) {
  return runBands(spec, nullptr, bandRows, threads, copyOrigin, take);
}

int renderPatternInto(const PatternSettings& spec, platform::Bitmap& target, int bandRows, int threads,
                      TakeBand take) {
  return runBands(spec, &target, bandRows, threads, 0, take);
}

int renderPatternPieces(const PatternSettings& spec, std::size_t pieceBytes, TakeBand take, std::size_t copyOrigin) {
  if (checkPattern(spec) != PatternCheck::drawable) return 0;
  Plan plan;
  if (!preparePlan(spec, plan) || (plan.drawsCells && !makeCoordinateRows(plan, 1, 0))) return 0;
  return runPlanPieces(plan, pieceBytes, copyOrigin, take);
}

bool sixteenBitsDrawable(const PatternSettings& spec) {
  return spec.content.labels != CellLabels::Coordinates && !spec.content.drawsAtCellResolution();
}

int bandRowsFor(int width, int height, std::size_t bytes) {
  const std::size_t stride = platform::strideForWidth(static_cast<std::size_t>(width < 1 ? 1 : width));
  const std::size_t rows = bytes / stride;
  if (rows < 1) return 1;
  return static_cast<int>(std::min<std::size_t>(rows, static_cast<std::size_t>(height < 1 ? 1 : height)));
}

}  // namespace pattern
