// SPDX-License-Identifier: MIT
#include "pattern/palette.h"

#include <algorithm>
#include <cmath>

namespace pattern {

namespace {

constexpr platform::COLORREF hex(unsigned rrggbb) {
  return platform::rgb(static_cast<std::uint8_t>(rrggbb >> 16),
                       static_cast<std::uint8_t>(rrggbb >> 8), static_cast<std::uint8_t>(rrggbb));
}

constexpr PalettePreset kPresets[] = {
    // The program's own swatches: red, orange, yellow, green, cyan, blue, purple, magenta.
    {"default",
     {hex(0xFF0000), hex(0xFF8000), hex(0xFFFF00), hex(0x00FF00), hex(0x00FFFF), hex(0x0000FF),
      hex(0x800080), hex(0xFF00FF)},
     FontColorChoice::Given},
    // Okabe and Ito's set, which readers with every common colour-vision deficiency tell apart.
    // Black goes first: swatch 8 serves every index from 7 up, often most of the cells, and
    // black there would hide the grid lines on all of them.
    {"okabe-ito",
     {hex(0x000000), hex(0xE69F00), hex(0x56B4E9), hex(0x009E73), hex(0xF0E442), hex(0x0072B2),
      hex(0xD55E00), hex(0xCC79A7)},
     FontColorChoice::Contrasting},
    // Eight even steps from black to white, round(255 * k / 7), in rising order but for the
    // middle grey #929292, which takes swatch 8: that swatch serves every index from 7 up, and
    // black or white there would hide the lines or the labels of most cells.
    {"grayscale",
     {hex(0x000000), hex(0x242424), hex(0x494949), hex(0x6D6D6D), hex(0xB6B6B6), hex(0xDBDBDB),
      hex(0xFFFFFF), hex(0x929292)},
     FontColorChoice::Contrasting},
    // Eight even samples of the viridis map: lightness rises steadily from swatch 1 to 8, so the
    // swatches stay apart for colour-blind readers and in a value-only (grey) view of a render.
    {"viridis",
     {hex(0x440154), hex(0x46337E), hex(0x365C8D), hex(0x277F8E), hex(0x1FA187), hex(0x4AC16D),
      hex(0x9FDA3A), hex(0xFDE725)},
     FontColorChoice::Contrasting},
    // The default eight mixed halfway to white: a soft grid that shows stretching without
    // glaring in a lit viewport.
    {"pastel",
     {hex(0xFF8080), hex(0xFFC080), hex(0xFFFF80), hex(0x80FF80), hex(0x80FFFF), hex(0x8080FF),
      hex(0xC080C0), hex(0xFF80FF)},
     FontColorChoice::Contrasting},
    // For UV checking: eight hues 45 degrees apart on the OKLCH wheel (from 30 degrees), all at
    // lightness 0.80 and chroma 0.085, so no cell glares or sinks and each step to a neighbour is
    // one even hue step; the wheel closes (swatch 8 sits beside swatch 1), so with the text's
    // diagonals the hue runs on smoothly across the whole texture. Black labels, lines and
    // marks keep a contrast ratio near 11 on every swatch.
    {"uv",
     {hex(0xF0AA9D), hex(0xDEB67F), hex(0xB6C688), hex(0x88D0B0), hex(0x78CDDC), hex(0x99C1F4),
      hex(0xC6B2ED), hex(0xE6A8CA)},
     FontColorChoice::Contrasting},
};

double linearised(std::uint8_t channel) noexcept {
  return platform::srgbToLinear(channel / 255.0);
}

// sRGB encoding of a linear channel, clamped.
std::uint8_t encoded(double c) noexcept {
  c = std::clamp(c, 0.0, 1.0);
  const double v = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::lround(255 * v));
}

}  // namespace

platform::COLORREF tileHue(int index) noexcept {
  // OKLCH (0.72, 0.14, h) to linear sRGB, by Ottosson's matrices.
  const double h = (30 + 137.50776405 * index) * 3.14159265358979323846 / 180;
  const double L = 0.72, a = 0.14 * std::cos(h), b = 0.14 * std::sin(h);
  const double l = std::pow(L + 0.3963377774 * a + 0.2158037573 * b, 3);
  const double m = std::pow(L - 0.1055613458 * a - 0.0638541728 * b, 3);
  const double s = std::pow(L - 0.0894841775 * a - 1.2914855480 * b, 3);
  return platform::rgb(encoded(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
                       encoded(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
                       encoded(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s));
}

platform::COLORREF tintedToward(platform::COLORREF swatch, platform::COLORREF hue) noexcept {
  const auto third = [](std::uint8_t from, std::uint8_t to) {
    return static_cast<std::uint8_t>((2 * from + to + 1) / 3);
  };
  return platform::rgb(third(platform::redOf(swatch), platform::redOf(hue)),
                       third(platform::greenOf(swatch), platform::greenOf(hue)),
                       third(platform::blueOf(swatch), platform::blueOf(hue)));
}

WideColor tintedTowardWide(platform::COLORREF swatch, platform::COLORREF hue) noexcept {
  const platform::COLORREF bytes = tintedToward(swatch, hue);
  const unsigned from[3] = {platform::blueOf(swatch), platform::greenOf(swatch), platform::redOf(swatch)};
  const unsigned to[3] = {platform::blueOf(hue), platform::greenOf(hue), platform::redOf(hue)};
  const unsigned byte[3] = {platform::blueOf(bytes), platform::greenOf(bytes), platform::redOf(bytes)};
  WideColor wide;
  for (int c = 0; c < 3; ++c) wide.sample[c] = sampleNear((257 * (2 * from[c] + to[c]) + 1) / 3, byte[c]);
  return wide;
}

std::span<const PalettePreset> palettePresets() noexcept { return kPresets; }

const PalettePreset* findPalettePreset(std::string_view name) noexcept {
  for (const PalettePreset& preset : kPresets)
    if (name == preset.name) return &preset;
  return nullptr;
}

std::string palettePresetNames() {
  std::string names;
  for (const PalettePreset& preset : kPresets) {
    if (!names.empty()) names += ", ";
    names += preset.name;
  }
  return names;
}

double relativeLuminance(platform::COLORREF color) noexcept {
  return 0.2126 * linearised(platform::redOf(color)) +
         0.7152 * linearised(platform::greenOf(color)) +
         0.0722 * linearised(platform::blueOf(color));
}

double contrastRatio(platform::COLORREF a, platform::COLORREF b) noexcept {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  return la > lb ? (la + 0.05) / (lb + 0.05) : (lb + 0.05) / (la + 0.05);
}

platform::COLORREF contrastingFontColor(platform::COLORREF swatch) noexcept {
  constexpr platform::COLORREF kBlack = 0x000000, kWhite = 0xFFFFFF;
  return contrastRatio(swatch, kWhite) > contrastRatio(swatch, kBlack) ? kWhite : kBlack;
}

}  // namespace pattern
