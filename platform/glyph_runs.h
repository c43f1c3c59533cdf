// SPDX-License-Identifier: MIT
#pragma once
// The glyphs of runs of text at one em, kept so that a grid of labels loads each character once
// and renders it once per sub-pixel placement. Internal to the font code.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>

namespace platform {

// One rasterised glyph: 8-bit coverage rows, top row first, placed relative to the pen on the
// baseline. The rows lie where the rasteriser left them (the face's glyph slot, or a kept copy).
struct Glyph {
  int left = 0;  // columns from the pen to the coverage's first column
  int top = 0;   // rows from the coverage's first row up to the baseline
  int width = 0;
  int rows = 0;
  int pitch = 0;
  int advance = 0;  // whole pixels
  const std::uint8_t* coverage = nullptr;
};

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

// The same outline at the same placement always renders to the same coverage, so what was
// rendered is kept. Forgets everything at another em; keeps at most kBudget bytes of coverage,
// in a table of kSlots placements at most.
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
  // Whether a coverage of `size` bytes would be kept now, memory permitting. The table is three
  // quarters full at most, so that a probe for a placement not kept ends soon.
  bool canKeep(std::size_t size) const noexcept { return bytes_ + size <= kBudget && used_ < kSlots / 4 * 3; }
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
  void forgetCoverages() noexcept;

  long long em64_ = 0;
  RunGlyph glyphs_[256];
  Slot* slots_ = nullptr;
  std::size_t used_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace platform
