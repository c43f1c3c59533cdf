// SPDX-License-Identifier: MIT
#pragma once
// An independent reader for written OpenEXR files: OpenImageIO's, through `oiiotool --dumpdata`
// in a separate process, checked against the sRGB decode worked out here.
#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace testsupport {

// The linear light that 8-bit sRGB value v stands for, in double precision.
inline double linearOfSrgb(std::uint8_t v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The same for a 16-bit sample: v / 65535 decoded.
inline double linearOfSrgb16(std::uint16_t v) {
  const double c = v / 65535.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

inline double linearOfSample(std::uint8_t v) { return linearOfSrgb(v); }
inline double linearOfSample(std::uint16_t v) { return linearOfSrgb16(v); }

// "" when the file at `path` is width x height and each of its values is the linear light of the
// matching sample in `rgb` (bytes or 16-bit samples, red-green-blue, top row first) to within
// half-float rounding; else what differs first.
template <typename Sample>
inline std::string exrDifferenceFrom(const std::string& path, int width, int height, const Sample* rgb) {
  const std::string command = "oiiotool --dumpdata '" + path + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot start oiiotool";
  std::string why;
  std::string first;
  long long seen = 0;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    if (first.empty()) first = line;
    int x = 0, y = 0;
    double v[3];
    if (std::sscanf(line, " Pixel (%d, %d): %lf %lf %lf", &x, &y, &v[0], &v[1], &v[2]) != 5) continue;
    ++seen;
    if (!why.empty()) continue;
    if (x < 0 || y < 0 || x >= width || y >= height) {
      why = "a pixel outside the picture";
      continue;
    }
    const Sample* p = rgb + (static_cast<std::size_t>(y) * width + x) * 3;
    for (int c = 0; c < 3 && why.empty(); ++c) {
      const double want = linearOfSample(p[c]);
      // Half floats keep 11 significant bits; below 2^-14 their steps are 2^-24.
      if (std::abs(v[c] - want) > std::max(want * std::ldexp(1.0, -11), std::ldexp(1.0, -24)))
        why = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(c) + ": " +
              std::to_string(v[c]) + " for sRGB " + std::to_string(p[c]);
    }
  }
  const int status = ::pclose(pipe);
  if (status != 0) return "oiiotool failed: " + first;
  if (why.empty() && seen != static_cast<long long>(width) * height) why = std::to_string(seen) + " pixels read";
  return why;
}

}  // namespace testsupport
