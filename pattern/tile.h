// SPDX-License-Identifier: MIT
#pragma once
// The master tile that every cell is drawn on before it is reduced to the cell's size: its size,
// where the glyph sits on it, the glyph font, and the reduction. Below the grid, the labels and
// the band renderer, which all use it.
#include "pattern/cell_size.h"
#include "platform/bitmap.h"
#include "platform/font.h"

namespace pattern {

inline constexpr int kTileSize = 256;
inline constexpr int kSwatchCount = 8;
inline constexpr int kGlyphPoints = 192;
inline constexpr int kGlyphX = 64;   // top-left of the character cell on the tile
inline constexpr int kGlyphY = -16;

// The glyph font of every tile: bold serif of `fontFace` with an em of 192 points at `dpi`
// pixels per inch vertically, the screen's (platform::screenDpiY) when 0 (256 pixels at 96 DPI),
// antialiased.
platform::FontDescription glyphFontDescription(const char* fontFace, int dpi = 0);

// The master tile reduced to a cell: area averaging up to the tile's own size, the plain stretch
// beyond it. Null when the cell cannot be made.
platform::BitmapHandle reduceTile(const platform::Bitmap& tile, CellSize cell);

}  // namespace pattern
