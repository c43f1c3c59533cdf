// SPDX-License-Identifier: MIT
#include "platform/font_match.h"

#include <fontconfig/fontconfig.h>
#include FT_OUTLINE_H

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/allocation.h"
#include "platform/font_libraries.h"

namespace platform {
namespace {

struct PatternDeleter {
  void operator()(FcPattern* p) const noexcept { fontCalls().FcPatternDestroy(p); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* s) const noexcept { fontCalls().FcFontSetDestroy(s); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSet = std::unique_ptr<FcFontSet, FontSetDeleter>;

// fontconfig's configuration, made once. fontconfig reads each font folder's cache and, when it
// cannot (a cache missing, stale, or not mapped for want of address space), scans the folder and
// writes a new cache into the first cache folder on its list that it may write, or can create,
// or can make writable: for root the system's /var/cache/fontconfig, where a scan cut short by a
// memory limit leaves an empty cache that every program then reads; for a user their own cache
// folder, with a lock file and a temporary file beside it while it writes, which a signal at that
// moment leaves behind. A run writes nothing: the configuration names the null device as the
// first cache folder. fontconfig may write there (so it looks no further down the list) and then
// cannot make the temporary file inside it, so it gives the write up; the configured cache
// folders are still read as they are, and a folder without a usable cache is scanned in memory.
// The configuration never gathers the fonts again (no rescan). A system without a null device
// gets no such entry: fontconfig would make a folder of that name.
constexpr char kNullDevice[] = "/dev/null";

bool isNullDevice(const char* path) noexcept {
  struct stat status {};
  return ::stat(path, &status) == 0 && S_ISCHR(status.st_mode);
}

// fontconfig does not check every allocation it makes, and where it does it often carries on
// without what it could not have: a configuration file it cannot read whole or get a parse buffer
// for is skipped and the load still succeeds (the faces then fall to another family), and
// substitution follows a null pointer. So no call into fontconfig starts without room to spare in
// the address space (RLIMIT_AS): a block of that size is reserved, without memory behind it, and
// given back at once; when it cannot be had the call counts as out of memory and fontconfig is
// not entered. (Only the thread that calls allocates at that moment: the faces are looked up
// before any drawing thread starts.)
// Loading the system's configuration from the caches takes about half a MiB, scanning its fonts
// in memory (a cache unreadable) about 5 MiB, matching less than a MiB, sorting about 4 MiB.
constexpr std::size_t kConfigurationRoom = std::size_t{16} << 20;
constexpr std::size_t kMatchingRoom = std::size_t{8} << 20;

bool roomFor(std::size_t bytes) noexcept {
  void* block = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) return false;
  ::munmap(block, bytes);
  return true;
}

std::size_t fileSize(const FcChar8* path) noexcept {
  struct stat status {};
  return path != nullptr && ::stat(reinterpret_cast<const char*>(path), &status) == 0 && status.st_size > 0
             ? static_cast<std::size_t>(status.st_size)
             : 0;
}

// The room a load of `config` may have needed: a configuration file is read whole into a growing
// buffer and then handed to the XML parser in a buffer of its own, and a face scanned for want of
// its cache is mapped whole, beside what the load holds by then (a MiB or two). Nothing when it
// cannot be told.
std::optional<std::size_t> roomLoadNeeded(FcConfig* config) noexcept {
  std::size_t largestFile = 0, largestFace = 0;
  FcStrList* files = fontCalls().FcConfigGetConfigFiles(config);
  if (files == nullptr) return std::nullopt;
  while (const FcChar8* file = fontCalls().FcStrListNext(files)) largestFile = std::max(largestFile, fileSize(file));
  fontCalls().FcStrListDone(files);
  const FcFontSet* fonts = fontCalls().FcConfigGetFonts(config, FcSetSystem);
  for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
    FcChar8* face = nullptr;
    if (fontCalls().FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &face) == FcResultMatch)
      largestFace = std::max(largestFace, fileSize(face));
  }
  constexpr std::size_t kMost = std::size_t{1} << 40;
  if (largestFile > kMost / 16 || largestFace > kMost / 4) return std::nullopt;
  constexpr std::size_t kHeld = std::size_t{4} << 20;
  return std::max(kConfigurationRoom, kHeld + 8 * largestFile + 2 * largestFace);
}

// The configuration loaded with `room` to spare, or null. A load that did not start with room
// for what it turned out to need (a large configuration file, large faces) may have skipped
// something without saying so: it is done again with that room, or not at all.
FcConfig* loadFontconfig(std::size_t room) noexcept {
  if (!roomFor(room)) return nullptr;
  FcConfig* config = fontCalls().FcConfigCreate();
  if (config == nullptr) return nullptr;
  static constexpr char kNoCacheWritten[] =
      "<?xml version=\"1.0\"?><fontconfig><cachedir>/dev/null</cachedir></fontconfig>";
  bool built = !isNullDevice(kNullDevice) ||
               fontCalls().FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kNoCacheWritten), FcTrue) == FcTrue;
  // Then the configuration that FcInit would load (FONTCONFIG_FILE or the system's), and the fonts.
  built = built && fontCalls().FcConfigParseAndLoad(config, nullptr, FcTrue) == FcTrue && fontCalls().FcConfigBuildFonts(config) == FcTrue;
  if (!built) {
    fontCalls().FcConfigDestroy(config);
    return nullptr;
  }
  const std::optional<std::size_t> needed = roomLoadNeeded(config);
  if (needed && *needed <= room) return config;
  fontCalls().FcConfigDestroy(config);
  return needed && room == kConfigurationRoom ? loadFontconfig(*needed) : nullptr;
}

FcConfig* makeFontconfig() noexcept {
  FcConfig* config = loadFontconfig(kConfigurationRoom);
  if (config == nullptr) return nullptr;
  if (fontCalls().FcConfigSetRescanInterval(config, 0) != FcTrue || fontCalls().FcConfigSetCurrent(config) != FcTrue) {
    fontCalls().FcConfigDestroy(config);
    return nullptr;
  }
  fontCalls().FcConfigDestroy(config);  // the current configuration holds its own reference
  return config;
}

// The generic family that stands in for a missing face: the description's family bits, and
// serif when they name none, as the program always asks for a roman face.
const char* genericFamily(std::uint8_t pitchAndFamily) noexcept {
  switch (pitchAndFamily & 0xF0) {
    case 0x20: return "sans-serif";  // FF_SWISS
    case 0x30: return "monospace";   // FF_MODERN
    case 0x40: return "cursive";     // FF_SCRIPT
    case 0x50: return "fantasy";     // FF_DECORATIVE
    default: return "serif";         // FF_DONTCARE, FF_ROMAN
  }
}

// Family names compare as fontconfig compares them: without regard to case or blanks.
bool sameFamily(const char* a, const char* b) noexcept {
  auto next = [](const char*& p) {
    while (*p == ' ') ++p;
    return *p;
  };
  while (true) {
    const char ca = next(a), cb = next(b);
    if (ca == '\0' || cb == '\0') return ca == cb;
    if (std::tolower(static_cast<unsigned char>(ca)) != std::tolower(static_cast<unsigned char>(cb))) return false;
    ++a, ++b;
  }
}

// An empty face name or a generic family ("serif", "monospace"): a face stands for it whatever
// the configuration makes of it.
bool isGenericName(const std::string& faceName) noexcept {
  static const char* const kGenericNames[] = {"serif", "sans-serif", "sans", "monospace", "mono", "cursive", "fantasy"};
  return faceName.empty() || std::any_of(std::begin(kGenericNames), std::end(kGenericNames),
                                         [&](const char* g) { return sameFamily(g, faceName.c_str()); });
}

// Stands between the face name and the generic family while the configuration substitutes the
// request, so that the families it binds to the face name can be told from those it binds to the
// generic family. No face is named so, no rule of the configuration tests for it, and it is taken
// out again before anything is matched.
constexpr char kNamedEnd[] = "\x01";

// The strong families before the one mark in a substituted request, taken out of it; nothing when
// the mark is not there once (a rule replaced or deleted the families) or memory runs short.
std::optional<std::vector<std::string>> takeNamedFamilies(FcPattern* request) noexcept {
  try {
    std::vector<std::string> families;
    int mark = -1;
    FcValue value;
    FcValueBinding binding;
    for (int id = 0; fontCalls().FcPatternGetWithBinding(request, FC_FAMILY, id, &value, &binding) == FcResultMatch; ++id) {
      if (value.type != FcTypeString) continue;
      const char* family = reinterpret_cast<const char*>(value.u.s);
      if (std::strcmp(family, kNamedEnd) == 0) {
        if (mark >= 0) return std::nullopt;
        mark = id;
      } else if (mark < 0 && binding != FcValueBindingWeak) {
        families.emplace_back(family);
      }
    }
    if (mark < 0 || fontCalls().FcPatternRemove(request, FC_FAMILY, mark) != FcTrue) return std::nullopt;
    return families;
  } catch (...) {
    return std::nullopt;
  }
}

// The requested face first, then the generic family as a weaker choice: fontconfig's metric
// aliases ("Times New Roman" -> "Liberation Serif") still come before the generic family, and a
// missing face falls to the generic family instead of the configuration's default sans-serif.
// With `named`, the same substitution also gives the families that the configuration binds to
// the face name strongly: the name itself and its metric-compatible stand-ins (fallbacks such as
// the default serif faces are bound weakly); nothing in `named` when they cannot be told, or the
// name is generic.
Pattern makeRequest(const FontDescription& d, const std::string& faceName,
                    std::optional<std::vector<std::string>>* named = nullptr) noexcept {
  if (named != nullptr) named->reset();
  if (!roomFor(kMatchingRoom)) return nullptr;
  const bool marked = named != nullptr && !isGenericName(faceName);
  Pattern request(fontCalls().FcPatternCreate());
  if (!request) return nullptr;
  const int weight = d.weight <= 0 ? 400 : std::min(d.weight, 1000);  // 0 is FW_DONTCARE
  bool ok = true;
  if (!faceName.empty())
    ok = ok && fontCalls().FcPatternAddString(request.get(), FC_FAMILY,
                                  reinterpret_cast<const FcChar8*>(faceName.c_str()));
  if (marked)
    ok = ok && fontCalls().FcPatternAddString(request.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(kNamedEnd));
  ok = ok && fontCalls().FcPatternAddString(request.get(), FC_FAMILY,
                                reinterpret_cast<const FcChar8*>(genericFamily(d.pitchAndFamily)));
  ok = ok && fontCalls().FcPatternAddInteger(request.get(), FC_WEIGHT, fontCalls().FcWeightFromOpenType(weight));
  ok = ok && fontCalls().FcPatternAddInteger(request.get(), FC_SLANT, d.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  ok = ok && fontCalls().FcPatternAddBool(request.get(), FC_SCALABLE, FcTrue);
  ok = ok && fontCalls().FcPatternAddBool(request.get(), FC_OUTLINE, FcTrue);
  if (!ok || !fontCalls().FcConfigSubstitute(nullptr, request.get(), FcMatchPattern)) return nullptr;
  if (marked) {
    *named = takeNamedFamilies(request.get());
    // A mark that the configuration did not leave as it was may have changed what it did: the
    // request is made again without one.
    if (!*named) return makeRequest(d, faceName);
  }
  fontCalls().FcDefaultSubstitute(request.get());
  return request;
}

// Sets `outOfMemory` when the face could not be opened for want of memory: then no other face
// may stand in for it.
std::optional<OpenedFace> openFace(const FcPattern* font, const std::shared_ptr<const FreeTypeLibrary>& library,
                                   bool& outOfMemory) {
  FcBool outline = FcFalse, scalable = FcFalse, embolden = FcFalse;
  FcChar8* file = nullptr;
  FcChar8* family = nullptr;
  int index = 0;
  FcMatrix* matrix = nullptr;
  if (fontCalls().FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) return std::nullopt;
  if (fontCalls().FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable)
    return std::nullopt;
  if (fontCalls().FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
  fontCalls().FcPatternGetInteger(font, FC_INDEX, 0, &index);
  fontCalls().FcPatternGetBool(font, FC_EMBOLDEN, 0, &embolden);

  const FreeTypeCall call;
  FT_Face raw = nullptr;
  FT_Error opening = 0;
  {
    const std::lock_guard<std::mutex> lock(faceListMutex());
    opening = fontCalls().FT_New_Face(library->get(), reinterpret_cast<const char*>(file), index, &raw);
    if (ftSucceeded(opening) && !call.hadMemory()) fontCalls().FT_Done_Face(raw);
  }
  if (!ftSucceeded(opening) || !call.hadMemory()) {
    outOfMemory = opening == FT_Err_Out_Of_Memory || !call.hadMemory();
    return std::nullopt;
  }
  OpenedFace opened{FreeTypeFace(library, raw), {}, embolden == FcTrue};
  if (!FT_IS_SCALABLE(raw) || raw->units_per_EM == 0) return std::nullopt;
  if (fontCalls().FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch)
    opened.family = reinterpret_cast<const char*>(family);
  else if (raw->family_name != nullptr)
    opened.family = raw->family_name;
  if (fontCalls().FcPatternGetMatrix(font, FC_MATRIX, 0, &matrix) == FcResultMatch) {  // synthetic oblique
    FT_Matrix transform{
        static_cast<FT_Fixed>(matrix->xx * 0x10000), static_cast<FT_Fixed>(matrix->xy * 0x10000),
        static_cast<FT_Fixed>(matrix->yx * 0x10000), static_cast<FT_Fixed>(matrix->yy * 0x10000)};
    fontCalls().FT_Set_Transform(raw, &transform, nullptr);
  }
  // Windows looks a symbol font's bytes up at U+F000 + byte; everything else by Unicode.
  if (!ftSucceeded(fontCalls().FT_Select_Charmap(raw, FT_ENCODING_UNICODE)))
    static_cast<void>(fontCalls().FT_Select_Charmap(raw, FT_ENCODING_MS_SYMBOL));
  if (!call.hadMemory()) {
    outOfMemory = true;
    return std::nullopt;
  }
  return opened;
}

// What fontconfig chose for the last request that gave a face. The configuration is never
// rescanned, so the same request always gets the same answer: a run that asks for its face
// more than once (to name it, to draw with it) asks fontconfig once.
struct MatchKey {
  std::string faceName;
  int weight = 0;
  bool italic = false;
  std::uint8_t family = 0;

  bool operator==(const MatchKey&) const = default;
};

MatchKey matchKeyOf(const FontDescription& d, const std::string& faceName) {
  return {faceName, d.weight, d.italic, static_cast<std::uint8_t>(d.pitchAndFamily & 0xF0)};
}

struct Chosen {
  MatchKey key;
  Pattern best;     // FcFontMatch's answer; null when it gave none
  Pattern usable;   // the pattern the face was opened from: `best`'s, or a sorted candidate
  std::optional<std::vector<std::string>> named;  // as makeRequest gave them
};

std::mutex g_chosenMutex;
std::optional<Chosen> g_chosen;  // guarded by g_chosenMutex

Pattern referenced(FcPattern* p) noexcept {
  if (p != nullptr) fontCalls().FcPatternReference(p);
  return Pattern(p);
}

// Keeps what was chosen for `key`; nothing when memory runs short (the next request asks again).
void keepChosen(const MatchKey& key, FcPattern* best, FcPattern* usable,
                const std::optional<std::vector<std::string>>& named) noexcept {
  try {
    Chosen chosen{key, referenced(best), referenced(usable), named};
    const std::lock_guard<std::mutex> lock(g_chosenMutex);
    g_chosen = std::move(chosen);
  } catch (...) {
  }
}

// FcFontMatch's answer for the request of `key` and the families bound to its face name, as
// matchFace had them; null and nothing when not known.
void chosenFor(const MatchKey& key, Pattern& best, std::optional<std::vector<std::string>>& named) {
  const std::lock_guard<std::mutex> lock(g_chosenMutex);
  if (!g_chosen || !(g_chosen->key == key)) return;
  best = referenced(g_chosen->best.get());
  named = g_chosen->named;
}

}  // namespace

// The best match if it is a usable scalable face, otherwise the first usable one in
// fontconfig's order of preference.
std::optional<OpenedFace> matchFace(const FontDescription& d, const std::string& faceName) {
  const std::shared_ptr<const FreeTypeLibrary> library = processLibrary();
  if (!library || !prepareFontconfig()) return std::nullopt;
  bool outOfMemory = false;
  std::optional<MatchKey> key;
  try {
    key = matchKeyOf(d, faceName);
  } catch (...) {
    return std::nullopt;
  }
  Pattern known;
  {
    const std::lock_guard<std::mutex> lock(g_chosenMutex);
    if (g_chosen && g_chosen->key == *key) known = referenced(g_chosen->usable.get());
  }
  if (known) {
    if (auto opened = openFace(known.get(), library, outOfMemory)) return opened;
    if (outOfMemory) return std::nullopt;
  }
  std::optional<std::vector<std::string>> named;
  const Pattern request = makeRequest(d, faceName, &named);
  if (!request) return std::nullopt;
  FcResult result = FcResultNoMatch;
  if (!roomFor(kMatchingRoom)) return std::nullopt;
  const Pattern best{fontCalls().FcFontMatch(nullptr, request.get(), &result)};
  if (best) {
    if (auto opened = openFace(best.get(), library, outOfMemory)) {
      keepChosen(*key, best.get(), best.get(), named);
      return opened;
    }
    if (outOfMemory) return std::nullopt;
  }
  if (!roomFor(kMatchingRoom)) return std::nullopt;
  const FontSet candidates{fontCalls().FcFontSort(nullptr, request.get(), FcFalse, nullptr, &result)};
  if (!candidates) return std::nullopt;
  for (int i = 0; i < candidates->nfont; ++i) {
    if (!roomFor(kMatchingRoom)) return std::nullopt;
    const Pattern prepared{fontCalls().FcFontRenderPrepare(nullptr, request.get(), candidates->fonts[i])};
    if (!prepared) continue;
    if (auto opened = openFace(prepared.get(), library, outOfMemory)) {
      keepChosen(*key, best.get(), prepared.get(), named);
      return opened;
    }
    if (outOfMemory) return std::nullopt;
  }
  return std::nullopt;
}

namespace {

// The families that the configuration binds to `faceName` strongly: the name itself and its
// metric-compatible stand-ins. Fallbacks such as the default serif faces are bound weakly.
// Nothing when memory runs short.
std::optional<std::vector<std::string>> namedFamilies(const std::string& faceName) {
  std::vector<std::string> families;
  if (!roomFor(kMatchingRoom)) return std::nullopt;
  const Pattern alone(fontCalls().FcPatternCreate());
  if (!alone || !fontCalls().FcPatternAddString(alone.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName.c_str())) ||
      !fontCalls().FcConfigSubstitute(nullptr, alone.get(), FcMatchPattern))
    return std::nullopt;
  FcValue value;
  FcValueBinding binding;
  for (int id = 0; fontCalls().FcPatternGetWithBinding(alone.get(), FC_FAMILY, id, &value, &binding) == FcResultMatch; ++id)
    if (binding != FcValueBindingWeak && value.type == FcTypeString)
      families.emplace_back(reinterpret_cast<const char*>(value.u.s));
  return families;
}

}  // namespace

std::optional<std::vector<std::string>> familiesBoundTo(const FontDescription& description,
                                                        const std::string& faceName, bool fromRequest) {
  if (!prepareFontconfig() || isGenericName(faceName)) return std::nullopt;
  if (!fromRequest) return namedFamilies(faceName);
  std::optional<std::vector<std::string>> named;
  const Pattern marked = makeRequest(description, faceName, &named);
  const Pattern unmarked = makeRequest(description, faceName);
  if (!marked || !unmarked || fontCalls().FcPatternEqual(marked.get(), unmarked.get()) != FcTrue) return std::nullopt;
  return named;
}

// Made once; a set-up that failed (for want of memory, most likely) is tried again at the next call.
bool prepareFontconfig() noexcept {
  static std::mutex preparing;
  static bool ready = false;  // guarded by `preparing`
  const std::lock_guard<std::mutex> lock(preparing);
  const char* unloaded = nullptr;
  if (!ready) ready = loadFontLibraries(unloaded) != nullptr && makeFontconfig() != nullptr;
  return ready;
}

const char* fontLibrariesUnloaded() noexcept { return fontLibrariesFailure(); }

bool addFontFolder(const char* folder) noexcept {
  struct stat status {};
  if (folder == nullptr || ::stat(folder, &status) != 0 || !S_ISDIR(status.st_mode) || !prepareFontconfig())
    return false;
  // What was chosen before may not be what the added faces make of the same request.
  const std::lock_guard<std::mutex> lock(g_chosenMutex);
  if (!roomFor(kConfigurationRoom)) return false;
  if (fontCalls().FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(folder)) != FcTrue) return false;
  g_chosen.reset();
  return true;
}

FaceNameMatch matchFaceName(const FontDescription& description) noexcept {
  FaceNameMatch result;
  try {
    const std::unique_ptr<Font> font = Font::create(description);
    if (!font) return result;
    result.matched = true;
    result.family = font->familyName();
    const std::string faceName = font->description().faceName;
    if (isGenericName(faceName)) {
      result.installed = true;
      return result;
    }
    // What the font's own lookup found, when it is known; a lookup that ran short asks again.
    Pattern best;
    std::optional<std::vector<std::string>> named;
    chosenFor(matchKeyOf(description, faceName), best, named);
    if (!named) named = namedFamilies(faceName);
    if (!best) {
      const Pattern request = makeRequest(description, faceName);
      FcResult found = FcResultNoMatch;
      best.reset(request && roomFor(kMatchingRoom) ? fontCalls().FcFontMatch(nullptr, request.get(), &found) : nullptr);
    }
    if (!named) {
      result.installed = true;  // out of memory: say nothing rather than something wrong
      return result;
    }
    // A face has several family names ("DejaVu Sans" and "DejaVu Sans Condensed"): any will do.
    std::vector<std::string> drawn = {result.family};
    FcChar8* family = nullptr;
    for (int id = 0; best && fontCalls().FcPatternGetString(best.get(), FC_FAMILY, id, &family) == FcResultMatch; ++id)
      drawn.emplace_back(reinterpret_cast<const char*>(family));
    for (const std::string& d : drawn)
      for (const std::string& n : *named)
        if (sameFamily(d.c_str(), n.c_str())) result.installed = true;
  } catch (...) {
    result.installed = true;  // out of memory: say nothing rather than something wrong
  }
  return result;
}

}  // namespace platform
