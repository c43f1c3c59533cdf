// SPDX-License-Identifier: MIT
#pragma once
// The band renderer's plan, internal to it: everything a worker needs to compose any row of the
// pattern, made once on the calling thread (band_plan.cpp), and the composing of rows from it
// (band_compose.cpp), which any number of workers do at once.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/band.h"
#include "imaging/function_ref.h"
#include "pattern/pattern_settings.h"
#include "pattern/cell_grid.h"
#include "pattern/coordinate_cells.h"
#include "pattern/text_cells.h"
#include "pattern/tile.h"
#include "platform/allocation.h"

namespace pattern::bands {

// The pixels of all the cells that occur kept whole at their own pixels at most (48 MiB at 8
// bits, 96 at 16): 1024-pixel cells of 16 characters fit. Larger ones are drawn into each band.
inline constexpr long long kWholeCellPixels = 16LL << 20;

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
  // Cells at their own pixels too large to keep whole: each band's rows of them are drawn into
  // the band by one of `painters` (made by makeTextCellPainters), instead of copied from cores.
  bool drawsBands = false;
  TextCellsSpec textCells;
  std::unique_ptr<TextCellPainters> painters;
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

// The plan of `spec`: its geometry, and every cell drawn and reduced (with coordinate labels, the
// spec of the cells that the composing threads draw). Cells at their own pixels are kept whole
// while those that occur hold `wholeCellPixels` at most, else drawn band by band. False when the
// pattern cannot be drawn this way or a part of the drawing cannot be had.
bool preparePlan(const PatternSettings& spec, Plan& p, long long wholeCellPixels = kWholeCellPixels);
// The painters of a plan that draws its cells into bands, for `concurrency` threads at once.
bool makeTextCellPainters(Plan& p, int concurrency);
// The cells of a coordinate-labelled plan, for `concurrency` threads drawing at once, with
// `strips` cell rows' memory taken now (CoordinateRows::create).
bool makeCoordinateRows(Plan& p, int concurrency, int strips);

// Picture rows [top, top + rows) into band memory laid out bottom-up.
void composeBand(const Plan& p, int top, int rows, std::uint8_t* bits) noexcept;
// Every row in pieces of at most `pieceBytes` bytes, each placed for its copy to `copyOrigin`,
// handed to `take` top to bottom and left to right. 1 when every piece was taken.
int runPlanPieces(const Plan& p, std::size_t pieceBytes, std::size_t copyOrigin,
                  imaging::FunctionRef<bool(const imaging::Band&)> take);

}  // namespace pattern::bands
