#pragma once
// Coordinate labels: every cell named by its column letters and row number, spreadsheet style
// (A1, B1, ..., Z1, AA1, ...), drawn on the master tile as large as the tile allows.
#include <cstddef>
#include <string_view>

#include "imaging/bitmaps.h"
#include "platform/color.h"
#include "platform/font.h"

// Blank pixels kept on every side of the tile: a label's ink lies within
// [kLabelMargin, kTileSize - kLabelMargin) on both axes.
inline constexpr int kLabelMargin = 24;

// A label as bytes; the longest, column INT_MAX - 1 and row INT_MAX - 1, has 7 + 10 characters.
struct CoordinateLabel {
  char text[24] = {};
  std::size_t length = 0;
  std::string_view view() const noexcept { return {text, length}; }
};

// The label of the cell in `column` and `row`, both counted from 0 and below INT_MAX: columns
// A..Z, AA..AZ, BA, ..., ZZ, AAA, ...; rows 1, 2, ...
CoordinateLabel coordinateLabel(int column, int row) noexcept;

// Draws `label` in `color` on a 256 x 256 tile with `font` (the glyph font): centred on the
// tile's centre, at the largest em (in steps of 1/64 pixel) whose ink fits inside the margin. Each label gets
// its own size, whatever the cell size it will be reduced to. Only glyph pixels change. False
// when the face cannot draw it; an empty label draws nothing and is true.
bool drawTileLabel(Bitmap& tile, platform::Font& font, std::string_view label, COLORREF color) noexcept;
