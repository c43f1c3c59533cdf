#pragma once
// The pattern renderer: a grid of equal cells, each its swatch colour and one character of the
// text drawn on a 256 x 256 master tile and reduced to the cell size, then the grid lines over it
// all. Equal indices give equal cells, so each distinct cell is drawn and reduced once per call
// and copied wherever it falls; the cost follows the distinct cells and the image's pixels.
#include <cstddef>

#include "imaging/bitmaps.h"
#include "pattern/band_renderer.h"
#include "pattern/cell_content.h"
#include "pattern/cell_size.h"
#include "pattern/pattern_settings.h"
#include "platform/color.h"
#include "platform/font.h"

namespace pattern {

inline constexpr int kTileSize = 256;
inline constexpr int kSwatchCount = 8;
inline constexpr int kGlyphPoints = 192;
inline constexpr int kGlyphX = 64;   // top-left of the character cell on the tile
inline constexpr int kGlyphY = -16;

// The size of every cell of a width x height image: (side / repeat) * (1 / textLength) at double
// precision, truncated. textLength 0 counts as 1. The product of the two rounded quotients can
// fall just below a whole number, so 98 pixels with 49 characters gives cells 1 pixel wide.
CellSize patternCellSize(int width, int height, int repeat, int textLength);

// The glyph font of every tile: bold serif of `fontFace` with an em of 192 points at `dpi`
// pixels per inch vertically, the screen's (platform::screenDpiY) when 0 (256 pixels at 96 DPI),
// antialiased.
platform::FontDescription glyphFontDescription(const char* fontFace, int dpi = 0);

// The master tile reduced to a cell: area averaging up to the tile's own size, the plain stretch
// beyond it. Null when the cell cannot be made.
platform::BitmapHandle reduceTile(const platform::Bitmap& tile, CellSize cell);

// True when renderPattern draws a grid at this cell size: no side 0 and not a single cell.
bool isDrawableCellSize(CellSize cell, int width, int height);

// A new width x height bitmap with the pattern, or null when none was produced: the pattern would
// be a single cell or a cell side comes out 0 (refused before any memory is taken), the image
// cannot be made, or a part of the drawing (tile, font, a glyph, a cell) cannot be had. A bitmap
// that comes back holds the whole pattern. Cell (row r, column k) has the index
// (rowStart_r + k) mod textLength, where each row starts `shift` further on than the row above,
// or at 0 when that reaches textLength; index i shows text[i] on swatchColors[min(i, 7)].
platform::BitmapHandle renderPattern(const char* fontFace, platform::COLORREF fontColor,
                                     int drawText, platform::COLORREF lineColor, int drawLines,
                                     const platform::COLORREF* swatchColors, int repeat, int shift,
                                     int textLength, const char* text, int width, int height);

// Band size at which the whole-bitmap renders compose: a band is still in the shared cache when
// the thumbnail reads it, and few enough bands that handing them out costs little.
inline constexpr std::size_t kBitmapBandBytes = std::size_t{4} << 20;

// A new bitmap for the pattern of `spec`, its pixels still to be composed (renderPatternInto);
// null when the pattern cannot be drawn (see checkPattern) or memory runs out.
platform::BitmapHandle newPatternBitmap(const PatternSettings& spec);

// renderPattern of a record, with `threads` composing (threadCount() rules; 0 = the usual
// choice), each band handed to `take` once its rows in the new bitmap are final. Null when no
// pattern was produced or `take` refused a band. The pattern is refused before the image is
// allocated.
platform::BitmapHandle renderPatternBitmap(const PatternSettings& spec, int threads, TakeBand take);
platform::BitmapHandle renderPatternBitmap(const PatternSettings& spec, int threads);

// renderPattern with what the cells show chosen by `content`; the default content gives exactly
// the pattern above. With coordinate labels (and drawText 1) every cell is distinct and the cells
// are drawn on all cores; the geometry and the swatch of every cell stay those of the text.
platform::BitmapHandle renderPattern(const char* fontFace, platform::COLORREF fontColor,
                                     int drawText, platform::COLORREF lineColor, int drawLines,
                                     const platform::COLORREF* swatchColors, int repeat, int shift,
                                     int textLength, const char* text, int width, int height,
                                     const CellContent& content);

}  // namespace pattern
