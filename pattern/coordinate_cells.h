// SPDX-License-Identifier: MIT
#pragma once
// The cells of a coordinate-labelled pattern. Every cell shows its own label, so no two cells are
// alike: each is drawn once, at its own pixels, by whichever composing thread first needs its
// row of cells.
#include <cstdint>
#include <memory>

#include "imaging/band.h"
#include "imaging/bitmaps.h"
#include "pattern/cell_content.h"
#include "pattern/cell_grid.h"
#include "platform/color.h"
#include "platform/font.h"
#include "pattern/wide_canvas.h"

namespace pattern {

// The colours are copies, so a spec may outlive the arrays it was made from; the face name must
// outlive every painter made from it.
struct CoordinateCellsSpec {
  CellGrid grid;
  platform::COLORREF swatches[8] = {};
  platform::COLORREF fontColors[8] = {};  // by swatch
  const char* fontFace = "";
  long long labelEm64 = 0;                // every label's em (fitGridLabels); 0 draws none
  LabelOrigin origin = LabelOrigin::TopLeft;
  int subdivide = 1;                      // the checker of each swatch (fillSubdivided)
  CellMarks marks = CellMarks::None;
  platform::COLORREF lineColor = 0;       // the circles' colour
  bool drawLines = false;                 // grid lines cover each cell's edges (see MarkFrame)
  int lineWidth = 1;                      // of the lines and marks
  int dpi = 0;                            // sizes the glyphs; 0: the screen's
  // 16 bits: the rows hold 6 bytes a pixel, drawn from the swatches' 16-bit samples (see
  // wide_canvas.h).
  imaging::SampleDepth depth = imaging::SampleDepth::Eight;
  WideColor wideSwatches[8] = {};
};

// A spec with copies of eight swatches (and their 16-bit samples, 257 times them) and eight font
// colours; a null face acts as "". The label size, origin, marks and depth are the plain ones;
// set them afterwards.
CoordinateCellsSpec coordinateCellsSpec(const CellGrid& grid, const platform::COLORREF* swatches,
                                        const platform::COLORREF* fontColors,
                                        const char* fontFace) noexcept;

// What one worker needs: its own glyph font (a font is not for concurrent use).
class CoordinateCellPainter {
 public:
  // Null when the font cannot be had. Makes a font, so call it from one thread at a
  // time.
  static std::unique_ptr<CoordinateCellPainter> create(const CoordinateCellsSpec& spec) noexcept;

  // Draws the cell in `column` of cell row `row` (swatch and label, no grid lines) into
  // `target`, whose picture row 0 is image row `targetTop`, clipped to it. `rowStart` is the
  // row's first index. False when the cell cannot be drawn.
  bool drawCell(int row, int rowStart, int column, platform::Bitmap& target,
                int targetTop) noexcept;
  // The same at 16 bits (see wide_canvas.h).
  bool drawCell(int row, int rowStart, int column, const WideCanvas& target, int targetTop) noexcept;

 private:
  CoordinateCellPainter() = default;
  CoordinateCellsSpec spec_;
  std::unique_ptr<platform::Font> font_;
};

// The cells of each cell row, for producers that compose the image band by band on several
// threads. A cell row is drawn in strips of a bounded number of its rows (every cell of the row
// drawn clipped to the strip's rows), so that memory stays a few strips deep at any cell size: a
// strip is drawn the first time one of its picture rows is asked for, its cells shared out among
// every thread that asks for it meanwhile, and dropped once every one of its picture rows has
// been released, so each strip of a cell is drawn once and only the rows in use are held.
class CoordinateRows {
 public:
  // At most `concurrency` threads may ask at once (each drawing thread takes one of as many
  // painters). The memory of the strips that `heldRows` consecutive picture rows touch is taken
  // now, for a caller that never holds rows further apart, so that a run that starts cannot run
  // out of it; more are allocated as needed, and 0 allocates every one as needed. `stripRows`
  // caps a strip's rows (0: as many as a strip's memory budget gives; tests force small strips).
  // Makes fonts, so call it from one thread at a time. Null when a painter, the strips or the
  // bookkeeping cannot be had.
  static std::unique_ptr<CoordinateRows> create(const CoordinateCellsSpec& spec, int concurrency,
                                                int heldRows = 0, int stripRows = 0) noexcept;
  ~CoordinateRows();
  CoordinateRows(const CoordinateRows&) = delete;
  CoordinateRows& operator=(const CoordinateRows&) = delete;

  // Picture row y of the cells (no grid lines): 3 * width samples, blue-green-red, valid until
  // release(y); not to be asked for after that. Null when its cells could not be drawn.
  const std::uint8_t* row(int y) noexcept;
  // Marks picture row y as used, exactly once per row.
  void release(int y) noexcept;

  struct State;

 private:
  explicit CoordinateRows(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

}  // namespace pattern
