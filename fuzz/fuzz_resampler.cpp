// SPDX-License-Identifier: MIT
// The resampler against the tests' plain reference reduction (tests/support/reference_reduction.h). Any source and destination size within the
// reduction's range (1 <= W <= Sw, 1 <= H <= Sh), any pixels; the bytes must be equal.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "imaging/resampler.h"
#include "tests/support/reference_reduction.h"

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
  const auto byteAt = [&](long long x, long long y, int k) {
    return source.bytes[static_cast<std::size_t>((y * source.width + x) * 3 + k)];
  };
  return Picture{w, h, testsupport::referenceReduction(source.width, source.height, w, h, byteAt)};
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
