// SPDX-License-Identifier: MIT
#include "imaging/bitmaps.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/allocation.h"
#include "platform/draw.h"

namespace imaging {

// Creates, fills, stretches and flips bitmaps, leaving the pixel work to the platform layer except
// for the row flip, which works on a bare buffer. The functions share no state. Failure travels in
// the return value: a null handle from the creators, 0 from the stretch and the flip.
platform::BitmapHandle createBlankBitmap(int width, int height) {
  // A new bitmap's memory starts zeroed, which is black with zero row padding.
  return platform::Bitmap::create(width, height);
}

platform::BitmapHandle createColorChip(platform::COLORREF color, int width, int height) {
  platform::BitmapHandle chip = platform::Bitmap::create(width, height);
  // A null chip skips the fill and goes back to the caller as it is.
  if (chip) platform::fillRect(*chip, platform::Rect{0, 0, width, height}, color);
  return chip;
}

platform::BitmapHandle createBitmap(std::uint16_t width, std::uint16_t height) {
  return platform::Bitmap::create(width, height);
}

int stretchCopyBitmap(const platform::Bitmap* source, platform::Bitmap* destination) {
  if (source == nullptr || destination == nullptr) return 0;
  return platform::stretchBitmap(*source, platform::Rect{0, 0, source->width(), source->height()},
                                 *destination,
                                 platform::Rect{0, 0, destination->width(), destination->height()})
             ? 1
             : 0;
}

BitmapSize bitmapDimensions(const platform::Bitmap& bitmap) {
  return BitmapSize{bitmap.width(), bitmap.height()};
}

int flipRows(std::uint8_t* buffer, unsigned rowBytes, unsigned rowCount) {
  if (buffer == nullptr || rowBytes == 0 || rowCount == 0) return 0;
  // Widened before the multiplication, since 65536 * 65536 would wrap to 0 in 32-bit unsigned
  // arithmetic.
  const std::size_t size = static_cast<std::size_t>(rowBytes) * rowCount;
  auto* block = static_cast<std::uint8_t*>(platform::allocateBlock(size));
  if (block == nullptr) return 0;
  std::memcpy(block, buffer, size);
  // Reads from the copy because the buffer's last rows are overwritten first. With 3 rows, row 0
  // lands on 2, row 1 stays and row 2 lands on 0.
  for (std::size_t i = 0; i < rowCount; ++i)
    std::memcpy(buffer + (rowCount - 1 - i) * static_cast<std::size_t>(rowBytes), block + i * rowBytes,
                rowBytes);
  std::free(block);
  return 1;
}

}  // namespace imaging
