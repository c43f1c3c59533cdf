// SPDX-License-Identifier: MIT
#pragma once
// The presets: named sets of the renderer's option values, one table for every host.
#include <span>
#include <string_view>

namespace settings {

// A preset: a named set of option values for one use, applied under the options given with it
// (an option given outright wins; a grid option given outright replaces the preset's grid).
struct PresetSetting {
  const char* option;  // long name without "--"
  const char* value;   // null for a flag
};

struct Preset {
  const char* name;
  const char* help;  // one sentence for --help and the dialog
  std::span<const PresetSetting> settings;
};

// Every preset, in the order of --help; the one table the renderer, the desktop program and the
// Python module read.
std::span<const Preset> presets() noexcept;
const Preset* findPreset(std::string_view name) noexcept;

}  // namespace settings
