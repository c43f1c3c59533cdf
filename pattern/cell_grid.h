// SPDX-License-Identifier: MIT
#pragma once
// Where the pattern's cells lie and which index each has, for whoever needs the grid without the
// pixels (the cell map) or cell by cell (the coordinate labels).
#include "pattern/cell_content.h"
#include "pattern/cell_size.h"

namespace pattern {

struct CellGrid {
  int width = 0;       // image pixels
  int height = 0;
  CellSize cell;       // every cell's size; edge cells are clipped to the image
  int columns = 0;     // ceil(width / cell.width)
  int rows = 0;        // ceil(height / cell.height)
  int textLength = 1;  // at least 1
  int shift = 0;
  // Picture rows cut from the top of cell row 0: 0 for a grid from the top edge; for a grid
  // anchored at the bottom edge (anchorGrid), the rows that make the bottom row whole, so the
  // partial row, if any, is the top one. Cell row r spans [r * cell.height - lead, ...).
  int lead = 0;
  // The tile set the grid is part of (see TilePlace): labels continue from the tiles to the left
  // and, in row 1's direction, beyond, and begin with the tile's number.
  TilePlace tile;

  long long cellTop(int row) const noexcept { return static_cast<long long>(row) * cell.height - lead; }
  int cellRowOf(long long y) const noexcept { return static_cast<int>((y + lead) / cell.height); }
};

// The grid renderPattern draws for these values (textLength 0 counts as 1). Meaningful only
// when isDrawableCellSize(grid.cell, width, height).
CellGrid patternCellGrid(int width, int height, int repeat, int shift, int textLength) noexcept;

// The same with the cells' size given outright (cellSize nonzero: repeat is unused), as
// PatternSettings::cellSize says.
CellGrid patternCellGrid(int width, int height, int repeat, int shift, int textLength, CellSize cellSize) noexcept;

// The grid with its rows anchored as `origin` says: from the top edge, or from the bottom edge
// (texture v = 0), where row 1 of coordinate labels is then a whole row.
CellGrid anchorGrid(CellGrid grid, LabelOrigin origin) noexcept;

// The cell size of a render: `cellSize` when given (both sides nonzero), else the text's.
CellSize cellSizeFor(int width, int height, int repeat, int textLength, CellSize cellSize) noexcept;

// The cells asked for apart from the text: `columns` equal columns (and `rows` rows), or cells
// of cellWidth (x cellHeight) pixels. 0 is "not given"; rows or cellHeight 0 follows the
// columns' cell width (square cells) or cellWidth. All 0: the grid comes from the text.
struct GridRequest {
  int columns = 0;
  int rows = 0;
  int cellWidth = 0;
  int cellHeight = 0;
  bool any() const noexcept { return columns > 0 || cellWidth > 0; }
};

enum class GridFault {
  none,
  bothGiven,  // columns and a cell size: two ways to say one thing
  columns,    // the width cannot be that many columns of equal cells
  rows,       // the height cannot be that many rows of equal cells
};

struct GridResolution {
  CellSize cellSize;  // for PatternSettings::cellSize; 0 x 0 when nothing was asked or on a fault
  GridFault fault = GridFault::none;
};

// The cell size that `request` gives a width x height image. With columns the cell width is
// ceil(width / columns) when that makes exactly `columns` cells, the last one possibly partial
// (10 pixels cannot be 6 equal columns: cells of 2 make 5).
GridResolution resolveGridRequest(int width, int height, const GridRequest& request) noexcept;

// Line widths as asked for: pixels (1 and up), kAutoLineWidth, or kDefaultLineWidth (1 px, or
// auto when the grid is given apart from the text).
inline constexpr int kAutoLineWidth = -1;
inline constexpr int kDefaultLineWidth = 0;

// The pixels of a line width asked for on a width x height image of `cell` cells: auto is one
// pixel per 1024 of the shorter side, rounded, at least 1 and at most half the cell's shorter
// side (when that is 2 or more).
int lineWidthFor(int requested, bool gridGiven, int width, int height, CellSize cell) noexcept;

// The row-start rule, its one home: cell row 0 starts at index 0, and each row below starts
// `shift` further on, or at 0 again when that reaches textLength (not a remainder: 8 characters,
// shift 3 give 0, 3, 6, 0, ...).
//
// The index of the first cell of the row below a row that starts at `rowStart`.
int nextRowStart(const CellGrid& grid, int rowStart) noexcept;
// The starts repeat every rowStartPeriod(grid) rows; cell row r starts at
// (r % rowStartPeriod(grid)) * shift.
int rowStartPeriod(const CellGrid& grid) noexcept;
int rowStartOf(const CellGrid& grid, long long cellRow) noexcept;

// The index of the cell in `column` of a row that starts at `rowStart`.
int cellIndexInRow(const CellGrid& grid, int rowStart, int column) noexcept;

}  // namespace pattern
