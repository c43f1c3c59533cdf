// SPDX-License-Identifier: MIT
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
#include "pattern/tile.h"
#include "platform/color.h"
#include "platform/font.h"

namespace pattern {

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
