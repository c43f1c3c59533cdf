#pragma once
// An independent reader of the 24-bit .bmp files the program writes: the header fields by their
// offsets and the pixels by picture coordinates, and the bytes such a file must hold for a bitmap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/color.h"

namespace test_support {

inline std::vector<std::uint8_t> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct BmpFile {
  bool valid = false;     // the headers are those of an uncompressed 24-bit file of this size
  std::uint32_t fileSize = 0;      // bfSize
  std::uint32_t pixelOffset = 0;   // bfOffBits
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = 0;
  std::uint32_t imageSize = 0;     // biSizeImage
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::size_t stride = 0;
  std::vector<std::uint8_t> bytes;  // the whole file

  // Picture pixel (x, y) counted from the top-left; rows are stored bottom-up.
  COLORREF pixel(int x, int y) const {
    const std::size_t at = pixelOffset + static_cast<std::size_t>(height - 1 - y) * stride + 3 * static_cast<std::size_t>(x);
    return rgb(bytes[at + 2], bytes[at + 1], bytes[at]);
  }
};

inline std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
inline std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

inline BmpFile parseBmp(std::vector<std::uint8_t> bytes) {
  BmpFile f;
  f.bytes = std::move(bytes);
  const auto& b = f.bytes;
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return f;
  f.fileSize = le32(b, 2);
  f.pixelOffset = le32(b, 10);
  f.width = static_cast<std::int32_t>(le32(b, 18));
  f.height = static_cast<std::int32_t>(le32(b, 22));
  f.bitCount = le16(b, 28);
  f.compression = le32(b, 30);
  f.imageSize = le32(b, 34);
  f.xPelsPerMeter = static_cast<std::int32_t>(le32(b, 38));
  f.yPelsPerMeter = static_cast<std::int32_t>(le32(b, 42));
  if (f.width < 1 || f.height < 1) return f;
  f.stride = (3 * static_cast<std::size_t>(f.width) + 3) & ~std::size_t{3};
  f.valid = le32(b, 14) == 40 && le16(b, 26) == 1 && f.bitCount == 24 && f.compression == 0 &&
            f.pixelOffset == 54 && f.imageSize == f.stride * static_cast<std::size_t>(f.height) &&
            f.fileSize == 54 + f.imageSize && b.size() == f.fileSize;
  return f;
}

inline BmpFile readBmpFile(const std::string& path) { return parseBmp(readFileBytes(path)); }

// The bytes a .bmp file of `bitmap` holds: both headers, then the bitmap's memory as it lies.
inline std::vector<std::uint8_t> bmpBytesOf(const platform::Bitmap& bitmap) {
  std::vector<std::uint8_t> out(54 + bitmap.byteSize(), 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  const auto imageSize = static_cast<std::uint32_t>(bitmap.byteSize());
  out[0] = 'B';
  out[1] = 'M';
  put32(2, 54 + imageSize);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(bitmap.width()));
  put32(22, static_cast<std::uint32_t>(bitmap.height()));
  out[26] = 1;
  out[28] = 24;
  put32(34, imageSize);
  put32(38, 300);
  put32(42, 300);
  std::copy_n(bitmap.bits(), bitmap.byteSize(), out.begin() + 54);
  return out;
}

// Empty when equal; else the first differing offset and its bytes.
inline std::string firstByteDifference(const std::vector<std::uint8_t>& actual, const std::vector<std::uint8_t>& expected) {
  const std::size_t n = actual.size() < expected.size() ? actual.size() : expected.size();
  for (std::size_t i = 0; i < n; ++i)
    if (actual[i] != expected[i])
      return "offset " + std::to_string(i) + ": " + std::to_string(actual[i]) + ", expected " + std::to_string(expected[i]);
  if (actual.size() != expected.size())
    return std::to_string(actual.size()) + " bytes, expected " + std::to_string(expected.size());
  return {};
}

}  // namespace test_support
