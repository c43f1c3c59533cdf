// SPDX-License-Identifier: MIT
#pragma once
// Cells of the text drawn at their own pixels a few rows at a time: for cells too large to keep
// whole (marks, a checker or glyphs of a grid given apart from the text, at any cell size), which
// the band renderer draws afresh into every band, only the rows and columns the band holds. What
// a part shows is that part of the whole cell, byte for byte.
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/band.h"
#include "pattern/cell_content.h"
#include "pattern/cell_marks.h"
#include "pattern/cell_size.h"
#include "pattern/tile.h"
#include "pattern/wide_canvas.h"
#include "platform/bitmap.h"
#include "platform/color.h"
#include "platform/font.h"

namespace pattern {

// What the cells show. The text and the face name must outlive every painter made from it.
struct TextCellsSpec {
  CellSize cell;
  const char* text = nullptr;
  int textLength = 1;
  platform::COLORREF swatches[kSwatchCount] = {};
  WideColor wideSwatches[kSwatchCount] = {};  // at 16 bits; each rounds to its swatch
  platform::COLORREF fontColors[kSwatchCount] = {};  // by swatch
  bool drawText = false;
  // A glyph at the cell's own pixels: its em, and its pen's start and baseline from the cell's
  // top left, in 1/64 pixel. An em of 0 takes the tile's glyph reduced or stretched to the cell.
  long long glyphEm64 = 0;
  long long glyphX64 = 0;
  long long glyphBaseline64 = 0;
  int subdivide = 1;
  CellMarks marks = CellMarks::None;
  MarkFrame frame;
  LabelOrigin origin = LabelOrigin::TopLeft;
  platform::COLORREF lineColor = 0;
  const char* fontFace = "";
  int dpi = 0;
  imaging::SampleDepth depth = imaging::SampleDepth::Eight;
};

// What one thread needs to draw cells: its own glyph font (a font is not for concurrent use)
// and the tile of the glyph it drew last.
class TextCellPainter {
 public:
  // Null when the font cannot be had. Makes a font, so call it from one thread at a time.
  static std::unique_ptr<TextCellPainter> create(const TextCellsSpec& spec) noexcept;

  // Draws the part of a row of cells that `target` holds (swatch or checker, glyph, marks; no
  // grid lines): the row's first cell shows index `rowStart`, target column 0 is the row's pixel
  // `left` and target row 0 is the cells' row `rowInCell`; every target row lies in the cells.
  // False when a glyph cannot be drawn.
  bool paint(long long rowStart, long long left, int rowInCell, const ByteCanvas& target) noexcept;
  // The same at 16 bits (see wide_canvas.h).
  bool paint(long long rowStart, long long left, int rowInCell, const WideCanvas& target) noexcept;

 private:
  TextCellPainter() = default;
  template <typename Canvas>
  bool paintCells(long long rowStart, long long left, int rowInCell, const Canvas& target) noexcept;
  template <typename Canvas>
  bool blendGlyph(const Canvas& target, int index, int x, int rowInCell, platform::COLORREF color) noexcept;
  struct Tile;
  const Tile* tileOf(int index) noexcept;

  // The tile's glyph of an index as coverage, white on black; reduced to a cell no larger than
  // the tile; and its pixels with coverage: left, top, right, bottom (past the end).
  struct Tile {
    int index = -1;
    platform::BitmapHandle coverage;
    platform::BitmapHandle reduced;
    int ink[4] = {};
  };
  // Tiles kept, index i in slot i % kTiles: the cells of a row take their indices in turn.
  static constexpr int kTiles = 16;

  TextCellsSpec spec_;
  std::unique_ptr<platform::Font> font_;
  Tile tiles_[kTiles];
};

// A painter for each of `concurrency` threads drawing at once, lent out by the call.
class TextCellPainters {
 public:
  // Makes fonts, so call it from one thread at a time. Null when a painter cannot be had.
  static std::unique_ptr<TextCellPainters> create(const TextCellsSpec& spec, int concurrency) noexcept;

  // One of the painters no thread is drawing with; with no more threads at once than
  // `concurrency`, there always is one. Null only when more ask.
  TextCellPainter* acquire() noexcept;
  void release(TextCellPainter* painter) noexcept;

 private:
  TextCellPainters() = default;
  std::mutex mutex_;
  std::vector<std::unique_ptr<TextCellPainter>> painters_;
  std::vector<TextCellPainter*> idle_;
};

}  // namespace pattern
