// SPDX-License-Identifier: MIT
#pragma once
// Named sets of the eight swatch colours, and the font colour that reads best on a swatch.
#include <span>
#include <string>
#include <string_view>

#include "platform/color.h"
#include "pattern/wide_canvas.h"

namespace pattern {

// The font colour a preset asks for when none is given: the one given colour (black) on every
// cell, or black or white per swatch, whichever contrasts more with it.
enum class FontColorChoice { Given, Contrasting };

struct PalettePreset {
  const char* name;
  platform::COLORREF swatches[8];  // swatch 1 to 8
  FontColorChoice fontColor;
};

// Every preset, "default" (the program's own eight) first.
std::span<const PalettePreset> palettePresets() noexcept;

// The preset of that exact name, or null.
const PalettePreset* findPalettePreset(std::string_view name) noexcept;

// The preset names in order, separated by ", ", for messages and help.
std::string palettePresetNames();

// The hue that tile `index` (0, 1, 2, ... in the order of a set's numbers) tints its swatches
// toward: hues a golden angle (137.5 degrees) apart on the OKLCH wheel at one lightness and
// chroma, so that neighbouring tiles, and any two tiles of a set, are far apart in hue.
platform::COLORREF tileHue(int index) noexcept;

// `swatch` mixed a third of the way toward `hue`, channel by channel in sRGB, rounded.
platform::COLORREF tintedToward(platform::COLORREF swatch, platform::COLORREF hue) noexcept;
// The same mix rounded to 16 bits, which rounds to the bytes of tintedToward.
WideColor tintedTowardWide(platform::COLORREF swatch, platform::COLORREF hue) noexcept;

// WCAG relative luminance of an sRGB colour, 0 (black) to 1 (white): each channel linearised
// (c / 12.92 up to 0.04045, else ((c + 0.055) / 1.055)^2.4), weighted 0.2126, 0.7152, 0.0722.
double relativeLuminance(platform::COLORREF color) noexcept;

// WCAG contrast ratio (L1 + 0.05) / (L2 + 0.05) of the lighter over the darker, 1 to 21.
double contrastRatio(platform::COLORREF a, platform::COLORREF b) noexcept;

// Black or white, whichever has the higher contrast ratio with `swatch`; black on a tie.
platform::COLORREF contrastingFontColor(platform::COLORREF swatch) noexcept;

}  // namespace pattern
