// SPDX-License-Identifier: MIT
#include "pattern/cell_size.h"

namespace pattern {

CellSize patternCellSize(int width, int height, int repeat, int textLength) {
  // A zero would make q infinite, and converting an infinite product to int is undefined.
  if (textLength == 0) textLength = 1;
  const double q = 1.0 / textLength;
  return CellSize{static_cast<int>((static_cast<double>(width) / repeat) * q),
                  static_cast<int>((static_cast<double>(height) / repeat) * q)};
}

bool isDrawableCellSize(CellSize cell, int width, int height) {
  // Spanning the image on one side is enough to refuse: 64 x 16 cells in a 64 x 32 image give
  // false.
  return cell.width >= 1 && cell.height >= 1 && cell.width != width && cell.height != height;
}

}  // namespace pattern
