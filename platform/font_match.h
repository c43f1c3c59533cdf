// SPDX-License-Identifier: MIT
#pragma once
// fontconfig's configuration for the process and the matching of a description to a face.
// Internal to the font code; font.h has the public calls (prepareFontconfig, addFontFolder,
// matchFaceName).
#include <optional>
#include <string>
#include <vector>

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

// The families that the configuration binds strongly to a face name that is not generic (the name
// and its metric-compatible stand-ins), as the substitution of the description's request gives
// them (`fromRequest`), or as that of the name alone does. Nothing when they cannot be told, and
// with `fromRequest` when the request they were told from is not the one made without telling them.
std::optional<std::vector<std::string>> familiesBoundTo(const FontDescription& description,
                                                        const std::string& faceName, bool fromRequest);

}  // namespace platform
