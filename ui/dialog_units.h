// SPDX-License-Identifier: MIT
#pragma once
// Dialog units to pixels for the template's dialog font, whose base units are 6 x 13 pixels:
// a horizontal unit is a quarter of the base width, a vertical one an eighth of the base height.
#include "platform/muldiv.h"

namespace ui {

inline constexpr int kBaseUnitX = 6;
inline constexpr int kBaseUnitY = 13;

inline int dialogUnitsToPixelsX(int units) { return platform::mulDiv(units, kBaseUnitX, 4); }
inline int dialogUnitsToPixelsY(int units) { return platform::mulDiv(units, kBaseUnitY, 8); }

}  // namespace ui
