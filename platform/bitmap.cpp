#include "platform/bitmap.h"

#include <cassert>
#include <cstdlib>
#include <new>

namespace platform {

BitmapHandle Bitmap::create(int width, int height) noexcept {
  if (width < 1 || height < 1) return nullptr;
  const std::size_t stride = strideForWidth(static_cast<std::size_t>(width));
  if (stride > kMaxBitmapBytes / static_cast<std::size_t>(height)) return nullptr;
  const std::size_t bytes = stride * static_cast<std::size_t>(height);
  auto* bits = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
  if (bits == nullptr) return nullptr;
  Bitmap* bitmap = new (std::nothrow) Bitmap(width, height, stride, bits);
  if (bitmap == nullptr) {
    std::free(bits);
    return nullptr;
  }
  return BitmapHandle(bitmap);
}

Bitmap::~Bitmap() { std::free(bits_); }

std::uint8_t* Bitmap::row(int y) noexcept {
  assert(y >= 0 && y < height_);
  return bits_ + static_cast<std::size_t>(height_ - 1 - y) * stride_;
}

const std::uint8_t* Bitmap::row(int y) const noexcept {
  assert(y >= 0 && y < height_);
  return bits_ + static_cast<std::size_t>(height_ - 1 - y) * stride_;
}

}  // namespace platform
