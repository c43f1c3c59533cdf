// SPDX-License-Identifier: MIT
#pragma once
// Coordinate labels: every cell named by its column letters and row number, spreadsheet style
// (A1, B1, ..., Z1, AA1, ...), all at one size, drawn at the cell's own pixels.
#include <cstddef>
#include <string_view>

#include "pattern/cell_content.h"
#include "pattern/cell_grid.h"
#include "platform/bitmap.h"
#include "platform/color.h"
#include "platform/font.h"
#include "pattern/wide_canvas.h"

namespace pattern {

// Blank pixels kept on every side of a 256-pixel cell, in proportion on others: a label's ink
// lies within [side * kLabelMargin / 256, side - side * kLabelMargin / 256) on both axes.
inline constexpr int kLabelMargin = 24;

// Labels whose ink would be lower than this many pixels are left out. At 8 pixels the strokes of
// the bold serif face are about a pixel wide and the counters of 8, B and 0 still open, so each
// character stays tellable from its neighbours; at 7 and below averaging closes them and the
// label becomes a smudge that says nothing.
inline constexpr int kMinLabelInkPixels = 8;

// A label as bytes; the longest, column INT_MAX - 1 and row INT_MAX - 1, has 7 + 10 characters.
struct CoordinateLabel {
  char text[24] = {};
  std::size_t length = 0;
  std::string_view view() const noexcept { return {text, length}; }
};

// The label of the cell in `column` and `row`, both counted from 0 and below INT_MAX: columns
// A..Z, AA..AZ, BA, ..., ZZ, AAA, ...; rows 1, 2, ...
CoordinateLabel coordinateLabel(int column, int row) noexcept;

// The label of the cell in `column` of picture row `row` (from the top): row 1 is the top row
// with TopLeft, the bottom row with BottomLeft.
CoordinateLabel gridLabel(const CellGrid& grid, LabelOrigin origin, int column, int row) noexcept;

struct GridLabelSize {
  long long em64 = 0;   // em in 1/64 pixel at the cell's own pixels; 0: labels are left out
  int inkHeight = 0;    // the tallest label's ink, whole pixels
  bool tooSmall = false;  // left out because the ink would be under kMinLabelInkPixels
};

// One size for every label of the grid: the largest em (1/64 pixel) at which the widest and the
// tallest labels' ink keep the margin of a cell. The widest label is sought among the longest
// column letters and the longest row numbers (up to 1024 of each, the last ones): the widest
// letters with the widest number. Cells too small for readable labels are found without a font
// or a measurement. em64 0 when the face cannot measure them or they would not be readable.
GridLabelSize fitGridLabels(platform::Font* font, const CellGrid& grid) noexcept;

// Whether labels of a cell `cellHeight` pixels high could ever reach kMinLabelInkPixels.
bool labelsCanBeReadable(int cellHeight) noexcept;

// Draws `label` in `color` at `em64`, its ink box centred in the cell whose top left is (x, y)
// in `target` and whose size is `cell` (the cell may reach past the target, which clips). Only
// glyph pixels change, none outside the cell's margin. False when the face cannot draw it.
bool drawCellLabel(platform::Bitmap& target, platform::Font& font, long long em64, std::string_view label,
                   int x, int y, CellSize cell, platform::COLORREF color) noexcept;

// The same at 16 bits, each pixel's coverage blended as wide_canvas.h says.
bool drawCellLabelWide(const WideCanvas& target, platform::Font& font, long long em64, std::string_view label, int x,
                       int y, CellSize cell, platform::COLORREF color) noexcept;

}  // namespace pattern
