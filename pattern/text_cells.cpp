// SPDX-License-Identifier: MIT
#include "pattern/text_cells.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "imaging/bitmaps.h"
#include "platform/allocation.h"
#include "platform/draw.h"

namespace pattern {

namespace {

// The most memory a stretched glyph's coverage takes at once: it is made this many bytes of rows
// at a time.
constexpr std::size_t kCoverageBytes = std::size_t{64} << 10;

void blendPixel(const ByteCanvas& target, int x, int y, unsigned alpha, const unsigned (&ink)[3]) noexcept {
  std::uint8_t* p = target.row(y) + 3 * static_cast<std::size_t>(x);
  for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * (255 - alpha) + ink[c] * alpha + 127) / 255);
}

void blendPixel(const WideCanvas& target, int x, int y, unsigned alpha, const unsigned (&ink)[3]) noexcept {
  std::uint16_t* p = target.row(y) + 3 * static_cast<std::size_t>(x);
  for (int c = 0; c < 3; ++c) blendSample(p[c], alpha, ink[c]);
}

// A glyph's coverage blended in its colour, clipped to the cell's pixels [x0, x1) x [y0, y1) of
// the target, as a coverage bitmap of the cell's size would clip it.
template <typename Canvas>
struct CellInkSink final : platform::CoverageSink {
  const Canvas& target;
  unsigned ink[3];
  int x0, x1, y0, y1;
  CellInkSink(const Canvas& t, platform::COLORREF color, int left, int right, int top, int bottom) noexcept
      : target(t), ink{platform::blueOf(color), platform::greenOf(color), platform::redOf(color)},
        x0(left), x1(right), y0(top), y1(bottom) {}
  void span(int x, int y, const std::uint8_t* coverage, int count) noexcept override {
    if (y < y0 || y >= y1) return;
    const int from = std::max(x, x0), to = static_cast<int>(std::min<long long>(static_cast<long long>(x) + count, x1));
    for (int px = from; px < to; ++px)
      if (const unsigned alpha = coverage[px - x]; alpha != 0) blendPixel(target, px, y, alpha, ink);
  }
};

bool fillCell(const ByteCanvas& target, int x, int y, const TextCellsSpec& spec, int swatch) noexcept {
  return fillSubdivided(target, x, y, spec.cell, spec.swatches[swatch], spec.subdivide);
}
bool fillCell(const WideCanvas& target, int x, int y, const TextCellsSpec& spec, int swatch) noexcept {
  return fillSubdividedWide(target, x, y, spec.cell, spec.swatches[swatch], spec.wideSwatches[swatch], spec.subdivide);
}
void blendCellCoverage(const ByteCanvas& target, int x, int y, const platform::Bitmap& coverage,
                       platform::COLORREF color) noexcept {
  blendCoverage(target, x, y, coverage, color);
}
void blendCellCoverage(const WideCanvas& target, int x, int y, const platform::Bitmap& coverage,
                       platform::COLORREF color) noexcept {
  blendCoverageWide(target, x, y, coverage, color);
}
void markCell(const ByteCanvas& target, int x, int y, const TextCellsSpec& spec) noexcept {
  drawCellMarks(target, x, y, spec.cell, spec.marks, spec.frame, spec.origin, spec.lineColor);
}
void markCell(const WideCanvas& target, int x, int y, const TextCellsSpec& spec) noexcept {
  drawCellMarksWide(target, x, y, spec.cell, spec.marks, spec.frame, spec.origin, spec.lineColor);
}

}  // namespace

std::unique_ptr<TextCellPainter> TextCellPainter::create(const TextCellsSpec& spec) noexcept {
  std::unique_ptr<TextCellPainter> painter(platform::allocationPermitted() ? new (std::nothrow) TextCellPainter : nullptr);
  if (!painter) return nullptr;
  painter->spec_ = spec;
  if (spec.drawText) {
    painter->font_ = platform::Font::create(glyphFontDescription(spec.fontFace != nullptr ? spec.fontFace : "", spec.dpi));
    if (!painter->font_) return nullptr;
  }
  return painter;
}

// The tile of `index`, drawn when it is not kept. Null when it cannot be drawn.
const TextCellPainter::Tile* TextCellPainter::tileOf(int index) noexcept {
  Tile& tile = tiles_[index % kTiles];
  if (tile.index == index) return &tile;
  tile.index = -1;
  tile.reduced.reset();
  if (!tile.coverage && !(tile.coverage = imaging::createBlankBitmap(kTileSize, kTileSize))) return nullptr;
  platform::fillRect(*tile.coverage, {0, 0, kTileSize, kTileSize}, 0);
  if (!platform::drawText(*tile.coverage, *font_, kGlyphX, kGlyphY, spec_.text + index, 1, 0xFFFFFF)) return nullptr;
  int box[4] = {kTileSize, kTileSize, 0, 0};
  for (int y = 0; y < kTileSize; ++y) {
    const std::uint8_t* row = tile.coverage->row(y);
    for (int x = 0; x < kTileSize; ++x)
      if (row[3 * x + 1] != 0) {
        box[0] = std::min(box[0], x);
        box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x + 1);
        box[3] = std::max(box[3], y + 1);
      }
  }
  std::copy(box, box + 4, tile.ink);
  if (spec_.cell.width <= kTileSize && spec_.cell.height <= kTileSize &&
      !(tile.reduced = reduceTile(*tile.coverage, spec_.cell)))
    return nullptr;
  tile.index = index;
  return &tile;
}

// The glyph of `index` blended in `color` into the cell whose left is at target column x.
template <typename Canvas>
bool TextCellPainter::blendGlyph(const Canvas& target, int index, int x, int rowInCell, platform::COLORREF color) noexcept {
  const CellSize cell = spec_.cell;
  if (spec_.glyphEm64 > 0) {
    // Drawn at the cell's own pixels: the glyph placed by whole pixels in the target, so its
    // coverage is that of the whole cell's glyph.
    CellInkSink<Canvas> sink(target, color, std::max(x, 0),
                             static_cast<int>(std::min<long long>(static_cast<long long>(x) + cell.width, target.width)), 0,
                             std::min(cell.height - rowInCell, target.height));
    return platform::drawTextCoverageAtSize(sink, target.width, target.height, *font_, spec_.glyphEm64,
                                            spec_.glyphX64 + 64LL * x, spec_.glyphBaseline64 - 64LL * rowInCell,
                                            spec_.text + index, 1);
  }
  const Tile* tile = tileOf(index);
  if (tile == nullptr) return false;
  if (tile->reduced) {
    blendCellCoverage(target, x, -rowInCell, *tile->reduced, color);
    return true;
  }
  // The tile stretched to the cell, made for the visible part of its ink only, a few rows at a
  // time. Cell pixel d of n on an axis shows the tile's pixels from d * 256 / n (several ANDed
  // on a reduced axis): outside the ink's pixels [a, b) for every d below a * n / 256 - 1 and from
  // b * n / 256 + 1 on, so those pixels stay the swatch's.
  const int* ink = tile->ink;
  if (ink[0] >= ink[2]) return true;
  const auto inkFrom = [](int a, int n) { return std::max<long long>(static_cast<long long>(a) * n / kTileSize - 1, 0); };
  const auto inkTo = [](int b, int n) {
    return std::min<long long>((static_cast<long long>(b) * n + kTileSize - 1) / kTileSize + 1, n);
  };
  const int left = static_cast<int>(std::max<long long>(x + inkFrom(ink[0], cell.width), 0));
  const int right = static_cast<int>(std::min<long long>(x + inkTo(ink[2], cell.width), target.width));
  const int top0 = static_cast<int>(std::max<long long>(inkFrom(ink[1], cell.height) - rowInCell, 0));
  const int bottom = static_cast<int>(std::min<long long>(inkTo(ink[3], cell.height) - rowInCell, target.height));
  if (left >= right || top0 >= bottom) return true;
  const int chunk = static_cast<int>(std::clamp<std::size_t>(kCoverageBytes / (3 * static_cast<std::size_t>(right - left)), 1,
                                                             static_cast<std::size_t>(bottom - top0)));
  platform::BitmapHandle coverage;
  for (int top = top0; top < bottom; top += chunk) {
    const int rows = std::min(chunk, bottom - top);
    if (!coverage || coverage->height() != rows) {
      coverage = imaging::createBlankBitmap(right - left, rows);
      if (!coverage) return false;
    }
    if (!platform::stretchBitmap(*tile->coverage, {0, 0, kTileSize, kTileSize}, *coverage,
                                 {x - left, -(rowInCell + top), cell.width, cell.height}))
      return false;
    blendCellCoverage(target, left, top, *coverage, color);
  }
  return true;
}

template <typename Canvas>
bool TextCellPainter::paintCells(long long rowStart, long long left, int rowInCell, const Canvas& target) noexcept {
  const CellSize cell = spec_.cell;
  const long long end = left + target.width;
  for (long long c = left / cell.width; c * cell.width < end; ++c) {
    const int index = static_cast<int>((rowStart + c) % spec_.textLength);
    const int swatch = std::min(index, kSwatchCount - 1);
    const int x = static_cast<int>(c * cell.width - left);
    // A cell or glyph that cannot be drawn would be a wrong picture.
    if (!fillCell(target, x, -rowInCell, spec_, swatch)) return false;
    if (spec_.drawText && !blendGlyph(target, index, x, rowInCell, spec_.fontColors[swatch])) return false;
    markCell(target, x, -rowInCell, spec_);
  }
  return true;
}

bool TextCellPainter::paint(long long rowStart, long long left, int rowInCell, const ByteCanvas& target) noexcept {
  return paintCells(rowStart, left, rowInCell, target);
}

bool TextCellPainter::paint(long long rowStart, long long left, int rowInCell, const WideCanvas& target) noexcept {
  return paintCells(rowStart, left, rowInCell, target);
}

std::unique_ptr<TextCellPainters> TextCellPainters::create(const TextCellsSpec& spec, int concurrency) noexcept {
  if (concurrency < 1 || !platform::allocationPermitted()) return nullptr;
  std::unique_ptr<TextCellPainters> pool(new (std::nothrow) TextCellPainters);
  if (!pool || !platform::reserveRoom(pool->painters_, static_cast<std::size_t>(concurrency)) ||
      !platform::reserveRoom(pool->idle_, static_cast<std::size_t>(concurrency)))
    return nullptr;
  for (int t = 0; t < concurrency; ++t) {
    std::unique_ptr<TextCellPainter> painter = TextCellPainter::create(spec);
    if (!painter) return nullptr;
    pool->idle_.push_back(painter.get());  // within the capacity reserved
    pool->painters_.push_back(std::move(painter));
  }
  return pool;
}

TextCellPainter* TextCellPainters::acquire() noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (idle_.empty()) return nullptr;
  TextCellPainter* painter = idle_.back();
  idle_.pop_back();
  return painter;
}

void TextCellPainters::release(TextCellPainter* painter) noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  idle_.push_back(painter);  // within the capacity reserved for all of them
}

}  // namespace pattern
