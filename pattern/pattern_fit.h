// SPDX-License-Identifier: MIT
#pragma once
// What a pattern's settings allow, worked out before any band is drawn: the one size of its
// coordinate labels. Below the band renderer, whose plan uses it.
#include "pattern/cell_grid.h"
#include "pattern/cell_labels.h"
#include "pattern/pattern_settings.h"

namespace pattern {

// The grid that `spec` draws: its cells, anchored at its origin, in its tile set.
CellGrid patternGridOf(const PatternSettings& spec) noexcept;
// The same with the tile number in its labels or not, as fitPatternLabels chose (makes a font).
CellGrid patternLabelGrid(const PatternSettings& spec);

// The one size of the coordinate labels of `spec` (see fitGridLabels), or why they are left
// out. Makes a font unless the cells are too small to need one, so call it from one thread at a
// time.
GridLabelSize fitPatternLabels(const PatternSettings& spec);

}  // namespace pattern
