// SPDX-License-Identifier: MIT
// Palette presets and the contrasting font colour.
#include <gtest/gtest.h>

#include <string>

#include "app/app_state.h"
#include "pattern/palette.h"

using namespace platform;
using namespace pattern;
using namespace app;

namespace {

constexpr COLORREF hex(unsigned rrggbb) {
  return rgb(static_cast<std::uint8_t>(rrggbb >> 16), static_cast<std::uint8_t>(rrggbb >> 8),
             static_cast<std::uint8_t>(rrggbb));
}

const PalettePreset& preset(const char* name) {
  const PalettePreset* p = findPalettePreset(name);
  EXPECT_NE(p, nullptr) << name;
  static const PalettePreset none{};
  return p != nullptr ? *p : none;
}

TEST(PalettePresets, NamesAndOrder) {
  EXPECT_EQ(palettePresetNames(), "default, okabe-ito, grayscale, viridis, pastel, uv");
  for (const char* unknown : {"", "Default", "okabe_ito", "grey", "default "})
    EXPECT_EQ(findPalettePreset(unknown), nullptr) << "'" << unknown << "'";
}

TEST(PalettePresets, DefaultIsTheProgramsOwnSwatchesInBlack) {
  const PalettePreset& p = preset("default");
  for (int k = 0; k < 8; ++k) EXPECT_EQ(p.swatches[k], kDefaultSwatchColors[k]) << "swatch " << k + 1;
  EXPECT_EQ(p.fontColor, FontColorChoice::Given);
}

TEST(PalettePresets, FixedSets) {
  struct Case {
    const char* name;
    unsigned swatches[8];
  };
  const Case cases[] = {
      {"okabe-ito", {0x000000, 0xE69F00, 0x56B4E9, 0x009E73, 0xF0E442, 0x0072B2, 0xD55E00, 0xCC79A7}},
      // round(255 * k / 7), the middle grey last
      {"grayscale", {0x000000, 0x242424, 0x494949, 0x6D6D6D, 0xB6B6B6, 0xDBDBDB, 0xFFFFFF, 0x929292}},
  };
  for (const Case& c : cases) {
    const PalettePreset& p = preset(c.name);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(p.swatches[k], hex(c.swatches[k])) << c.name << " swatch " << k + 1;
    EXPECT_EQ(p.fontColor, FontColorChoice::Contrasting) << c.name;
  }
}

TEST(PalettePresets, NoSwatchEightIsBlackOrWhite) {
  // Swatch 8 serves every index from 7 up: with a long text, most cells.
  for (const PalettePreset& p : palettePresets()) {
    EXPECT_NE(p.swatches[7], hex(0x000000)) << p.name;
    EXPECT_NE(p.swatches[7], hex(0xFFFFFF)) << p.name;
  }
}

TEST(PalettePresets, ViridisRisesInLightnessAndPastelIsTheDefaultHalfwayToWhite) {
  const PalettePreset& viridis = preset("viridis");
  for (int k = 1; k < 8; ++k)
    EXPECT_GT(relativeLuminance(viridis.swatches[k]), relativeLuminance(viridis.swatches[k - 1]) + 0.02)
        << "viridis swatch " << k + 1;
  const PalettePreset& pastel = preset("pastel");
  for (int k = 0; k < 8; ++k) {
    const COLORREF d = kDefaultSwatchColors[k];
    auto half = [](unsigned c) { return static_cast<std::uint8_t>((c + 256) / 2); };  // (c + 255) / 2, halves up
    EXPECT_EQ(pastel.swatches[k], rgb(half(redOf(d)), half(greenOf(d)), half(blueOf(d)))) << "pastel swatch " << k + 1;
  }
  EXPECT_EQ(viridis.fontColor, FontColorChoice::Contrasting);
  EXPECT_EQ(pastel.fontColor, FontColorChoice::Contrasting);
}

TEST(Contrast, WcagLuminanceAndRatio) {
  EXPECT_DOUBLE_EQ(relativeLuminance(hex(0x000000)), 0.0);
  EXPECT_DOUBLE_EQ(relativeLuminance(hex(0xFFFFFF)), 1.0);
  // Each channel alone gives its weight: the channels are not swapped.
  EXPECT_NEAR(relativeLuminance(hex(0xFF0000)), 0.2126, 1e-12);
  EXPECT_NEAR(relativeLuminance(hex(0x00FF00)), 0.7152, 1e-12);
  EXPECT_NEAR(relativeLuminance(hex(0x0000FF)), 0.0722, 1e-12);
  // Mid grey is linearised, not taken as 0.5; 0x0A lies on the straight part of the curve.
  EXPECT_NEAR(relativeLuminance(hex(0x808080)), 0.2158605, 1e-6);
  EXPECT_NEAR(relativeLuminance(hex(0x0A0A0A)), 10 / 255.0 / 12.92, 1e-12);
  EXPECT_DOUBLE_EQ(contrastRatio(hex(0x000000), hex(0xFFFFFF)), 21.0);
  EXPECT_DOUBLE_EQ(contrastRatio(hex(0xFFFFFF), hex(0x000000)), 21.0);
  EXPECT_NEAR(contrastRatio(hex(0x777777), hex(0xFFFFFF)), 4.478, 1e-3);  // the well-known 4.48:1
  EXPECT_DOUBLE_EQ(contrastRatio(hex(0x3A7BD5), hex(0x3A7BD5)), 1.0);
}

TEST(Contrast, FontColourIsBlackOrWhiteWhicheverContrastsMore) {
  struct Case {
    unsigned swatch;
    unsigned font;
  };
  const Case cases[] = {
      {0xFFFFFF, 0x000000}, {0x000000, 0xFFFFFF},
      // Either side of the grey where the two ratios meet (luminance about 0.179).
      {0x757575, 0xFFFFFF}, {0x767676, 0x000000},
      // Pure red is lighter than it looks to the swatch's name; blue and purple are dark.
      {0xFF0000, 0x000000}, {0x0000FF, 0xFFFFFF}, {0x800080, 0xFFFFFF}, {0x00FF00, 0x000000},
      // Okabe-Ito: only the blue and the black take white.
      {0xE69F00, 0x000000}, {0x56B4E9, 0x000000}, {0x009E73, 0x000000}, {0xF0E442, 0x000000},
      {0x0072B2, 0xFFFFFF}, {0xD55E00, 0x000000}, {0xCC79A7, 0x000000},
  };
  for (const Case& c : cases) {
    const COLORREF got = contrastingFontColor(hex(c.swatch));
    EXPECT_EQ(got, hex(c.font)) << std::hex << "swatch #" << c.swatch;
    // Whatever it picks, it is never the worse of the two.
    const COLORREF other = got == hex(0xFFFFFF) ? hex(0x000000) : hex(0xFFFFFF);
    EXPECT_GE(contrastRatio(got, hex(c.swatch)), contrastRatio(other, hex(c.swatch))) << std::hex << c.swatch;
  }
}

}  // namespace
