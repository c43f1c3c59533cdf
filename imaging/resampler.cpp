#include "imaging/resampler.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "platform/allocation.h"

using platform::Block;

namespace {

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

int readRaster(const Bitmap& bitmap, RgbRaster& raster) {
  const BitmapSize size = bitmapDimensions(bitmap);
  if (allocateRaster(static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height),
                     raster) == nullptr)
    return 0;
  TopDownHeader header;
  fillTopDownHeader(header, raster.width, raster.height);
  const std::uint8_t* bits = bitmap.bits();
  forEachRow(header, bitmap, [&](std::size_t at, std::size_t from, std::size_t bytes) {
    std::memcpy(raster.pixels + at, bits + from, bytes);
  });
  return 1;
}

int writeRaster(const RgbRaster& raster, Bitmap& bitmap) {
  if (raster.pixels == nullptr) return 0;
  TopDownHeader header;
  fillTopDownHeader(header, raster.width, raster.height);
  std::uint8_t* bits = bitmap.bits();
  forEachRow(header, bitmap, [&](std::size_t from, std::size_t at, std::size_t bytes) {
    std::memcpy(bits + at, raster.pixels + from, bytes);
  });
  return 1;
}

namespace {

// A source read as top-down rows: row y starts at first + y * step. A negative step reads a
// bitmap's bottom-up memory in place, with no copy of the picture.
struct SourceRows {
  const std::uint8_t* first = nullptr;
  std::ptrdiff_t step = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const std::uint8_t* row(std::uint32_t y) const noexcept { return first + static_cast<std::ptrdiff_t>(y) * step; }
};

// What one destination column receives from each source row, in source order: the part of a
// pixel that straddles in from the left, the pixels that lie wholly inside, the part of a pixel
// that straddles out to the right. The counter walk that finds them is the reduction's own, so
// every boundary and every weight is the same value it computes.
struct ColumnPlan {
  std::uint32_t first = 0;     // first whole pixel
  std::uint32_t count = 0;     // whole pixels
  std::int64_t left = -1;      // pixel straddling in from the left, or -1
  std::int64_t right = -1;     // pixel straddling out to the right, or -1
  double leftShare = 0.0;      // gx of `left`, at double precision
  double rightShare = 0.0;     // 1 - gx of `right`, at double precision
  float leftCorner = 0.0f;     // gx of `left` rounded to float, for a straddling row
  float rightCorner = 0.0f;    // 1 - gx of `right` rounded to float
};

// Each accumulator cell keeps four floats (blue, green, red and one unused lane), so that the
// whole pixels of a cell are added as one vector; the lanes are independent float additions.
typedef float Lanes __attribute__((vector_size(16)));
constexpr std::size_t kLanes = 4;
// Cells whose whole pixels are added side by side, so that the chains of additions, each of
// which must stay in order, overlap in time.
constexpr std::size_t kGroup = 8;

Lanes loadLanes(const float* p) noexcept {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void storeLanes(float* p, Lanes v) noexcept { std::memcpy(p, &v, sizeof v); }

// cell = cell + byte * weight at double precision, rounded back to float.
void addWeighted(float* cell, const std::uint8_t* pixel, double weight) noexcept {
  for (std::size_t k = 0; k < 3; ++k)
    cell[k] = static_cast<float>(static_cast<double>(cell[k]) + static_cast<double>(pixel[k]) * weight);
}

// A row that lies inside one destination row. A whole pixel adds its bytes unweighted: adding
// a byte to a float at double precision and rounding to float is exactly the float addition,
// since a double carries more than twice a float's digits.
void addPlainRow(const std::uint8_t* in, float* asFloat, float* acc, const ColumnPlan* plan,
                 std::size_t columns) noexcept {
  for (std::size_t c0 = 0; c0 < columns; c0 += kGroup) {
    const std::size_t n = columns - c0 < kGroup ? columns - c0 : kGroup;
    const ColumnPlan* p = plan + c0;
    float* cells = acc + c0 * kLanes;
    // Converted a group at a time, so that the floats are still in the nearest cache when read.
    std::size_t begin = SIZE_MAX, end = 0;
    for (std::size_t i = 0; i < n; ++i)
      if (p[i].count > 0) {
        begin = std::min<std::size_t>(begin, 3 * static_cast<std::size_t>(p[i].first));
        end = 3 * (static_cast<std::size_t>(p[i].first) + p[i].count);
      }
    for (std::size_t i = begin; i < end; ++i) asFloat[i] = static_cast<float>(in[i]);
    std::uint32_t common = p[0].count;
    for (std::size_t i = 0; i < n; ++i) {
      if (p[i].left >= 0) addWeighted(cells + i * kLanes, in + 3 * p[i].left, p[i].leftShare);
      if (p[i].count < common) common = p[i].count;
    }
    if (n == kGroup) {
      Lanes a[kGroup];
      const float* from[kGroup];
      for (std::size_t i = 0; i < kGroup; ++i) {
        a[i] = loadLanes(cells + i * kLanes);
        from[i] = asFloat + 3 * static_cast<std::size_t>(p[i].first);
      }
      for (std::uint32_t j = 0; j < common; ++j)
        for (std::size_t i = 0; i < kGroup; ++i) a[i] += loadLanes(from[i] + 3 * static_cast<std::size_t>(j));
      for (std::size_t i = 0; i < kGroup; ++i) storeLanes(cells + i * kLanes, a[i]);
    } else {
      common = 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
      float* cell = cells + i * kLanes;
      if (common < p[i].count) {
        Lanes a = loadLanes(cell);
        const float* from = asFloat + 3 * static_cast<std::size_t>(p[i].first);
        for (std::uint32_t j = common; j < p[i].count; ++j) a += loadLanes(from + 3 * static_cast<std::size_t>(j));
        storeLanes(cell, a);
      }
      if (p[i].right >= 0) addWeighted(cell, in + 3 * p[i].right, p[i].rightShare);
    }
  }
}

// A row that straddles destination rows r (weight wy0) and r + 1 (wy1). A pixel that also
// straddles uses the float corner weights wy * wx.
void addStraddlingRow(const std::uint8_t* in, float* top, float* below, float wy0, float wy1,
                      const ColumnPlan* plan, std::size_t columns) noexcept {
  for (std::size_t c = 0; c < columns; ++c) {
    const ColumnPlan& p = plan[c];
    float* t = top + c * kLanes;
    float* b = below + c * kLanes;
    if (p.left >= 0) {
      const std::uint8_t* pixel = in + 3 * p.left;
      addWeighted(t, pixel, wy0 * p.leftCorner);
      addWeighted(b, pixel, wy1 * p.leftCorner);
    }
    const std::uint8_t* pixel = in + 3 * static_cast<std::size_t>(p.first);
    for (std::uint32_t j = 0; j < p.count; ++j, pixel += 3) {
      addWeighted(t, pixel, wy0);
      addWeighted(b, pixel, wy1);
    }
    if (p.right >= 0) {
      const std::uint8_t* pixel = in + 3 * p.right;
      addWeighted(t, pixel, wy0 * p.rightCorner);
      addWeighted(b, pixel, wy1 * p.rightCorner);
    }
  }
}

// The reduction itself. Each source pixel is w units wide and each destination pixel sw units;
// u counts where the current source pixel ends inside the current destination column (v
// likewise for rows). Every accumulator cell receives its contributions in source order, rows
// top-down and pixels left to right, rounded to float at every addition. 1 when the destination
// holds the reduction; 0 when it got no pixels.
int reduce(const SourceRows& source, RgbRaster& destination, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t sw = source.width;
  const std::uint32_t sh = source.height;
  const std::uint32_t w = width & 0xFFFFu;
  const std::uint32_t h = height & 0xFFFFu;
  // Only a reduction (or a same-size copy) is defined: then a source pixel touches at most two
  // destination columns and rows, which the plans rely on.
  if (w < 1 || h < 1 || w > sw || h > sh) return 0;

  if (allocateRaster(w, h, destination) == nullptr) return 0;
  const std::size_t cells = kLanes * w * h;
  Block<float> sums(static_cast<float*>(platform::allocateZeroedBlock(cells, sizeof(float))));
  std::unique_ptr<ColumnPlan[]> plan = platform::makeArray<ColumnPlan>(w);
  // One converted source row, and one float more for the unused lane of the last pixel; zeroed,
  // as the unused lane may read a float that no group converted.
  Block<float> asFloat(static_cast<float*>(platform::allocateZeroedBlock(std::size_t{3} * sw + 1, sizeof(float))));
  if (!sums || !plan || !asFloat) {
    // Leave no unwritten buffer behind for the caller to copy into a bitmap.
    std::free(destination.pixels);
    destination.pixels = nullptr;
    return 0;
  }
  float* acc = sums.get();
  const std::size_t accRow = kLanes * w;

  std::uint32_t u = 0;
  std::size_t c = 0;
  for (std::uint32_t sx = 0; sx < sw; ++sx) {
    u += w;
    if (u > sw) {
      assert(c + 1 < w);
      const double gx = static_cast<double>(u - sw) / w;
      plan[c].right = sx;
      plan[c].rightShare = 1.0 - gx;
      plan[c].rightCorner = static_cast<float>(1.0 - gx);
      plan[c + 1].left = sx;
      plan[c + 1].leftShare = gx;
      plan[c + 1].leftCorner = static_cast<float>(gx);
      ++c;
    } else {
      if (plan[c].count == 0) plan[c].first = sx;
      ++plan[c].count;
    }
    if (u >= sw) {
      u -= sw;
      if (u == 0) ++c;  // the pixel ended exactly on a column boundary
    }
  }
  assert(c == w);

  std::uint32_t v = 0;
  std::size_t r = 0;
  for (std::uint32_t sy = 0; sy < sh; ++sy) {
    v += h;
    const std::uint8_t* in = source.row(sy);
    float* top = acc + r * accRow;
    if (v > sh) {
      assert(r + 1 < h);
      const double gy = static_cast<double>(v - sh) / h;
      addStraddlingRow(in, top, top + accRow, static_cast<float>(1.0 - gy), static_cast<float>(gy), plan.get(), w);
      ++r;
    } else {
      addPlainRow(in, asFloat.get(), top, plan.get(), w);
      if (v == sh) ++r;
    }
    if (v >= sh) v -= sh;
  }
  assert(r == h);

  const double products = static_cast<double>(static_cast<std::uint64_t>(w) * h) /
                          static_cast<double>(static_cast<std::uint64_t>(sw) * sh);
  const double scale = static_cast<float>(products);
  for (std::size_t y = 0; y < h; ++y) {
    std::uint8_t* out = destination.pixels + y * destination.stride;
    const float* row = acc + y * accRow;
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t k = 0; k < 3; ++k)
        out[3 * x + k] = static_cast<std::uint8_t>(
            static_cast<long long>(scale * static_cast<double>(row[kLanes * x + k]) + 0.5));
  }
  return 1;
}

}  // namespace

int areaResample(const RgbRaster& source, RgbRaster& destination, std::uint32_t width,
                 std::uint32_t height) {
  if (source.pixels == nullptr) return 0;
  if (source.stride < platform::strideForWidth(source.width)) return 0;
  return reduce(SourceRows{source.pixels, static_cast<std::ptrdiff_t>(source.stride), source.width, source.height},
                destination, width, height);
}

BitmapHandle resampleBitmap(const Bitmap* source, int width, int height) {
  if (source == nullptr) return nullptr;
  BitmapHandle result =
      createBitmap(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
  if (!result) return nullptr;

  // The source's rows are read where they lie: a thumbnail's source is the whole image, and a
  // scratch copy of it would change nothing but the time and memory spent.
  const SourceRows rows{source->row(0), -static_cast<std::ptrdiff_t>(source->stride()),
                        static_cast<std::uint32_t>(source->width()), static_cast<std::uint32_t>(source->height())};
  RgbRaster to;
  // A bitmap that does not hold the reduction would be a wrong picture passed off as a result.
  if (!reduce(rows, to, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height))) return nullptr;
  const int written = writeRaster(to, *result);
  std::free(to.pixels);
  if (!written) return nullptr;
  return result;
}
