// SPDX-License-Identifier: MIT
#pragma once
// What a cell shows on its swatch beyond the plain pattern: which label, in which colour, where
// row 1 is, and the marks that show distortion. The default value is the plain pattern: the
// text's characters in the one font colour.
#include "platform/color.h"

namespace pattern {

enum class CellLabels {
  Text,         // cell index i shows text[i]
  Coordinates,  // each cell shows its column letters and row number (A1, B1, ...)
};

// Which picture row coordinate labels count as row 1: the top one, or the bottom one (as the
// v axis of texture space grows upward). Columns always run from the left.
enum class LabelOrigin { TopLeft, BottomLeft };

// The marks drawn in every cell, a set of flags.
enum class CellMarks {
  None = 0,
  Circles = 1,      // a circle in the line colour inscribed in every cell: stretching shows
  Orientation = 2,  // an arrow toward +u with a half-head toward +v in the cell's origin corner:
                    // no mirror or rotation maps it onto itself, so a flipped island shows
  CirclesAndOrientation = 3,
};

constexpr CellMarks operator|(CellMarks a, CellMarks b) noexcept {
  return static_cast<CellMarks>(static_cast<int>(a) | static_cast<int>(b));
}
constexpr bool hasMark(CellMarks set, CellMarks mark) noexcept {
  return (static_cast<int>(set) & static_cast<int>(mark)) != 0;
}

// Where an image lies in a UDIM tile set: tile (u, v) of `across` x `down`, numbered
// 1001 + u + 10 v. A number of 0 is a single image, not part of a set.
struct TilePlace {
  int number = 0;
  int u = 0;
  int v = 0;
  int across = 1;
  int down = 1;
  // Labels begin with the number; off where that would make them too small to read, the hue
  // and the continued coordinates then tell the tile.
  bool numberInLabels = true;
};

struct CellContent {
  CellLabels labels = CellLabels::Text;
  // Eight font colours, one per swatch: a cell on swatch min(i, 7) draws its label in
  // fontColors[min(i, 7)]. Null: every label in the render's one font colour.
  const platform::COLORREF* fontColors = nullptr;
  LabelOrigin origin = LabelOrigin::TopLeft;
  CellMarks marks = CellMarks::None;
  // 1: plain swatches; N > 1: each cell an N x N checker of its swatch and a lighter shade.
  int subdivide = 1;

  // True when a cell is drawn at its own pixels (marks, checker) rather than only reduced.
  bool drawsAtCellResolution() const noexcept { return marks != CellMarks::None || subdivide > 1; }
};

}  // namespace pattern
