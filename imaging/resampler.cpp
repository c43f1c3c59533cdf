#include "imaging/resampler.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace {

struct FreeBlock {
  void operator()(void* p) const noexcept { std::free(p); }
};

// Calls copy(rasterOffset, bitmapOffset, bytes) for each row that `header` describes, clipped to
// the bitmap as the bitmap transfer clips. Only pixel bytes are named: neither side's row padding
// is touched, so a bitmap's padding stays zero.
template <typename Copy>
void forEachRow(const TopDownHeader& header, const Bitmap& bitmap, Copy copy) {
  if (header.width <= 0 || header.height == 0) return;
  const bool topDown = header.height < 0;
  const long long rows = topDown ? -static_cast<long long>(header.height) : header.height;
  const std::size_t rasterStride = platform::strideForWidth(static_cast<std::size_t>(header.width));
  const std::size_t span =
      3 * static_cast<std::size_t>(header.width < bitmap.width() ? header.width : bitmap.width());
  const long long count = rows < bitmap.height() ? rows : bitmap.height();
  for (long long i = 0; i < count; ++i) {
    // Raster row i is picture row i when top-down, else scan line i counted from the bottom.
    const long long pictureRow = topDown ? i : bitmap.height() - 1 - i;
    const std::size_t memoryRow = static_cast<std::size_t>(bitmap.height() - 1 - pictureRow);
    copy(static_cast<std::size_t>(i) * rasterStride, memoryRow * bitmap.stride(), span);
  }
}

}  // namespace

std::uint8_t* allocateRaster(std::uint32_t width, std::uint32_t height, RgbRaster& raster) {
  raster.width = width;
  raster.height = height;
  const std::uint64_t stride = platform::strideForWidth(width);
  raster.stride = stride <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(stride) : 0;
  raster.pixels = nullptr;
  if (raster.stride == 0 || height == 0) return nullptr;
  if (stride > std::numeric_limits<std::size_t>::max() / height) return nullptr;
  raster.pixels = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(stride) * height));
  return raster.pixels;
}

void fillTopDownHeader(TopDownHeader& header, std::uint32_t width, std::uint32_t height) {
  header.size = 40;
  header.width = static_cast<std::int32_t>(width);
  header.height = static_cast<std::int32_t>(-static_cast<std::int64_t>(height));  // negative: top-down
  header.planes = 1;
  header.bitCount = 24;
  header.compression = 0;  // uncompressed RGB
  header.imageSize = 0;
  header.xPelsPerMeter = 1;
  header.yPelsPerMeter = 1;
  header.clrUsed = 0;
  header.clrImportant = 0;
}

void readRaster(const Bitmap& bitmap, RgbRaster& raster) {
  const BitmapSize size = bitmapDimensions(bitmap);
  if (allocateRaster(static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height),
                     raster) == nullptr)
    return;
  TopDownHeader header;
  fillTopDownHeader(header, raster.width, raster.height);
  const std::uint8_t* bits = bitmap.bits();
  forEachRow(header, bitmap, [&](std::size_t at, std::size_t from, std::size_t bytes) {
    std::memcpy(raster.pixels + at, bits + from, bytes);
  });
}

void writeRaster(const RgbRaster& raster, Bitmap& bitmap) {
  if (raster.pixels == nullptr) return;
  TopDownHeader header;
  fillTopDownHeader(header, raster.width, raster.height);
  std::uint8_t* bits = bitmap.bits();
  forEachRow(header, bitmap, [&](std::size_t from, std::size_t at, std::size_t bytes) {
    std::memcpy(bits + at, raster.pixels + from, bytes);
  });
}

void areaResample(const RgbRaster& source, RgbRaster& destination, std::uint32_t width,
                  std::uint32_t height) {
  if (source.pixels == nullptr) return;
  const std::uint32_t sw = source.width;
  const std::uint32_t sh = source.height;
  const std::uint32_t w = width & 0xFFFFu;
  const std::uint32_t h = height & 0xFFFFu;
  // Only a reduction (or a same-size copy) is defined: then a source pixel touches at most two
  // destination columns and rows, which the indexing below relies on.
  if (w < 1 || h < 1 || w > sw || h > sh) return;
  if (source.stride < platform::strideForWidth(sw)) return;

  if (allocateRaster(w, h, destination) == nullptr) return;
  const std::size_t cells = std::size_t{3} * w * h;
  std::unique_ptr<float[], FreeBlock> sums(static_cast<float*>(std::calloc(cells, sizeof(float))));
  if (!sums) {
    // Leave no unwritten buffer behind for the caller to copy into a bitmap.
    std::free(destination.pixels);
    destination.pixels = nullptr;
    return;
  }
  float* acc = sums.get();

  const std::size_t accRow = std::size_t{3} * w;
  auto add = [acc](std::size_t cell, double contribution) {
    acc[cell] = static_cast<float>(static_cast<double>(acc[cell]) + contribution);
  };

  // Each source pixel is w units wide and each destination pixel sw units; u counts where the
  // current source pixel ends inside the current destination column (v likewise for rows).
  std::uint32_t v = 0;
  std::size_t r = 0;
  for (std::uint32_t sy = 0; sy < sh; ++sy) {
    v += h;
    const bool rowStraddles = v > sh;
    float wy0 = 0.0f, wy1 = 0.0f;
    if (rowStraddles) {
      const double gy = static_cast<double>(v - sh) / h;
      wy0 = static_cast<float>(1.0 - gy);
      wy1 = static_cast<float>(gy);
      assert(r + 1 < h);
    }
    const std::uint8_t* in = source.pixels + static_cast<std::size_t>(sy) * source.stride;
    const std::size_t top = r * accRow;
    const std::size_t below = top + accRow;

    std::uint32_t u = 0;
    std::size_t c = 0;
    for (std::uint32_t sx = 0; sx < sw; ++sx, in += 3) {
      u += w;
      const bool pixelStraddles = u > sw;
      if (pixelStraddles) {
        assert(c + 1 < w);
        const double gx = static_cast<double>(u - sw) / w;
        const std::size_t left = 3 * c;
        const std::size_t right = left + 3;
        if (rowStraddles) {
          const float wx0 = static_cast<float>(1.0 - gx);
          const float wx1 = static_cast<float>(gx);
          const float w00 = wy0 * wx0;
          const float w01 = wy0 * wx1;
          const float w10 = wy1 * wx0;
          const float w11 = wy1 * wx1;
          for (std::size_t k = 0; k < 3; ++k) {
            const double b = in[k];
            add(top + left + k, b * w00);
            add(top + right + k, b * w01);
            add(below + left + k, b * w10);
            add(below + right + k, b * w11);
          }
        } else {
          const double gx0 = 1.0 - gx;
          for (std::size_t k = 0; k < 3; ++k) {
            const double b = in[k];
            add(top + left + k, b * gx0);
            add(top + right + k, b * gx);
          }
        }
        ++c;
      } else {
        const std::size_t here = 3 * c;
        for (std::size_t k = 0; k < 3; ++k) {
          const double b = in[k];
          if (rowStraddles) {
            add(top + here + k, b * wy0);
            add(below + here + k, b * wy1);
          } else {
            add(top + here + k, b);
          }
        }
      }
      if (u >= sw) {
        u -= sw;
        if (u == 0) ++c;  // the pixel ended exactly on a column boundary
      }
    }
    assert(c == w);
    if (rowStraddles || v == sh) ++r;
    if (v >= sh) v -= sh;
  }
  assert(r == h);

  const double products = static_cast<double>(static_cast<std::uint64_t>(w) * h) /
                          static_cast<double>(static_cast<std::uint64_t>(sw) * sh);
  const double scale = static_cast<float>(products);
  for (std::size_t y = 0; y < h; ++y) {
    std::uint8_t* out = destination.pixels + y * destination.stride;
    const float* row = acc + y * accRow;
    for (std::size_t i = 0; i < accRow; ++i)
      out[i] = static_cast<std::uint8_t>(static_cast<long long>(scale * static_cast<double>(row[i]) + 0.5));
  }
}

BitmapHandle resampleBitmap(const Bitmap* source, int width, int height) {
  if (source == nullptr) return nullptr;
  BitmapHandle result =
      createBitmap(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
  if (!result) return nullptr;

  RgbRaster from;
  readRaster(*source, from);
  RgbRaster to;
  areaResample(from, to, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  std::free(from.pixels);
  writeRaster(to, *result);
  std::free(to.pixels);
  return result;
}
