// SPDX-License-Identifier: MIT
#include "pattern/band_plan.h"

#include <algorithm>
#include <cstring>

#include "imaging/bitmaps.h"
#include "imaging/resampler.h"
#include "pattern/cell_labels.h"
#include "pattern/cell_marks.h"
#include "pattern/pattern_fit.h"
#include "platform/draw.h"
#include "platform/font.h"

namespace pattern::bands {

namespace {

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

// A swatch finer than its bytes (a tile set's tint) in a 16-bit core: every sample that is
// exactly the swatch's byte, as the tile's swatch reduces or stretches to, takes the swatch's
// 16-bit sample, which rounds to that byte; the glyph's edges keep the tile's reduction.
void tintWideCore(const Plan& p, platform::COLORREF swatch, WideColor wide, std::uint8_t* core) noexcept {
  const unsigned plain[3] = {257u * platform::blueOf(swatch), 257u * platform::greenOf(swatch), 257u * platform::redOf(swatch)};
  if (plain[0] == wide.sample[0] && plain[1] == wide.sample[1] && plain[2] == wide.sample[2]) return;
  const std::size_t samples = 3 * static_cast<std::size_t>(p.coreWidth) * static_cast<std::size_t>(p.coreHeight);
  for (std::size_t i = 0; i < samples; ++i) {
    std::uint16_t v;
    std::memcpy(&v, core + 2 * i, 2);
    if (v == plain[i % 3]) std::memcpy(core + 2 * i, &wide.sample[i % 3], 2);
  }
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

// The 16-bit samples of swatch `k` of `spec`.
WideColor wideSwatchOf(const PatternSettings& spec, int k) noexcept {
  return spec.wideSwatches != nullptr ? spec.wideSwatches[k] : wideColorOf(spec.swatchColors[k]);
}

// The cell of `index` at its own pixels, as packed top-down rows: its swatch (or checker), its
// glyph as coverage blended in its font colour, and its marks.
bool makeCellCore(const PatternSettings& spec, const Plan& p, int index, platform::Font* font,
                  const platform::COLORREF* fontColors, std::uint8_t* core) {
  const int swatch = std::min(index, kSwatchCount - 1);
  platform::BitmapHandle coverage;
  if (font != nullptr && !(coverage = glyphCoverage(spec, p, index, *font))) return false;
  const MarkFrame frame = markFrame(p.drawLines, spec.lineWidth);
  if (p.depth == imaging::SampleDepth::Sixteen) {
    // The core is the cell: packed rows of 6 bytes a pixel.
    const WideCanvas cell{core, static_cast<std::ptrdiff_t>(6) * p.coreWidth, p.coreWidth, p.coreHeight};
    if (!fillSubdividedWide(cell, 0, 0, p.cell, spec.swatchColors[swatch], wideSwatchOf(spec, swatch), spec.content.subdivide))
      return false;
    if (coverage) blendCoverageWide(cell, 0, 0, *coverage, fontColors[swatch]);
    drawCellMarksWide(cell, 0, 0, p.cell, spec.content.marks, frame, spec.content.origin, spec.lineColor);
    return true;
  }
  const platform::BitmapHandle cell = imaging::createBlankBitmap(p.cell.width, p.cell.height);
  if (!cell) return false;
  if (!fillSubdivided(canvasOf(*cell), 0, 0, p.cell, spec.swatchColors[swatch], spec.content.subdivide)) return false;
  if (coverage) blendCoverage(*cell, 0, 0, *coverage, fontColors[swatch]);
  drawCellMarks(*cell, 0, 0, p.cell, spec.content.marks, frame, spec.content.origin, spec.lineColor);
  const std::size_t span = 3 * static_cast<std::size_t>(p.coreWidth);
  for (int y = 0; y < p.coreHeight; ++y) std::memcpy(core + static_cast<std::size_t>(y) * span, cell->row(y), span);
  return true;
}

// The plan's geometry: the grid, the lines, the depth and the row layout.
void planGeometry(const PatternSettings& spec, Plan& p) {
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
}

// Which indices of the text occur in the grid (with fewer columns than characters, not every
// index does): row starts repeat with their period. Null when the array cannot be had.
std::unique_ptr<bool[]> usedIndices(const Plan& p, std::size_t& count) {
  std::unique_ptr<bool[]> used = platform::makeArray<bool>(static_cast<std::size_t>(p.textLength));
  if (!used) return nullptr;
  const int rows = std::min(p.grid.rows, rowStartPeriod(p.grid));
  const int columns = std::min(p.grid.columns, p.textLength);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) used[static_cast<std::size_t>(cellIndexInRow(p.grid, p.rowStart(r), c))] = true;
  count = static_cast<std::size_t>(std::count(used.get(), used.get() + p.textLength, true));
  return used;
}

// What the painters of a plan that draws its cells into bands draw (see TextCellsSpec).
TextCellsSpec textCellsSpec(const PatternSettings& spec, const Plan& p, const platform::Font* font,
                            const platform::COLORREF* fontColors) {
  TextCellsSpec cells;
  cells.cell = p.cell;
  cells.text = spec.text;
  cells.textLength = p.textLength;
  for (int k = 0; k < kSwatchCount; ++k) {
    cells.swatches[k] = spec.swatchColors[k];
    cells.wideSwatches[k] = wideSwatchOf(spec, k);
    cells.fontColors[k] = fontColors[k];
  }
  cells.drawText = font != nullptr;
  if (font != nullptr && p.glyphsAtCell) {
    // As glyphCoverage places it.
    cells.glyphEm64 = cellGlyphEm64(*font, p.cell);
    cells.glyphX64 = 64LL * kGlyphX * p.cell.width / kTileSize;
    cells.glyphBaseline64 = 64LL * (kGlyphY + font->ascent()) * p.cell.height / kTileSize;
  }
  cells.subdivide = spec.content.subdivide;
  cells.marks = spec.content.marks;
  cells.frame = markFrame(p.drawLines, spec.lineWidth);
  cells.origin = spec.content.origin;
  cells.lineColor = spec.lineColor;
  cells.fontFace = spec.fontFace != nullptr ? spec.fontFace : "";
  cells.dpi = spec.dpi;
  cells.depth = p.depth;
  return cells;
}

// Draws and reduces every cell of the text (see preparePlan) into the plan's cores, or readies
// the drawing of cells too large to keep whole into bands.
bool drawCores(const PatternSettings& spec, Plan& p, bool drawText, const platform::COLORREF* fontColors,
               long long wholeCellPixels) {
  std::size_t usedCount = 0;
  const std::unique_ptr<bool[]> used = usedIndices(p, usedCount);
  if (!used) return false;
  std::unique_ptr<platform::Font> font;
  if (drawText) {
    font = platform::Font::create(glyphFontDescription(spec.fontFace != nullptr ? spec.fontFace : "", spec.dpi));
    if (!font) return false;
  }
  // Cells with marks, and glyphs of a grid given apart from the text, are drawn at their own
  // pixels; the text's own cells are reduced or stretched from the tile. Cells at their own
  // pixels are kept whole while the cells that occur fit wholeCellPixels (counted in pixels, so
  // that both depths decide alike), else drawn into each band. A glyph too large for a face to
  // be sized to is the tile's stretched: such cells drawn only for their glyphs are then the
  // text's own cells stretched once they are too large to keep whole.
  const long long cellPixels = static_cast<long long>(p.cell.width) * p.cell.height;
  const bool fitsWhole = cellPixels <= wholeCellPixels / static_cast<long long>(std::max<std::size_t>(usedCount, 1));
  p.glyphsAtCell = drawText && (spec.cellSize.width != 0 || spec.cellSize.height != 0) &&
                   (fitsWhole || cellGlyphEm64(*font, p.cell) > 0);
  const bool atCellResolution = spec.content.drawsAtCellResolution() || p.glyphsAtCell;
  if (atCellResolution && !fitsWhole) {
    p.drawsBands = true;
    p.textCells = textCellsSpec(spec, p, font.get(), fontColors);
    return true;
  }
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
  if (atCellResolution) {
    // Whole cells can be large and few: only the indices that occur are drawn.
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
    std::uint8_t* core = p.cores.get() + static_cast<std::size_t>(index) * p.coreBytes;
    if (!makeCore(*tile, p, core)) return false;
    if (p.depth == imaging::SampleDepth::Sixteen)
      tintWideCore(p, spec.swatchColors[swatch], wideSwatchOf(spec, swatch), core);
  }
  return true;
}

}  // namespace

// Draws and reduces every cell: with the text's own cell size all indices occur in every row,
// since a row holds at least repeat x textLength cells; with a given size some may not, and
// cells kept whole are drawn only for the indices that occur. With coordinate labels the cells
// are drawn later, by the threads that compose their rows (makeCoordinateRows).
bool preparePlan(const PatternSettings& spec, Plan& p, long long wholeCellPixels) {
  planGeometry(spec, p);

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
      cells.lineWidth = std::max(spec.lineWidth, 1);
      cells.drawLines = p.drawLines;
      cells.depth = p.depth;
      for (int k = 0; k < kSwatchCount; ++k) cells.wideSwatches[k] = wideSwatchOf(spec, k);
      p.cells = cells;
      p.drawsCells = true;
      return true;
    }
  }

  return drawCores(spec, p, drawText, fontColors, wholeCellPixels);
}

bool makeCoordinateRows(Plan& p, int concurrency, int strips) {
  p.coordinates.reset();  // what an attempt for more threads took goes first
  p.coordinates = CoordinateRows::create(p.cells, concurrency, strips);
  return p.coordinates != nullptr;
}

bool makeTextCellPainters(Plan& p, int concurrency) {
  p.painters.reset();  // what an attempt for more threads took goes first
  p.painters = TextCellPainters::create(p.textCells, concurrency);
  return p.painters != nullptr;
}

}  // namespace pattern::bands
