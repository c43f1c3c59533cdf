// SPDX-License-Identifier: MIT
#pragma once
// Fonts and glyph drawing over fontconfig (face matching) and FreeType (antialiased rasterising).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/bitmap.h"
#include "platform/color.h"

namespace platform {

// Pitch-and-family values of a font description.
inline constexpr std::uint8_t kDefaultPitch = 0x00;
inline constexpr std::uint8_t kFamilyRoman = 0x10;  // serif
// Output precision and quality values that the program asks for.
inline constexpr std::uint8_t kOutDefaultPrecision = 0;
inline constexpr std::uint8_t kOutTrueTypePrecision = 4;
inline constexpr std::uint8_t kClipDefaultPrecision = 0;
inline constexpr std::uint8_t kDefaultQuality = 0;
inline constexpr std::uint8_t kAntialiasedQuality = 4;
inline constexpr std::uint8_t kAnsiCharset = 0;

// What a font is made from. A negative height asks for that em height in pixels, a positive one
// for that character-cell height (the face's Windows ascent plus descent), 0 for an em of 16
// pixels. Face, height, weight, italic and the family bits of pitchAndFamily (the generic face
// that stands in for a missing one; serif unless they say otherwise) choose and size the face;
// the other fields are kept but change nothing: glyphs are always upright, antialiased, at
// their natural width, without underline or strike-out.
struct FontDescription {
  int height = 0;
  int width = 0;
  int escapement = 0;
  int orientation = 0;
  int weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  std::uint8_t charSet = kAnsiCharset;
  std::uint8_t outPrecision = kOutDefaultPrecision;
  std::uint8_t clipPrecision = kClipDefaultPrecision;
  std::uint8_t quality = kDefaultQuality;
  std::uint8_t pitchAndFamily = kDefaultPitch;
  char faceName[32] = {};  // zero-terminated; a longer name is cut to 31 characters
};

struct InkBox;
struct CoverageSink;

// A scalable face matched for a description, sized and ready to draw. Move-only; releases its
// FreeType face when destroyed. A glyph is rasterised each time it is drawn and its raster kept
// only until the next one, so that memory follows one glyph at a time, however many are drawn.
class Font {
 public:
  // The face fontconfig matches for the face name (at the description's weight and slant, its
  // metric aliases included: "Times New Roman" gives "Liberation Serif"), falling back to the
  // nearest serif face; only scalable outline faces. Null when none can be had or sized (an em
  // above 16384 pixels).
  static std::unique_ptr<Font> create(const FontDescription& description) noexcept;

  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const FontDescription& description() const noexcept;
  // Family name of the face actually used, e.g. "Liberation Serif".
  const char* familyName() const noexcept;
  int emHeight() const noexcept;  // pixels
  int ascent() const noexcept;    // pixels from the cell's top to the baseline

  struct Impl;

 private:
  explicit Font(std::unique_ptr<Impl> impl) noexcept;
  std::unique_ptr<Impl> impl_;
  friend bool drawText(Bitmap&, Font&, int, int, const char*, std::size_t, COLORREF) noexcept;
  friend bool measureTextInk(Font&, long long, const char*, std::size_t, InkBox&) noexcept;
  friend bool drawTextAtSize(Bitmap&, Font&, long long, long long, long long, const char*, std::size_t,
                             COLORREF) noexcept;
  friend bool drawTextCoverageAtSize(CoverageSink&, int, int, Font&, long long, long long, long long,
                                     const char*, std::size_t) noexcept;
};

// Draws `count` bytes of 8-bit text (Windows-1252) with a transparent background: the top-left
// corner of the first character cell at (x, y), the baseline the font's ascent below it, each
// glyph's antialiased coverage blended in `color` over what is there. Only glyph pixels change;
// everything is clipped to the bitmap. A NUL byte draws nothing and does not advance; a character
// the face lacks draws the face's .notdef glyph. Not for concurrent use of one font.
// False when a glyph cannot be loaded or rasterised (memory, a broken outline): drawing stops
// there, so the text is not whole and the caller must not pass the picture off as drawn.
[[nodiscard]] bool drawText(Bitmap& target, Font& font, int x, int y, const char* text,
                            std::size_t count, COLORREF color) noexcept;

// Sets up fontconfig for the process, once: its caches are read where they are, a font folder
// whose cache cannot be read is scanned in memory, and nothing is ever written to the disk (no
// cache, no folder, no lock), so a run ended at any moment, by any signal, leaves nothing behind.
// Call before anything else starts fontconfig (Qt does at QApplication) so that it uses this
// configuration too; fonts are matched through it either way. False when fontconfig cannot be
// set up.
bool prepareFontconfig() noexcept;

// Why FreeType and fontconfig, which are loaded when a face is first looked up, could not be
// loaded at the last try ("the fontconfig library could not be loaded (...)"), or null when they
// were, or were not needed yet. A face looked up then is not found.
const char* fontLibrariesUnloaded() noexcept;

// Adds the faces of a folder (and its subfolders) to the process's configuration, as fonts of the
// application, as read as the configured ones are: nothing written. Faces chosen before are
// chosen afresh. False when it is no folder or fontconfig cannot be set up.
bool addFontFolder(const char* folder) noexcept;

// What fontconfig makes of a description's face name, for telling the user about a face that is
// missing. `installed` is true when the face drawn with is the named face itself or one that the
// configuration holds as metric-compatible with it ("Liberation Serif" for "Times New Roman"), and
// for an empty or generic name ("serif", "monospace"); `family` is the face drawn with.
struct FaceNameMatch {
  bool matched = false;  // false: no face at all, as Font::create
  bool installed = false;
  std::string family;
};
FaceNameMatch matchFaceName(const FontDescription& description) noexcept;

// Text at any em size, in 1/64 pixel, for text that is fitted to a box rather than set at the font's own size.
// Glyphs are unhinted and placed at their exact scaled advances (in 1/64 pixel, no kerning), so
// the ink scales with the em and what is measured is exactly what is drawn. Both calls leave the
// font's own size, and what drawText draws, unchanged. Not for concurrent use of one font.

// The ink of a run in 1/64 pixel: relative to the pen's start on the baseline, x to the right
// and y downward. Empty (right <= left) when the run has no ink.
struct InkBox {
  long long left = 0;
  long long top = 0;
  long long right = 0;
  long long bottom = 0;
};

// The exact outline bounds of `count` bytes of Windows-1252 text at an em of `em64` / 64 pixels
// (1 to 64 * 16384), taken together; a NUL byte is skipped. False when the em is out of range,
// the face cannot be sized or a glyph not loaded.
[[nodiscard]] bool measureTextInk(Font& font, long long em64, const char* text, std::size_t count,
                    InkBox& ink) noexcept;

// Draws the run that measureTextInk measures, antialiased in `color` over what is there, with the
// pen starting at (x64, baseline64) in 1/64 pixel of picture coordinates; clipped to the bitmap.
// A pixel outside the measured box, so placed, gets no ink. False as for measureTextInk.
[[nodiscard]] bool drawTextAtSize(Bitmap& target, Font& font, long long em64, long long x64, long long baseline64,
                    const char* text, std::size_t count, COLORREF color) noexcept;

// Where drawTextCoverageAtSize puts a run's coverage: `span` gets `count` coverage values (0
// none to 255 full) for the pixels from (x, y) rightward, glyph by glyph in drawing order, so a
// pixel that two glyphs touch comes twice, as drawTextAtSize blends it twice.
struct CoverageSink {
  virtual void span(int x, int y, const std::uint8_t* coverage, int count) noexcept = 0;

 protected:
  ~CoverageSink() = default;
};

// The run that drawTextAtSize draws, placed alike, its coverage handed to `sink` instead of
// blended into a bitmap, clipped to a picture of `width` x `height`. False as for
// measureTextInk.
[[nodiscard]] bool drawTextCoverageAtSize(CoverageSink& sink, int width, int height, Font& font, long long em64,
                                          long long x64, long long baseline64, const char* text,
                                          std::size_t count) noexcept;

}  // namespace platform
