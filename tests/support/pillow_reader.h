// SPDX-License-Identifier: MIT
#pragma once
// An independent reader for written .bmp and .png files: Pillow, in a separate Python process. Gives the
// decoded picture top row first, so that it can be compared with a bitmap pixel by pixel.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/bitmap.h"

namespace testsupport {

struct PillowImage {
  std::string error;  // empty when the file was read
  std::string format;
  int width = 0;
  int height = 0;
  std::string rgb;  // width * height * 3 bytes, red-green-blue, top row first
};

inline PillowImage readWithPillow(const std::string& path) {
  PillowImage image;
  const std::string command =
      "/usr/bin/python3 -c 'import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1]); im.load()\n"
      "sys.stdout.write(\"%s %d %d\\n\" % (im.format, im.width, im.height)); sys.stdout.flush()\n"
      "sys.stdout.buffer.write(im.convert(\"RGB\").tobytes())' '" + path + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    image.error = "cannot start python3";
    return image;
  }
  std::string output;
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  const int status = ::pclose(pipe);
  const std::size_t newline = output.find('\n');
  char format[32] = {};
  if (status != 0 || newline == std::string::npos ||
      std::sscanf(output.c_str(), "%31s %d %d", format, &image.width, &image.height) != 3) {
    image.error = output.substr(0, 2000);
    return image;
  }
  image.format = format;
  image.rgb = output.substr(newline + 1);
  return image;
}

// "" when the decoded picture is exactly `bitmap` and was read from a file of `format` (Pillow's
// name: "BMP" or "PNG"), else what differs first.
inline std::string differenceFrom(const PillowImage& image, const platform::Bitmap& bitmap,
                                  const std::string& format = "BMP") {
  if (!image.error.empty()) return "not read: " + image.error;
  if (image.format != format) return "format " + image.format;
  if (image.width != bitmap.width() || image.height != bitmap.height())
    return "size " + std::to_string(image.width) + " x " + std::to_string(image.height);
  if (image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3)
    return "short pixel data";
  for (int y = 0; y < bitmap.height(); ++y) {
    const std::uint8_t* row = bitmap.row(y);
    for (int x = 0; x < bitmap.width(); ++x) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(image.rgb.data()) +
                      (static_cast<std::size_t>(y) * image.width + x) * 3;
      if (p[0] != row[3 * x + 2] || p[1] != row[3 * x + 1] || p[2] != row[3 * x])
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") differs";
    }
  }
  return "";
}

}  // namespace testsupport
