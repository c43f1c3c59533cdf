// SPDX-License-Identifier: MIT
#include "imaging/raster.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/allocation.h"

namespace imaging {

namespace {

// Calls copy(rasterOffset, bitmapOffset, bytes) for each row that `header` describes, clipped to
// the bitmap as the bitmap transfer clips. Only pixel bytes are named: neither side's row padding
// is touched, so a bitmap's padding stays zero.
template <typename Copy>
void forEachRow(const TopDownHeader& header, const platform::Bitmap& bitmap, Copy copy) {
  if (header.width <= 0 || header.height == 0) return;
  const bool topDown = header.height < 0;
  // The height is widened to 64 bits before it is negated, because the negative of the lowest
  // 32-bit value does not fit in 32 bits.
  const long long rows = topDown ? -static_cast<long long>(header.height) : header.height;
  const std::size_t rasterStride = platform::strideForWidth(static_cast<std::size_t>(header.width));
  const std::size_t span =
      3 * static_cast<std::size_t>(header.width < bitmap.width() ? header.width : bitmap.width());
  // Rows beyond the shorter of the two pictures are dropped, so neither buffer is indexed past its
  // last row.
  const long long count = rows < bitmap.height() ? rows : bitmap.height();
  for (long long i = 0; i < count; ++i) {
    // Raster row i is picture row i when top-down, else scan line i counted from the bottom.
    const long long pictureRow = topDown ? i : bitmap.height() - 1 - i;
    // Bitmap memory runs bottom-up. With a bitmap 4 rows high, raster row 0 goes with memory row 3
    // when top-down and with memory row 0 otherwise.
    const std::size_t memoryRow = static_cast<std::size_t>(bitmap.height() - 1 - pictureRow);
    copy(static_cast<std::size_t>(i) * rasterStride, memoryRow * bitmap.stride(), span);
  }
}

}  // namespace

std::uint8_t* allocateRaster(std::uint32_t width, std::uint32_t height, RgbRaster& raster) {
  raster.width = width;
  raster.height = height;
  const std::uint64_t stride = platform::strideForWidth(width);
  // A stride too wide for the field is stored as 0, which the check below treats as failure, just
  // like width 0. Width 5 gives 18 rounded down to 16: 15 pixel bytes and 1 of padding.
  raster.stride = stride <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(stride) : 0;
  raster.pixels = nullptr;
  if (raster.stride == 0 || height == 0) return nullptr;
  // Dividing keeps the test itself from overflowing; height is known to be nonzero here.
  if (stride > std::numeric_limits<std::size_t>::max() / height) return nullptr;
  raster.pixels = static_cast<std::uint8_t*>(platform::allocateBlock(static_cast<std::size_t>(stride) * height));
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

int readRaster(const platform::Bitmap& bitmap, RgbRaster& raster) {
  const BitmapSize size = bitmapDimensions(bitmap);
  if (allocateRaster(static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height),
                     raster) == nullptr)
    return 0;
  TopDownHeader header;
  fillTopDownHeader(header, raster.width, raster.height);
  const std::uint8_t* bits = bitmap.bits();
  // forEachRow passes the raster offset first, so here `at` is the target. The raster's padding
  // bytes are never written and stay uninitialised.
  forEachRow(header, bitmap, [&](std::size_t at, std::size_t from, std::size_t bytes) {
    std::memcpy(raster.pixels + at, bits + from, bytes);
  });
  return 1;
}

int writeRaster(const RgbRaster& raster, platform::Bitmap& bitmap) {
  if (raster.pixels == nullptr) return 0;
  TopDownHeader header;
  fillTopDownHeader(header, raster.width, raster.height);
  std::uint8_t* bits = bitmap.bits();
  // The raster offset still comes first but is now the source. A raster smaller than the bitmap
  // leaves the remaining pixels as they were, and the result is still 1.
  forEachRow(header, bitmap, [&](std::size_t from, std::size_t at, std::size_t bytes) {
    std::memcpy(bits + at, raster.pixels + from, bytes);
  });
  return 1;
}

}  // namespace imaging
