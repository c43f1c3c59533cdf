// SPDX-License-Identifier: MIT
#pragma once
// The bytes of a written 24-bit .bmp file taken apart: little-endian fields, the 54-byte header
// by name, and picture pixels found through the bottom-up, 4-byte-padded rows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace testsupport {

using FileBytes = std::vector<std::uint8_t>;

inline std::uint16_t le16(const FileBytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

inline std::uint32_t le32(const FileBytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// The file header (14 bytes) and the information header (40 bytes) that follows it.
struct BmpHeader {
  std::uint16_t bfType = 0;
  std::uint32_t bfSize = 0;
  std::uint16_t bfReserved1 = 0;
  std::uint16_t bfReserved2 = 0;
  std::uint32_t bfOffBits = 0;
  std::uint32_t biSize = 0;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;
  std::uint16_t biPlanes = 0;
  std::uint16_t biBitCount = 0;
  std::uint32_t biCompression = 0;
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};

inline constexpr std::size_t kBmpHeaderBytes = 54;

// The header fields of `file`, or nothing when it is shorter than the header.
inline std::optional<BmpHeader> bmpHeaderOf(const FileBytes& file) {
  if (file.size() < kBmpHeaderBytes) return std::nullopt;
  BmpHeader h;
  h.bfType = le16(file, 0);
  h.bfSize = le32(file, 2);
  h.bfReserved1 = le16(file, 6);
  h.bfReserved2 = le16(file, 8);
  h.bfOffBits = le32(file, 10);
  h.biSize = le32(file, 14);
  h.biWidth = static_cast<std::int32_t>(le32(file, 18));
  h.biHeight = static_cast<std::int32_t>(le32(file, 22));
  h.biPlanes = le16(file, 26);
  h.biBitCount = le16(file, 28);
  h.biCompression = le32(file, 30);
  h.biSizeImage = le32(file, 34);
  h.biXPelsPerMeter = static_cast<std::int32_t>(le32(file, 38));
  h.biYPelsPerMeter = static_cast<std::int32_t>(le32(file, 42));
  h.biClrUsed = le32(file, 46);
  h.biClrImportant = le32(file, 50);
  return h;
}

// The colour of picture pixel (x, y) (top row 0) as 0xRRGGBB, for a bottom-up 24-bit file whose
// pixels start right after the header. The caller has checked that the file is that long.
inline std::uint32_t bmpPixelRgb(const FileBytes& file, int x, int y) {
  const int width = static_cast<int>(le32(file, 18));
  const int height = static_cast<int>(le32(file, 22));
  const std::size_t stride = (3 * static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
  const std::size_t at = kBmpHeaderBytes + stride * static_cast<std::size_t>(height - 1 - y) + 3 * x;
  return (std::uint32_t{file[at + 2]} << 16) | (std::uint32_t{file[at + 1]} << 8) | file[at];
}

// The bytes a .bmp file of `bitmap` holds, built here from the field table: both headers, then
// the bitmap's memory as it lies (bottom-up rows, padding included).
inline FileBytes bmpBytesOf(const platform::Bitmap& bitmap) {
  FileBytes out(kBmpHeaderBytes + bitmap.byteSize(), 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  const auto imageSize = static_cast<std::uint32_t>(bitmap.byteSize());
  out[0] = 'B';
  out[1] = 'M';
  put32(2, static_cast<std::uint32_t>(kBmpHeaderBytes) + imageSize);
  put32(10, static_cast<std::uint32_t>(kBmpHeaderBytes));
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(bitmap.width()));
  put32(22, static_cast<std::uint32_t>(bitmap.height()));
  out[26] = 1;
  out[28] = 24;
  put32(34, imageSize);
  put32(38, 300);
  put32(42, 300);
  std::copy_n(bitmap.bits(), bitmap.byteSize(), out.begin() + kBmpHeaderBytes);
  return out;
}

// Empty when equal; else the first differing offset with both bytes, or the sizes.
inline std::string firstByteDifference(const FileBytes& actual, const FileBytes& expected) {
  const std::size_t n = std::min(actual.size(), expected.size());
  for (std::size_t i = 0; i < n; ++i)
    if (actual[i] != expected[i])
      return "offset " + std::to_string(i) + ": " + std::to_string(actual[i]) + ", expected " +
             std::to_string(expected[i]);
  if (actual.size() != expected.size())
    return std::to_string(actual.size()) + " bytes, expected " + std::to_string(expected.size());
  return {};
}

}  // namespace testsupport
