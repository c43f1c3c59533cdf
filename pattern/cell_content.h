#pragma once
// What a cell shows on its swatch beyond the plain pattern: which label, and in which colour.
// The default value is the plain pattern: the text's characters in the one font colour.
#include "platform/color.h"

enum class CellLabels {
  Text,         // cell index i shows text[i]
  Coordinates,  // each cell shows its column letters and row number (A1, B1, ...)
};

struct CellContent {
  CellLabels labels = CellLabels::Text;
  // Eight font colours, one per swatch: a cell on swatch min(i, 7) draws its label in
  // fontColors[min(i, 7)]. Null: every label in the render's one font colour.
  const COLORREF* fontColors = nullptr;
};
