// SPDX-License-Identifier: MIT
#include "imaging/pixel_image.h"

#include <climits>
#include <cstddef>
#include <utility>

#include "platform/allocation.h"

namespace imaging {

namespace {

// Moves every field of `from` into `to` and leaves `from` with every field 0.
void handOver(PixelImage& to, PixelImage& from) noexcept {
  to.pixels = std::move(from.pixels);
  to.bitmap = std::move(from.bitmap);
  to.width = std::exchange(from.width, 0);
  to.height = std::exchange(from.height, 0);
  to.bitsPerPixel = std::exchange(from.bitsPerPixel, 0);
  to.byteSize = std::exchange(from.byteSize, 0);
  to.rowBytes = std::exchange(from.rowBytes, 0);
  to.rowPadding = std::exchange(from.rowPadding, 0);
  to.bgrOrder = std::exchange(from.bgrOrder, 0);
  to.noFlip = std::exchange(from.noFlip, 0);
}

}  // namespace

PixelImage::PixelImage(PixelImage&& other) noexcept { handOver(*this, other); }

PixelImage& PixelImage::operator=(PixelImage&& other) noexcept {
  if (this != &other) {
    clear();
    handOver(*this, other);
  }
  return *this;
}

int PixelImage::create(int newWidth, int newHeight, int newBitsPerPixel) {
  if (newWidth == 0 || newHeight == 0 || newBitsPerPixel == 0) return 0;
  if (newBitsPerPixel != 16 && newBitsPerPixel != 24 && newBitsPerPixel != 32) return 0;

  clear();
  // Sizes are checked at 64 bits: a buffer past the bitmap limit could never be mirrored by a
  // bitmap, and its size would not fit the int fields.
  if (newWidth < 0 || newHeight < 0) return 0;
  const long long row = static_cast<long long>(newWidth) * (newBitsPerPixel / 8);
  if (row > INT_MAX) return 0;
  const long long total = row * newHeight;
  if (total > static_cast<long long>(platform::kMaxBitmapBytes) || total > INT_MAX) return 0;

  width = newWidth;
  height = newHeight;
  bitsPerPixel = newBitsPerPixel;
  rowBytes = static_cast<int>(row);
  byteSize = static_cast<int>(total);

  // calloc: the buffer must be zero, and untouched zero pages cost no resident memory.
  pixels.reset(static_cast<std::uint8_t*>(platform::allocateZeroedBlock(static_cast<std::size_t>(byteSize), 1)));
  if (!pixels) {
    clear();
    return 0;
  }
  // Uploading an all-zero buffer gives an all-black bitmap, which is what a new bitmap already
  // is; making it directly spares two passes over the image and a scratch block of its size.
  // Only 24 bits can be uploaded, so the other depths still end empty.
  if (bitsPerPixel != 24) {
    clear();
    return 0;
  }
  bitmap = createBlankBitmap(width, height);
  if (!bitmap) {
    clear();
    return 0;
  }
  return 1;
}

int PixelImage::uploadToBitmap() {
  if (!pixels || bitsPerPixel != 24) return 0;
  releaseBitmap();
  bitmap = createBlankBitmap(width, height);
  if (!bitmap) return 0;

  const std::size_t stride = bitmap->stride();
  const std::size_t sourceRow = static_cast<std::size_t>(width) * 3 + static_cast<std::size_t>(rowPadding);
  const std::size_t sourceEnd = static_cast<std::size_t>(byteSize);
  const std::size_t targetEnd = stride * static_cast<std::size_t>(height);
  const std::uint8_t* source = pixels.get();
  std::uint8_t* target = bitmap->bits();
  for (std::size_t r = 0; r < static_cast<std::size_t>(height); ++r) {
    for (std::size_t c = 0; c < static_cast<std::size_t>(width); ++c) {
      const std::size_t from = r * sourceRow + 3 * c;
      const std::size_t to = r * stride + 3 * c;
      // A rowPadding or byteSize that disagrees with the size must not read past the buffer.
      if (from + 2 >= sourceEnd || to + 2 >= targetEnd) return 0;
      if (bgrOrder) {
        target[to] = source[from];
        target[to + 1] = source[from + 1];
        target[to + 2] = source[from + 2];
      } else {
        target[to] = source[from + 2];
        target[to + 1] = source[from + 1];
        target[to + 2] = source[from];
      }
    }
  }
  // Memory rows are bottom-up, so buffer row 0 must end up last. A flip that cannot get its
  // scratch block leaves the rows upside down, which is reported rather than passed off.
  if (!noFlip && !flipRows(target, static_cast<unsigned>(stride), static_cast<unsigned>(height))) return 0;
  return 1;
}

void PixelImage::releaseBitmap() { bitmap.reset(); }

void PixelImage::releaseBuffer() { pixels.reset(); }

void PixelImage::clear() {
  releaseBitmap();
  releaseBuffer();
  width = 0;
  height = 0;
  bitsPerPixel = 0;
  byteSize = 0;
  rowBytes = 0;
  rowPadding = 0;
  bgrOrder = 0;
  noFlip = 0;
}

}  // namespace imaging
