#pragma once
// The one plain reference for area averaging, the tests' and the fuzz target's alike: one
// destination byte at a time, every source pixel that overlaps the destination pixel adds its
// byte times its share, in source order, into a float, with the reduction's own rounding.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

namespace reduction {

// How source pixel i (spanning [i*unit, (i+1)*unit)) falls on destination pixel d of `length`
// units: wholly inside, or straddling one boundary and shared in proportion, the part past the
// boundary being the fraction g of the pixel.
struct Share {
  bool straddles = false;
  double weight = 1.0;
};

inline Share shareOf(long long i, long long d, long long unit, long long length) {
  const long long start = i * unit;
  const long long end = start + unit;
  const long long boundary = (start / length + 1) * length;
  if (boundary >= end) return {};
  const double g = static_cast<double>(end - boundary) / static_cast<double>(unit);
  const bool leftPart = boundary == (d + 1) * length;
  return {true, leftPart ? 1.0 - g : g};
}

}  // namespace reduction

// The sw x sh source reduced to width x height (1 <= width <= sw, 1 <= height <= sh), as
// top-down rows of 3 * width bytes, blue-green-red, no padding. byteAt(x, y, k) gives byte k of
// source pixel (x, y), y counted from the top.
template <typename ByteAt>
std::vector<std::uint8_t> referenceReduction(int sourceWidth, int sourceHeight, int width, int height, ByteAt byteAt) {
  using reduction::Share;
  using reduction::shareOf;
  const long long sw = sourceWidth, sh = sourceHeight, w = width, h = height;
  std::vector<std::uint8_t> out(3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const float scale = static_cast<float>(static_cast<double>(w * h) / static_cast<double>(sw * sh));
  for (long long y = 0; y < h; ++y)
    for (long long x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) {
        float sum = 0.0f;
        for (long long j = y * sh / h; j <= ((y + 1) * sh - 1) / h; ++j) {
          const Share sy = shareOf(j, y, h, sh);
          for (long long i = x * sw / w; i <= ((x + 1) * sw - 1) / w; ++i) {
            const Share sx = shareOf(i, x, w, sw);
            const double b = byteAt(i, j, k);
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

}  // namespace testsupport
