// SPDX-License-Identifier: MIT
#pragma once
// The entry points of FreeType and fontconfig that the font code calls. The program loads both
// when it first looks a face up (platform/loaded_library.h), so that a run which draws no glyph
// (--version, --help, a pattern without text) does not pay for mapping and relocating them and the
// libraries they need; a build with the libraries linked in (the self-contained module) points at
// them directly. Internal to the font code.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_OUTLINE_H
#include FT_BBOX_H
#include FT_MODULE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

namespace platform {

#define PARQUETTA_FREETYPE_CALLS(X)                                                                        \
  X(FT_New_Library) X(FT_Done_Library) X(FT_Add_Default_Modules) X(FT_Get_Module) X(FT_Set_Default_Properties) \
  X(FT_New_Face) X(FT_Done_Face) X(FT_Select_Charmap) X(FT_Set_Transform) X(FT_Set_Pixel_Sizes)               \
  X(FT_Get_Char_Index) X(FT_Get_Sfnt_Table) X(FT_Load_Glyph) X(FT_Render_Glyph) X(FT_GlyphSlot_Embolden)      \
  X(FT_MulFix) X(FT_Outline_Get_BBox) X(FT_Outline_Get_CBox) X(FT_Outline_Transform) X(FT_Outline_Translate)      \
  X(FT_Outline_Render)

#define PARQUETTA_FONTCONFIG_CALLS(X)                                                                          \
  X(FcConfigCreate) X(FcConfigDestroy) X(FcConfigParseAndLoad) X(FcConfigParseAndLoadFromMemory)                  \
  X(FcConfigBuildFonts) X(FcConfigGetConfigFiles) X(FcConfigGetFonts) X(FcConfigSetRescanInterval)                \
  X(FcConfigSetCurrent) X(FcConfigSubstitute) X(FcConfigAppFontAddDir) X(FcDefaultSubstitute) X(FcFontMatch)      \
  X(FcFontSort) X(FcFontRenderPrepare) X(FcFontSetDestroy) X(FcPatternCreate) X(FcPatternDestroy)                \
  X(FcPatternReference) X(FcPatternEqual) X(FcPatternRemove) X(FcPatternAddString) X(FcPatternAddInteger) X(FcPatternAddBool) X(FcPatternGetString)     \
  X(FcPatternGetInteger) X(FcPatternGetBool) X(FcPatternGetMatrix) X(FcPatternGetWithBinding) X(FcStrListNext)     \
  X(FcStrListDone) X(FcWeightFromOpenType)

struct FontLibraries {
#define PARQUETTA_FONT_ENTRY(name) decltype(&::name) name = nullptr;
  PARQUETTA_FREETYPE_CALLS(PARQUETTA_FONT_ENTRY)
  PARQUETTA_FONTCONFIG_CALLS(PARQUETTA_FONT_ENTRY)
#undef PARQUETTA_FONT_ENTRY
};

// Both libraries, loaded at the first call that can load them and kept for the process; null
// when they cannot be loaded, and then `why` holds the reason in words (as fontLibrariesFailure()
// does from then on, until a later call loads them). Safe from any thread.
const FontLibraries* loadFontLibraries(const char*& why) noexcept;
const char* fontLibrariesFailure() noexcept;

// The loaded libraries: only once loadFontLibraries has succeeded, as it has wherever a
// FreeTypeLibrary exists or fontconfig is prepared.
const FontLibraries& fontCalls() noexcept;

}  // namespace platform
