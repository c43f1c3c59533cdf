#include "platform/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_SYNTHESIS_H
#include FT_OUTLINE_H
#include FT_BBOX_H
#include FT_TRUETYPE_TABLES_H

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/allocation.h"
#include "platform/codepage.h"

namespace platform {
namespace {

// The one place where an FT_Error becomes a result.
[[nodiscard]] constexpr bool ftSucceeded(FT_Error error) noexcept { return error == 0; }

// The process's one FreeType library. Every face holds a reference to it, so the library
// outlives the last face whatever the order in which statics and fonts are destroyed.
class FreeTypeLibrary {
 public:
  explicit FreeTypeLibrary(FT_Library library) noexcept : library_(library) {}
  FreeTypeLibrary(FreeTypeLibrary&& other) noexcept : library_(std::exchange(other.library_, nullptr)) {}
  FreeTypeLibrary& operator=(FreeTypeLibrary&& other) noexcept {
    std::swap(library_, other.library_);
    return *this;
  }
  ~FreeTypeLibrary() {
    if (library_ != nullptr) FT_Done_Library(library_);
  }
  FT_Library get() const noexcept { return library_; }

 private:
  FT_Library library_;
};

// FreeType's memory, all of it through the counting point, so that a test can make any of
// FreeType's allocations fail. FreeType 2.12 does not report every such failure: it makes the
// bytecode interpreter's context without checking that it could (tt_size_init_bytecode) and
// then crashes on it, draws a glyph unhinted when hinting runs short, and FT_Add_Default_Modules
// drops a module that it cannot allocate. So every call into FreeType is a FreeTypeCall: an
// allocation that is to fail is given all the same, a real shortage is passed on, and either
// fails the call once it is back, checked here, whatever FreeType made of it. (A real shortage
// of the interpreter's few hundred bytes would still crash FreeType; that cannot be prevented
// from outside it.)
thread_local int t_calls = 0;          // FreeTypeCalls open on this thread
thread_local bool t_shortage = false;  // an allocation since the outermost one opened was short

class FreeTypeCall {
 public:
  FreeTypeCall() noexcept {
    if (t_calls++ == 0) t_shortage = false;
  }
  ~FreeTypeCall() { --t_calls; }
  FreeTypeCall(const FreeTypeCall&) = delete;
  FreeTypeCall& operator=(const FreeTypeCall&) = delete;
  // False when memory ran short during the call: its result must not be used.
  bool hadMemory() const noexcept { return !t_shortage; }
};

void* giveFreeType(void* block, bool permitted) noexcept {
  if (!permitted || block == nullptr) t_shortage = true;
  return block;
}
void* freeTypeAllocate(FT_Memory, long size) {
  const auto bytes = static_cast<std::size_t>(size);
  if (t_calls == 0) return allocateBlock(bytes);
  const bool permitted = allocationPermitted();
  return giveFreeType(std::malloc(bytes), permitted);
}
void freeTypeFree(FT_Memory, void* block) { std::free(block); }
void* freeTypeReallocate(FT_Memory, long, long newSize, void* block) {
  const auto bytes = static_cast<std::size_t>(newSize);
  if (t_calls == 0) return reallocateBlock(block, bytes);
  const bool permitted = allocationPermitted();
  return giveFreeType(std::realloc(block, bytes), permitted);
}

FT_MemoryRec_ g_freeTypeMemory{nullptr, freeTypeAllocate, freeTypeFree, freeTypeReallocate};

// The modules that the scalable faces fontconfig may hand over need: their drivers, the
// drivers' helpers, the automatic hinter and the antialiasing rasteriser. Without one of them a
// face would fail to open (and another be drawn instead) or be drawn differently.
constexpr const char* kNeededModules[] = {"truetype", "cff", "type1", "t1cid", "pfr", "sfnt",
                                          "psaux", "psnames", "pshinter", "autofitter", "smooth"};

std::shared_ptr<const FreeTypeLibrary> makeLibrary() noexcept {
  const FreeTypeCall call;
  FT_Library raw = nullptr;
  if (!ftSucceeded(FT_New_Library(&g_freeTypeMemory, &raw))) return nullptr;
  FreeTypeLibrary owned(raw);
  FT_Add_Default_Modules(raw);
  for (const char* name : kNeededModules)
    if (FT_Get_Module(raw, name) == nullptr) return nullptr;
  FT_Set_Default_Properties(raw);
  if (!call.hadMemory() || !allocationPermitted()) return nullptr;
  try {
    return std::make_shared<const FreeTypeLibrary>(std::move(owned));
  } catch (...) {
    return nullptr;
  }
}

// The process's library, made at the first call that can have one: a failure is not kept.
std::shared_ptr<const FreeTypeLibrary> processLibrary() noexcept {
  static std::mutex mutex;
  static std::shared_ptr<const FreeTypeLibrary> library;
  const std::lock_guard<std::mutex> lock(mutex);
  if (!library) library = makeLibrary();
  return library;
}

// fontconfig's configuration, made once. fontconfig reads each font folder's cache and, when it
// cannot (a cache missing, stale, or not mapped for want of address space), scans the folder and
// writes a new cache into the first cache folder it may write: for root the system's
// /var/cache/fontconfig, where a scan cut short by a memory limit leaves an empty cache that every
// program then reads. So the configuration names a private folder (mkdtemp) ahead of the
// configured cache folders: the caches there are still read, but what fontconfig writes goes to
// the private folder, which is removed as soon as the fonts are known. Caches are only written
// while the fonts are gathered, and the configuration never gathers them again (no rescan).
// Removes the private cache folder: rmdir first, which needs no memory, for the usual empty one.
void removeFolder(const std::string& folder) noexcept {
  if (folder.empty() || ::rmdir(folder.c_str()) == 0) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// FreeType lets several threads share one library only while faces are made and done one at a
// time; everything else on a face is the business of the one thread that uses it.
std::mutex& faceListMutex() noexcept {
  static std::mutex mutex;
  return mutex;
}

FcConfig* makeFontconfig() noexcept {
  FcConfig* config = FcConfigCreate();
  if (config == nullptr) return nullptr;
  std::string privateCaches;
  try {
    const char* tmp = std::getenv("TMPDIR");
    privateCaches = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/parquetta-fontconfig.XXXXXX";
    if (mkdtemp(privateCaches.data()) == nullptr) {
      privateCaches.clear();
    } else {
      const std::string first = "<?xml version=\"1.0\"?><fontconfig><cachedir>" + privateCaches + "</cachedir></fontconfig>";
      if (FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(first.c_str()), FcTrue) != FcTrue)
        throw std::runtime_error("private cache folder");
    }
  } catch (...) {
    removeFolder(privateCaches);
    FcConfigDestroy(config);
    return nullptr;
  }
  // Then the configuration that FcInit would load (FONTCONFIG_FILE or the system's), and the fonts.
  const bool built = FcConfigParseAndLoad(config, nullptr, FcTrue) == FcTrue && FcConfigBuildFonts(config) == FcTrue;
  removeFolder(privateCaches);
  if (!built || FcConfigSetRescanInterval(config, 0) != FcTrue || FcConfigSetCurrent(config) != FcTrue) {
    FcConfigDestroy(config);
    return nullptr;
  }
  FcConfigDestroy(config);  // the current configuration holds its own reference
  return config;
}

bool fontconfigReady() noexcept { return prepareFontconfig(); }

class FreeTypeFace {
 public:
  FreeTypeFace() noexcept = default;
  FreeTypeFace(std::shared_ptr<const FreeTypeLibrary> library, FT_Face face) noexcept
      : library_(std::move(library)), face_(face) {}
  FreeTypeFace(FreeTypeFace&& other) noexcept
      : library_(std::move(other.library_)), face_(std::exchange(other.face_, nullptr)) {}
  FreeTypeFace& operator=(FreeTypeFace&& other) noexcept {
    std::swap(library_, other.library_);
    std::swap(face_, other.face_);
    return *this;
  }
  ~FreeTypeFace() {
    if (face_ != nullptr) {
      const std::lock_guard<std::mutex> lock(faceListMutex());
      FT_Done_Face(face_);
    }
  }
  FT_Face get() const noexcept { return face_; }

 private:
  std::shared_ptr<const FreeTypeLibrary> library_;
  FT_Face face_ = nullptr;
};

struct PatternDeleter {
  void operator()(FcPattern* p) const noexcept { FcPatternDestroy(p); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* s) const noexcept { FcFontSetDestroy(s); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSet = std::unique_ptr<FcFontSet, FontSetDeleter>;

constexpr int kDefaultEmPixels = 16;  // height 0: 12 points at 96 DPI
constexpr long long kMaxEmPixels = 16384;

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

// The requested face first, then the generic family as a weaker choice: fontconfig's metric
// aliases ("Times New Roman" -> "Liberation Serif") still come before the generic family, and a
// missing face falls to the generic family instead of the configuration's default sans-serif.
Pattern makeRequest(const FontDescription& d, const std::string& faceName) noexcept {
  Pattern request(FcPatternCreate());
  if (!request) return nullptr;
  const int weight = d.weight <= 0 ? 400 : std::min(d.weight, 1000);  // 0 is FW_DONTCARE
  bool ok = true;
  if (!faceName.empty())
    ok = ok && FcPatternAddString(request.get(), FC_FAMILY,
                                  reinterpret_cast<const FcChar8*>(faceName.c_str()));
  ok = ok && FcPatternAddString(request.get(), FC_FAMILY,
                                reinterpret_cast<const FcChar8*>(genericFamily(d.pitchAndFamily)));
  ok = ok && FcPatternAddInteger(request.get(), FC_WEIGHT, FcWeightFromOpenType(weight));
  ok = ok && FcPatternAddInteger(request.get(), FC_SLANT, d.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  ok = ok && FcPatternAddBool(request.get(), FC_SCALABLE, FcTrue);
  ok = ok && FcPatternAddBool(request.get(), FC_OUTLINE, FcTrue);
  if (!ok || !FcConfigSubstitute(nullptr, request.get(), FcMatchPattern)) return nullptr;
  FcDefaultSubstitute(request.get());
  return request;
}

// A face opened from one fontconfig result, with what fontconfig asks of its rendering.
struct OpenedFace {
  FreeTypeFace face;
  std::string family;
  bool embolden = false;
};

// Sets `outOfMemory` when the face could not be opened for want of memory: then no other face
// may stand in for it.
std::optional<OpenedFace> openFace(const FcPattern* font, const std::shared_ptr<const FreeTypeLibrary>& library,
                                   bool& outOfMemory) {
  FcBool outline = FcFalse, scalable = FcFalse, embolden = FcFalse;
  FcChar8* file = nullptr;
  FcChar8* family = nullptr;
  int index = 0;
  FcMatrix* matrix = nullptr;
  if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) return std::nullopt;
  if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable)
    return std::nullopt;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
  FcPatternGetInteger(font, FC_INDEX, 0, &index);
  FcPatternGetBool(font, FC_EMBOLDEN, 0, &embolden);

  const FreeTypeCall call;
  FT_Face raw = nullptr;
  FT_Error opening = 0;
  {
    const std::lock_guard<std::mutex> lock(faceListMutex());
    opening = FT_New_Face(library->get(), reinterpret_cast<const char*>(file), index, &raw);
    if (ftSucceeded(opening) && !call.hadMemory()) FT_Done_Face(raw);
  }
  if (!ftSucceeded(opening) || !call.hadMemory()) {
    outOfMemory = opening == FT_Err_Out_Of_Memory || !call.hadMemory();
    return std::nullopt;
  }
  OpenedFace opened{FreeTypeFace(library, raw), {}, embolden == FcTrue};
  if (!FT_IS_SCALABLE(raw) || raw->units_per_EM == 0) return std::nullopt;
  if (FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch)
    opened.family = reinterpret_cast<const char*>(family);
  else if (raw->family_name != nullptr)
    opened.family = raw->family_name;
  if (FcPatternGetMatrix(font, FC_MATRIX, 0, &matrix) == FcResultMatch) {  // synthetic oblique
    FT_Matrix transform{
        static_cast<FT_Fixed>(matrix->xx * 0x10000), static_cast<FT_Fixed>(matrix->xy * 0x10000),
        static_cast<FT_Fixed>(matrix->yx * 0x10000), static_cast<FT_Fixed>(matrix->yy * 0x10000)};
    FT_Set_Transform(raw, &transform, nullptr);
  }
  // Windows looks a symbol font's bytes up at U+F000 + byte; everything else by Unicode.
  if (!ftSucceeded(FT_Select_Charmap(raw, FT_ENCODING_UNICODE)))
    static_cast<void>(FT_Select_Charmap(raw, FT_ENCODING_MS_SYMBOL));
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
};

std::mutex g_chosenMutex;
std::optional<Chosen> g_chosen;  // guarded by g_chosenMutex

Pattern referenced(FcPattern* p) noexcept {
  if (p != nullptr) FcPatternReference(p);
  return Pattern(p);
}

// Keeps what was chosen for `key`; nothing when memory runs short (the next request asks again).
void keepChosen(const MatchKey& key, FcPattern* best, FcPattern* usable) noexcept {
  try {
    Chosen chosen{key, referenced(best), referenced(usable)};
    const std::lock_guard<std::mutex> lock(g_chosenMutex);
    g_chosen = std::move(chosen);
  } catch (...) {
  }
}

// FcFontMatch's answer for the request of `key`, as matchFace had it, or null when not known.
Pattern chosenBest(const MatchKey& key) noexcept {
  const std::lock_guard<std::mutex> lock(g_chosenMutex);
  return g_chosen && g_chosen->key == key ? referenced(g_chosen->best.get()) : nullptr;
}

// The best match if it is a usable scalable face, otherwise the first usable one in
// fontconfig's order of preference.
std::optional<OpenedFace> matchFace(const FontDescription& d, const std::string& faceName) {
  const std::shared_ptr<const FreeTypeLibrary> library = processLibrary();
  if (!library || !fontconfigReady()) return std::nullopt;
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
  const Pattern request = makeRequest(d, faceName);
  if (!request) return std::nullopt;
  FcResult result = FcResultNoMatch;
  const Pattern best{FcFontMatch(nullptr, request.get(), &result)};
  if (best) {
    if (auto opened = openFace(best.get(), library, outOfMemory)) {
      keepChosen(*key, best.get(), best.get());
      return opened;
    }
    if (outOfMemory) return std::nullopt;
  }
  const FontSet candidates{FcFontSort(nullptr, request.get(), FcFalse, nullptr, &result)};
  if (!candidates) return std::nullopt;
  for (int i = 0; i < candidates->nfont; ++i) {
    const Pattern prepared{FcFontRenderPrepare(nullptr, request.get(), candidates->fonts[i])};
    if (!prepared) continue;
    if (auto opened = openFace(prepared.get(), library, outOfMemory)) {
      keepChosen(*key, best.get(), prepared.get());
      return opened;
    }
    if (outOfMemory) return std::nullopt;
  }
  return std::nullopt;
}

// value * em / unitsPerEm, rounded half away from zero.
long long scaleRounded(long long value, long long em, long long unitsPerEm) noexcept {
  const long long product = value * em;
  const long long magnitude = ((product < 0 ? -product : product) * 2 + unitsPerEm) / (2 * unitsPerEm);
  return product < 0 ? -magnitude : magnitude;
}

// One rasterised glyph: 8-bit coverage rows, top row first, placed relative to the pen on the
// baseline. The rows lie in the face's glyph slot, valid until the next rasterisation.
struct Glyph {
  int left = 0;  // columns from the pen to the coverage's first column
  int top = 0;   // rows from the coverage's first row up to the baseline
  int width = 0;
  int rows = 0;
  int pitch = 0;
  int advance = 0;  // whole pixels
  const std::uint8_t* coverage = nullptr;
};

// The face's glyph for a Windows-1252 byte: a symbol face's own code first, else the byte's
// Unicode character; 0 (the face's .notdef box) when the face lacks it.
FT_UInt glyphIndexOf(FT_Face face, unsigned char byte) noexcept {
  FT_UInt index = 0;
  if (face->charmap != nullptr && face->charmap->encoding == FT_ENCODING_MS_SYMBOL)
    index = FT_Get_Char_Index(face, 0xF000u + byte);
  if (index == 0) index = FT_Get_Char_Index(face, windows1252ToUnicode(byte));
  return index;
}

// The coverage just rendered into the slot, placed as FreeType placed it; false unless it is
// 8-bit grey. Valid until the slot's next glyph.
bool renderedCoverage(FT_GlyphSlot slot, Glyph& glyph) noexcept {
  if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
  const FT_Bitmap& bitmap = slot->bitmap;
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  glyph.width = static_cast<int>(bitmap.width);
  glyph.rows = static_cast<int>(bitmap.rows);
  glyph.pitch = bitmap.pitch;
  // A negative pitch means the buffer starts at the bottom row.
  glyph.coverage = bitmap.pitch < 0 ? bitmap.buffer - static_cast<long>(bitmap.pitch) * (glyph.rows - 1)
                                    : bitmap.buffer;
  return true;
}

// What a run at one em (measureTextInk, drawTextAtSize) needs of a character, from its
// unhinted outline scaled to the exact em: its advance and its ink box at pen 0.
struct RunGlyph {
  bool known = false;
  bool empty = false;     // no outline points: it draws nothing
  long long advance = 0;  // 26.6 pixels
  FT_BBox box{};
};

// A character's coverage rendered at one sub-pixel offset: `width` bytes a row, top row first,
// placed as FreeType placed it.
struct RunCoverage {
  int left = 0;
  int top = 0;
  int width = 0;
  int rows = 0;
  std::uint8_t* bytes() noexcept { return reinterpret_cast<std::uint8_t*>(this + 1); }
};

// The glyphs of runs at one em, kept so that a grid of labels loads each character once and
// renders it once per sub-pixel placement, instead of once per label: the same outline at the
// same placement always renders to the same coverage. Forgets everything at another em; keeps
// at most kBudget bytes of coverage, in a table of kSlots placements at most.
class RunGlyphs {
 public:
  static constexpr std::size_t kBudget = 4 << 20;
  static constexpr std::size_t kSlots = 8192;  // a power of two, probed in turn

  RunGlyphs() = default;
  RunGlyphs(const RunGlyphs&) = delete;
  RunGlyphs& operator=(const RunGlyphs&) = delete;
  ~RunGlyphs() { forgetCoverages(); }

  void useEm(long long em64) noexcept {
    if (em64 == em64_) return;
    forgetCoverages();
    for (RunGlyph& g : glyphs_) g = RunGlyph{};
    em64_ = em64;
  }
  RunGlyph& glyph(unsigned char byte) noexcept { return glyphs_[byte]; }
  // The coverage of `byte` with its outline moved by these fractions of a pixel (0 to 63), if kept.
  RunCoverage* coverage(unsigned char byte, long long xFraction, long long yFraction) const noexcept {
    if (slots_ == nullptr) return nullptr;
    const std::uint32_t key = keyOf(byte, xFraction, yFraction);
    for (std::size_t i = hash(key);; i = (i + 1) & (kSlots - 1)) {
      if (slots_[i].key == key) return slots_[i].coverage;
      if (slots_[i].key == 0) return nullptr;
    }
  }
  // Keeps a copy of the coverage; nothing when memory, the budget or the table is short.
  void keep(unsigned char byte, long long xFraction, long long yFraction, const Glyph& glyph) noexcept;

 private:
  struct Slot {
    std::uint32_t key = 0;  // 0: empty
    RunCoverage* coverage = nullptr;
  };
  static std::uint32_t keyOf(unsigned char byte, long long xFraction, long long yFraction) noexcept {
    return (static_cast<std::uint32_t>(byte) << 12 | static_cast<std::uint32_t>(xFraction) << 6 |
            static_cast<std::uint32_t>(yFraction)) + 1;
  }
  static std::size_t hash(std::uint32_t key) noexcept { return (key * 2654435761u >> 13) & (kSlots - 1); }
  void forgetCoverages() noexcept {
    if (slots_ == nullptr) return;
    for (std::size_t i = 0; i < kSlots; ++i) std::free(slots_[i].coverage);
    std::free(slots_);
    slots_ = nullptr;
    used_ = 0;
    bytes_ = 0;
  }

  long long em64_ = 0;
  RunGlyph glyphs_[256];
  Slot* slots_ = nullptr;
  std::size_t used_ = 0;
  std::size_t bytes_ = 0;
};

void RunGlyphs::keep(unsigned char byte, long long xFraction, long long yFraction, const Glyph& glyph) noexcept {
  const std::size_t size = static_cast<std::size_t>(glyph.width) * static_cast<std::size_t>(glyph.rows);
  // Three quarters full at most, so that a probe for a placement not kept ends soon.
  if (bytes_ + size > kBudget || used_ >= kSlots / 4 * 3) return;
  if (slots_ == nullptr) {
    slots_ = static_cast<Slot*>(allocateZeroedBlock(kSlots, sizeof(Slot)));
    if (slots_ == nullptr) return;
  }
  const std::uint32_t key = keyOf(byte, xFraction, yFraction);
  std::size_t i = hash(key);
  while (slots_[i].key != 0) {
    if (slots_[i].key == key) return;
    i = (i + 1) & (kSlots - 1);
  }
  auto* copy = static_cast<RunCoverage*>(allocateBlock(sizeof(RunCoverage) + size));
  if (copy == nullptr) return;
  copy->left = glyph.left;
  copy->top = glyph.top;
  copy->width = glyph.width;
  copy->rows = glyph.rows;
  for (int j = 0; j < glyph.rows; ++j)
    std::memcpy(copy->bytes() + static_cast<std::size_t>(j) * static_cast<std::size_t>(glyph.width),
                glyph.coverage + static_cast<long>(j) * glyph.pitch, static_cast<std::size_t>(glyph.width));
  slots_[i] = Slot{key, copy};
  ++used_;
  bytes_ += size;
}

}  // namespace

struct Font::Impl {
  FontDescription description;
  std::string family;
  FreeTypeFace face;
  bool embolden = false;
  int emHeight = 0;
  int ascent = 0;
  RunGlyphs run;

  // Rasterises the glyph of `byte` into the face's glyph slot. No raster outlives the next one:
  // at a large em a glyph's raster takes tens of megabytes, of which a tile shows a small part,
  // and the renderer draws each distinct cell once. False when FreeType cannot produce it.
  bool rasterise(unsigned char byte, Glyph& glyph) noexcept;
};

bool Font::Impl::rasterise(unsigned char byte, Glyph& glyph) noexcept {
  FT_Face f = face.get();
  const FT_UInt index = glyphIndexOf(f, byte);
  // A character the face lacks draws glyph 0, the face's .notdef box, as the Windows rasteriser
  // draws the face's default glyph rather than nothing.
  // Outlines only (no embedded bitmaps, which are not antialiased), hinted by the face's own
  // instructions, as a TrueType rasteriser hints them.
  const FreeTypeCall call;
  if (!ftSucceeded(FT_Load_Glyph(f, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL))) return false;
  if (embolden) FT_GlyphSlot_Embolden(f->glyph);
  if (!ftSucceeded(FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL)) || !call.hadMemory()) return false;
  FT_GlyphSlot slot = f->glyph;
  if (!renderedCoverage(slot, glyph)) return false;
  glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  return true;
}

std::unique_ptr<Font> Font::create(const FontDescription& description) noexcept {
  if (!allocationPermitted()) return nullptr;
  try {
    auto impl = std::make_unique<Impl>();
    impl->description = description;
    impl->description.faceName[sizeof impl->description.faceName - 1] = '\0';
    std::optional<OpenedFace> opened = matchFace(description, impl->description.faceName);
    if (!opened) return nullptr;
    impl->family = std::move(opened->family);
    impl->face = std::move(opened->face);
    impl->embolden = opened->embolden;

    FT_Face f = impl->face.get();
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    const bool windowsMetrics = os2 != nullptr && os2->version != 0xFFFF;
    const long long ascentUnits = windowsMetrics ? os2->usWinAscent : f->ascender;
    const long long cellUnits =
        windowsMetrics ? os2->usWinAscent + os2->usWinDescent : f->ascender - f->descender;
    long long em = kDefaultEmPixels;
    if (description.height < 0) {
      em = -static_cast<long long>(description.height);
    } else if (description.height > 0) {
      if (cellUnits <= 0) return nullptr;
      em = std::max(1LL, scaleRounded(description.height, f->units_per_EM, cellUnits));
    }
    if (em > kMaxEmPixels) return nullptr;
    // A glyph loaded now, hinted as every glyph is, makes what the hinting needs (the bytecode
    // interpreter's context, the font's programs run): a shortage there fails the font here,
    // checked, rather than a later glyph without it.
    const FreeTypeCall call;
    if (!ftSucceeded(FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(em)))) return nullptr;
    if (!ftSucceeded(FT_Load_Glyph(f, 0, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL)) || !call.hadMemory())
      return nullptr;
    impl->emHeight = static_cast<int>(em);
    impl->ascent = static_cast<int>(scaleRounded(ascentUnits, em, f->units_per_EM));
    if (!allocationPermitted()) return nullptr;
    return std::unique_ptr<Font>(new Font(std::move(impl)));
  } catch (...) {
    return nullptr;
  }
}

Font::Font(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
Font::~Font() = default;

const FontDescription& Font::description() const noexcept { return impl_->description; }
const char* Font::familyName() const noexcept { return impl_->family.c_str(); }
int Font::emHeight() const noexcept { return impl_->emHeight; }
int Font::ascent() const noexcept { return impl_->ascent; }

namespace {

// Blends a glyph's coverage in the colour `channel` (blue, green, red) with its first coverage
// pixel at (left, top), clipped to the target.
void blendCoverage(Bitmap& target, const Glyph& glyph, long long left, long long top,
                   const unsigned (&channel)[3]) noexcept {
  const long long i0 = std::max(0LL, -left);
  const long long i1 = std::min<long long>(glyph.width, target.width() - left);
  const long long j0 = std::max(0LL, -top);
  const long long j1 = std::min<long long>(glyph.rows, target.height() - top);
  for (long long j = j0; j < j1; ++j) {
    const std::uint8_t* cover = glyph.coverage + j * glyph.pitch;
    std::uint8_t* out = target.row(static_cast<int>(top + j));
    for (long long i = i0; i < i1; ++i) {
      const unsigned a = cover[i];
      if (a == 0) continue;
      std::uint8_t* p = out + 3 * (left + i);
      // Full coverage blends to the colour itself: (255 * c + 127) / 255 is c.
      if (a == 255) {
        for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(channel[c]);
        continue;
      }
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<std::uint8_t>((p[c] * (255 - a) + channel[c] * a + 127) / 255);
    }
  }
}

}  // namespace

bool drawText(Bitmap& target, Font& font, int x, int y, const char* text, std::size_t count,
              COLORREF color) noexcept {
  if (text == nullptr) return true;
  const unsigned channel[3] = {blueOf(color), greenOf(color), redOf(color)};
  const long long baseline = static_cast<long long>(y) + font.impl_->ascent;
  long long pen = x;
  for (std::size_t n = 0; n < count; ++n) {
    const auto byte = static_cast<unsigned char>(text[n]);
    if (byte == 0) continue;
    Glyph glyph;
    if (!font.impl_->rasterise(byte, glyph)) return false;
    blendCoverage(target, glyph, pen + glyph.left, baseline - glyph.top, channel);
    pen += glyph.advance;
  }
  return true;
}

namespace {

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

// The families that the configuration binds to `faceName` strongly: the name itself and its
// metric-compatible stand-ins. Fallbacks such as the default serif faces are bound weakly.
std::vector<std::string> namedFamilies(const std::string& faceName) {
  std::vector<std::string> families;
  const Pattern alone(FcPatternCreate());
  if (!alone || !FcPatternAddString(alone.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName.c_str())) ||
      !FcConfigSubstitute(nullptr, alone.get(), FcMatchPattern))
    return families;
  FcValue value;
  FcValueBinding binding;
  for (int id = 0; FcPatternGetWithBinding(alone.get(), FC_FAMILY, id, &value, &binding) == FcResultMatch; ++id)
    if (binding != FcValueBindingWeak && value.type == FcTypeString)
      families.emplace_back(reinterpret_cast<const char*>(value.u.s));
  return families;
}

}  // namespace

bool prepareFontconfig() noexcept {
  static const bool ready = makeFontconfig() != nullptr;
  return ready;
}

FaceNameMatch matchFaceName(const FontDescription& description) noexcept {
  FaceNameMatch result;
  try {
    const std::unique_ptr<Font> font = Font::create(description);
    if (!font) return result;
    result.matched = true;
    result.family = font->familyName();
    const std::string faceName = font->description().faceName;
    static const char* const kGenericNames[] = {"serif", "sans-serif", "sans", "monospace", "mono", "cursive", "fantasy"};
    if (faceName.empty() || std::any_of(std::begin(kGenericNames), std::end(kGenericNames),
                                        [&](const char* g) { return sameFamily(g, faceName.c_str()); })) {
      result.installed = true;
      return result;
    }
    const std::vector<std::string> named = namedFamilies(faceName);
    Pattern best = chosenBest(matchKeyOf(description, faceName));
    if (!best) {
      const Pattern request = makeRequest(description, faceName);
      FcResult found = FcResultNoMatch;
      best.reset(request ? FcFontMatch(nullptr, request.get(), &found) : nullptr);
    }
    // A face has several family names ("DejaVu Sans" and "DejaVu Sans Condensed"): any will do.
    std::vector<std::string> drawn = {result.family};
    FcChar8* family = nullptr;
    for (int id = 0; best && FcPatternGetString(best.get(), FC_FAMILY, id, &family) == FcResultMatch; ++id)
      drawn.emplace_back(reinterpret_cast<const char*>(family));
    for (const std::string& d : drawn)
      for (const std::string& n : named)
        if (sameFamily(d.c_str(), n.c_str())) result.installed = true;
  } catch (...) {
    result.installed = true;  // out of memory: say nothing rather than something wrong
  }
  return result;
}

// Sized text runs.

namespace {

long long floorDiv64(long long v) noexcept { return v >= 0 ? v / 64 : -((-v + 63) / 64); }

// Sizes a face for a run's em, given in 1/64 pixel, when a glyph of the run is first needed from
// FreeType (a run whose glyphs are all kept never resizes it), and back to the font's own em at
// the end of the scope. The face is set to the whole-pixel em at or above it (TrueType faces may
// insist on whole pixels) and each outline is then scaled down by `factor` (16.16) to the exact em.
class RunEm {
 public:
  RunEm(FT_Face face, long long em64, int ownEm) noexcept : face_(face), em64_(em64), ownEm_(ownEm) {}
  ~RunEm() {
    if (!tried_) return;
    const FreeTypeCall call;
    static_cast<void>(FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(ownEm_)));
  }
  RunEm(const RunEm&) = delete;
  RunEm& operator=(const RunEm&) = delete;
  // True when the face is at the run's em, sizing it on the first call.
  bool sized() noexcept {
    if (tried_) return sized_;
    tried_ = true;
    if (em64_ < 1 || em64_ > 64 * kMaxEmPixels) return false;
    const long long pixels = (em64_ + 63) / 64;
    factor_ = static_cast<FT_Fixed>((em64_ << 16) / (64 * pixels));
    const FreeTypeCall call;
    sized_ = ftSucceeded(FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixels))) && call.hadMemory();
    return sized_;
  }
  // The scale from the whole-pixel size to the exact em, once sized.
  FT_Fixed factor() const noexcept { return factor_; }

 private:
  FT_Face face_;
  long long em64_;
  int ownEm_;
  FT_Fixed factor_ = 0x10000;
  bool tried_ = false;
  bool sized_ = false;
};

// Loads the unhinted outline of `byte` into the face's slot, scaled to the exact em of `em`
// (emboldened as the face asks). Null when it cannot be loaded; the caller's FreeTypeCall says
// whether memory ran short meanwhile.
FT_GlyphSlot loadRunOutline(FT_Face face, const RunEm& em, bool embolden, unsigned char byte) noexcept {
  if (!ftSucceeded(FT_Load_Glyph(face, glyphIndexOf(face, byte), FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING))) return nullptr;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return nullptr;
  const FT_Matrix scale{em.factor(), 0, 0, em.factor()};
  if (em.factor() != 0x10000) FT_Outline_Transform(&slot->outline, &scale);
  if (embolden) FT_GlyphSlot_Embolden(slot);
  return slot;
}

// Makes sure that every character of the run is known at the run's em. False when a glyph
// cannot be loaded or measured.
bool knowRunGlyphs(Font::Impl& impl, RunEm& em, const char* text, std::size_t count) noexcept {
  for (std::size_t n = 0; n < count; ++n) {
    const auto byte = static_cast<unsigned char>(text[n]);
    RunGlyph& glyph = impl.run.glyph(byte);
    if (byte == 0 || glyph.known) continue;
    if (!em.sized()) return false;
    const FreeTypeCall call;
    FT_GlyphSlot slot = loadRunOutline(impl.face.get(), em, impl.embolden, byte);
    if (slot == nullptr) return false;
    RunGlyph known;
    known.empty = slot->outline.n_points == 0;
    if (!known.empty && !ftSucceeded(FT_Outline_Get_BBox(&slot->outline, &known.box))) return false;
    // The linear advance (16.16) is the exact scaled one; a hinted or rounded advance would not
    // scale with the em.
    known.advance = static_cast<long long>(FT_MulFix(slot->linearHoriAdvance, em.factor())) >> 10;
    if (!call.hadMemory()) return false;
    known.known = true;
    glyph = known;
  }
  return true;
}

bool validRunEm(long long em64) noexcept { return em64 >= 1 && em64 <= 64 * kMaxEmPixels; }

}  // namespace

bool measureTextInk(Font& font, long long em64, const char* text, std::size_t count, InkBox& ink) noexcept {
  ink = InkBox{};
  if (text == nullptr) return true;
  if (!validRunEm(em64)) return false;
  Font::Impl& impl = *font.impl_;
  impl.run.useEm(em64);
  RunEm em(impl.face.get(), em64, impl.emHeight);
  if (!knowRunGlyphs(impl, em, text, count)) return false;
  bool any = false;
  long long pen = 0;
  for (std::size_t n = 0; n < count; ++n) {
    const auto byte = static_cast<unsigned char>(text[n]);
    if (byte == 0) continue;
    const RunGlyph& g = impl.run.glyph(byte);
    if (!g.empty) {
      // FreeType's y runs upward; the box's runs downward.
      const InkBox glyph{pen + g.box.xMin, -static_cast<long long>(g.box.yMax), pen + g.box.xMax,
                         -static_cast<long long>(g.box.yMin)};
      if (!any) {
        ink = glyph;
        any = true;
      } else {
        ink.left = std::min(ink.left, glyph.left);
        ink.top = std::min(ink.top, glyph.top);
        ink.right = std::max(ink.right, glyph.right);
        ink.bottom = std::max(ink.bottom, glyph.bottom);
      }
    }
    pen += g.advance;
  }
  return true;
}

bool drawTextAtSize(Bitmap& target, Font& font, long long em64, long long x64, long long baseline64,
                    const char* text, std::size_t count, COLORREF color) noexcept {
  if (text == nullptr) return true;
  if (!validRunEm(em64)) return false;
  Font::Impl& impl = *font.impl_;
  const unsigned channel[3] = {blueOf(color), greenOf(color), redOf(color)};
  const long long row = floorDiv64(baseline64);
  const long long rowFraction = baseline64 - 64 * row;
  impl.run.useEm(em64);
  RunEm em(impl.face.get(), em64, impl.emHeight);
  if (!knowRunGlyphs(impl, em, text, count)) return false;
  long long pen = 0;
  for (std::size_t n = 0; n < count; ++n) {
    const auto byte = static_cast<unsigned char>(text[n]);
    if (byte == 0) continue;
    const RunGlyph& g = impl.run.glyph(byte);
    const long long x = x64 + pen;
    pen += g.advance;
    if (g.empty) continue;
    // Whole pixels go into the placement, the fractions into the outline, so the coverage is
    // that of the outline at its exact position.
    const long long column = floorDiv64(x);
    const long long xFraction = x - 64 * column;
    Glyph glyph;
    if (RunCoverage* kept = impl.run.coverage(byte, xFraction, rowFraction)) {
      glyph.left = kept->left;
      glyph.top = kept->top;
      glyph.width = kept->width;
      glyph.rows = kept->rows;
      glyph.pitch = kept->width;
      glyph.coverage = kept->bytes();
      blendCoverage(target, glyph, column + glyph.left, row - glyph.top, channel);
      continue;
    }
    if (!em.sized()) return false;
    const FreeTypeCall call;
    FT_GlyphSlot slot = loadRunOutline(impl.face.get(), em, impl.embolden, byte);
    if (slot == nullptr) return false;
    FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(xFraction), static_cast<FT_Pos>(-rowFraction));
    if (!ftSucceeded(FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) || !call.hadMemory()) return false;
    if (!renderedCoverage(slot, glyph)) return false;
    impl.run.keep(byte, xFraction, rowFraction, glyph);
    blendCoverage(target, glyph, column + glyph.left, row - glyph.top, channel);
  }
  return true;
}

}  // namespace platform
