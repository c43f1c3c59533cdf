// SPDX-License-Identifier: MIT
#include "platform/font_libraries.h"

#include <atomic>

#include "platform/loaded_library.h"

namespace platform {
namespace {

// Hands the rest of the font code one table of FreeType and fontconfig entry points. Depending on
// the build's macros, the table is bound by name from shared libraries at run time or initialised
// with the addresses of linked functions. loadFontLibraries publishes it through an atomic pointer
// that fontCalls then dereferences unchecked, so a load must succeed first. After a failure that
// pointer stays null, and the next call tries again.
std::atomic<const FontLibraries*> g_loaded{nullptr};
std::atomic<const char*> g_unloaded{nullptr};

#if defined(PARQUETTA_FONTCONFIG_SONAME) && defined(PARQUETTA_FREETYPE_SONAME)
// fontconfig needs FreeType itself, so the one is loaded with the other. Room for both and the
// libraries they need (about 3 MiB mapped), with what their first calls take.
constexpr std::size_t kLoadRoom = std::size_t{16} << 20;

bool load(FontLibraries& l, char* words, std::size_t wordBytes) noexcept {
  void* freetype = openLibrary(PARQUETTA_FREETYPE_SONAME, "FreeType", kLoadRoom, words, wordBytes);
  if (freetype == nullptr) return false;
  void* fontconfig = openLibrary(PARQUETTA_FONTCONFIG_SONAME, "fontconfig", kLoadRoom, words, wordBytes);
  if (fontconfig == nullptr) return false;
// Expands to statements inside load, so its return leaves load at the first missing entry.
// FT_New_Face, for example, is looked up as "FT_New_Face" and stored in l.FT_New_Face.
#define PARQUETTA_FONT_BIND(handle, soname, what, name)                 \
  if (!bindEntry(handle, #name, l.name)) {                               \
    noteMissingEntry(soname, what, #name, words, wordBytes);             \
    return false;                                                        \
  }
#define PARQUETTA_FREETYPE_BIND(name) PARQUETTA_FONT_BIND(freetype, PARQUETTA_FREETYPE_SONAME, "FreeType", name)
#define PARQUETTA_FONTCONFIG_BIND(name) PARQUETTA_FONT_BIND(fontconfig, PARQUETTA_FONTCONFIG_SONAME, "fontconfig", name)
  PARQUETTA_FREETYPE_CALLS(PARQUETTA_FREETYPE_BIND)
  PARQUETTA_FONTCONFIG_CALLS(PARQUETTA_FONTCONFIG_BIND)
#undef PARQUETTA_FONTCONFIG_BIND
#undef PARQUETTA_FREETYPE_BIND
#undef PARQUETTA_FONT_BIND
  return true;
}
#endif

}  // namespace

const FontLibraries* loadFontLibraries(const char*& why) noexcept {
  if (const FontLibraries* loaded = g_loaded.load(std::memory_order_acquire)) {
    why = nullptr;
    return loaded;
  }
#if defined(PARQUETTA_FONTCONFIG_SONAME) && defined(PARQUETTA_FREETYPE_SONAME)
  static LoadedTable<FontLibraries> table;
  const FontLibraries* loaded = table.get(load, why);
#else
// Initialisation is by position, so the two lists must expand in the order in which FontLibraries
// declares its members.
#define PARQUETTA_FONT_LINKED(name) &::name,
  static constexpr FontLibraries linked{PARQUETTA_FREETYPE_CALLS(PARQUETTA_FONT_LINKED)
                                            PARQUETTA_FONTCONFIG_CALLS(PARQUETTA_FONT_LINKED)};
#undef PARQUETTA_FONT_LINKED
  const FontLibraries* loaded = &linked;
  why = nullptr;
#endif
  // Stored before the table, so a thread that finds the table published also sees this store.
  g_unloaded.store(why, std::memory_order_release);
  if (loaded != nullptr) g_loaded.store(loaded, std::memory_order_release);
  return loaded;
}

const FontLibraries& fontCalls() noexcept { return *g_loaded.load(std::memory_order_acquire); }

const char* fontLibrariesFailure() noexcept { return g_unloaded.load(std::memory_order_acquire); }

}  // namespace platform
