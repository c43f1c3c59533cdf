// SPDX-License-Identifier: MIT
#include "tests/support/reference_pattern.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/bitmaps.h"
#include "imaging/resampler.h"
#include "pattern/renderer.h"
#include "pattern/thumbnail.h"
#include "tests/support/reference_reduction.h"
#include "platform/draw.h"
#include "platform/font.h"

namespace testsupport {

// Builds a pattern in one go as a bitmap or as 16-bit samples, and makes thumbnails, to give
// expected pixels. Both pattern functions take the same walk: they get a cell size, paint one 256
// x 256 tile afresh for each new cell index, keep the resized cell for reuse, and put the grid
// lines on last so that these cover the cells. A change to the index walk in one must be made in
// the other too, or their images stop agreeing. They part at the reduction: the bitmap goes
// through imaging::resampleBitmap, the 16-bit samples through referenceReduction16.
platform::BitmapHandle referencePattern(const pattern::PatternSettings& spec) {
  // Empty text still counts as one cell index, which keeps the cell table non-empty and the modulo
  // below from dividing by zero.
  const int textLength = spec.textLength == 0 ? 1 : spec.textLength;
  const pattern::CellSize cell =
      pattern::patternCellSize(spec.width, spec.height, spec.repeat, textLength);
  // Must come before the loops, which step by the cell size and would never end on a step of 0.
  if (!pattern::isDrawableCellSize(cell, spec.width, spec.height)) return nullptr;
  platform::BitmapHandle output = imaging::createBlankBitmap(spec.width, spec.height);
  platform::BitmapHandle tile = imaging::createBlankBitmap(256, 256);
  if (!output || !tile) return nullptr;
  std::unique_ptr<platform::Font> font;
  if (spec.drawText == 1) {
    font = platform::Font::create(pattern::glyphFontDescription(spec.fontFace));
    if (!font) return nullptr;
  }
  // A cell depends only on its index: each is drawn, reduced (or stretched) once, as the first
  // cell with that index needs it, then copied to every place it falls, clipped at the edges.
  std::vector<platform::BitmapHandle> cells(static_cast<std::size_t>(textLength));
  int rowStart = 0;
  // The counter is 64-bit because the last step goes past the height, which could overflow an int
  // for a very tall image.
  for (long long y = 0; y < spec.height; y += cell.height) {
    int index = rowStart;
    for (long long x = 0; x < spec.width; x += cell.width) {
      // A reference into the table, so filling it also stores the cell for later places with the
      // same index.
      platform::BitmapHandle& reduced = cells[static_cast<std::size_t>(index)];
      if (!reduced) {
        // Filling the whole tile wipes the glyph of the cell drawn before. Indexes past 7 share
        // the last swatch, so index 9 takes swatch 7.
        platform::fillRect(*tile, {0, 0, 256, 256}, spec.swatchColors[std::min(index, 7)]);
        if (spec.drawText == 1 && !platform::drawText(*tile, *font, 64, -16, spec.text + index, 1, spec.fontColor))
          return nullptr;
        // Both sides must fit in the tile for a reduction: a 300 x 100 cell is stretched, though
        // its height shrinks.
        if (cell.width <= 256 && cell.height <= 256) {
          reduced = imaging::resampleBitmap(tile.get(), cell.width, cell.height);
        } else {
          reduced = imaging::createBlankBitmap(cell.width, cell.height);
          if (imaging::stretchCopyBitmap(tile.get(), reduced.get()) != 1) return nullptr;
        }
        if (!reduced) return nullptr;
      }
      platform::copyBitmap(*reduced, *output, static_cast<int>(x), static_cast<int>(y));
      index = (index + 1) % textLength;
    }
    // A row start that reaches the text length goes back to 0 and does not wrap round: with length
    // 8 and shift 3 the rows start at 0, 3, 6, then 0, not 1. The sum is 64-bit so that a large
    // shift cannot overflow.
    rowStart = static_cast<long long>(rowStart) + spec.shift >= textLength ? 0 : rowStart + spec.shift;
  }
  if (spec.drawLines == 1) {
    // The bound is inclusive: at height 512 and cell height 64 the last line is asked for at y =
    // 512, one past the bottom row.
    for (long long y = 0; y <= spec.height; y += cell.height)
      platform::drawLine(*output, 0, static_cast<int>(y), spec.width, static_cast<int>(y), spec.lineColor);
    for (long long x = 0; x <= spec.width; x += cell.width)
      platform::drawLine(*output, static_cast<int>(x), 0, static_cast<int>(x), spec.height, spec.lineColor);
  }
  return output;
}

std::vector<std::uint16_t> referencePattern16(const pattern::PatternSettings& spec) {
  const int textLength = spec.textLength == 0 ? 1 : spec.textLength;
  const pattern::CellSize cell = pattern::patternCellSize(spec.width, spec.height, spec.repeat, textLength);
  if (!pattern::isDrawableCellSize(cell, spec.width, spec.height)) return {};
  const std::size_t rowSamples = 3 * static_cast<std::size_t>(spec.width);
  std::vector<std::uint16_t> output(rowSamples * static_cast<std::size_t>(spec.height));
  platform::BitmapHandle tile = imaging::createBlankBitmap(256, 256);
  if (!tile) return {};
  std::unique_ptr<platform::Font> font;
  if (spec.drawText == 1) {
    font = platform::Font::create(pattern::glyphFontDescription(spec.fontFace));
    if (!font) return {};
  }
  // Each cell index once, as packed rows of 3 * cell.width samples.
  std::vector<std::vector<std::uint16_t>> cells(static_cast<std::size_t>(textLength));
  int rowStart = 0;
  for (long long y = 0; y < spec.height; y += cell.height) {
    int index = rowStart;
    for (long long x = 0; x < spec.width; x += cell.width) {
      // An empty vector marks an index not made yet.
      std::vector<std::uint16_t>& samples = cells[static_cast<std::size_t>(index)];
      if (samples.empty()) {
        platform::fillRect(*tile, {0, 0, 256, 256}, spec.swatchColors[std::min(index, 7)]);
        if (spec.drawText == 1 && !platform::drawText(*tile, *font, 64, -16, spec.text + index, 1, spec.fontColor))
          return {};
        if (cell.width <= 256 && cell.height <= 256) {
          const auto byteAt = [&](long long i, long long j, int k) { return tile->row(static_cast<int>(j))[i * 3 + k]; };
          samples = referenceReduction16(256, 256, cell.width, cell.height, byteAt);
        } else {
          const platform::BitmapHandle stretched = imaging::createBlankBitmap(cell.width, cell.height);
          if (!stretched || imaging::stretchCopyBitmap(tile.get(), stretched.get()) != 1) return {};
          // Multiplying by 257 spreads a byte over the full 16-bit range: 0 stays 0 and 255
          // becomes 65535.
          for (int j = 0; j < cell.height; ++j)
            for (int i = 0; i < 3 * cell.width; ++i) samples.push_back(static_cast<std::uint16_t>(257 * stretched->row(j)[i]));
        }
      }
      // The minimums cut off cells at the right and bottom edges: at width 100 and cell width 30,
      // the cell at x = 90 gives only 10 columns.
      for (long long j = y; j < std::min<long long>(y + cell.height, spec.height); ++j)
        for (long long i = x; i < std::min<long long>(x + cell.width, spec.width); ++i)
          for (int k = 0; k < 3; ++k)
            output[static_cast<std::size_t>(j) * rowSamples + 3 * i + k] =
                samples[static_cast<std::size_t>((j - y) * cell.width + (i - x)) * 3 + k];
      index = (index + 1) % textLength;
    }
    rowStart = static_cast<long long>(rowStart) + spec.shift >= textLength ? 0 : rowStart + spec.shift;
  }
  if (spec.drawLines == 1) {
    // Blue comes first, to match the sample order of the cells.
    const std::uint16_t line[3] = {static_cast<std::uint16_t>(257 * platform::blueOf(spec.lineColor)),
                                   static_cast<std::uint16_t>(257 * platform::greenOf(spec.lineColor)),
                                   static_cast<std::uint16_t>(257 * platform::redOf(spec.lineColor))};
    // Pixels whose row or column is a multiple of the cell size are overwritten, which gives lines
    // one pixel thick starting at row 0 and column 0.
    for (long long j = 0; j < spec.height; ++j)
      for (long long i = 0; i < spec.width; ++i)
        if (j % cell.height == 0 || i % cell.width == 0)
          for (int k = 0; k < 3; ++k) output[static_cast<std::size_t>(j) * rowSamples + 3 * i + k] = line[k];
  }
  return output;
}

std::vector<std::uint8_t> referenceReduction(const platform::Bitmap& source, int width, int height) {
  // Lets the five-argument template read the bitmap through row(), so the arithmetic needs no
  // knowledge of how rows are stored.
  const auto byteAt = [&](long long x, long long y, int k) { return source.row(static_cast<int>(y))[x * 3 + k]; };
  return referenceReduction(source.width(), source.height(), width, height, byteAt);
}

platform::BitmapHandle referenceThumbnail(const platform::Bitmap& image) {
  const imaging::BitmapSize size = pattern::thumbnailSize(image.width(), image.height());
  if (size.width < 1 || size.height < 1) return nullptr;
  platform::BitmapHandle thumbnail = imaging::createBlankBitmap(size.width, size.height);
  if (!thumbnail) return nullptr;
  // Both sides must be strictly smaller; if one is unchanged, the image is stretched instead.
  if (size.width < image.width() && size.height < image.height()) {
    const std::vector<std::uint8_t> pixels = referenceReduction(image, size.width, size.height);
    const std::size_t span = 3 * static_cast<std::size_t>(size.width);
    // Copied row by row because the reduced pixels are packed without padding, while the bitmap's
    // rows are found through row().
    for (int y = 0; y < size.height; ++y) std::memcpy(thumbnail->row(y), pixels.data() + y * span, span);
  } else if (imaging::stretchCopyBitmap(&image, thumbnail.get()) != 1) {
    return nullptr;
  }
  return thumbnail;
}

}  // namespace testsupport
