// SPDX-License-Identifier: MIT
#include "settings/presets.h"

namespace settings {

namespace {

// The presets. Each is applied as its options would be on the command line, before those given.
//
// uv, for checking a model's UV layout in a render: square cells about 1/16 of the image across,
// each named by its coordinates from A1 at UV (0, 0), so a label read off a render says where in
// the texture it is; swatches of one lightness whose hues step evenly round the wheel, so that
// a neighbourhood is known by its hue and nothing glares; black or white labels by contrast; a
// 4 x 4 checker in every cell, which shows texel density and stretch between the lines; an
// inscribed circle, which stretching turns into an ellipse; and lines that scale with the image
// so they stay visible at 4K and 8K.
constexpr PresetSetting kUvPreset[] = {
    {"cells", "16"},       {"labels", "coordinates"}, {"origin", "bottom-left"}, {"palette", "uv"},
    {"font-color", "auto"}, {"subdivide", "4"},        {"marks", "circles,orientation"},      {"line-width", "auto"},
};

constexpr Preset kPresets[] = {
    {"uv", "for UV checking", kUvPreset},
};

}  // namespace

std::span<const Preset> presets() noexcept { return kPresets; }

const Preset* findPreset(std::string_view name) noexcept {
  for (const Preset& preset : kPresets)
    if (name == preset.name) return &preset;
  return nullptr;
}

}  // namespace settings
