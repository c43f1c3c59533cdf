// SPDX-License-Identifier: MIT
#pragma once
// The cell map: a JSON description of where every cell of a pattern lies and what it shows, for
// programs that check renders against the pattern.
#include "output/safe_file.h"
#include "pattern/cell_content.h"
#include "pattern/cell_grid.h"
#include "platform/color.h"

namespace app {



struct CellMapSpec {
  pattern::CellGrid grid;
  const platform::COLORREF* swatches = nullptr;  // eight
  pattern::CellLabels labels = pattern::CellLabels::Text;
  bool drawText = true;   // false: every label is ""
  const char* text = "";  // Windows-1252, grid.textLength bytes (a NUL shows nothing)
  pattern::LabelOrigin origin = pattern::LabelOrigin::TopLeft;  // which row coordinate row 1 is
  // A UDIM tile set of tilesAcross x tilesDown images of the grid's size (0: one image), with
  // eight swatches for each tile in the order of their numbers.
  int tilesAcross = 0;
  int tilesDown = 0;
  const platform::COLORREF* tileSwatches = nullptr;
};

// Writes one JSON object into `file`: width, height, cell_width, cell_height, columns, rows and
// cells, one object per cell in rows from the top, left to right, edge cells included: column,
// row (from 0), x, y (top left), width, height (clipped at the image's edges), index (the swatch
// index, as the pattern's index rule gives it), label (the cell's character as UTF-8 in text
// mode, its coordinate in coordinate mode, "" when text is off), swatch ("#RRGGBB") and u0, v0, u1, v1 (the cell's bounds in
// texture space: u = x / width to the right, v = (height - y) / height upward, whatever the origin;
// shortest decimals that read back as the same double). A tile set's map adds tiles_across and
// tiles_down, and holds the cells of every tile in the order of their numbers, each with its
// "tile" number first and its bounds in the set's UV space (u from 0 to tiles_across, v from 0
// to tiles_down). Streams
// in blocks, so memory stays small for any number of cells. False when the file refuses bytes
// (file.error() says why) or the block cannot be had; the file is not committed here.
bool writeCellMap(output::SafeFile& file, const CellMapSpec& spec) noexcept;

}  // namespace app
