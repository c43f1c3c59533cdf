#pragma once
// Named sets of the eight swatch colours, and the font colour that reads best on a swatch.
#include <span>
#include <string>
#include <string_view>

#include "platform/color.h"

// The font colour a preset asks for when none is given: the one given colour (black) on every
// cell, or black or white per swatch, whichever contrasts more with it.
enum class FontColorChoice { Given, Contrasting };

struct PalettePreset {
  const char* name;
  COLORREF swatches[8];      // swatch 1 to 8
  FontColorChoice fontColor;
};

// Every preset, "default" (the program's own eight) first.
std::span<const PalettePreset> palettePresets() noexcept;

// The preset of that exact name, or null.
const PalettePreset* findPalettePreset(std::string_view name) noexcept;

// The preset names in order, separated by ", ", for messages and help.
std::string palettePresetNames();

// WCAG relative luminance of an sRGB colour, 0 (black) to 1 (white): each channel linearised
// (c / 12.92 up to 0.04045, else ((c + 0.055) / 1.055)^2.4), weighted 0.2126, 0.7152, 0.0722.
double relativeLuminance(COLORREF color) noexcept;

// WCAG contrast ratio (L1 + 0.05) / (L2 + 0.05) of the lighter over the darker, 1 to 21.
double contrastRatio(COLORREF a, COLORREF b) noexcept;

// Black or white, whichever has the higher contrast ratio with `swatch`; black on a tie.
COLORREF contrastingFontColor(COLORREF swatch) noexcept;
