// SPDX-License-Identifier: MIT
#pragma once
// The one plain reference for area averaging, the tests' and the fuzz target's alike: one
// destination sample at a time, every source pixel that overlaps the destination pixel adds its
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

// The exact means of the sw x sh source reduced to width x height (1 <= width <= sw, 1 <= height
// <= sh), on the 0..255 scale, before any rounding: the float sum times the float ratio of the
// areas, at double precision. Top-down rows of 3 * width values, blue-green-red. byteAt(x, y, k)
// gives byte k of source pixel (x, y), y counted from the top.
template <typename ByteAt>
std::vector<double> referenceMeans(int sourceWidth, int sourceHeight, int width, int height, ByteAt byteAt) {
  using reduction::Share;
  using reduction::shareOf;
  const long long sw = sourceWidth, sh = sourceHeight, w = width, h = height;
  std::vector<double> out(3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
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
        out[static_cast<std::size_t>((y * w + x) * 3 + k)] = static_cast<double>(scale) * static_cast<double>(sum);
      }
  return out;
}

// A mean rounded to the nearest byte, and to the nearest 16-bit value of the same scale
// (65535 is 255): floor(mean + 0.5) and floor(mean * 257 + 0.5).
inline std::uint8_t referenceByte(double mean) { return static_cast<std::uint8_t>(static_cast<long long>(mean + 0.5)); }
inline std::uint16_t referenceSample16(double mean) {
  const long long v = static_cast<long long>(mean * 257.0 + 0.5);
  return static_cast<std::uint16_t>(v > 65535 ? 65535 : v);
}

// The reduction as bytes: top-down rows of 3 * width bytes, blue-green-red, no padding.
template <typename ByteAt>
std::vector<std::uint8_t> referenceReduction(int sourceWidth, int sourceHeight, int width, int height, ByteAt byteAt) {
  const std::vector<double> means = referenceMeans(sourceWidth, sourceHeight, width, height, byteAt);
  std::vector<std::uint8_t> out(means.size());
  for (std::size_t i = 0; i < means.size(); ++i) out[i] = referenceByte(means[i]);
  return out;
}

// The reduction at 16 bits, laid out likewise.
template <typename ByteAt>
std::vector<std::uint16_t> referenceReduction16(int sourceWidth, int sourceHeight, int width, int height, ByteAt byteAt) {
  const std::vector<double> means = referenceMeans(sourceWidth, sourceHeight, width, height, byteAt);
  std::vector<std::uint16_t> out(means.size());
  for (std::size_t i = 0; i < means.size(); ++i) out[i] = referenceSample16(means[i]);
  return out;
}

}  // namespace testsupport
