// SPDX-License-Identifier: MIT
#pragma once
// Independent checks of written .png files: libpng's own reader (in this process, through its
// simplified interface), pngcheck (a separate program that checks every chunk and CRC), zlib's
// inflate on the image data (the one check of the Adler-32 trailer: neither libpng's reader nor
// pngcheck nor Pillow looks at it), and the chunk list read straight from the bytes.
#include <png.h>
#include <stdio.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/pillow_reader.h"

namespace testsupport {

// The picture as libpng decodes it, red-green-blue, top row first; `format` is "PNG" when read.
inline PillowImage readWithLibpng(const std::string& path) {
  PillowImage decoded;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    decoded.error = std::string("libpng: ") + image.message;
    return decoded;
  }
  image.format = PNG_FORMAT_RGB;
  decoded.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr)) {
    decoded.error = std::string("libpng: ") + image.message;
    png_image_free(&image);
    return decoded;
  }
  decoded.format = "PNG";
  decoded.width = static_cast<int>(image.width);
  decoded.height = static_cast<int>(image.height);
  return decoded;
}

// pngcheck's verdict: "" when it finds the file good, else what it printed.
inline std::string pngcheckComplaint(const std::string& path) {
  const std::string command = "pngcheck -q '" + path + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot start pngcheck";
  std::string output;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  const int status = ::pclose(pipe);
  if (status == 0) return "";
  return output.empty() ? "pngcheck failed with status " + std::to_string(status) : output;
}

// The chunk types in file order, "" entries never; empty when the signature is wrong.
inline std::vector<std::string> pngChunkTypes(const std::vector<std::uint8_t>& file) {
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::string> types;
  if (file.size() < 8 || !std::equal(signature, signature + 8, file.begin())) return types;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = (std::uint32_t{file[at]} << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
    types.emplace_back(reinterpret_cast<const char*>(file.data() + at + 4), 4);
    at += 12 + static_cast<std::size_t>(length);
  }
  return types;
}

// zlib's verdict on the joined IDAT data, which the readers above do not fully give: "" when it
// inflates to exactly `expectedBytes` and ends with the right Adler-32 and nothing after it.
inline std::string zlibComplaint(const std::vector<std::uint8_t>& file, std::size_t expectedBytes) {
  std::vector<std::uint8_t> data;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = (std::uint32_t{file[at]} << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
    if (at + 12 + length > file.size()) return "a chunk runs past the end of the file";
    if (std::string(reinterpret_cast<const char*>(file.data() + at + 4), 4) == "IDAT")
      data.insert(data.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    at += 12 + static_cast<std::size_t>(length);
  }
  std::vector<std::uint8_t> out(expectedBytes + 1);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return "inflateInit failed";
  z.next_in = data.data();
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&z, Z_FINISH);
  const std::size_t produced = out.size() - z.avail_out;
  const std::size_t left = z.avail_in;
  const std::string message = z.msg != nullptr ? z.msg : "";
  inflateEnd(&z);
  if (r != Z_STREAM_END) return "inflate: " + std::to_string(r) + " " + message;
  if (produced != expectedBytes) return "inflated to " + std::to_string(produced) + " bytes";
  if (left != 0) return std::to_string(left) + " bytes after the end of the stream";
  return "";
}

}  // namespace testsupport
