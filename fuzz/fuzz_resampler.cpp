// The resampler against a plain reference: the counter walk over the source, written out once
// with the reduction's own rounding and nothing else. Any source and destination size within the
// reduction's range (1 <= W <= Sw, 1 <= H <= Sh), any pixels; the bytes must be equal.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "imaging/resampler.h"

namespace {

// Kept small so that one input runs in well under a millisecond; the walk does not change with
// size beyond the counters' range, which the 256-pixel tile already covers.
constexpr int kMaxSide = 160;

// Top-down rows of 3 * width bytes, blue-green-red.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bytes;
  std::uint8_t& at(int x, int y, int k) { return bytes[(static_cast<std::size_t>(y) * width + x) * 3 + k]; }
};

Picture referenceResample(const Picture& source, int w, int h) {
  const int sw = source.width;
  const int sh = source.height;
  std::vector<float> sum(3 * static_cast<std::size_t>(w) * h, 0.0f);
  auto add = [&](int x, int y, int k, double value) {
    float& cell = sum[(static_cast<std::size_t>(y) * w + x) * 3 + k];
    cell = static_cast<float>(static_cast<double>(cell) + value);
  };
  unsigned v = 0;
  int r = 0;
  for (int sy = 0; sy < sh; ++sy) {
    v += static_cast<unsigned>(h);
    const bool rowStraddles = v > static_cast<unsigned>(sh);
    const double gy = rowStraddles ? static_cast<double>(v - sh) / h : 0.0;
    const float wy0 = static_cast<float>(1.0 - gy);
    const float wy1 = static_cast<float>(gy);
    unsigned u = 0;
    int c = 0;
    for (int sx = 0; sx < sw; ++sx) {
      u += static_cast<unsigned>(w);
      const bool pixelStraddles = u > static_cast<unsigned>(sw);
      const double gx = pixelStraddles ? static_cast<double>(u - sw) / w : 0.0;
      for (int k = 0; k < 3; ++k) {
        const double b = source.bytes[(static_cast<std::size_t>(sy) * sw + sx) * 3 + k];
        if (pixelStraddles && rowStraddles) {
          const float wx0 = static_cast<float>(1.0 - gx);
          const float wx1 = static_cast<float>(gx);
          add(c, r, k, b * static_cast<float>(static_cast<double>(wy0) * wx0));
          add(c + 1, r, k, b * static_cast<float>(static_cast<double>(wy0) * wx1));
          add(c, r + 1, k, b * static_cast<float>(static_cast<double>(wy1) * wx0));
          add(c + 1, r + 1, k, b * static_cast<float>(static_cast<double>(wy1) * wx1));
        } else if (rowStraddles) {
          add(c, r, k, b * wy0);
          add(c, r + 1, k, b * wy1);
        } else if (pixelStraddles) {
          add(c, r, k, b * (1.0 - gx));
          add(c + 1, r, k, b * gx);
        } else {
          add(c, r, k, b);
        }
      }
      if (pixelStraddles) ++c;
      if (u >= static_cast<unsigned>(sw)) {
        u -= static_cast<unsigned>(sw);
        if (u == 0) ++c;
      }
    }
    if (rowStraddles || v == static_cast<unsigned>(sh)) ++r;
    if (v >= static_cast<unsigned>(sh)) v -= static_cast<unsigned>(sh);
  }
  const float scale = static_cast<float>(static_cast<double>(w) * h / (static_cast<double>(sw) * sh));
  Picture out{w, h, std::vector<std::uint8_t>(3 * static_cast<std::size_t>(w) * h)};
  for (std::size_t i = 0; i < out.bytes.size(); ++i)
    out.bytes[i] = static_cast<std::uint8_t>(static_cast<long long>(static_cast<double>(scale) * sum[i] + 0.5));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int sw = in.ConsumeIntegralInRange(1, kMaxSide);
  const int sh = in.ConsumeIntegralInRange(1, kMaxSide);
  const int w = in.ConsumeIntegralInRange(1, sw);
  const int h = in.ConsumeIntegralInRange(1, sh);
  // The remaining bytes, repeated, are the pixels; none left gives black.
  const std::vector<std::uint8_t> seed = in.ConsumeRemainingBytes<std::uint8_t>();

  Picture source{sw, sh, std::vector<std::uint8_t>(3 * static_cast<std::size_t>(sw) * sh)};
  if (!seed.empty())
    for (std::size_t i = 0; i < source.bytes.size(); ++i) source.bytes[i] = seed[i % seed.size()];
  platform::BitmapHandle bitmap = platform::Bitmap::create(sw, sh);
  if (!bitmap) std::abort();
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x)
      for (int k = 0; k < 3; ++k) bitmap->row(y)[3 * x + k] = source.at(x, y, k);

  const platform::BitmapHandle result = imaging::resampleBitmap(bitmap.get(), w, h);
  if (!result || result->width() != w || result->height() != h) {
    std::fprintf(stderr, "%dx%d -> %dx%d: no result of that size\n", sw, sh, w, h);
    std::abort();
  }
  Picture expected = referenceResample(source, w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k)
        if (result->row(y)[3 * x + k] != expected.at(x, y, k)) {
          std::fprintf(stderr, "%dx%d -> %dx%d: pixel (%d, %d) byte %d is %d, reference %d\n", sw, sh, w, h, x, y,
                       k, result->row(y)[3 * x + k], expected.at(x, y, k));
          std::abort();
        }
    // A new bitmap's row padding is zero, and the reduction must leave it so.
    for (std::size_t i = 3 * static_cast<std::size_t>(w); i < result->stride(); ++i)
      if (result->row(y)[i] != 0) {
        std::fprintf(stderr, "%dx%d -> %dx%d: padding byte %zu of row %d is not 0\n", sw, sh, w, h, i, y);
        std::abort();
      }
  }
  return 0;
}
