// SPDX-License-Identifier: MIT
#include "pattern/cell_grid.h"

#include <algorithm>

namespace pattern {

// Turns a size request and the text settings into the cell grid of an image, and gives the text
// index at which a row starts and each cell's index. A column, row or pixel request is first
// resolved to a cell size; a nonzero size then overrides the one derived from the text, and the
// grid's counts follow from it. Anchoring afterwards shifts the rows without changing their count.
// The functions share no state and work on their arguments alone.
CellSize cellSizeFor(int width, int height, int repeat, int textLength, CellSize cellSize) noexcept {
  if (cellSize.width != 0 || cellSize.height != 0) return cellSize;
  return patternCellSize(width, height, repeat, textLength);
}

CellGrid patternCellGrid(int width, int height, int repeat, int shift, int textLength) noexcept {
  return patternCellGrid(width, height, repeat, shift, textLength, CellSize{});
}

CellGrid patternCellGrid(int width, int height, int repeat, int shift, int textLength, CellSize cellSize) noexcept {
  CellGrid grid;
  grid.width = width;
  grid.height = height;
  grid.textLength = textLength < 1 ? 1 : textLength;
  grid.shift = shift;
  grid.cell = cellSizeFor(width, height, repeat, grid.textLength, cellSize);
  if (grid.cell.width >= 1 && grid.cell.height >= 1) {
    // Rounds up in 64 bits, so the sum cannot overflow: 10 pixels with cells of 4 give 3 columns,
    // the last 2 pixels wide. For a cell side below 1 the counts stay 0 and nothing is divided.
    grid.columns = static_cast<int>((static_cast<long long>(width) + grid.cell.width - 1) / grid.cell.width);
    grid.rows = static_cast<int>((static_cast<long long>(height) + grid.cell.height - 1) / grid.cell.height);
  }
  return grid;
}

CellGrid anchorGrid(CellGrid grid, LabelOrigin origin) noexcept {
  grid.lead = 0;
  if (origin == LabelOrigin::BottomLeft && grid.cell.height >= 1) {
    // Height 10 with cells of 4 leaves 2, so lead is 2: the rows begin at -2, 2 and 6, and the
    // last ends exactly at the bottom edge.
    const int rest = static_cast<int>(grid.height % grid.cell.height);
    grid.lead = rest == 0 ? 0 : grid.cell.height - rest;
  }
  return grid;
}

namespace {

// ceil(side / parts) when `parts` equal cells of that size make exactly `parts` of them; 0 when
// they cannot.
int equalCellSide(int side, int parts) noexcept {
  const long long cell = (static_cast<long long>(side) + parts - 1) / parts;
  // The last cell must begin inside the side: 10 pixels in 4 parts give cells of 3, and 3 * 3 < 10
  // leaves a last cell of 1.
  return (static_cast<long long>(parts) - 1) * cell < side ? static_cast<int>(cell) : 0;
}

}  // namespace

GridResolution resolveGridRequest(int width, int height, const GridRequest& request) noexcept {
  GridResolution result;
  const bool cells = request.columns > 0, size = request.cellWidth > 0;
  if (cells && size) {
    result.fault = GridFault::bothGiven;
    return result;
  }
  if (size) {
    result.cellSize = {request.cellWidth, request.cellHeight > 0 ? request.cellHeight : request.cellWidth};
    return result;
  }
  if (!cells) return result;
  const int cellWidth = request.columns > width ? 0 : equalCellSide(width, request.columns);
  if (cellWidth == 0) {
    result.fault = GridFault::columns;
    return result;
  }
  int cellHeight = cellWidth;
  if (request.rows > 0) {
    cellHeight = request.rows > height ? 0 : equalCellSide(height, request.rows);
    if (cellHeight == 0) {
      result.fault = GridFault::rows;
      return result;
    }
  }
  result.cellSize = {cellWidth, cellHeight};
  return result;
}

int lineWidthFor(int requested, bool gridGiven, int width, int height, CellSize cell) noexcept {
  if (requested == kDefaultLineWidth) requested = gridGiven ? kAutoLineWidth : 1;
  if (requested > 0) return requested;
  const long long shorter = std::min(width, height);
  const int pixels = static_cast<int>(std::max(1LL, (shorter + 512) / 1024));
  // The outer max keeps the line at 1 where half of a 1 pixel cell comes out 0.
  return std::max(1, std::min(pixels, std::min(cell.width, cell.height) / 2));
}

int nextRowStart(const CellGrid& grid, int rowStart) noexcept {
  return static_cast<long long>(rowStart) + grid.shift >= grid.textLength ? 0 : rowStart + grid.shift;
}

int rowStartPeriod(const CellGrid& grid) noexcept {
  // Length 8 with shift 3 gives 10 / 3 = 3 distinct starts. The first case also keeps a shift of 0
  // from being a divisor.
  return grid.shift == 0 || grid.shift >= grid.textLength ? 1 : (grid.textLength + grid.shift - 1) / grid.shift;
}

int rowStartOf(const CellGrid& grid, long long cellRow) noexcept {
  const int period = rowStartPeriod(grid);
  // Agrees with stepping through nextRowStart from row 0; the product stays below textLength.
  return period == 1 ? 0 : static_cast<int>(cellRow % period) * grid.shift;
}

int cellIndexInRow(const CellGrid& grid, int rowStart, int column) noexcept {
  return static_cast<int>((static_cast<long long>(rowStart) + column) % grid.textLength);
}

}  // namespace pattern
