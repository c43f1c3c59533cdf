#include "tests/support/reference_pattern.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/bitmaps.h"
#include "imaging/resampler.h"
#include "pattern/renderer.h"
#include "pattern/thumbnail.h"
#include "platform/draw.h"
#include "platform/font.h"

namespace testsupport {

platform::BitmapHandle referencePattern(const pattern::PatternSettings& spec) {
  const int textLength = spec.textLength == 0 ? 1 : spec.textLength;
  const pattern::CellSize cell =
      pattern::patternCellSize(spec.width, spec.height, spec.repeat, textLength);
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
  for (long long y = 0; y < spec.height; y += cell.height) {
    int index = rowStart;
    for (long long x = 0; x < spec.width; x += cell.width) {
      platform::BitmapHandle& reduced = cells[static_cast<std::size_t>(index)];
      if (!reduced) {
        platform::fillRect(*tile, {0, 0, 256, 256}, spec.swatchColors[std::min(index, 7)]);
        if (spec.drawText == 1 && !platform::drawText(*tile, *font, 64, -16, spec.text + index, 1, spec.fontColor))
          return nullptr;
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
    rowStart = static_cast<long long>(rowStart) + spec.shift >= textLength ? 0 : rowStart + spec.shift;
  }
  if (spec.drawLines == 1) {
    for (long long y = 0; y <= spec.height; y += cell.height)
      platform::drawLine(*output, 0, static_cast<int>(y), spec.width, static_cast<int>(y), spec.lineColor);
    for (long long x = 0; x <= spec.width; x += cell.width)
      platform::drawLine(*output, static_cast<int>(x), 0, static_cast<int>(x), spec.height, spec.lineColor);
  }
  return output;
}

namespace {

// How source pixel i (spanning [i*unit, (i+1)*unit)) falls on destination pixel d of `length`
// units: wholly inside, or straddling one boundary and shared in proportion.
struct Share {
  bool straddles = false;
  double weight = 1.0;
};
Share shareOf(long long i, long long d, long long unit, long long length) {
  const long long start = i * unit;
  const long long end = start + unit;
  const long long boundary = (start / length + 1) * length;
  if (boundary >= end) return {};
  const double g = static_cast<double>(end - boundary) / static_cast<double>(unit);
  const bool leftPart = boundary == (d + 1) * length;
  return {true, leftPart ? 1.0 - g : g};
}

}  // namespace

std::vector<std::uint8_t> referenceReduction(const platform::Bitmap& source, int width, int height) {
  const long long sw = source.width(), sh = source.height(), w = width, h = height;
  std::vector<std::uint8_t> out(3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const float scale = static_cast<float>(static_cast<double>(w * h) / static_cast<double>(sw * sh));
  for (long long y = 0; y < h; ++y)
    for (long long x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) {
        float sum = 0.0f;
        for (long long j = y * sh / h; j <= ((y + 1) * sh - 1) / h; ++j) {
          const Share sy = shareOf(j, y, h, sh);
          const std::uint8_t* row = source.row(static_cast<int>(j));
          for (long long i = x * sw / w; i <= ((x + 1) * sw - 1) / w; ++i) {
            const Share sx = shareOf(i, x, w, sw);
            const double b = row[i * 3 + k];
            double add = b;
            if (sx.straddles && sy.straddles) {
              const float corner = static_cast<float>(static_cast<double>(static_cast<float>(sy.weight)) *
                                                      static_cast<double>(static_cast<float>(sx.weight)));
              add = b * static_cast<double>(corner);
            } else if (sy.straddles) {
              add = b * static_cast<double>(static_cast<float>(sy.weight));
            } else if (sx.straddles) {
              add = b * sx.weight;
            }
            sum = static_cast<float>(static_cast<double>(sum) + add);
          }
        }
        const double value = static_cast<double>(scale) * static_cast<double>(sum) + 0.5;
        out[static_cast<std::size_t>((y * w + x) * 3 + k)] = static_cast<std::uint8_t>(static_cast<long long>(value));
      }
  return out;
}

platform::BitmapHandle referenceThumbnail(const platform::Bitmap& image) {
  const imaging::BitmapSize size = pattern::thumbnailSize(image.width(), image.height());
  if (size.width < 1 || size.height < 1) return nullptr;
  platform::BitmapHandle thumbnail = imaging::createBlankBitmap(size.width, size.height);
  if (!thumbnail) return nullptr;
  if (size.width < image.width() && size.height < image.height()) {
    const std::vector<std::uint8_t> pixels = referenceReduction(image, size.width, size.height);
    const std::size_t span = 3 * static_cast<std::size_t>(size.width);
    for (int y = 0; y < size.height; ++y) std::memcpy(thumbnail->row(y), pixels.data() + y * span, span);
  } else if (imaging::stretchCopyBitmap(&image, thumbnail.get()) != 1) {
    return nullptr;
  }
  return thumbnail;
}

}  // namespace testsupport
