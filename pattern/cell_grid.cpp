#include "pattern/cell_grid.h"

namespace pattern {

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
    grid.columns = static_cast<int>((static_cast<long long>(width) + grid.cell.width - 1) / grid.cell.width);
    grid.rows = static_cast<int>((static_cast<long long>(height) + grid.cell.height - 1) / grid.cell.height);
  }
  return grid;
}

int nextRowStart(const CellGrid& grid, int rowStart) noexcept {
  return static_cast<long long>(rowStart) + grid.shift >= grid.textLength ? 0 : rowStart + grid.shift;
}

int rowStartPeriod(const CellGrid& grid) noexcept {
  return grid.shift == 0 || grid.shift >= grid.textLength ? 1 : (grid.textLength + grid.shift - 1) / grid.shift;
}

int rowStartOf(const CellGrid& grid, long long cellRow) noexcept {
  const int period = rowStartPeriod(grid);
  return period == 1 ? 0 : static_cast<int>(cellRow % period) * grid.shift;
}

int cellIndexInRow(const CellGrid& grid, int rowStart, int column) noexcept {
  return static_cast<int>((static_cast<long long>(rowStart) + column) % grid.textLength);
}

}  // namespace pattern
