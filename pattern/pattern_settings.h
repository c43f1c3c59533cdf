// SPDX-License-Identifier: MIT
#pragma once
// The twelve values that make a pattern, in one record: what renderPattern takes one by one,
// and what the cells show beyond them (by default the plain pattern).
#include "imaging/band.h"
#include "pattern/cell_content.h"
#include "pattern/cell_size.h"
#include "pattern/wide_canvas.h"
#include "platform/color.h"

namespace pattern {

struct PatternSettings {
  const char* fontFace = nullptr;        // glyph face, at most 31 characters; null acts as ""
  platform::COLORREF fontColor = 0;
  int drawText = 0;                      // 1: each cell shows its character
  platform::COLORREF lineColor = 0;
  int drawLines = 0;                     // 1: grid lines over the cells
  // The grid lines', circles' and marks' width in pixels, at least 1. A line lies centred on the
  // cell edge it marks: (lineWidth + 1) / 2 pixels inside the cell after the edge, lineWidth / 2
  // inside the cell before it, so 1 is the top row and left column of every cell.
  int lineWidth = 1;
  const platform::COLORREF* swatchColors = nullptr;  // 8 colours
  // The same 8 colours at 16 bits, each rounding to its byte in swatchColors (a tile set's tint
  // is finer than a byte), for the cells drawn at 16 bits; null: 257 times the bytes.
  const WideColor* wideSwatches = nullptr;
  int repeat = 1;                        // at least 1
  int shift = 0;                         // at least 0
  int textLength = 0;                    // 0 to 255; 0 counts as 1
  const char* text = nullptr;            // characters 0 to textLength - 1 are read
  int width = 0;
  int height = 0;
  CellContent content;                   // coordinate labels, font colours by swatch, marks
  // The image's place in a UDIM tile set: coordinate labels continue across the set and begin
  // with the tile's number. The default is a single image.
  TilePlace tile;
  // Every cell's size, apart from the text: 0 x 0 (the default) takes it from repeat and
  // textLength as above; otherwise repeat is unused and the text still gives the indices.
  CellSize cellSize;
  int dpi = 0;                           // vertical resolution that sizes the glyphs; 0: the
                                         // screen's (platform::screenDpiY)
  // The bands' samples: 8 bits, or 16, where each sample rounds (v / 257, halves up) to the byte
  // of the 8-bit render: the tile's reduction's averages rounded to 16 bits (see
  // imaging::roundMeanTo16), and cells drawn at their own pixels (coordinate labels, marks, a
  // checker, glyphs at the cell) blended at 16 bits within those bytes (wide_canvas.h).
  imaging::SampleDepth depth = imaging::SampleDepth::Eight;
};

}  // namespace pattern
