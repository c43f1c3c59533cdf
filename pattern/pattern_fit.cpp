// SPDX-License-Identifier: MIT
#include "pattern/pattern_fit.h"

#include <memory>

#include "pattern/cell_grid.h"
#include "pattern/tile.h"
#include "platform/font.h"

namespace pattern {

// Builds the cell grid of a pattern from its settings and decides whether the tile number stays in
// the coordinate labels. Both label functions start from patternGridOf and drop the number under
// the same test, labels too small with it, so the grid that is drawn and the size that is reported
// agree.
CellGrid patternGridOf(const PatternSettings& spec) noexcept {
  CellGrid grid = anchorGrid(patternCellGrid(spec.width, spec.height, spec.repeat, spec.shift,
                                             spec.textLength == 0 ? 1 : spec.textLength, spec.cellSize),
                             spec.content.origin);
  grid.tile = spec.tile;
  return grid;
}

CellGrid patternLabelGrid(const PatternSettings& spec) {
  CellGrid grid = patternGridOf(spec);
  // With no tile number, or with cells too low for readable labels, there is nothing to decide, so
  // the cost of a font is spared.
  if (grid.tile.number == 0 || !labelsCanBeReadable(grid.cell.height)) return grid;
  const std::unique_ptr<platform::Font> font =
      platform::Font::create(glyphFontDescription(spec.fontFace != nullptr ? spec.fontFace : "", spec.dpi));
  if (fitGridLabels(font.get(), grid).tooSmall) grid.tile.numberInLabels = false;
  return grid;
}

GridLabelSize fitPatternLabels(const PatternSettings& spec) {
  CellGrid grid = patternGridOf(spec);
  if (!labelsCanBeReadable(grid.cell.height)) return fitGridLabels(nullptr, grid);
  const std::unique_ptr<platform::Font> font =
      platform::Font::create(glyphFontDescription(spec.fontFace != nullptr ? spec.fontFace : "", spec.dpi));
  GridLabelSize size = fitGridLabels(font.get(), grid);
  // A tile's number before labels that it would make too small is left out.
  if (size.tooSmall && grid.tile.number > 0) {
    grid.tile.numberInLabels = false;
    size = fitGridLabels(font.get(), grid);
  }
  return size;
}

}  // namespace pattern
