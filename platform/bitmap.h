// SPDX-License-Identifier: MIT
#pragma once
// The drawing layer's one surface: a 24-bit bitmap laid out exactly as a bottom-up .bmp pixel
// array (rows bottom-up in memory, blue-green-red, each row padded with zeros to a multiple of 4).
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// Largest pixel array a bitmap may have, so that 54 header bytes plus the pixels still fit the
// signed 32-bit size fields of a .bmp file.
inline constexpr std::size_t kMaxBitmapBytes = 2147483647u - 54u;

// Bytes per memory row for a width: 3 * width rounded up to a multiple of 4.
constexpr std::size_t strideForWidth(std::size_t width) { return (width * 3 + 3) & ~std::size_t{3}; }

class Bitmap;
using BitmapHandle = std::unique_ptr<Bitmap>;

class Bitmap {
 public:
  // A new all-zero (black) bitmap, or null when a side is below 1, the byte size overflows or
  // exceeds kMaxBitmapBytes, or the memory cannot be had. Never throws.
  static BitmapHandle create(int width, int height) noexcept;

  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  ~Bitmap();

  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }
  std::size_t stride() const noexcept { return stride_; }
  std::size_t byteSize() const noexcept { return stride_ * static_cast<std::size_t>(height_); }

  // The whole pixel memory, bottom row first.
  std::uint8_t* bits() noexcept { return bits_; }
  const std::uint8_t* bits() const noexcept { return bits_; }

  // Asks for the pixel memory to come in as few large pages as the system will give when it is
  // first written, without making it resident now: for a bitmap that several threads are about
  // to write in full, each faulting in (and clearing) its own part. Where the system cannot, or
  // for a small bitmap, nothing changes.
  void adviseLargePages() noexcept;

  // Picture row y counted from the top (memory row height - 1 - y). y must lie inside.
  std::uint8_t* row(int y) noexcept;
  const std::uint8_t* row(int y) const noexcept;

 private:
  Bitmap(int width, int height, std::size_t stride, std::uint8_t* bits) noexcept
      : width_(width), height_(height), stride_(stride), bits_(bits) {}

  int width_;
  int height_;
  std::size_t stride_;
  std::uint8_t* bits_;  // owned; calloc'd so that large bitmaps start as untouched zero pages
};

}  // namespace platform
