// SPDX-License-Identifier: MIT
#include "pattern/pattern_fit.h"

#include <memory>

#include "pattern/cell_grid.h"
#include "pattern/tile.h"
#include "platform/font.h"

namespace pattern {

GridLabelSize fitPatternLabels(const PatternSettings& spec) {
  const CellGrid grid = patternCellGrid(spec.width, spec.height, spec.repeat, spec.shift,
                                        spec.textLength == 0 ? 1 : spec.textLength, spec.cellSize);
  if (!labelsCanBeReadable(grid.cell.height)) return fitGridLabels(nullptr, grid);
  const std::unique_ptr<platform::Font> font =
      platform::Font::create(glyphFontDescription(spec.fontFace != nullptr ? spec.fontFace : "", spec.dpi));
  return fitGridLabels(font.get(), grid);
}

bool sixteenBitsDrawable(const PatternSettings& spec) {
  return spec.content.labels != CellLabels::Coordinates && !spec.content.drawsAtCellResolution();
}

}  // namespace pattern
