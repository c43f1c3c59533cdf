// SPDX-License-Identifier: MIT
#include "platform/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_OUTLINE_H
#include FT_BBOX_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/allocation.h"
#include "platform/codepage.h"
#include "platform/font_libraries.h"
#include "platform/font_match.h"
#include "platform/freetype_library.h"
#include "platform/glyph_runs.h"

namespace platform {
namespace {

constexpr int kDefaultEmPixels = 16;  // height 0: 12 points at 96 DPI
constexpr long long kMaxEmPixels = 16384;

// value * em / unitsPerEm, rounded half away from zero.
long long scaleRounded(long long value, long long em, long long unitsPerEm) noexcept {
  const long long product = value * em;
  const long long magnitude = ((product < 0 ? -product : product) * 2 + unitsPerEm) / (2 * unitsPerEm);
  return product < 0 ? -magnitude : magnitude;
}

// The face's glyph for a Windows-1252 byte: a symbol face's own code first, else the byte's
// Unicode character; 0 (the face's .notdef box) when the face lacks it.
FT_UInt glyphIndexOf(FT_Face face, unsigned char byte) noexcept {
  FT_UInt index = 0;
  if (face->charmap != nullptr && face->charmap->encoding == FT_ENCODING_MS_SYMBOL)
    index = fontCalls().FT_Get_Char_Index(face, 0xF000u + byte);
  if (index == 0) index = fontCalls().FT_Get_Char_Index(face, windows1252ToUnicode(byte));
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
  if (!ftSucceeded(fontCalls().FT_Load_Glyph(f, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL))) return false;
  if (embolden) fontCalls().FT_GlyphSlot_Embolden(f->glyph);
  if (!ftSucceeded(fontCalls().FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL)) || !call.hadMemory()) return false;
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
    const TT_OS2* os2 = static_cast<const TT_OS2*>(fontCalls().FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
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
    if (!ftSucceeded(fontCalls().FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(em)))) return nullptr;
    if (!ftSucceeded(fontCalls().FT_Load_Glyph(f, 0, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL)) || !call.hadMemory())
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
  // Eight pixels of the colour, for runs of full coverage.
  std::uint8_t eightPixels[24];
  for (int k = 0; k < 24; ++k) eightPixels[k] = static_cast<std::uint8_t>(channel[k % 3]);
  for (long long j = j0; j < j1; ++j) {
    const std::uint8_t* cover = glyph.coverage + j * glyph.pitch;
    std::uint8_t* out = target.row(static_cast<int>(top + j));
    for (long long i = i0; i < i1;) {
      // Eight pixels at a time where they are all uncovered or all covered, as most of a glyph's
      // box is outside its ink or inside it; else those eight one by one.
      long long end = i1;
      if (i1 - i >= 8) {
        std::uint64_t eight;
        std::memcpy(&eight, cover + i, sizeof eight);
        if (eight == 0) {
          i += 8;
          continue;
        }
        if (eight == ~std::uint64_t{0}) {
          std::memcpy(out + 3 * (left + i), eightPixels, sizeof eightPixels);
          i += 8;
          continue;
        }
        end = i + 8;
      }
      for (; i < end; ++i) {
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
    static_cast<void>(fontCalls().FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(ownEm_)));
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
    sized_ = ftSucceeded(fontCalls().FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixels))) && call.hadMemory();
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
  if (!ftSucceeded(fontCalls().FT_Load_Glyph(face, glyphIndexOf(face, byte), FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING))) return nullptr;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return nullptr;
  const FT_Matrix scale{em.factor(), 0, 0, em.factor()};
  if (em.factor() != 0x10000) fontCalls().FT_Outline_Transform(&slot->outline, &scale);
  if (embolden) fontCalls().FT_GlyphSlot_Embolden(slot);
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
    if (!known.empty && !ftSucceeded(fontCalls().FT_Outline_Get_BBox(&slot->outline, &known.box))) return false;
    // The linear advance (16.16) is the exact scaled one; a hinted or rounded advance would not
    // scale with the em.
    known.advance = static_cast<long long>(fontCalls().FT_MulFix(slot->linearHoriAdvance, em.factor())) >> 10;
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

namespace {

// The pixels of a glyph's whole raster as FreeType's renderer sizes its bitmap (the outline's
// control box rounded outward), in picture columns and rows, y downward from `row`.
struct RasterBox {
  long long left = 0, top = 0, right = 0, bottom = 0;  // exclusive right, bottom
};

// Where renderPart's spans go: the part's rows, top row first, `width` bytes each.
struct PartRows {
  std::uint8_t* bytes;
  long long width;
  long long firstRow;  // the rasteriser's row (upward from the raster's bottom) of the part's top row
  long long firstColumn;
};

void takeSpans(int y, int count, const FT_Span* spans, void* user) {
  const auto& part = *static_cast<const PartRows*>(user);
  std::uint8_t* row = part.bytes + (part.firstRow - y) * part.width;
  for (int k = 0; k < count; ++k)
    std::memset(row + (spans[k].x - part.firstColumn), spans[k].coverage, spans[k].len);
}

// Renders only the part `visible` of an outline whose whole raster is `box`, in glyph-relative
// rows and columns, into `piece`, zeroed beforehand. The outline is placed as FreeType's renderer
// places it for the whole raster (its control box's corner at the raster's) and clipped to the
// part: FreeType's outline walk rounds the midpoints between control points towards zero, so the
// outline must keep the coordinates of the whole raster for every pixel to get the coverage that
// that raster gives it. False when FreeType cannot render it.
bool renderPart(FT_GlyphSlot slot, const RasterBox& box, const RasterBox& visible, std::uint8_t* piece) noexcept {
  const long long rows = box.top - box.bottom;
  fontCalls().FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(-64 * box.left),
                                   static_cast<FT_Pos>(-64 * box.bottom));
  PartRows part{piece, visible.right - visible.left, rows - 1 - visible.top, visible.left};
  FT_Raster_Params params{};
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = takeSpans;
  params.user = &part;
  params.clip_box = FT_BBox{static_cast<FT_Pos>(visible.left), static_cast<FT_Pos>(rows - visible.bottom),
                            static_cast<FT_Pos>(visible.right), static_cast<FT_Pos>(rows - visible.top)};
  return ftSucceeded(fontCalls().FT_Outline_Render(slot->library, &slot->outline, &params));
}

struct FreedBlock {
  void operator()(void* block) const noexcept { std::free(block); }
};

// The run that measureTextInk measures, each glyph's coverage handed to `blend(glyph, left,
// top)` in drawing order, its first coverage pixel at picture (left, top), clipped to a picture
// of `width` x `height`. A glyph wholly outside the picture is not rendered; one partly outside
// it is rendered whole only when it can be kept whole for later draws, else only where it shows,
// so that a large em drawn into a band of rows costs what the band shows of it.
template <typename BlendGlyph>
bool drawRun(Font::Impl& impl, long long width, long long height, long long em64, long long x64,
             long long baseline64, const char* text, std::size_t count, BlendGlyph blend) noexcept {
  if (text == nullptr) return true;
  if (!validRunEm(em64)) return false;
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
      blend(glyph, column + glyph.left, row - glyph.top);
      continue;
    }
    if (!em.sized()) return false;
    const FreeTypeCall call;
    FT_GlyphSlot slot = loadRunOutline(impl.face.get(), em, impl.embolden, byte);
    if (slot == nullptr) return false;
    fontCalls().FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(xFraction), static_cast<FT_Pos>(-rowFraction));
    FT_BBox cbox;
    fontCalls().FT_Outline_Get_CBox(&slot->outline, &cbox);
    const RasterBox box{floorDiv64(cbox.xMin), -floorDiv64(-cbox.yMax), -floorDiv64(-cbox.xMax), floorDiv64(cbox.yMin)};
    // FreeType refuses to render a raster reaching beyond 16-bit pixel coordinates.
    if (box.left < -0x8000 || box.right > 0x7FFF || box.bottom < -0x8000 || box.top > 0x7FFF) return false;
    const long long boxWidth = box.right - box.left;
    const long long boxRows = box.top - box.bottom;
    const long long pictureLeft = column + box.left;
    const long long pictureTop = row - box.top;
    // The part that shows, in columns and rows of the whole raster, top row 0.
    const RasterBox visible{std::max(0LL, -pictureLeft), std::max(0LL, -pictureTop),
                            std::min(boxWidth, width - pictureLeft), std::min(boxRows, height - pictureTop)};
    if (visible.left >= visible.right || visible.top >= visible.bottom) continue;
    const bool whole = visible.left == 0 && visible.top == 0 && visible.right == boxWidth && visible.bottom == boxRows;
    // An outline that says its contours overlap is rendered by FreeType's own, oversampling path;
    // a raster wider than the 16-bit columns of FreeType's spans, whole as well.
    if (whole || (slot->outline.flags & FT_OUTLINE_OVERLAP) != 0 || boxWidth > 0x7FFF ||
        impl.run.canKeep(static_cast<std::size_t>(boxWidth) * static_cast<std::size_t>(boxRows))) {
      if (!ftSucceeded(fontCalls().FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) || !call.hadMemory()) return false;
      if (!renderedCoverage(slot, glyph)) return false;
      impl.run.keep(byte, xFraction, rowFraction, glyph);
      blend(glyph, column + glyph.left, row - glyph.top);
      continue;
    }
    const std::size_t pieceWidth = static_cast<std::size_t>(visible.right - visible.left);
    const std::size_t pieceRows = static_cast<std::size_t>(visible.bottom - visible.top);
    const std::unique_ptr<std::uint8_t, FreedBlock> piece(
        static_cast<std::uint8_t*>(allocateZeroedBlock(pieceWidth * pieceRows, 1)));
    if (piece == nullptr) return false;
    if (!renderPart(slot, box, visible, piece.get()) || !call.hadMemory()) return false;
    glyph.left = static_cast<int>(box.left + visible.left);
    glyph.top = static_cast<int>(box.top - visible.top);
    glyph.width = static_cast<int>(pieceWidth);
    glyph.rows = static_cast<int>(pieceRows);
    glyph.pitch = glyph.width;
    glyph.coverage = piece.get();
    blend(glyph, column + glyph.left, row - glyph.top);
  }
  return true;
}

}  // namespace

bool drawTextAtSize(Bitmap& target, Font& font, long long em64, long long x64, long long baseline64,
                    const char* text, std::size_t count, COLORREF color) noexcept {
  const unsigned channel[3] = {blueOf(color), greenOf(color), redOf(color)};
  return drawRun(*font.impl_, target.width(), target.height(), em64, x64, baseline64, text, count,
                 [&](const Glyph& glyph, long long left, long long top) {
                   blendCoverage(target, glyph, left, top, channel);
                 });
}

bool drawTextCoverageAtSize(CoverageSink& sink, int width, int height, Font& font, long long em64, long long x64,
                            long long baseline64, const char* text, std::size_t count) noexcept {
  return drawRun(*font.impl_, width, height, em64, x64, baseline64, text, count,
                 [&](const Glyph& glyph, long long left, long long top) {
                   const long long i0 = std::max(0LL, -left);
                   const long long i1 = std::min<long long>(glyph.width, width - left);
                   const long long j0 = std::max(0LL, -top);
                   const long long j1 = std::min<long long>(glyph.rows, height - top);
                   if (i0 >= i1) return;
                   for (long long j = j0; j < j1; ++j)
                     sink.span(static_cast<int>(left + i0), static_cast<int>(top + j), glyph.coverage + j * glyph.pitch + i0,
                               static_cast<int>(i1 - i0));
                 });
}

}  // namespace platform
