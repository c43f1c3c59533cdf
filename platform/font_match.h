// SPDX-License-Identifier: MIT
#pragma once
// fontconfig's configuration for the process and the matching of a description to a face.
// Internal to the font code; font.h has the public calls (prepareFontconfig, addFontFolder,
// matchFaceName).
#include <optional>
#include <string>

#include "platform/font.h"
#include "platform/freetype_library.h"

namespace platform {

// A face opened from one fontconfig result, with what fontconfig asks of its rendering.
struct OpenedFace {
  FreeTypeFace face;
  std::string family;
  bool embolden = false;
};

// The face fontconfig chooses for the description with its face name cut to `faceName`: the
// best match if it is a usable scalable face, otherwise the first usable one in fontconfig's
// order of preference. Nothing when there is none, or memory ran short.
std::optional<OpenedFace> matchFace(const FontDescription& description, const std::string& faceName);

}  // namespace platform
