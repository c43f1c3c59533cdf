// SPDX-License-Identifier: MIT
#pragma once
// The size of every cell of a pattern, in image pixels; edge cells are clipped to the image.
namespace pattern {

struct CellSize {
  int width = 0;
  int height = 0;
};

// The size of every cell of a width x height image: (side / repeat) * (1 / textLength) at double
// precision, truncated. textLength 0 counts as 1. The product of the two rounded quotients can
// fall just below a whole number, so 98 pixels with 49 characters gives cells 1 pixel wide.
CellSize patternCellSize(int width, int height, int repeat, int textLength);

// True when renderPattern draws a grid at this cell size: no side 0 and not a single cell.
bool isDrawableCellSize(CellSize cell, int width, int height);

}  // namespace pattern
